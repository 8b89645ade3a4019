// The cancellation token of long tasks: it wraps the host's cancel flag, and
// work that sees the flag set leaves by throwing cancelException. Long loops
// ask it once per band or tile; a caller with a stop condition of its own
// (not a flag) derives from it and answers isCanceled.
#pragma once

#include <memory>

#include "core/Export.h"
#include "core/StopFlag.h"

namespace vusk {

struct VUSK_API ImageProcessingStatus {
    // Not derived from std::exception on purpose: a handler for
    // std::exception must not swallow a cancellation.
    struct cancelException {};

    ImageProcessingStatus() = default;
    explicit ImageProcessingStatus(std::shared_ptr<bool> flag) : cancelFlag(std::move(flag)) {}
    ImageProcessingStatus(const ImageProcessingStatus&) = default;
    ImageProcessingStatus& operator=(const ImageProcessingStatus&) = default;
    virtual ~ImageProcessingStatus() = default;

    // The host writes the bool from its own thread; read it atomically.
    virtual bool isCanceled() const { return isStopRequested(cancelFlag.get()); }
    void throwIfCanceled() const {
        if (isCanceled()) throw cancelException{};
    }

    // May be empty: then nothing is ever cancelled.
    std::shared_ptr<bool> cancelFlag;
};

// What long loops call once per band or tile; a null status never stops.
inline void throwIfCanceled(const ImageProcessingStatus* status) {
    if (status != nullptr) status->throwIfCanceled();
}

// The rows of a band between two such calls: few enough that a stop is seen
// within a small part of a second at any size, enough that asking costs
// nothing beside the band's work.
inline constexpr int kStopBandRows = 16;

}  // namespace vusk
