// Library-wide values read once at load, and the process-wide locks.
#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <mutex>

#include "core/Types.h"

namespace vusk {

// The rectangle that, passed as a region, means the whole image.
inline constexpr _Rect<int> kEmptyRect{0, 0, 0, 0};

// Defaults of the power lookup tables that effects build with the library's
// settings: "default_lut_interpolate" (true when absent) and
// "default_lut_size" (4096 when absent) of the settings tree.
struct LutDefaults {
    bool interpolate = true;
    std::uint64_t size = 4096;
};

// Reads both keys from a tree; a value that does not convert counts as absent.
LutDefaults readLutDefaults(const boost::property_tree::ptree& tree);

// Read from the settings tree once, on first use (the tree itself is read
// once); later changes of the settings file do not reach them.
bool defaultLutInterpolate();
std::uint64_t defaultLutSize();
// "verbose_lut" of the settings (false when absent), read on every call: every
// power table built reports how it computes when it is set.
bool verboseLut();

// Process-wide locks, each serialising one kind of work.
std::mutex& rawDenoiseMutex();          // one raw denoise run at a time
std::mutex& updateListenerMutex();      // the update listeners of raw image sources
std::mutex& filterRegistrationMutex();  // the registry of tiled-processor filters
std::mutex& tiledDenoiseMutex();        // one tiled denoise run at a time
std::mutex& tiledGrainMutex();          // one tiled grain run at a time
std::mutex& faceDetectionMutex();       // the shared face detector and landmark predictor
std::mutex& timingReportMutex();        // one timing-report writer at a time

}  // namespace vusk
