// The lens-correction record of an image: the automatic distortion and
// aberration estimates started on opening, the matched lens profile's
// corrections and the profile embedded in the raw file. Every member may be
// absent; a copy shares every handle.
#pragma once

#include <memory>

#include "core/Export.h"
#include "color/Curve.h"
#include "core/Future.h"

namespace vusk {

class LensCorrection;  // a matched lens profile's correction model

struct VUSK_API LensCorrectionData {
    struct AutoDetected {
        struct distortion_t {
            float amount = 0.0f;
            float scale = 1.0f;
        };
        struct ca_t {
            float red = 0.0f;
            float blue = 0.0f;
        };
        std::shared_ptr<IFuture<distortion_t>> distortion;
        std::shared_ptr<IFuture<ca_t>> ca;
    };

    // Four sampled curves taken from the raw file (distortion, the two halves
    // of the aberration, vignetting).
    struct EmbeddedLensProfile;

    AutoDetected autoDetected;
    // The matched lens profile: its distortion and aberration model, then its
    // vignetting model.
    std::shared_ptr<LensCorrection> lensMapper;
    std::shared_ptr<LensCorrection> vignetteMapper;
    std::shared_ptr<EmbeddedLensProfile> embeddedProfile;
};

// The camera's own correction curves for the mounted lens, as a raw file
// carries them. A curve whose block the file lacks stays empty (no table).
struct LensCorrectionData::EmbeddedLensProfile {
    grfx::curve_t distortion = noCurve();
    grfx::curve_t aberrationFirstHalf = noCurve();
    grfx::curve_t aberrationSecondHalf = noCurve();
    grfx::curve_t vignetting = noCurve();

private:
    // A curve always holds a table when built; an absent one drops it.
    static grfx::curve_t noCurve() {
        grfx::curve_t curve(std::vector<float>(2));
        curve.values.clear();
        return curve;
    }
};

}  // namespace vusk
