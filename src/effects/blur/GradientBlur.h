// A blur whose box size varies per pixel: sharp near a centre (a disc) or a
// line (a band), growing over a transition band to a full-strength box
// beyond it. Three box means read from a summed-area table approximate a
// gaussian of variable width at a cost that does not depend on the radius.
// The first pass can also darken the blurred part ("fade") and lift its
// bright spots ("highlights").
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/ImageProcessingStatus.h"
#include "core/Types.h"

namespace vusk {

struct GradientBlurSettings {
    std::int32_t height = 0;
    std::int32_t width = 0;
    // Set by the blur's constructor: the image plus a zero row and column and
    // a mirrored border of maxRadius on each side.
    std::int32_t paddedHeight = 0;
    std::int32_t paddedWidth = 0;
    // Radius of the sharp disc, or half-width of the sharp band.
    std::int32_t innerRadius = 0;
    // Where the blur reaches full strength; kept above innerRadius.
    std::int32_t outerRadius = 1;
    std::int32_t centerX = 0;
    std::int32_t centerY = 0;
    // Half-size of the full-strength box, at least 1.
    std::int32_t maxRadius = 1;
    // Smaller side of the source picture: the handle size and the highlight
    // map's radius follow it.
    std::int32_t minSide = 0;
    float angleDegrees = 0.0f;
    float angle = 0.0f;
    // Radius of the outer ring of handles.
    std::int32_t markerRadius = 0;
    // Gain at full blur; 1 means no fade.
    float fade = 1.0f;
    // Boost of bright spots at full blur, 0..1.
    float highlights = 0.0f;
};

// Column limits of one row: [0, b0) and [b3, W) fully blurred, [b0, b1) and
// [b2, b3) in the transition band, [b1, b2) sharp.
struct BlurRowRange {
    std::int32_t b0, b1, b2, b3;
};

class GradientBlur {
public:
    // source and destination are width x height pixels owned by the caller;
    // they may be the same pixels (the blur in place). maxRadius is limited
    // to the smaller side less one, so the mirrored borders stay inside the
    // image, and outerRadius to above innerRadius.
    GradientBlur(const PixelRGB<float>* source, PixelRGB<float>* destination, GradientBlurSettings settings);
    GradientBlur(const GradientBlur&) = delete;
    GradientBlur& operator=(const GradientBlur&) = delete;

    // Writes the blur of the source, mixed with it by opacity below 1, into
    // the destination. The three passes follow one another down the picture
    // in bands of rows, each pass holding only the rows of its summed-area
    // table and of its output that the next one still reads, so nothing of
    // the picture's size is held but the highlight map.
    void process(float opacity = 1.0f);

    // Rows a band of each pass takes (at least 1); the bits do not depend on
    // it.
    void setBandRows(int rows) { bandRows_ = rows < 1 ? 1 : rows; }

    virtual void fillRowRanges(BlurRowRange* table) const = 0;
    virtual float distance(int x, int y) const = 0;
    // The effect's handles, painted as white squares (see markPoint).
    virtual void drawControlPoints() = 0;

    // A white square of half-size minSide / 400 around (x, y), clipped to the
    // image; nothing below a minSide of 400. Painted at once in the
    // destination, or, while process() collects the handles, on the rows of
    // the last pass before they are mixed.
    void markPoint(int x, int y);

    // Handles belong to an interactive view: off unless asked for, so an
    // exported image never carries them.
    void setShowControlPoints(bool show) { showControlPoints_ = show; }
    // Asked between the passes and per band of rows of each (may be null):
    // a stop throws ImageProcessingStatus::cancelException from process().
    void setStatus(const ImageProcessingStatus* status) { status_ = status; }
    bool showControlPoints() const { return showControlPoints_; }

    const GradientBlurSettings& settings() const { return s_; }

protected:
    ~GradientBlur() = default;

    GradientBlurSettings s_;
    const PixelRGB<float>* src_;
    PixelRGB<float>* dst_;
    const ImageProcessingStatus* status_ = nullptr;

private:
    struct Stream;
    // Columns [x0, x1) of rows [y0, y1).
    using Mark = std::array<int, 4>;

    void processNarrow(float opacity);
    void buildHighlightMap(float* map) const;
    // Pass `pass` made for rows [0, rows), with what it reads before it.
    void produce(Stream& st, int pass, int rows);
    // Rows [0, rows) of pass `pass`'s summed-area table made.
    void extendTable(Stream& st, int pass, int rows);
    void blurBand(Stream& st, int pass, int from, int to);

    bool showControlPoints_ = false;
    int bandRows_ = 192;
    std::vector<Mark>* marks_ = nullptr;
};

class CircleGradientBlur : public GradientBlur {
public:
    using GradientBlur::GradientBlur;

    void fillRowRanges(BlurRowRange* table) const override;
    float distance(int x, int y) const override;
    void drawControlPoints() override;
};

class LinearGradientBlur : public GradientBlur {
public:
    using GradientBlur::GradientBlur;

    void fillRowRanges(BlurRowRange* table) const override;
    float distance(int x, int y) const override;
    void drawControlPoints() override;
};

}  // namespace vusk
