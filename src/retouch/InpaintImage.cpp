/*
 * Fills the pixels that a mask marks as holes with texture taken from around them. The call checks
 * its arguments, finds the holes' bounding box, widens it by a margin that depends on the quality,
 * and copies that window into the working image of the chosen inpainter. The result goes back over
 * a copy of the input, so coordinates shift by x0 and y0 on the way in and on the way out. The
 * output is written only when there is nothing to fill or the run succeeds; a refusal, a cancel or
 * a failed run leaves it as it was.
 */
#include "retouch/InpaintImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Guard.h"
#include "frame/Log.h"
#include "frame/Profiler.h"
#include "retouch/ContourInpainter.h"
#include "retouch/PatchMatchInpainter.h"

namespace vusk {

namespace {

// The least margin around the holes' bounding box, in pixels.
constexpr int kMinMargin = 50;
// The working channels run on 0..255, the range MaskedImage::patchDistance assumes when it takes
// 255 squared as the largest difference of a channel.
constexpr float kToByteScale = 255.0f;
constexpr float kFromByteScale = 0.003921569f;
// Gradient channels: the luma difference across a pixel, amplified.
constexpr float kGradientGain = 16.0f;

float luma(const MaskedPixel& p) { return 0.299f * p.channels[0] + 0.587f * p.channels[1] + 0.114f * p.channels[2]; }

// Reads channels 0 to 2 and writes only 3 and 4, so it can work in place. The colours of the whole
// image have to be filled in first, because a pixel looks at its neighbours on all four sides.
void fillGradients(MaskedImage& image) {
    const int w = image.width(), h = image.height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // On a border the missing neighbour is replaced by the pixel itself, so the difference
            // there spans one step instead of two.
            const float gx =
                std::fabs(luma(image.at(std::min(x + 1, w - 1), y)) - luma(image.at(std::max(x - 1, 0), y)));
            const float gy =
                std::fabs(luma(image.at(x, std::min(y + 1, h - 1))) - luma(image.at(x, std::max(y - 1, 0))));
            // A luma difference of 10 is stored as 160; from about 16 on the value stays at 255,
            // the top of a colour channel.
            image.at(x, y).channels[3] = std::min(gx * kGradientGain, 255.0f);
            image.at(x, y).channels[4] = std::min(gy * kGradientGain, 255.0f);
        }
}

}  // namespace

EImageInpaintStatus inpaint_image(std::shared_ptr<const ImageDataRGBf> inputImage,
                                  std::shared_ptr<ImageDataRGBf> outputImage, std::shared_ptr<const MaskImage> mask,
                                  EImageInpaintMethod method, float quality, std::uint8_t* cancelFlag,
                                  void (*progressCallback)(double, void*), EImageInpaintStatus* /*status*/,
                                  void* userData) {
    if (!mask) {
        VUSK_GUARD("Empty mask");
        return INPAINT_STATUS_OK;
    }
    if (!inputImage) {
        VUSK_GUARD("Empty inputImage");
        return INPAINT_STATUS_OK;
    }
    if (!outputImage) {
        VUSK_GUARD("Empty outputImage");
        return INPAINT_STATUS_OK;
    }
    const int W = inputImage->width(), H = inputImage->height();
    // A smaller mask would be read past its end, and an output of another size
    // would get a new buffer inside the call, losing the result.
    if (mask->size() != inputImage->size() || outputImage->size() != inputImage->size()) {
        LogError("inpaint_image: the mask and the output image must have the input's size %dx%d", W, H);
        return INPAINT_STATUS_CANNOT_INPAINT;
    }
    HighResTimer timer;
    timer.start();
    if (quality > 1.0f) {
        std::printf("WARNING! inpaint_image: quality > %f\n", 1.0);
        quality = 1.0f;
    } else if (!(quality >= 0.0f)) {
        // The negated comparison lets NaN in here too, so it becomes 0.
        std::printf("WARNING! inpaint_image: quality < %f\n", 0.0);
        quality = 0.0f;
    }

    // The bounds start inverted: the first hole sets all four, and without a hole a 640 pixel wide
    // image gives bw = 1 - 640, which the test below catches.
    int minX = W, maxX = 0, minY = H, maxY = 0;
    for (int y = 0; y < H; ++y) {
        const float* row = &mask->at(0, y);
        for (int x = 0; x < W; ++x)
            if (row[x] >= 0.5f) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    }
    const int bw = maxX + 1 - minX, bh = maxY + 1 - minY;
    std::shared_ptr<ImageDataRGBf> output = outputImage;
    if (bw <= 0 || bh <= 0) {
        inputImage->copyTo(output, {});
        return INPAINT_STATUS_OK;
    }

    // Up to quality 0.5 the margin on each side equals the box itself. Above that it grows
    // linearly towards the full image side: with W = 1000, bw = 100 and quality 0.75, f is 0.5 and
    // mx is 100 + 450 = 550.
    int mx = bw, my = bh;
    if (quality > 0.5f) {
        const float f = (quality - 0.5f) * 2.0f;
        mx = bw + static_cast<int>(static_cast<float>(W - bw) * f);
        my = bh + static_cast<int>(static_cast<float>(H - bh) * f);
    }
    mx = std::max(mx, kMinMargin);
    my = std::max(my, kMinMargin);
    // x1 and y1 are exclusive, and the window is cut at the image border, so it need not be
    // centred on the holes.
    const int x0 = std::max(minX - mx, 0), x1 = std::min(maxX + 1 + mx, W);
    const int y0 = std::max(minY - my, 0), y1 = std::min(maxY + 1 + my, H);
    const int w = x1 - x0, h = y1 - y0;
    // The working images and the field keep positions in 16 bits.
    if (w >= kMaxMaskedImageSide || h >= kMaxMaskedImageSide) {
        LogError("inpaint_image: a window of %dx%d is beyond the inpainters' %d pixels a side", w, h,
                 kMaxMaskedImageSide - 1);
        return INPAINT_STATUS_CANNOT_INPAINT;
    }
    std::printf("Method: %d window: [%dx%d]\n", static_cast<int>(method) + 1, w, h);

    EImageInpaintStatus result = INPAINT_STATUS_OK;
    {
        // The inpainter dies at the end of this block, before the live counts are printed, so what
        // it still held is no longer counted.
        std::shared_ptr<CImageInpainterBase> inpainter;
        if (method == INPAINT_METHOD_CONTOUR) {
            inpainter = std::make_shared<CImageInpainter>(W, H, w, h, 1, cancelFlag, progressCallback, userData);
        } else {
            auto patchMatch = std::make_shared<Inpaint>(W, H, w, h, 1, cancelFlag, progressCallback, userData);
            patchMatch->setParameters(4, true, method == INPAINT_METHOD_PATCHMATCH_WIDE ? 2.5f : 1.0f);
            inpainter = patchMatch;
        }
        inpainter->setQuality(quality);
        std::shared_ptr<MaskedImage> working = inpainter->getMaskedImage();
        std::int64_t holes = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const PixelRGB<float>& p = inputImage->at(x0 + x, y0 + y);
                MaskedPixel& q = working->at(x, y);
                q.channels[0] = p.r * kToByteScale;
                q.channels[1] = p.g * kToByteScale;
                q.channels[2] = p.b * kToByteScale;
                // The threshold has to match the one of the box search, or a hole could lie
                // outside the window and stay unfilled.
                const bool hole = mask->at(x0 + x, y0 + y) >= 0.5f;
                q.mask = hole ? MASK_HOLE : MASK_KNOWN;
                holes += hole;
            }
        // Measured against the whole image and not the window: of 100x100 pixels, 5000 holes are
        // refused and 4999 go on. The 64-bit product keeps large sizes from overflowing.
        if (holes >= static_cast<std::int64_t>(W) * H / 2) {
            std::printf("Large mask canceled\n");
            return INPAINT_STATUS_CANNOT_INPAINT;
        }
        if (method == INPAINT_METHOD_PATCHMATCH || method == INPAINT_METHOD_PATCHMATCH_WIDE) fillGradients(*working);
        // Gives up this function's reference before the run, so that the inpainter alone decides
        // how long the image lives.
        working.reset();
        try {
            const std::shared_ptr<MaskedImage> filled = inpainter->inpaint();
            // Stands after inpaint(), which may throw, and before the loop, whose pixels the copy
            // would otherwise overwrite.
            inputImage->copyTo(output, {});
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const MaskedPixel& q = filled->at(x, y);
                    output->at(x0 + x, y0 + y) = {std::clamp(q.channels[0], 0.0f, 255.0f) * kFromByteScale,
                                                  std::clamp(q.channels[1], 0.0f, 255.0f) * kFromByteScale,
                                                  std::clamp(q.channels[2], 0.0f, 255.0f) * kFromByteScale};
                }
        } catch (const CImageInpainterBase::ExceptionCancel&) {
            std::printf("Cancelled\n");
            result = INPAINT_STATUS_CANCELLED;
        } catch (const CImageInpainterBase::ExceptionCannotInpaint&) {
            std::printf("Cannot Inpaint\n");
            result = INPAINT_STATUS_CANNOT_INPAINT;
        }
    }
    std::printf("MaskedImages: %d\n", static_cast<int>(MaskedImage::liveInstances()));
    std::printf("NNFs: %d\n", static_cast<int>(NNF::liveInstances()));
    timer.stop();
    std::printf("Time: %f ms\n", timer.elapsedMs());
    return result;
}

}  // namespace vusk
