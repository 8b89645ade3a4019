/*
 * Turns a raw file's embedded preview into a float RGB image in the TOLVA_RGB working space.
 * loadThumbnail copies the preview's bytes, format, flip and size out of a short-lived LibRaw
 * object into members, and decodeThumbnail works from those, so loading has to come first. In
 * between, extractThumbnail decodes the JPEG or bitmap, flips it, takes float samples, reduces
 * them if asked and converts the colours. Failures come back as false or an empty pointer, and
 * PoolPixels holds the pixel buffers so that early exits return them to the pool.
 */
#include "raw/RawThumbnail.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include <libraw/libraw.h>

#include "color/ColorProfiles.h"
#include "color/ColorTransform.h"
#include "core/Guard.h"
#include "core/MemoryManager.h"
#include "filters/PixelLoops.h"
#include "filters/ResizeArea.h"
#include "io/CodecLibrary.h"
#include "io/ThumbnailReaders.h"
#include "raw/RawImageLibRaw.h"

namespace vusk {

namespace {

// A pool buffer of float RGB pixels that goes back to the pool unless released.
struct PoolPixels {
    float* pixels = nullptr;
    explicit PoolPixels(float* adopted) : pixels(adopted) {}
    static std::unique_ptr<PoolPixels> allocate(std::uint64_t count) {
        return std::make_unique<PoolPixels>(
            reinterpret_cast<float*>(MemoryManager::instance()->allocate(count * 3 * sizeof(float))));
    }
    ~PoolPixels() {
        if (pixels != nullptr) MemoryManager::instance()->free(reinterpret_cast<unsigned char*>(pixels));
    }
    // A copy would give the same buffer back to the pool twice.
    PoolPixels(const PoolPixels&) = delete;
    PoolPixels& operator=(const PoolPixels&) = delete;
    // Hands the buffer to the caller and clears the pointer, so the destructor leaves it alone.
    float* release() { return std::exchange(pixels, nullptr); }
};

// Previews are a few megapixels at most; a stated size beyond these is damage
// (or a request no preview needs) and is refused before anything is allocated.
constexpr std::uint64_t kMaxPreviewSide = 1u << 16;
// The side limit alone would still admit 65536 x 65536, which is 2^32 pixels; this caps the
// product at 134,217,728.
constexpr std::uint64_t kMaxPreviewPixels = 1u << 27;

// The sides are tested before the product, so width * height cannot wrap. Zero sides fail too,
// which lets callers divide by a side that has passed.
bool isPreviewSize(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxPreviewSide && height <= kMaxPreviewSide &&
           width * height <= kMaxPreviewPixels;
}

// The JPEG decoded (warnings ignored) and point-sampled to the target width
// of `size`; the width the area step aims at comes back in areaWidth.
std::unique_ptr<CodecPicture> decodeJpegPreview(const CodecLibrary& codecs, const void* data, int length, int size,
                                                int& areaWidth) {
    const std::size_t bytes = static_cast<std::size_t>(length);
    // The stated size is tested before readPicture is asked for the pixels.
    const std::unique_ptr<CodecPicture> header = codecs.pingBytes(data, bytes);
    if (!isPreviewSize(header->columns(), header->rows())) return nullptr;
    std::unique_ptr<CodecPicture> image = codecs.readPicture(data, bytes);
    const std::uint64_t columns = image->columns(), rows = image->rows();
    // Tested again on the decoded picture, because these are the numbers the arithmetic below
    // uses; columns is a divisor there.
    if (!isPreviewSize(columns, rows)) return nullptr;
    if (size > 0) {
        // Up to 100, size is a percentage; above that it is a width in pixels. A 6000 x 4000
        // preview becomes 3000 x 2000 for size 50 and 800 x 533 for size 800. One percent of 80
        // columns rounds down to 0, which the next check refuses.
        const std::uint64_t width =
            size <= 100 ? columns * static_cast<std::uint64_t>(size) / 100 : static_cast<std::uint64_t>(size);
        const std::uint64_t height = rows * width / columns;
        if (!isPreviewSize(width, height)) return nullptr;
        // Exactly this size: the height already follows the picture's aspect.
        image->sample(width, height);
        areaWidth = static_cast<int>(width);
    }
    return image;
}

std::unique_ptr<CodecPicture> bitmapPreview(const CodecLibrary& codecs, const void* data, int length,
                                            std::uint64_t width, std::uint64_t height) {
    if (!isPreviewSize(width, height)) return nullptr;
    // The bitmap has to be tightly packed, three bytes a pixel: 160 x 120 needs exactly 57,600.
    // The sign is tested first because a negative length would turn into a huge unsigned one.
    if (length < 0 || static_cast<std::uint64_t>(length) != width * height * 3) return nullptr;
    return codecs.pictureOfRGB8(width, height, data);
}

}  // namespace

// The three outputs are written only on success. The caller then owns *outPixels and has to return
// it to the memory pool. A size of 0 or less keeps the preview's full size.
bool RawImageLibRaw::extractThumbnail(void* data, int length, ThumbnailFormat format, int flip, std::uint64_t width,
                                      std::uint64_t height, std::uint64_t* outWidth, std::uint64_t* outHeight,
                                      float** outPixels, int size, std::shared_ptr<ImageProcessingStatus>) {
    const void* sourceProfile = nullptr;
    std::size_t sourceProfileSize = getEmbeddedColorProfile(sourceProfile, SRGB);
    // Declared outside the try block because sourceProfile may point into this string until the
    // colour transform has run. Without an embedded profile the sRGB default stays in use.
    std::string embeddedProfile;
    int areaWidth = 0;
    std::unique_ptr<CodecPicture> image;
    try {
        const CodecLibrary& codecs = loadedCodecLibrary();
        if (data != nullptr && length > 0 && format == THUMBNAIL_JPEG) {
            image = decodeJpegPreview(codecs, data, length, size, areaWidth);
            if (image) embeddedProfile = image->iccProfile();
            if (!embeddedProfile.empty()) {
                sourceProfile = embeddedProfile.data();
                sourceProfileSize = embeddedProfile.size();
            }
        } else if (data != nullptr && format == THUMBNAIL_BITMAP) {
            image = bitmapPreview(codecs, data, length, width, height);
            // A bitmap is not point-sampled, so the area step below does the whole reduction, with
            // size taken as a width in pixels.
            areaWidth = size;
        }
        if (image) applyLibRawFlip(*image, flip);
    } catch (const std::exception&) {
        image.reset();
    }
    if (!image) {
        VUSK_GUARD("Cannot load thumbnail");
        return false;
    }

    int w = static_cast<int>(image->columns()), h = static_cast<int>(image->rows());
    auto pixels = PoolPixels::allocate(static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h));
    try {
        // Float samples of the Q16 build are sample / 65535.
        image->copyFloatSamples(pixels->pixels);
    } catch (const std::exception&) {
        VUSK_GUARD("Cannot load thumbnail");
        return false;
    }
    // The samples are copied out by now, so the decoded picture can go before more buffers are
    // allocated.
    image.reset();

    // A JPEG gets here when the flip swapped its sides after sampling. A 4000 x 6000 preview at
    // size 800 is sampled to 800 x 1200, turned to 1200 x 800 and then reduced to 800 x 533.
    if (areaWidth > 0 && areaWidth < w) {
        const int areaHeight = std::max(1, static_cast<int>(static_cast<std::int64_t>(h) * areaWidth / w));
        auto reduced =
            PoolPixels::allocate(static_cast<std::uint64_t>(areaWidth) * static_cast<std::uint64_t>(areaHeight));
        resizeArea(reinterpret_cast<const PixelRGB<float>*>(pixels->pixels),
                   reinterpret_cast<PixelRGB<float>*>(reduced->pixels), w, h, areaWidth, areaHeight);
        // The move also sends the full-size buffer back to the pool.
        pixels = std::move(reduced);
        w = areaWidth;
        h = areaHeight;
    }

    const void* workingProfile = nullptr;
    const std::size_t workingProfileSize = getEmbeddedColorProfile(workingProfile, TOLVA_RGB);
    // Converts in place. The target has to stay the space decodeThumbnail labels its image with.
    if (!colorTransformIpp(pixels->pixels, pixels->pixels, sourceProfile, sourceProfileSize, workingProfile,
                           workingProfileSize, IMAGE_DATA_TYPE_RGB, {w, h})) {
        VUSK_GUARD("Cannot load thumbnail");
        return false;
    }
    *outWidth = static_cast<std::uint64_t>(w);
    *outHeight = static_cast<std::uint64_t>(h);
    *outPixels = pixels->release();
    return true;
}

bool RawImageLibRaw::loadThumbnail(const std::string& path) {
    auto raw = std::make_unique<LibRaw>(0);
    if (raw->open_file(path.c_str(), ThumbnailReaderRAW::kBufferedStreamLimit) != LIBRAW_SUCCESS) return false;
    if (raw->unpack_thumb() != LIBRAW_SUCCESS) return false;
    const libraw_thumbnail_t& preview = raw->imgdata.thumbnail;
    // The length is kept as a signed 32-bit number, so a longer preview is refused. Up to here no
    // member has changed, and a failed load leaves the earlier state intact.
    if (preview.thumb == nullptr || preview.tlength > static_cast<unsigned>(std::numeric_limits<std::int32_t>::max()))
        return false;
    // The preview belongs to the LibRaw object, which is destroyed on return, hence the copy.
    auto bytes = std::make_unique<unsigned char[]>(preview.tlength);
    std::memcpy(bytes.get(), preview.thumb, preview.tlength);
    thumbData = std::move(bytes);
    thumbLength = static_cast<std::int32_t>(preview.tlength);
    if (preview.tformat == LIBRAW_THUMBNAIL_JPEG) thumbFormat = THUMBNAIL_JPEG;
    if (preview.tformat == LIBRAW_THUMBNAIL_BITMAP) thumbFormat = THUMBNAIL_BITMAP;
    thumbFlip = raw->imgdata.sizes.flip;
    thumbWidth = preview.twidth;
    thumbHeight = preview.theight;
    return true;
}

std::shared_ptr<_ImageData<PixelRGB<float>>> RawImageLibRaw::decodeThumbnail(int size) {
    std::uint64_t width = 0, height = 0;
    float* pixels = nullptr;
    // Negative stored sides are raised to 0, as the unsigned cast would make them enormous; a
    // bitmap with a zero side is then refused.
    if (!extractThumbnail(thumbData.get(), thumbLength, thumbFormat, thumbFlip,
                          static_cast<std::uint64_t>(std::max(0, thumbWidth)),
                          static_cast<std::uint64_t>(std::max(0, thumbHeight)), &width, &height, &pixels, size, status))
        return {};
    const PoolPixels decoded(pixels);  // back to the pool once copied
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    auto image = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>(w, h), TOLVA_RGB);
    const auto* source = reinterpret_cast<const PixelRGB<float>*>(pixels);
    PixelRGB<float>* target = image->data();
    forEachPixelRun(
        w, h, [&](std::int64_t begin, std::int64_t end) { std::copy(source + begin, source + end, target + begin); });
    return image;
}

}  // namespace vusk
