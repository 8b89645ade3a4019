// The exemplar inpainter: fills each hole region patch by patch from the
// outside in. Around a region it keeps the fill front (the non-hole pixels
// touching it); at every step it takes the front pixel whose 15 x 15 patch is
// most complete and least uncertain, searches a square around it for the most
// similar patch of known input pixels, copies that patch into the holes,
// blends the patch's other pixels toward it and moves the front onto the
// pixels just filled. The search grows with the pixel's depth in its hole and
// with the quality.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Types.h"
#include "retouch/InpainterBase.h"
#include "retouch/MaskedImage.h"

namespace vusk {

class CImageInpainter : public CImageInpainterBase {
public:
    struct ContourPoint {
        int x, y;
        // Non-hole pixels of the patch and their mean fill error at the last update.
        int known;
        float meanError;
    };
    struct TracedPixel {
        int x, y, level;
    };
    struct Match {
        bool found;
        int x, y;
        float distance;
    };

    CImageInpainter(int imageWidth, int imageHeight, int width, int height, int heightMultiplier,
                    std::uint8_t* cancelFlag, InpaintProgressCallback callback, void* userData);

    // Throws ExceptionCancel and ExceptionCannotInpaint.
    std::shared_ptr<MaskedImage> inpaint() override;
    std::shared_ptr<MaskedImage> createMaskedImage(int width, int height) override;

    // Patch radius: 15 x 15 patches.
    static constexpr int kPatchRadius = 7;

    // The first search radius for the front pixel at (x, y) during a run.
    int searchRadius(int x, int y) const;
    // The front entry with the smallest priority value moves to the front of the list.
    void updatePriorities(std::vector<ContourPoint>& contour, int r) const;
    // The known patch nearest to the target patch at (tx, ty) within radius R.
    Match findMatch(int tx, int ty, int r, int R) const;
    // Copies the patch at (sx, sy) onto (tx, ty); filled and front collect positions.
    void pastePatch(int tx, int ty, int sx, int sy, float d, int r, std::vector<_Point<int>>& filled,
                    std::vector<_Point<int>>& front);

protected:
    void traceRegions();
    void traceRegion(_Point<int> seed, int n, std::vector<TracedPixel>& pixels);
    void fillHoles(int r);
    std::vector<ContourPoint> extractContour(_Point<int> seed);
    bool inWindow(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * width + x; }

    MaskedImage* workImage = nullptr;
    std::vector<int> labels;
    std::vector<int> depth;
    std::vector<float> fillError;
    std::vector<_Point<int>> nextLevel, currentLevel;
};

}  // namespace vusk
