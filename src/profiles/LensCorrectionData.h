// The lens-correction record of an image: the automatic distortion and
// aberration estimates started on opening, the matched lens profile's
// corrections and the profile embedded in the raw file. Every member may be
// absent; a copy shares every handle.
#pragma once

#include <memory>

#include "core/Future.h"

namespace vusk {

class LensCorrection;  // a matched lens profile's correction model

struct LensCorrectionData {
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
    // of the aberration, vignetting); their curve type lives with the tone
    // curves and is not needed by the holders of this record.
    struct EmbeddedLensProfile;

    AutoDetected autoDetected;
    // The matched lens profile: its distortion and aberration model, then its
    // vignetting model.
    std::shared_ptr<LensCorrection> lensMapper;
    std::shared_ptr<LensCorrection> vignetteMapper;
    std::shared_ptr<EmbeddedLensProfile> embeddedProfile;
};

}  // namespace vusk
