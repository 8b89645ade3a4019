// The face detector and the 68-point landmark predictor as dlib runs them,
// behind a small interface: dlib is loaded from a module of its own
// (libvusk_landmarks.so, beside the library) with the first landmark model,
// so a run that never looks for faces does not pay for loading it.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace vusk {

struct LandmarkPoint {
    long x = 0, y = 0;
};
// The parts the predictor placed on one face, in the detected picture's grid.
using LandmarkShape = std::vector<LandmarkPoint>;

// One predictor with the built-in frontal face detector (unpacked once a
// process, shared by every model). Not safe to use from two threads at once.
class LandmarkModel {
public:
    virtual ~LandmarkModel() = default;
    // The shapes of the faces found on an 8-bit picture of width x height,
    // channels 3 (R, G, B interleaved) or 1 (grey), rows packed; a grey
    // picture is first resized by scale when scale is above 0. Exceptions
    // of the detector pass through.
    virtual std::vector<LandmarkShape> detect(const unsigned char* pixels, int width, int height, int channels,
                                              double scale) = 0;
};

// The module's entry: reads a serialised predictor; throws dlib's
// serialisation error (a std::exception) on a stream that holds none.
using ReadLandmarkModel = LandmarkModel* (*)(std::istream& in);
inline constexpr const char* kReadLandmarkModelEntry = "vuskReadLandmarkModel";

// The module's reader, loaded on the first call; null with the reason in
// whyNot when the module cannot be loaded.
ReadLandmarkModel landmarkModelReader(std::string& whyNot);

}  // namespace vusk
