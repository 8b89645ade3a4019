/*
 * Finds discs that rebuild the flagged pixels of a reduced grid from a reference plane, then
 * paints such discs over the full-size image row by row. A caller sizes the grid, fills its planes
 * and mask, and runs findRegionDisks, which labels the components and fills each one inward ring
 * by ring, every ring measured on what is known by then. scaleDisksToImage converts the result to
 * image pixels for DiskRowPainter. Search and painter share discSpan for coverage and the
 * process-wide, mutex-guarded rows of discWeightRow for weights. Disc order matters throughout,
 * because the sums are in float.
 */
#include "raw/RegionRepair.h"

#include <sys/mman.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>

#include "core/Types.h"
#include "frame/Log.h"
#include "filters/PixelLoops.h"

namespace vusk {
namespace {

using Point = _Point<int>;

// e^2 of the disc weights exp(-e^2 d^2 / r^2).
constexpr double kDiscFalloff = 7.3890560989306495;
// The rows stay small (r + 1 floats); past this many floats in all the cache
// starts afresh instead of growing with every radius a large image asks for.
constexpr std::size_t kDiscCacheFloats = std::size_t{1} << 22;

// A null status means the work cannot be cancelled. A cancellation leaves by exception, so a
// search that is stopped can leave its grid partly rewritten.
void poll(const ImageProcessingStatus* status) {
    if (status != nullptr) status->throwIfCanceled();
}

// rows is indexed directly by radius, with null for radii not built yet; floats counts the entries
// of the rows held and is compared with the bound. All members are touched only under the mutex.
struct DiscWeightCache {
    std::mutex mutex;
    std::vector<std::shared_ptr<const std::vector<float>>> rows;
    std::size_t floats = 0;
};

DiscWeightCache& discWeightCache() {
    // A function-local static is built on first use, and the language makes that initialisation
    // safe between threads.
    static DiscWeightCache cache;
    return cache;
}

// Pixels x of row y (dy = y - cy) covered by the disc, clipped to the image.
bool discSpan(const RegionDisk& d, int y, int width, bool closed, int& x0, int& x1) {
    // The half width on a row is floor(sqrt(r^2 - dy^2)). For r = 5 and dy = 3 that is sqrt(16) =
    // 4, so the row covers d.x - 4 to d.x + 4 before clipping.
    const int dy = y - d.y;
    const int r = d.radius;
    if (dy < -r || dy > (closed ? r : r - 1)) return false;
    const std::int64_t room = static_cast<std::int64_t>(r) * r - static_cast<std::int64_t>(dy) * dy;
    // The root is taken in double and may round across an integer, so the two loops move half to
    // the exact integer floor, checked in 64-bit arithmetic.
    int half = static_cast<int>(std::sqrt(static_cast<double>(room)));
    while (static_cast<std::int64_t>(half + 1) * (half + 1) <= room) ++half;
    while (static_cast<std::int64_t>(half) * half > room) --half;
    x0 = std::max(d.x - half, 0);
    // The r - 1 limit only bites on the centre row: for any other dy, half is at most r - 1
    // already. With r = 5 the centre row ends at d.x + 4 instead of d.x + 5.
    x1 = std::min(closed ? d.x + half : std::min(d.x + half, d.x + r - 1), width - 1);
    // An empty span means that the disc lies wholly left or right of the image on this row.
    return x0 <= x1;
}

// One plane of the search in memory of its own. A plane of given first
// values writes them on all cores: the memory is fresh, and a single thread
// would fault in all its pages before the search starts. A plane that starts
// at zero is left to the system's zero pages: only those the search writes
// (around the flagged regions, mostly a small part of the grid) are mapped.
template <typename T>
class SearchPlane {
public:
    // mmap refuses a length of 0, hence at least one byte for an empty plane. Anonymous pages read
    // as zero bits, which is 0 for the integer and float planes alike.
    SearchPlane(int width, int height) : bytes_(std::max<std::size_t>(1, cells(width, height) * sizeof(T))) {
        void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        values_ = static_cast<T*>(p);
    }
    // Delegates to the mapping constructor first. Once that has finished the object counts as
    // constructed, so an exception while the values are written still unmaps the memory.
    template <typename First>
    SearchPlane(int width, int height, First first) : SearchPlane(width, height) {
        forEachPixelRun(width, height, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t i = begin; i < end; ++i) values_[i] = first(static_cast<std::size_t>(i));
        });
    }
    ~SearchPlane() { munmap(values_, bytes_); }
    // The plane owns its mapping; a copy would unmap the same memory twice.
    SearchPlane(const SearchPlane&) = delete;
    SearchPlane& operator=(const SearchPlane&) = delete;
    T& operator[](std::size_t i) { return values_[i]; }
    const T& operator[](std::size_t i) const { return values_[i]; }

private:
    static std::size_t cells(int width, int height) {
        return static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
    }
    std::size_t bytes_;
    T* values_ = nullptr;
};

// The planes of one search; the trace plane and the accumulator are never
// cleared, since trace numbers and finalised pixels do not repeat.
class RegionSearch {
public:
    RegionSearch(RepairGrid& grid, const RegionSearchRules& rules)
        : g_(grid),
          rules_(rules),
          w_(grid.width),
          h_(grid.height),
          n_(static_cast<std::size_t>(grid.width) * grid.height),
          label_(w_, h_),
          trace_(w_, h_),
          distance_(w_, h_),
          validity_(w_, h_, [this](std::size_t i) { return g_.flagged[i] == 0 ? 1.0f : 0.0f; }),
          accWeight_(w_, h_),
          accValue_(w_, h_) {}

    // Takes components largest first and walks the pixels of each once. Every pixel still flagged
    // when the walk reaches it starts a round: trace the current boundary, choose discs along it,
    // measure them, paint them, then turn the painted pixels into known ones. The next flagged
    // pixel therefore sees a boundary further inside.
    std::vector<RegionDisk> run() {
        std::vector<Component> components = labelFlaggedComponents();
        // The stable sort keeps components of equal size in raster order, which keeps the disc
        // list reproducible.
        std::stable_sort(components.begin(), components.end(),
                         [](const Component& a, const Component& b) { return a.points.size() > b.points.size(); });
        std::vector<RegionDisk> result;
        std::vector<Point> boundary;
        std::vector<RegionDisk> seedDisks;
        int traceId = 0;
        // No radius exceeds a quarter of the grid width, for example 128 on a grid of 512 columns.
        const int rMax = w_ / 4;
        for (const Component& component : components) {
            for (const Point& p : component.points) {
                // Pixels rebuilt by an earlier round of this component need no seed of their own.
                if (g_.flagged[index(p)] == 0) continue;
                Box box{};
                traceSeedBoundary(p, ++traceId, boundary, box);
                // The flood met no known pixel at all, as when the whole grid is flagged, so there
                // is nothing to measure an offset on.
                if (boundary.empty()) {
                    if (rules_.seedWithoutBoundaryEndsComponent) break;
                    continue;
                }
                // The base radius is 1/64 of the longer side of the boundary's box, at least 4: a
                // side of 640 gives 10, and anything below 320 gives 4.
                const int r0 = std::max(std::max(box.maxX - box.minX, box.maxY - box.minY) / 64, 4);
                seedDisks.clear();
                while (!boundary.empty()) {
                    // A copy, not a reference: the thinning below may overwrite slot 0 while q is
                    // still needed for the distances.
                    const Point q = boundary.front();
                    const int d = distance_[index(q)];
                    // The radius grows with the square of the depth. With r0 = 4, depth 1 gives 0
                    // + 4 = 4 (integer division), depth 6 gives 18 + 4 = 22, and depth 16 gives
                    // 132, which a 512-column grid cuts to 128.
                    const int r = std::min(d * d / 2 + r0, rMax);
                    RegionDisk disk{q.x, q.y, r, 0.0f};
                    // A disc without usable weight is left out of the list, but the thinning below
                    // still runs for it.
                    if (sampleDiscStatistics(disk)) {
                        seedDisks.push_back(disk);
                    } else {
                        // A terminal line: a quiet host finds it in the log file only.
                        LogConsoleLine(LogMessageType::Comment, "!");
                    }
                    const std::int64_t rr = static_cast<std::int64_t>(r) * r;
                    // Drops the boundary pixels closer to q than r, so that later centres keep
                    // their distance from this one. Removal moves the last entry into the gap,
                    // which changes the order and with it the next front; i stays put because the
                    // moved entry has not been tested yet.
                    for (std::size_t i = 0; i < boundary.size();) {
                        const std::int64_t dx = boundary[i].x - q.x, dy = boundary[i].y - q.y;
                        if (dx * dx + dy * dy < rr) {
                            boundary[i] = boundary.back();
                            boundary.pop_back();
                        } else {
                            ++i;
                        }
                    }
                }
                poll(rules_.status);
                // All discs of the round have been measured by now. Painting touches only the
                // accumulators, so the discs of one round do not influence each other's offsets.
                for (const RegionDisk& disk : seedDisks) {
                    result.push_back(disk);
                    paintDisc(disk);
                    poll(rules_.status);
                }
                // Rebuilt pixels count as known for the next rings, with
                // their accumulated weight as confidence.
                for (const Point& c : component.points) {
                    const std::size_t i = index(c);
                    // A pixel that no disc reached has weight 0 and stays flagged, to be taken up
                    // by a later seed.
                    if (accWeight_[i] > 0.0f) {
                        g_.value[i] = accValue_[i] / accWeight_[i];
                        // The confidence is the plain sum of the disc weights, so overlapping
                        // discs can lift it above the 1 of an originally known pixel.
                        validity_[i] = accWeight_[i];
                        // Clearing the flag also closes the accumulator of this pixel, since
                        // paintDisc adds to flagged pixels only.
                        g_.flagged[i] = 0;
                    }
                }
                poll(rules_.status);
            }
        }
        return result;
    }

private:
    struct Component {
        std::vector<Point> points;
        int label = 0;
    };
    struct Box {
        int minX, minY, maxX, maxY;
    };

    std::size_t index(const Point& p) const { return static_cast<std::size_t>(p.y) * w_ + p.x; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }

    // Walks one layer; the flood's rule says in which order.
    template <typename F>
    void forEachOfLayer(const std::vector<Point>& layer, F fn) const {
        // The order does not change which pixels a flood reaches or their distances. It does
        // change the order of points and boundary, and so the seeds and the disc centres.
        if (rules_.layersLastInFirstOut) {
            for (auto it = layer.rbegin(); it != layer.rend(); ++it) fn(*it);
        } else {
            for (const Point& p : layer) fn(p);
        }
    }

    // 4-connected components of flagged pixels in raster order of their
    // seeds, each with its boundary (a 4-neighbour not flagged) and the
    // inward distance of its pixels from it (1 on the boundary).
    std::vector<Component> labelFlaggedComponents() {
        // Must run before anything is rebuilt, because labels and distances describe the mask as
        // it was handed in. Each component takes two layered floods: the first collects points and
        // border, the second starts from the whole border at once, so a pixel's layer number is
        // its shortest distance.
        static constexpr int kDx[4] = {-1, 0, 1, 0};
        static constexpr int kDy[4] = {0, -1, 0, 1};
        std::vector<Component> components;
        std::vector<Point> current, next, border;
        int nextLabel = 1;
        for (int sy = 0; sy < h_; ++sy) {
            for (int sx = 0; sx < w_; ++sx) {
                const std::size_t si = static_cast<std::size_t>(sy) * w_ + sx;
                if (g_.flagged[si] == 0 || label_[si] != 0) continue;
                Component component;
                component.label = nextLabel++;
                label_[si] = component.label;
                current.assign(1, Point(sx, sy));
                border.clear();
                for (;;) {
                    next.clear();
                    forEachOfLayer(current, [&](const Point& p) {
                        component.points.push_back(p);
                        bool onBorder = false;
                        for (int k = 0; k < 4; ++k) {
                            const int nx = p.x + kDx[k], ny = p.y + kDy[k];
                            // The image edge does not count as known surroundings. A component
                            // that fills the whole grid gets an empty border, and its distances
                            // stay 0.
                            if (!inside(nx, ny)) continue;
                            const std::size_t ni = static_cast<std::size_t>(ny) * w_ + nx;
                            if (label_[ni] != 0) continue;
                            if (g_.flagged[ni] == 0) {
                                onBorder = true;
                            } else {
                                // Labelled when queued rather than when visited, so that a pixel
                                // with several neighbours in the layer enters next once.
                                label_[ni] = component.label;
                                next.push_back(Point(nx, ny));
                            }
                        }
                        if (onBorder) border.push_back(p);
                    });
                    if (next.empty()) break;
                    current.swap(next);
                    poll(rules_.status);
                }
                // Inward distance: rings of 4-neighbours from the border.
                // Distances of one component never meet another's pixels,
                // so a visit is told by the distance itself.
                current = border;
                for (const Point& p : current) distance_[index(p)] = 1;
                for (int layer = 2;; ++layer) {
                    next.clear();
                    forEachOfLayer(current, [&](const Point& p) {
                        for (int k = 0; k < 4; ++k) {
                            const int nx = p.x + kDx[k], ny = p.y + kDy[k];
                            if (!inside(nx, ny)) continue;
                            const std::size_t ni = static_cast<std::size_t>(ny) * w_ + nx;
                            if (g_.flagged[ni] == 0 || distance_[ni] != 0) continue;
                            distance_[ni] = layer;
                            next.push_back(Point(nx, ny));
                        }
                    });
                    if (next.empty()) break;
                    current.swap(next);
                    poll(rules_.status);
                }
                components.push_back(std::move(component));
            }
        }
        return components;
    }

    // 8-connected flood over the still-flagged pixels from the seed; a pixel
    // with a known 8-neighbour is a boundary pixel and widens the box.
    void traceSeedBoundary(const Point& seed, int traceId, std::vector<Point>& boundary, Box& box) {
        // Pixels rebuilt by earlier rounds have lost their flag and now act as the known side,
        // which is how the boundary moves inward. The 8-neighbour steps can cross diagonally into
        // another 4-connected component, so boundary may hold pixels of more than one label; the
        // disc methods take the label from the disc's own centre.
        boundary.clear();
        box = {seed.x, seed.y, seed.x, seed.y};
        std::vector<Point> current{seed}, next;
        trace_[index(seed)] = traceId;
        for (;;) {
            next.clear();
            forEachOfLayer(current, [&](const Point& p) {
                bool onBoundary = false;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (dx == 0 && dy == 0) continue;
                        const int nx = p.x + dx, ny = p.y + dy;
                        if (!inside(nx, ny)) continue;
                        const std::size_t ni = static_cast<std::size_t>(ny) * w_ + nx;
                        // The plane holds the number of the last trace that reached a pixel.
                        // Numbers start at 1 and rise with every seed, so older marks and the
                        // initial 0 read as unvisited without any clearing.
                        if (trace_[ni] == traceId) continue;
                        if (g_.flagged[ni] == 0) {
                            onBoundary = true;
                        } else {
                            trace_[ni] = traceId;
                            next.push_back(Point(nx, ny));
                        }
                    }
                }
                if (onBoundary) {
                    boundary.push_back(p);
                    box.minX = std::min(box.minX, p.x);
                    box.minY = std::min(box.minY, p.y);
                    box.maxX = std::max(box.maxX, p.x);
                    box.maxY = std::max(box.maxY, p.y);
                }
            });
            if (next.empty()) break;
            current.swap(next);
        }
    }

    // A pixel counts for a disc centred on a pixel of label `centre` when it
    // is never flagged (label 0) or belongs to the same component.
    bool sameComponent(std::size_t i, int centre) const { return label_[i] == 0 || label_[i] == centre; }

    // Weighted levels of reference and value over the known pixels of the
    // disc; false when they offer no weight.
    bool sampleDiscStatistics(RegionDisk& disk) const {
        // Computes disk.offset as the difference of two weighted root mean squares, value minus
        // reference. With reference 0.5 and value 0.7 on all known pixels the offset is 0.2, and a
        // flagged pixel with reference 0.6 is rebuilt as 0.8.
        const int centre = label_[static_cast<std::size_t>(disk.y) * w_ + disk.x];
        double sumRef = 0.0, sumValue = 0.0, sumWeight = 0.0;
        int x0 = 0, x1 = 0;
        const int yEnd = rules_.closedDiscs ? disk.y + disk.radius : disk.y + disk.radius - 1;
        for (int y = std::max(disk.y - disk.radius, 0); y <= std::min(yEnd, h_ - 1); ++y) {
            if (!discSpan(disk, y, w_, rules_.closedDiscs, x0, x1)) continue;
            const std::size_t row = static_cast<std::size_t>(y) * w_;
            for (int x = x0; x <= x1; ++x) {
                const std::size_t i = row + x;
                if (g_.flagged[i] != 0 || !sameComponent(i, centre)) continue;
                // Bright reference pixels and confident ones count more. The negated test below
                // also skips a NaN weight, which would otherwise spoil all three sums.
                const float a = g_.reference[i] * validity_[i];
                if (!(a > 0.0f)) continue;
                sumRef += static_cast<double>(a) * g_.reference[i] * g_.reference[i];
                sumValue += static_cast<double>(a) * g_.value[i] * g_.value[i];
                sumWeight += a;
            }
        }
        const float w = static_cast<float>(sumWeight);
        // Rejects zero, denormal and NaN weights before the division.
        if (!(w > FLT_MIN)) return false;
        float meanRef, meanValue;
        // The two forms can differ in the last bits after rounding, so swapping one for the other
        // changes offsets slightly.
        if (rules_.meansByReciprocal) {
            const float inv = 1.0f / w;
            meanRef = std::sqrt(static_cast<float>(sumRef) * inv);
            meanValue = std::sqrt(static_cast<float>(sumValue) * inv);
        } else {
            meanRef = std::sqrt(static_cast<float>(sumRef) / w);
            meanValue = std::sqrt(static_cast<float>(sumValue) / w);
        }
        disk.offset = meanValue - meanRef;
        return true;
    }

    // Adds the disc's weights and weighted rebuilt values to its still
    // flagged pixels of the centre's component.
    void paintDisc(const RegionDisk& disk) {
        const auto row = discWeightRow(disk.radius);
        const int centre = label_[static_cast<std::size_t>(disk.y) * w_ + disk.x];
        int x0 = 0, x1 = 0;
        const int yEnd = rules_.closedDiscs ? disk.y + disk.radius : disk.y + disk.radius - 1;
        for (int y = std::max(disk.y - disk.radius, 0); y <= std::min(yEnd, h_ - 1); ++y) {
            if (!discSpan(disk, y, w_, rules_.closedDiscs, x0, x1)) continue;
            // The Gaussian-like weight splits into a row and a column factor, so one table per
            // radius is enough. The product is 1 at the centre and exp(-7.389), about 0.0006, at
            // the rim.
            const float ky = (*row)[static_cast<std::size_t>(std::abs(disk.y - y))];
            const std::size_t base = static_cast<std::size_t>(y) * w_;
            for (int x = x0; x <= x1; ++x) {
                const std::size_t i = base + x;
                if (g_.flagged[i] == 0 || !sameComponent(i, centre)) continue;
                const float k = ky * (*row)[static_cast<std::size_t>(std::abs(disk.x - x))];
                accWeight_[i] += k;
                // Stored as a weighted sum; run() divides by the accumulated weight once the round
                // is painted.
                accValue_[i] += k * (g_.reference[i] + disk.offset);
            }
        }
    }

    RepairGrid& g_;
    const RegionSearchRules& rules_;
    // Declared ahead of the planes because members are initialised in declaration order and the
    // planes are sized from w_ and h_.
    int w_, h_;
    std::size_t n_;

    SearchPlane<std::int32_t> label_, trace_, distance_;
    SearchPlane<float> validity_, accWeight_, accValue_;
};

}  // namespace

// An image of 7360 x 4912 gets a grid of 1840 x 1228, one of 800 x 600 gets 512 x 384. A very flat
// image can end with height 0, for which findRegionDisks returns no discs.
GridSize repairGridSize(int width, int height) {
    GridSize g;
    if (width <= 0 || height <= 0) return g;
    g.width = std::max(width / 4, 512);
    g.height = static_cast<int>(static_cast<std::int64_t>(g.width) * height / width);
    // Enlarging a sliver of an image to 512 columns would enlarge its length
    // as much: past this size the grid keeps a quarter of the width instead.
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    // An image of 40 x 40000 would become 512 x 512000, far above 16 times its 1.6 million pixels,
    // and gets 10 x 10000 instead. The floor of 2^20 cells lets small ordinary images keep 512
    // columns.
    if (static_cast<std::int64_t>(g.width) * g.height > std::max<std::int64_t>(16 * pixels, 1 << 20)) {
        g.width = std::max(width / 4, 1);
        g.height = std::max(static_cast<int>(static_cast<std::int64_t>(g.width) * height / width), 1);
    }
    return g;
}

// Stops at the first hit; with n = 0 the answer is false.
bool hasUnflaggedPixel(const std::uint8_t* flags, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i)
        if ((flags[i] & 2) == 0) return true;
    return false;
}

void sampleFlaggedMask(RepairGrid& grid, const std::uint8_t* flags, int width, int height,
                       const ImageProcessingStatus* status) {
    grid.flagged.assign(static_cast<std::size_t>(grid.width) * grid.height, 0);
    forEachRow(grid.height, [&](int y) {
        poll(status);
        // Rounds down, so sy stays below height. When the grid is larger than the image, several
        // grid rows read the same source row.
        const std::int64_t sy = static_cast<std::int64_t>(height) * y / grid.height;
        const std::uint8_t* src = flags + sy * width;
        std::uint8_t* dst = grid.flagged.data() + static_cast<std::size_t>(y) * grid.width;
        for (int x = 0; x < grid.width; ++x) {
            const std::int64_t sx = static_cast<std::int64_t>(width) * x / grid.width;
            dst[x] = (src[sx] & 2) != 0 ? 1 : 0;
        }
    });
}

std::vector<RegionDisk> findRegionDisks(RepairGrid& grid, const RegionSearchRules& rules) {
    // The planes of the grid must already hold width x height entries; their sizes are not checked
    // here.
    if (grid.width <= 0 || grid.height <= 0) return {};
    RegionSearch search(grid, rules);
    return search.run();
}

// Positions and radius round down, the offset stays as it is. From 1840 to 7360 columns a radius
// of 4 becomes 16; from 512 to 100 columns it becomes 0, and DiskRowPainter skips that disc.
void scaleDisksToImage(std::vector<RegionDisk>& disks, const GridSize& grid, int width, int height) {
    for (RegionDisk& d : disks) {
        d.x = static_cast<int>(static_cast<std::int64_t>(d.x) * width / grid.width);
        d.y = static_cast<int>(static_cast<std::int64_t>(d.y) * height / grid.height);
        d.radius = static_cast<int>(static_cast<std::int64_t>(width) * d.radius / grid.width);
    }
}

// Returns null for r <= 0. The lock is held while a missing row is computed, so two threads asking
// for the same radius do not both build it.
std::shared_ptr<const std::vector<float>> discWeightRow(int r) {
    if (r <= 0) return {};
    DiscWeightCache& cache = discWeightCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const std::size_t slot = static_cast<std::size_t>(r);
    if (slot < cache.rows.size() && cache.rows[slot]) return cache.rows[slot];
    // Dropping the cache releases only its own references. A single row above the bound is still
    // stored, after the cache has been emptied.
    if (cache.floats + slot + 1 > kDiscCacheFloats) {
        cache.rows.clear();
        cache.floats = 0;
    }
    auto row = std::make_shared<std::vector<float>>(slot + 1);
    const float invR2 = 1.0f / (static_cast<float>(r) * static_cast<float>(r));
    for (int d = 0; d <= r; ++d) {
        const float q = static_cast<float>(d * d) * invR2;
        (*row)[static_cast<std::size_t>(d)] = std::exp(static_cast<float>(-kDiscFalloff * q));
    }
    // Checked after the possible clear above, which leaves the vector empty.
    if (cache.rows.size() <= slot) cache.rows.resize(slot + 1);
    cache.rows[slot] = row;
    cache.floats += slot + 1;
    return row;
}

// Keeps a reference to disks, so the list must outlive the painter and stay unchanged. Fetching
// the weight rows here spares paintRow the cache lock.
DiskRowPainter::DiskRowPainter(const std::vector<RegionDisk>& disks, int width, int height, bool closedDiscs)
    : disks_(disks), width_(width), height_(height), closed_(closedDiscs) {
    rows_.resize(disks.size());
    // Rounded up so that a partial last band is included: 100 rows give 4 bands.
    bands_.resize(static_cast<std::size_t>((height + kBandRows - 1) / kBandRows));
    for (std::size_t i = 0; i < disks.size(); ++i) {
        const RegionDisk& d = disks[i];
        // A disc of radius 0 paints nothing: its weights would be 0 / 0.
        if (d.radius <= 0) continue;
        const int top = std::max(d.y - d.radius, 0);
        const int bottom = std::min(closed_ ? d.y + d.radius : d.y + d.radius - 1, height - 1);
        // Skipped discs keep a null entry in rows_ but are entered in no band, so paintRow does
        // not meet them.
        if (top > bottom || d.x + d.radius < 0 || d.x - d.radius >= width) continue;
        rows_[i] = discWeightRow(d.radius);
        // A closed disc at y = 40 with radius 10 covers rows 30 to 50 and enters bands 0 and 1.
        // Indices are appended in rising order, which keeps list order within each band.
        for (int band = top / kBandRows; band <= bottom / kBandRows; ++band)
            bands_[static_cast<std::size_t>(band)].push_back(static_cast<int>(i));
    }
}

// Writes only to the caller's buffers, each of width_ floats, so rows can be painted concurrently
// with separate buffers. A pixel no disc covers ends with weight 0, which the caller has to allow
// for before dividing.
void DiskRowPainter::paintRow(int y, const float* reference, float* weight, float* value) const {
    std::fill(weight, weight + width_, 0.0f);
    std::fill(value, value + width_, 0.0f);
    int x0 = 0, x1 = 0;
    for (int i : bands_[static_cast<std::size_t>(y / kBandRows)]) {
        const RegionDisk& d = disks_[static_cast<std::size_t>(i)];
        // The band list is coarser than a row, so a listed disc may still miss this one.
        if (!discSpan(d, y, width_, closed_, x0, x1)) continue;
        const std::vector<float>& row = *rows_[static_cast<std::size_t>(i)];
        // The factor r^2, absent from the search's own painting, favours large discs: at its
        // centre a radius of 20 weighs four times as much as a radius of 10.
        const float ky = static_cast<float>(d.radius) * static_cast<float>(d.radius) *
                         row[static_cast<std::size_t>(std::abs(d.y - y))];
        for (int x = x0; x <= x1; ++x) {
            const float w = ky * row[static_cast<std::size_t>(std::abs(d.x - x))];
            weight[x] += w;
            value[x] += w * (reference[x] + d.offset);
        }
    }
}

}  // namespace vusk
