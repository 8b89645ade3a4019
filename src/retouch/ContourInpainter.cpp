/*
 * Fills the holes of one image through per-pixel maps that its methods share. Tracing first
 * records how deep each hole pixel lies and how many there are. Filling then takes the regions one
 * by one and repeats rank, search and paste until the region's contour list is empty. inpaint sets
 * up the maps and the raw image pointer and drops them at its end, so the methods that read them
 * work only during a run. Depth widens the search, and the distance kept for filled pixels holds
 * back later patches that rest on them. Ranking and searching run in parallel and leave the image
 * unchanged; pasting is serial.
 */
#include "retouch/ContourInpainter.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vusk {

namespace {

constexpr float kLargest = std::numeric_limits<float>::max();

// The 8 neighbours, row by row.
template <typename F>
void forNeighbours(int x, int y, F fn) {
    // Nothing is clipped here, so the callback also gets positions beyond the window; callers test
    // inWindow before they index a map or the image.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx != 0 || dy != 0) fn(x + dx, y + dy);
}

}  // namespace

CImageInpainter::CImageInpainter(int imageWidth_, int imageHeight_, int width_, int height_, int heightMultiplier_,
                                 std::uint8_t* cancelFlag, InpaintProgressCallback callback, void* userData)
    : CImageInpainterBase(imageWidth_, imageHeight_, width_, height_, heightMultiplier_, cancelFlag, callback,
                          userData) {}

std::shared_ptr<MaskedImage> CImageInpainter::createMaskedImage(int w, int h) {
    // Only the height is multiplied: h = 100 with a multiplier of 2 gives 200 rows.
    return std::make_shared<MaskedImage>(w, heightMultiplier * h);
}

std::shared_ptr<MaskedImage> CImageInpainter::inpaint() {
    const std::shared_ptr<MaskedImage> image = getMaskedImage();
    // A raw pointer is enough, because image outlives release: locals are destroyed in reverse
    // order, so the pointer is cleared first.
    workImage = image.get();
    width = image->width();
    height = image->height();
    const std::size_t n = static_cast<std::size_t>(width) * height;
    // The maps live for the run only, whichever way it ends.
    struct Release {
        CImageInpainter& self;
        ~Release() {
            self.labels = {};
            self.depth = {};
            self.fillError = {};
            self.workImage = nullptr;
        }
    } release{*this};
    labels.assign(n, 0);
    depth.assign(n, 0);
    fillError.assign(n, 0.0f);
    std::printf(
        "Buffers memory: %fMb\n",
        static_cast<double>((16.0f * static_cast<float>(n) + 24.0f * static_cast<float>(n)) * (1.0f / 1048576.0f)));
    // Tracing must come first: filling turns holes into MASK_FILLED, after which neither the
    // depths nor the progress total could be counted.
    traceRegions();
    fillHoles(kPatchRadius);
    if (progress.callback) progress.callback(100.0, progress.userData);
    return image;
}

void CImageInpainter::traceRegions() {
    resetProgress();
    std::fill(depth.begin(), depth.end(), 0);
    std::fill(fillError.begin(), fillError.end(), 0.0f);
    std::fill(labels.begin(), labels.end(), 0);
    std::vector<std::vector<TracedPixel>> regions;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (workImage->at(x, y).mask == MASK_HOLE && labels[index(x, y)] == 0) {
                // Region numbers start at 1, because 0 in labels means not visited yet.
                regions.emplace_back();
                traceRegion({x, y}, static_cast<int>(regions.size()), regions.back());
                // The total counts hole pixels, the unit pastePatch reports in: one for each hole
                // pixel it fills, which then stops being a hole.
                progress.total += regions.back().size();
            }
    progress.interval = progress.total / 1000;
}

// Floods one region of 8-connected hole pixels twice. The first flood finds the edge, the pixels
// with a non-hole neighbour inside the window; the second starts from that whole edge and sets the
// depths. Across a long hole 5 pixels wide they are 1, 2, 3, 2, 1. The window border alone does
// not make an edge.
void CImageInpainter::traceRegion(_Point<int> seed, int n, std::vector<TracedPixel>& pixels) {
    currentLevel.clear();
    nextLevel.clear();
    std::vector<_Point<int>> edge;
    // The region and its edge.
    currentLevel.push_back(seed);
    labels[index(seed.x, seed.y)] = n;
    for (;;) {
        if (currentLevel.empty()) {
            if (nextLevel.empty()) break;
            std::swap(currentLevel, nextLevel);
        }
        const _Point<int> p = currentLevel.back();
        currentLevel.pop_back();
        pixels.push_back({p.x, p.y, -1});
        bool atEdge = false;
        forNeighbours(p.x, p.y, [&](int x, int y) {
            if (!inWindow(x, y) || labels[index(x, y)] != 0) return;
            if (workImage->at(x, y).mask != MASK_HOLE) {
                atEdge = true;
            } else {
                // Labelled when queued, not when taken, so a pixel reached from several neighbours
                // is listed once.
                labels[index(x, y)] = n;
                nextLevel.push_back({x, y});
            }
        });
        if (atEdge) edge.push_back(p);
    }
    // Depths, counted inward from the edge.
    for (const TracedPixel& t : pixels) labels[index(t.x, t.y)] = 0;
    // The first list served only to reset the labels; the second flood fills it again with real
    // levels.
    pixels.clear();
    for (const _Point<int>& p : edge) {
        labels[index(p.x, p.y)] = n;
        currentLevel.push_back(p);
    }
    int level = 1;
    for (;;) {
        if (currentLevel.empty()) {
            if (nextLevel.empty()) break;
            // The swap waits until currentLevel is drained, so all pixels of one depth are handled
            // before any deeper one and level stays right.
            std::swap(currentLevel, nextLevel);
            ++level;
        }
        const _Point<int> p = currentLevel.back();
        currentLevel.pop_back();
        pixels.push_back({p.x, p.y, level});
        depth[index(p.x, p.y)] = level;
        forNeighbours(p.x, p.y, [&](int x, int y) {
            if (!inWindow(x, y) || labels[index(x, y)] != 0 || workImage->at(x, y).mask != MASK_HOLE) return;
            labels[index(x, y)] = n;
            nextLevel.push_back({x, y});
        });
    }
    std::printf("area %u, inner %u\n", static_cast<unsigned>(n), static_cast<unsigned>(pixels.size()));
    // A region without an edge fills the whole window. The second flood then has no start, and
    // there is no pixel to copy from.
    if (pixels.empty()) throw ExceptionCannotInpaint{};
}

// Leaves positive labels on the region's hole pixels and -1 on its contour. The flood covers the
// whole region although only the contour is returned, because pastePatch and fillHoles read these
// labels to tell what is still open.
std::vector<CImageInpainter::ContourPoint> CImageInpainter::extractContour(_Point<int> seed) {
    std::vector<ContourPoint> contour;
    currentLevel.clear();
    nextLevel.clear();
    currentLevel.push_back(seed);
    labels[index(seed.x, seed.y)] = 1;
    int level = 0;
    for (;;) {
        while (!currentLevel.empty()) {
            const _Point<int> p = currentLevel.back();
            currentLevel.pop_back();
            forNeighbours(p.x, p.y, [&](int x, int y) {
                if (!inWindow(x, y) || labels[index(x, y)] != 0) return;
                if (workImage->at(x, y).mask != MASK_HOLE) {
                    labels[index(x, y)] = -1;
                    contour.push_back({x, y, 0, 0.0f});
                } else {
                    labels[index(x, y)] = level + 1;
                    nextLevel.push_back({x, y});
                }
            });
        }
        if (nextLevel.empty()) break;
        std::swap(currentLevel, nextLevel);
        ++level;
    }
    return contour;
}

// Quality 0.5 gives depth + 65; quality 1 adds 85 and quality 0 takes off 30. At depth 3 and
// quality 0.75 the result is 3 + 65 + 42 = 110, with 42.5 cut to 42. Depth is 0 outside the traced
// holes and stays in place once a hole pixel is filled.
int CImageInpainter::searchRadius(int x, int y) const {
    int s = depth[index(x, y)] + 65;
    if (quality > 0.5f)
        s += static_cast<int>((quality - 0.5f) * 85.0f / (1.0f - 0.5f));
    else
        s -= static_cast<int>(30.0f - (quality / 0.5f) * 30.0f);
    // The cap equals maxSearch in fillHoles, so the first radius is always searched before the
    // limit can end the run.
    return std::min(s, (width + height) / 2);
}

void CImageInpainter::fillHoles(int r) {
    // Tracing leaves its region numbers behind; without this reset every hole would count as
    // visited and be skipped.
    std::fill(labels.begin(), labels.end(), 0);
    const int maxSearch = (width + height) / 2;
    std::vector<_Point<int>> filled, front;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (workImage->at(x, y).mask != MASK_HOLE || labels[index(x, y)] != 0) continue;
            std::vector<ContourPoint> contour = extractContour({x, y});
            // Each turn leaves fewer labelled pixels: the patch centre loses its label, and only
            // ring pixels that already had one get one back. Every contour entry is labelled, so
            // the list must run empty.
            while (!contour.empty()) {
                updatePriorities(contour, r);
                const int tx = contour.front().x, ty = contour.front().y;
                const int radius = searchRadius(tx, ty);
                filled.clear();
                front.clear();
                Match match{false, -1, -1, 0.0f};
                for (int R = radius;; R += radius / 2) {
                    // From a first radius of 100 the search goes on with 150, 200 and so on; a
                    // radius above half of width + height gives up the whole run.
                    if (R > maxSearch) throw ExceptionCannotInpaint{};
                    match = findMatch(tx, ty, r, R);
                    if (match.found) break;
                    std::printf("!! cannot find matching patch %d, %d\n", tx, ty);
                    // A radius of 1 would never grow.
                    if (radius / 2 <= 0) throw ExceptionCannotInpaint{};
                }
                pastePatch(tx, ty, match.x, match.y, match.distance, r, filled, front);
                for (const _Point<int>& p : filled) {
                    labels[index(p.x, p.y)] = 0;
                    MaskedPixel& px = workImage->at(p.x, p.y);
                    // MASK_FILLED keeps these pixels out of later source patches, since findMatch
                    // accepts only MASK_KNOWN there.
                    if (px.mask == MASK_HOLE) px.mask = MASK_FILLED;
                }
                for (std::size_t i = 0; i < contour.size();) {
                    if (labels[index(contour[i].x, contour[i].y)] == 0) {
                        // The last entry takes the freed place and i stays put, so that entry is
                        // tested too.
                        contour[i] = contour.back();
                        contour.pop_back();
                    } else {
                        ++i;
                    }
                }
                for (const _Point<int>& p : front) {
                    // This must follow the cleanup above: the whole patch had its labels zeroed,
                    // so old entries for these pixels are gone and none is listed twice.
                    contour.push_back({p.x, p.y, 0, 0.0f});
                    labels[index(p.x, p.y)] = -1;
                }
            }
        }
}

// The value is the unknown share of the patch plus its mean fill error, and the lowest wins. With
// 180 of 225 pixels known and a mean error of 0.02 it is 0.22, ahead of 150 known without error at
// 0.33. The whole list is valued again each time, because a paste changes the masks and errors
// around it.
void CImageInpainter::updatePriorities(std::vector<ContourPoint>& contour, int r) const {
    struct Best {
        int index = -1;
        float value = kLargest;
        // Equal values go to the lower index, whatever order the pieces run in.
        void offer(int i, float v) {
            if (index < 0 || v < value || (v == value && i < index)) {
                index = i;
                value = v;
            }
        }
    };
    struct Body {
        const CImageInpainter& self;
        std::vector<ContourPoint>& contour;
        int r;
        Best best;
        Body(const CImageInpainter& s, std::vector<ContourPoint>& c, int radius) : self(s), contour(c), r(radius) {}
        // A split body starts without a best. Its indices refer to the whole contour, so join can
        // compare the pieces directly.
        Body(Body& other, tbb::split) : self(other.self), contour(other.contour), r(other.r) {}
        void join(const Body& other) {
            if (other.best.index >= 0) best.offer(other.best.index, other.best.value);
        }
        void operator()(const tbb::blocked_range<int>& range) {
            for (int i = range.begin(); i < range.end(); ++i) {
                ContourPoint& e = contour[static_cast<std::size_t>(i)];
                int n = 0, k = 0;
                float error = 0.0f;
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx) {
                        const int x = e.x + dx, y = e.y + dy;
                        // Positions outside the window do not count in n either: with r = 7, a
                        // pixel in a window corner is judged on 8 x 8 = 64 positions instead of
                        // 225.
                        if (!self.inWindow(x, y)) continue;
                        ++n;
                        error += self.fillError[self.index(x, y)];
                        if (self.workImage->at(x, y).mask != MASK_HOLE) ++k;
                    }
                const float inverse = 1.0f / static_cast<float>(n);
                e.known = k;
                e.meanError = inverse * error;
                best.offer(i, 1.0f - static_cast<float>(k) * inverse + e.meanError);
            }
        }
    };
    if (contour.empty()) return;
    Body body(*this, contour, r);
    tbb::task_group_context context;
    tbb::parallel_reduce(tbb::blocked_range<int>(0, static_cast<int>(contour.size()), 1), body, tbb::auto_partitioner(),
                         context);
    if (body.best.index > 0) std::swap(contour[0], contour[static_cast<std::size_t>(body.best.index)]);
}

CImageInpainter::Match CImageInpainter::findMatch(int tx, int ty, int r, int R) const {
    // Centres keep r + 1 pixels from the window border, so a source patch never reaches outside.
    // With r = 7, a window under 17 pixels wide or high has no candidate. Clipping on the left or
    // top moves the square without narrowing it: tx = 5 and R = 100 give columns 8 to 208 in a
    // wide window.
    const int x0 = std::max(tx - R, r + 1), y0 = std::max(ty - R, r + 1);
    const int columns = x0 + 2 * R + 1 < width - r - 1 ? 2 * R + 1 : width - x0 - r - 1;
    const int rows = y0 + 2 * R + 1 < height - r - 1 ? 2 * R + 1 : height - y0 - r - 1;
    if (columns <= 0 || rows <= 0) return {false, -1, -1, 0.0f};
    const int left = std::max(tx - r, 0), right = std::min(tx + r, width - 1);
    const int top = std::max(ty - r, 0), bottom = std::min(ty + r, height - 1);
    struct Body {
        const CImageInpainter& self;
        int x0, y0, columns, tx, ty, left, right, top, bottom;
        Match best{false, -1, -1, kLargest};
        Body(const CImageInpainter& s, int x0_, int y0_, int c, int tx_, int ty_, int l, int rt, int t, int b)
            : self(s), x0(x0_), y0(y0_), columns(c), tx(tx_), ty(ty_), left(l), right(rt), top(t), bottom(b) {}
        Body(Body& o, tbb::split)
            : self(o.self),
              x0(o.x0),
              y0(o.y0),
              columns(o.columns),
              tx(o.tx),
              ty(o.ty),
              left(o.left),
              right(o.right),
              top(o.top),
              bottom(o.bottom) {}
        // Equal distances go to the upper row, then the left column.
        void offer(const Match& m) {
            if (!m.found) return;
            if (!best.found || m.distance < best.distance ||
                (m.distance == best.distance && (m.y < best.y || (m.y == best.y && m.x < best.x))))
                best = m;
        }
        void join(const Body& other) { offer(other.best); }
        void operator()(const tbb::blocked_range<int>& range) {
            const MaskedImage& image = *self.workImage;
            for (int j = range.begin(); j < range.end(); ++j) {
                const int cy = y0 + j;
                for (int i = 0; i < columns; ++i) {
                    const int cx = x0 + i;
                    int n = 0;
                    float ssd = 0.0f;
                    bool usable = true;
                    for (int y = top; y <= bottom && usable; ++y)
                        for (int x = left; x <= right; ++x) {
                            const MaskedPixel& s = image.at(x - tx + cx, y - ty + cy);
                            // Tested before the hole check below, because pastePatch copies source
                            // pixels exactly where the target has holes.
                            if (s.mask != MASK_KNOWN) {
                                usable = false;
                                break;
                            }
                            const MaskedPixel& t = image.at(x, y);
                            if (t.mask == MASK_HOLE) continue;
                            ++n;
                            for (int c = 0; c < 3; ++c) {
                                const float d = s.channels[c] - t.channels[c];
                                ssd += d * d;
                            }
                        }
                    // n is the same for all candidates of one search, so dividing by it does not
                    // change their order. It makes distances comparable between targets, which
                    // matters once they are stored in fillError and weighed in later priorities.
                    if (usable && n > 0) offer({true, cx, cy, ssd * (5.1262336e-6f / static_cast<float>(n))});
                }
            }
        }
    };
    Body body(*this, x0, y0, columns, tx, ty, left, right, top, bottom);
    tbb::task_group_context context;
    tbb::parallel_reduce(tbb::blocked_range<int>(0, rows, 1), body, tbb::auto_partitioner(), context);
    return body.best;
}

void CImageInpainter::pastePatch(int tx, int ty, int sx, int sy, float d, int r, std::vector<_Point<int>>& filled,
                                 std::vector<_Point<int>>& front) {
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const int x = tx + dx, y = ty + dy;
            if (!inWindow(x, y)) continue;
            filled.push_back({x, y});
            // Labels still show the state before this paste. A labelled ring pixel was an open
            // hole or contour pixel, so the front continues from it.
            if ((std::abs(dx) == r || std::abs(dy) == r) && labels[index(x, y)] != 0) front.push_back({x, y});
            MaskedPixel& target = workImage->at(x, y);
            const MaskedPixel& source = workImage->at(sx + dx, sy + dy);
            if (target.mask == MASK_HOLE) {
                for (int c = 0; c < 3; ++c) target.channels[c] = source.channels[c];
                fillError[index(x, y)] = d;
                reportProgress(1);
            } else if (target.mask != MASK_EXCLUDED) {
                // The share of the old colour grows from 0 at the centre to 1 at distance r: dx =
                // 3, dy = 4 and r = 7 give 5/7, so about 71% stays. Known pixels blended here keep
                // MASK_KNOWN and can still serve as sources.
                const float a =
                    std::min(std::sqrt(static_cast<float>(dx * dx + dy * dy)) / static_cast<float>(r), 1.0f);
                for (int c = 0; c < 3; ++c)
                    target.channels[c] = a * target.channels[c] + (1.0f - a) * source.channels[c];
            }
        }
}

}  // namespace vusk
