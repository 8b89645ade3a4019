// A plain-image interface for hosts: a file opened into a PxImage, a PxImage
// cut into a PxTileImage of 256 x 256 tiles, and a tiled image copied back
// into one contiguous buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ImageData.h"
#include "io/Image.h"

namespace vusk {

// One tile. Its block always holds 256 x 256 pixels with a row pitch of 256,
// so right and bottom edge tiles use only the top-left width x height part.
class ImageTileData {
public:
    static constexpr std::uint64_t kTileSize = 256;

    // Sizes are the used part, 1..256 each; the whole block starts at 0.
    ImageTileData(std::uint64_t width, std::uint64_t height);

    // The first pixel of block row `row`; a row of 256 or more throws.
    PixelRGB<float>* getRow(std::uint64_t row);
    const PixelRGB<float>* getRow(std::uint64_t row) const;
    // Copies `bytes` bytes from src to the start of block row `row`; more than
    // one block row (3,072 bytes) or a row past the block throws.
    void setRow(const void* src, std::uint64_t row, std::size_t bytes);

    std::uint64_t width() const { return width_; }
    std::uint64_t height() const { return height_; }
    PixelRGB<float>* data() { return pixels_.data(); }
    const PixelRGB<float>* data() const { return pixels_.data(); }
    static constexpr std::uint64_t tileSize() { return kTileSize; }

private:
    std::uint64_t width_;
    std::uint64_t height_;
    // On the heap: a block is 768 KiB, too much for a stack copy.
    std::vector<PixelRGB<float>> pixels_;
};

class PxTileImage : public PxBase {
public:
    virtual std::uint64_t width() const = 0;
    virtual std::uint64_t height() const = 0;
    virtual std::uint64_t tiles_w() const = 0;
    virtual std::uint64_t tiles_h() const = 0;
    virtual ImageDataColorProfileType getColorProfile() const = 0;
    // A new contiguous buffer with all tiles put back; the caller owns it.
    virtual std::shared_ptr<_ImageData<PixelRGB<float>>> copy() const = 0;

protected:
    ~PxTileImage() = default;
};

class NpTileImage : public PxTileImage {
public:
    // Throws VuskException for an empty pointer or an image without pixels.
    explicit NpTileImage(const std::shared_ptr<_ImageData<PixelRGB<float>>>& image);
    virtual ~NpTileImage();

    std::uint64_t width() const override { return width_; }
    std::uint64_t height() const override { return height_; }
    std::uint64_t tiles_w() const override { return tilesW_; }
    std::uint64_t tiles_h() const override { return tilesH_; }
    ImageDataColorProfileType getColorProfile() const override { return profile_; }
    // Empty for a zero width or height; a missing tile throws std::out_of_range.
    std::shared_ptr<_ImageData<PixelRGB<float>>> copy() const override;

    // The tile of column x and row y; throws std::out_of_range when absent.
    const ImageTileData& tile(std::uint64_t x, std::uint64_t y) const { return *tiles_.at(index(x, y)); }

protected:
    // Builds every tile from image, which has this tiled image's size.
    void initialize(const std::shared_ptr<_ImageData<PixelRGB<float>>>& image);
    // Rebuilds the tile of column x and row y from image, replacing the stored one.
    void initImageTile(const std::shared_ptr<_ImageData<PixelRGB<float>>>& image, std::uint64_t x, std::uint64_t y);

private:
    static std::uint64_t index(std::uint64_t x, std::uint64_t y) { return (y << 32) | x; }
    std::unique_ptr<ImageTileData> makeTile(const _ImageData<PixelRGB<float>>& image, std::uint64_t x,
                                            std::uint64_t y) const;

    std::uint64_t width_ = 0;
    std::uint64_t height_ = 0;
    std::uint64_t tilesW_ = 0;
    std::uint64_t tilesH_ = 0;
    ImageDataColorProfileType profile_ = SRGB;
    std::unordered_map<std::uint64_t, std::unique_ptr<ImageTileData>> tiles_;
};

// A BaseImage with no behaviour of its own.
class TileImage : public BaseImage {
public:
    explicit TileImage(const std::shared_ptr<const ImageSource>& imageSource) : BaseImage(imageSource) {}
    TileImage(const TileImage&) = default;
    ~TileImage() override = default;
};

// Opens the file fully through the image reader; throws VuskException
// "[CreateImage] failed" when it cannot be opened.
std::shared_ptr<PxImage> CreateImage(const std::string& path);
// CreateTileImage(CreateImage(path)).
std::shared_ptr<PxTileImage> CreateTileImage(const std::string& path);
// Tiles a whole copy of the image; the result keeps no link to it.
std::shared_ptr<PxTileImage> CreateTileImage(const std::shared_ptr<PxImage>& image);
// A new PxImage over the tiled image's copy(), with default metadata.
std::shared_ptr<PxImage> Convert(const std::shared_ptr<PxTileImage>& tiled);

// Copies of image reduced by step, 2 step, ... count step (integer sizes),
// smallest first. Empty for a count below 1; a reduction that leaves no
// pixel is left out. An empty image or a step below 1 throws VuskException.
std::vector<std::shared_ptr<_ImageData<PixelRGB<float>>>> makeScaledCopies(
    std::shared_ptr<_ImageData<PixelRGB<float>>> image, int step, int count);

}  // namespace vusk
