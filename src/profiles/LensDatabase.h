// The lens-profile database: calibrated corrections per lens, read once from
// the resource file "data.ylcdb" and then only read. Names are kept as the
// decimal text of the name hash of their canonical form.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vusk {

// One correction model of a calibration frame. The first twelve members come
// from the file; the fitted values below them are filled for one image by the
// lens mapper and stay zero in the database.
struct LensModelParams {
    float fx = -1.0f;
    float fy = -1.0f;
    float cx = 0.5f;
    float cy = 0.5f;
    float k1 = 0.0f;
    float k2 = 0.0f;
    float k3 = 0.0f;
    float p1 = 0.0f;
    float p2 = 0.0f;
    float magnification = 1.0f;
    float fitError = 0.0f;
    bool disabled = false;

    float centerX = 0.0f;
    float centerY = 0.0f;
    float scaleX = 0.0f;
    float scaleY = 0.0f;
    float invScaleX = 0.0f;
    float invScaleY = 0.0f;
    std::array<float, 4> inverse{};
};

enum class LensModelKind { Vignette = 0, Distortion = 1, ChromaticAberration = 2 };

// One calibration frame: the shooting values it was taken at and its models.
struct LensPersModel {
    float focLen = 0.0f;
    float focDist = 0.0f;
    float aperture = 0.0f;
    LensModelParams distortion;
    std::array<LensModelParams, 3> chromaticAberration;  // red, green, blue
    LensModelParams vignette;

    // The frame carries a usable model of the kind: some radial coefficient
    // set and not disabled (for aberration, all three channels).
    bool hasModel(LensModelKind kind) const;
};

struct LensProfile {
    std::string lens;
    std::string maker;
    bool reservedFlag = false;
    bool isFisheye = false;
    float sensorFormatFactor = 1.0f;
    std::uint32_t lensId = 0xFFFFFFFFu;
    // Ordered by focal length, then focus distance, then aperture.
    std::vector<std::shared_ptr<LensPersModel>> frames;
};

struct LensDatabase {
    // Keyed by the decimal text of each record's key, in byte order.
    std::map<std::string, std::shared_ptr<LensProfile>> profiles;
};

// The process-wide database, read on the first call made while a library
// context is set; never reloaded. Once answered it is only read, so callers
// use it without a lock. A missing file leaves it empty.
const LensDatabase& loadLensDatabase();

// Parses the bytes of a database file; stops at the end of the data and keeps
// the records read completely up to there.
void parseLensDatabase(const std::uint8_t* data, std::size_t size, LensDatabase& database);

// Brings a maker or lens name into the form the database keys are made of:
// the canonical camera-name form without hyphens.
void canonizeLensName(std::string& name);

}  // namespace vusk
