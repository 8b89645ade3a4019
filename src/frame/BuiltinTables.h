// Fixed lookup tables that effects and services index at run time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vusk {

// ---- Cross-processing looks ----

struct CrossProcessingLook {
    float amountMin;
    float amountMax;
    const char* lutFile;
};

// Resource folder of the look files.
inline constexpr char kCrossProcessingFolder[] = "CrossProcessing/";

// Selected by the "EffectType" parameter through typeDispatchIndex.
inline constexpr std::array<CrossProcessingLook, 10> kCrossProcessingLooks{{
    {0.0f, 0.7f, "Tokyo.cube"},
    {0.0f, 0.6f, "Monterey.cube"},
    {0.0f, 0.7f, "Chicago.cube"},
    {0.0f, 0.7f, "Seattle.cube"},
    {0.0f, 0.7f, "Auckland.cube"},
    {0.0f, 0.8f, "Miami.cube"},
    {0.0f, 0.8f, "Geneva.cube"},
    {0.0f, 0.8f, "Memphis.cube"},
    {0.0f, 0.8f, "London.cube"},
    {0.0f, 0.8f, "Dallas.cube"},
}};

// ---- Raw files stored as TIFF ----

// Lower-case camera models whose ".tif"/".tiff" files hold raw data.
inline constexpr std::array<const char*, 3> kRawTiffCameraModels{"canon eos-1d", "canon eos-1ds", "eos d2000c"};
inline constexpr char kRawTiffCameraModelPart[] = "eosdcs1b";

// True when a TIFF file with this lower-cased EXIF model holds raw data: the
// model equals one of the list or contains kRawTiffCameraModelPart.
bool isRawTiffCameraModel(const std::string& lowerCaseModel);

// ---- Segmentation objects ----

// From the value of the segmentation effect's "Object" parameter to the
// classes of the 150-class scene-parsing label set (counted from 1, 0 meaning
// no class) whose pixels make up that object.
const std::map<int, std::vector<std::int64_t>>& segmentationObjectMap();

// The classes of an "Object" value (truncated to int), or nullptr after a
// guard message when the value names no object.
const std::vector<std::int64_t>* segmentationObjectClasses(float objectValue);

// ---- OpenCL errors ----

// Every error code of the OpenCL 1.2 API (0 to -19, -30 to -68) with its
// symbolic name; no extension codes.
const std::map<int, std::string>& openclErrorNames();

// The symbolic name of a code, or the code as a decimal number when it has none.
std::string openclErrorName(int code);

}  // namespace vusk
