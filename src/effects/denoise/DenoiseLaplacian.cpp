#include "effects/denoise/DenoiseLaplacian.h"

#include <mutex>

#include "frame/Log.h"

namespace vusk {

namespace {

// The pyramid's buffers are shared library-wide, so calls never overlap.
std::mutex denoiseMutex;
std::once_flag notBuiltReported;

}  // namespace

void denoiseLaplacian(const std::shared_ptr<const _ImageData<PixelRGB<float>>>& source,
                      std::shared_ptr<_ImageData<PixelRGB<float>>>& target, float, float, float, float, float) {
    std::lock_guard lock(denoiseMutex);
    std::call_once(notBuiltReported,
                   [] { LogWarning("The Laplacian denoise is not built yet: images pass unchanged"); });
    if (source != target) source->copyTo(target);
}

}  // namespace vusk
