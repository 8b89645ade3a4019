// The common part of the two inpainters: the sizes of the input image and of
// the working window, the quality, the working image and the record through
// which every stage of a run reports progress to the host and learns that the
// host wants it to stop. One inpainter serves one run.
#pragma once

#include <cstdint>
#include <memory>

namespace vusk {

class MaskedImage;

using InpaintProgressCallback = void (*)(double percent, void* userData);

struct InpaintProgress {
    // The host's byte; nonzero asks the run to stop. May be null.
    std::uint8_t* cancelFlag = nullptr;
    InpaintProgressCallback callback = nullptr;
    void* userData = nullptr;
    // In the inpainter's own units of work.
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    std::uint64_t lastReported = 0;
    // The least advance of done between two reports.
    std::uint64_t interval = 0;
};

class CImageInpainterBase {
public:
    // The host's cancel byte was found set.
    struct ExceptionCancel {};
    // No way was found to fill a hole.
    struct ExceptionCannotInpaint {};

    CImageInpainterBase(int imageWidth, int imageHeight, int width, int height, int heightMultiplier,
                        std::uint8_t* cancelFlag, InpaintProgressCallback callback, void* userData);
    virtual ~CImageInpainterBase();
    CImageInpainterBase(const CImageInpainterBase&) = delete;
    CImageInpainterBase& operator=(const CImageInpainterBase&) = delete;

    // Fills the holes of the working image and returns the filled image.
    virtual std::shared_ptr<MaskedImage> inpaint() = 0;
    // Stored as it is; the caller keeps it in 0..1.
    virtual void setQuality(float quality);
    // A new working image of width x (heightMultiplier * height).
    virtual std::shared_ptr<MaskedImage> createMaskedImage(int width, int height) = 0;

    // The working image, made on first use.
    std::shared_ptr<MaskedImage> getMaskedImage();
    // Advances by step, reports the rounded-up percentage when at least an
    // interval has passed since the last report, then checks for cancellation.
    void reportProgress(std::uint64_t step);
    // Throws ExceptionCancel while the host's byte is nonzero.
    void checkCancel() const;
    void resetProgress();

    InpaintProgress progress;

protected:
    int imageWidth, imageHeight;
    int width, height;
    int heightMultiplier;
    float quality = 0.5f;
    std::shared_ptr<MaskedImage> maskedImage;
};

}  // namespace vusk
