// The landmark model the library loads with its first face-landmark file:
// dlib's frontal face detector and shape predictor.
#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms.h>
#include <dlib/serialize.h>

#include <cstring>

#include "faces/LandmarkModel.h"

namespace {

// Unpacking the built-in detector takes a good part of a second: once a
// process. Detections are serialised by the caller, so one serves all.
dlib::frontal_face_detector& sharedDetector() {
    // Held by pointer and never deleted, so the reference each model keeps stays valid even while
    // other statics are destroyed at exit.
    static dlib::frontal_face_detector* detector = new dlib::frontal_face_detector(dlib::get_frontal_face_detector());
    return *detector;
}

// Expects tightly packed source rows: with 100 three-byte pixels a row, row 2 starts at byte 600.
// Each target row is addressed on its own, so the image's own stride does not matter.
template <typename Pixel>
void copyRows(dlib::array2d<Pixel>& image, const unsigned char* pixels, int width, int height) {
    image.set_size(height, width);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(Pixel);
    for (int y = 0; y < height; ++y)
        std::memcpy(&image[y][0], pixels + static_cast<std::size_t>(y) * rowBytes, rowBytes);
}

class DlibLandmarkModel final : public vusk::LandmarkModel {
public:
    explicit DlibLandmarkModel(dlib::shape_predictor predictor) : predictor_(std::move(predictor)) {}

    // Gives one shape per detected face, and an empty list for an empty image. Three channels are
    // read as RGB; any other count is read as one byte a pixel.
    std::vector<vusk::LandmarkShape> detect(const unsigned char* pixels, int width, int height, int channels,
                                            double scale) override {
        if (width <= 0 || height <= 0) return {};
        if (channels == 3) {
            static_assert(sizeof(dlib::rgb_pixel) == 3, "dlib's colour pixel is three bytes");
            dlib::array2d<dlib::rgb_pixel> image;
            copyRows(image, pixels, width, height);
            return shapes(image);
        }
        dlib::array2d<unsigned char> image;
        copyRows(image, pixels, width, height);
        // Applies to the grey path only. Shapes stay in the resized image's coordinates: at scale
        // 2.0, a point found at (200, 80) lies near (100, 40) in the caller's pixels.
        if (scale > 0.0) dlib::resize_image(scale, image);
        return shapes(image);
    }

private:
    template <typename Image>
    std::vector<vusk::LandmarkShape> shapes(const Image& image) {
        // The 0.0 leaves the detector's own threshold unshifted; a higher value would drop weaker
        // faces.
        const std::vector<dlib::rectangle> rects = detector_(image, 0.0);
        std::vector<vusk::LandmarkShape> found;
        found.reserve(rects.size());
        for (const dlib::rectangle& rect : rects) {
            const dlib::full_object_detection shape = predictor_(image, rect);
            vusk::LandmarkShape parts(shape.num_parts());
            // Index i is the predictor's own part number, so the order of points comes from the
            // model file.
            for (unsigned long i = 0; i < shape.num_parts(); ++i) parts[i] = {shape.part(i).x(), shape.part(i).y()};
            found.push_back(std::move(parts));
        }
        return found;
    }

    dlib::shape_predictor predictor_;
    dlib::frontal_face_detector& detector_ = sharedDetector();
};

}  // namespace

extern "C" __attribute__((visibility("default"))) vusk::LandmarkModel* vuskReadLandmarkModel(std::istream& in) {
    dlib::shape_predictor predictor;
    // A stream that is not a valid model makes dlib throw here, before any object is allocated.
    dlib::deserialize(predictor, in);
    return new DlibLandmarkModel(std::move(predictor));
}
