/*
 * Cuts a float RGB image into square tiles, puts tiles back together into one image, and makes a
 * set of reduced copies. Tiling takes its size and colour profile from the source, builds the
 * tiles in parallel and then files them in a map under their grid position; copying walks the same
 * grid the other way. Tiles own their pixels, so the source image may go once they are built. Bad
 * arguments throw a VuskException, while a few empty cases give a null pointer or an empty list.
 */
#include "reader/TileImage.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>

#include "color/ImageDataResample.h"
#include "io/ImageMetadata.h"
#include "io/ImageSource.h"
#include "reader/ImageReader.h"

namespace vusk {

namespace {

constexpr std::uint64_t kTile = ImageTileData::kTileSize;
constexpr std::size_t kTileRowBytes = kTile * sizeof(PixelRGB<float>);

// The full opening the host expects of CreateImage.
constexpr ImageReaderOpenFlag kCreateImageOpenFlags = static_cast<ImageReaderOpenFlag>(0x101E);

// The part of a tile that the image covers: a full side, or the remainder in the last column or
// row. An image 2.5 tiles wide gives 1, 1 and 0.5 sides. The tile must start inside the image, as
// the unsigned subtraction would otherwise wrap and pass for a full side.
std::uint64_t usedExtent(std::uint64_t total, std::uint64_t tile) { return std::min(kTile, total - kTile * tile); }

}  // namespace

ImageTileData::ImageTileData(std::uint64_t width, std::uint64_t height) : width_(width), height_(height) {
    // A larger used part would make every row copy run past the block.
    if (width == 0 || height == 0 || width > kTile || height > kTile)
        throw VuskException("[ImageTileData::ImageTileData] invalid argument");
    // Edge tiles also get the full square, so a row always starts at row * kTile; what lies beyond
    // the used part stays black.
    pixels_.assign(kTile * kTile, PixelRGB<float>{0.0f, 0.0f, 0.0f});
}

PixelRGB<float>* ImageTileData::getRow(std::uint64_t row) {
    // The bound is the full tile side, not the used height, so the padding rows can be reached
    // too.
    if (row >= kTile) throw VuskException("[ImageTileData::getRow] invalid argument");
    return pixels_.data() + row * kTile;
}

const PixelRGB<float>* ImageTileData::getRow(std::uint64_t row) const {
    if (row >= kTile) throw VuskException("[ImageTileData::getRow] invalid argument");
    return pixels_.data() + row * kTile;
}

// Writes from the row's left end; pixels past the given bytes keep their values.
void ImageTileData::setRow(const void* src, std::uint64_t row, std::size_t bytes) {
    if (row >= kTile || bytes > kTileRowBytes || (!src && bytes != 0))
        throw VuskException("[ImageTileData::setRow] invalid argument");
    // memcpy must not get a null pointer even for zero bytes, and a null src is accepted with that
    // length.
    if (bytes != 0) std::memcpy(getRow(row), src, bytes);
}

NpTileImage::NpTileImage(const std::shared_ptr<_ImageData<PixelRGB<float>>>& image) {
    if (!image) throw VuskException("[NpTileImage::NpTileImage] invalid argument");
    if (image->width() <= 0 || image->height() <= 0 || !image->data())
        throw VuskException("[NpTileImage::NpTileImage] invalid source size");
    width_ = static_cast<std::uint64_t>(image->width());
    height_ = static_cast<std::uint64_t>(image->height());
    // Rounded up, so a partly covered column or row still gets its tile.
    tilesW_ = (width_ + kTile - 1) / kTile;
    tilesH_ = (height_ + kTile - 1) / kTile;
    profile_ = image->colorProfileType();
    // Comes last: it reads the sizes and grid counts set above.
    initialize(image);
}

NpTileImage::~NpTileImage() = default;

// Changes no member, which lets several threads build tiles at once. x and y must lie inside the
// grid.
std::unique_ptr<ImageTileData> NpTileImage::makeTile(const _ImageData<PixelRGB<float>>& image, std::uint64_t x,
                                                     std::uint64_t y) const {
    const std::uint64_t usedW = usedExtent(width_, x), usedH = usedExtent(height_, y);
    auto tile = std::make_unique<ImageTileData>(usedW, usedH);
    const int x0 = static_cast<int>(kTile * x), y0 = static_cast<int>(kTile * y);
    for (std::uint64_t r = 0; r < usedH; ++r)
        tile->setRow(image.row(y0 + static_cast<int>(r)) + x0, r, usedW * sizeof(PixelRGB<float>));
    return tile;
}

// Tiles are numbered row by row: with 3 columns, number 4 is x 1, y 1. Workers write only their
// own slot of built, and the map is filled afterwards on one thread. A throw while building leaves
// the old tiles in place.
void NpTileImage::initialize(const std::shared_ptr<_ImageData<PixelRGB<float>>>& image) {
    const std::uint64_t count = tilesW_ * tilesH_;
    std::vector<std::unique_ptr<ImageTileData>> built(count);
    // Each tile is zeroed and filled on its own; only the map is shared.
    tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, count), [&](const tbb::blocked_range<std::uint64_t>& r) {
        for (std::uint64_t i = r.begin(); i != r.end(); ++i) built[i] = makeTile(*image, i % tilesW_, i / tilesW_);
    });
    tiles_.clear();
    tiles_.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) tiles_[index(i % tilesW_, i / tilesW_)] = std::move(built[i]);
}

void NpTileImage::initImageTile(const std::shared_ptr<_ImageData<PixelRGB<float>>>& image, std::uint64_t x,
                                std::uint64_t y) {
    // Another size or a tile outside the grid would read past the image.
    if (!image || !image->data() || static_cast<std::uint64_t>(image->width()) != width_ ||
        static_cast<std::uint64_t>(image->height()) != height_ || x >= tilesW_ || y >= tilesH_)
        throw VuskException("[NpTileImage::initImageTile] invalid argument");
    tiles_[index(x, y)] = makeTile(*image, x, y);
}

// Tiles cover separate rectangles of the output, so the workers need no lock. Only the used part
// of a tile is copied, never its padding.
std::shared_ptr<_ImageData<PixelRGB<float>>> NpTileImage::copy() const {
    if (width_ == 0 || height_ == 0) return nullptr;
    auto out = std::make_shared<_ImageData<PixelRGB<float>>>(
        _Size<int>{static_cast<int>(width_), static_cast<int>(height_)}, profile_);
    const std::uint64_t count = tilesW_ * tilesH_;
    tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, count), [&](const tbb::blocked_range<std::uint64_t>& r) {
        for (std::uint64_t i = r.begin(); i != r.end(); ++i) {
            const std::uint64_t x = i % tilesW_, y = i / tilesW_;
            const ImageTileData& t = tile(x, y);
            const int x0 = static_cast<int>(kTile * x), y0 = static_cast<int>(kTile * y);
            for (std::uint64_t row = 0; row < t.height(); ++row)
                std::memcpy(out->row(y0 + static_cast<int>(row)) + x0, t.getRow(row),
                            t.width() * sizeof(PixelRGB<float>));
        }
    });
    return out;
}

std::shared_ptr<PxImage> CreateImage(const std::string& path) {
    // Size (0, 0) keeps the decoded size, and no cancel flag is passed.
    const ImageResult result = ImageReader::instance().open(path, _Size<int>{0, 0}, kCreateImageOpenFlags, nullptr);
    if (result.errorCode != OK || !result.image) throw VuskException("[CreateImage] failed");
    return std::make_shared<NpImage>(result.image);
}

std::shared_ptr<PxTileImage> CreateTileImage(const std::string& path) { return CreateTileImage(CreateImage(path)); }

std::shared_ptr<PxTileImage> CreateTileImage(const std::shared_ptr<PxImage>& image) {
    if (!image) throw VuskException("[CreateTileImage] invalid argument");
    // A whole copy of the image's current pixels, so the tiles depend on nothing else.
    return std::make_shared<NpTileImage>(image->copy());
}

// The result carries a default metadata record, since tiles keep none of the source's.
std::shared_ptr<PxImage> Convert(const std::shared_ptr<PxTileImage>& tiled) {
    if (!tiled) throw VuskException("[Convert] invalid argument");
    std::shared_ptr<const _ImageData<PixelRGB<float>>> pixels = tiled->copy();
    if (!pixels) return nullptr;
    auto metadata = std::make_shared<const ImageMetadata>(SarvikExifData(), nullptr);
    auto source = std::make_shared<const ImageSource>(std::move(pixels), std::move(metadata));
    return std::make_shared<NpImage>(std::make_shared<Image>(source));
}

// Copy i has both sides divided by step * i: 1000 x 600 with step 2 and count 3 gives 500 x 300,
// 250 x 150 and 166 x 100, returned smallest first. The list can be shorter than count.
std::vector<std::shared_ptr<_ImageData<PixelRGB<float>>>> makeScaledCopies(
    std::shared_ptr<_ImageData<PixelRGB<float>>> image, int step, int count) {
    std::vector<std::shared_ptr<_ImageData<PixelRGB<float>>>> copies;
    // Tested first, so a count below 1 gives an empty list even with a null image.
    if (count < 1) return copies;
    if (!image || step < 1) throw VuskException("[makeScaledCopies] invalid argument");
    for (int i = 1; i <= count; ++i) {
        // 64 bits wide, as step * i can exceed an int.
        const long long d = static_cast<long long>(step) * i;
        const _Size<int> size{static_cast<int>(image->width() / d), static_cast<int>(image->height() / d)};
        // A zero side would mean "the region's own size" to resize, not a reduction.
        if (size.width == 0 || size.height == 0) continue;
        // Scaled from the full image each time, so losses don't add up from copy to copy; a size
        // that resized gives nothing for is left out.
        if (auto scaled = resized(*image, size, _Rect<int>{}, true)) copies.push_back(std::move(scaled));
    }
    std::reverse(copies.begin(), copies.end());
    return copies;
}

}  // namespace vusk
