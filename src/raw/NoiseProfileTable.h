// The built-in table of sensor noise models: per camera (maker and model
// joined by one blank) and ISO speed, the coefficients of variance =
// a * signal + b for the three colour channels.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>

namespace vusk {

struct noiseprofile_data_t {
    float a[3];
    float b[3];
};

using NoiseProfileTable = std::map<std::string, std::map<int, noiseprofile_data_t>>;

// The table, complete from library load to unload and never changed; any
// number of threads may read it without a lock.
const NoiseProfileTable& noiseProfileTable();

// Every camera the table holds, in byte order: the table's generator keeps
// the noise-profile database to these names and fails on one it lacks.
constexpr std::size_t kNoiseProfileCameraCount = 264;
const std::array<const char*, kNoiseProfileCameraCount>& noiseProfileCameraNames();

}  // namespace vusk
