/*
 * Turns a JPEG or camera raw file into a small sRGB picture through one fixed sequence, with the
 * steps that depend on the format left to subclasses. readThumbnail calls load, which has the
 * subclass fill image, sourceSize and size, then asks for the orientation and turns the picture;
 * imageToData copies the pixels out last. The member size changes its meaning on the way: it
 * starts as the request, becomes the fitted size, may have its sides swapped by the turn, and ends
 * as the size of the result. A failed load gives an empty pointer.
 */
#include "io/ThumbnailReaders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/FileUtils.h"
#include "core/StopFlag.h"
#include "core/StringConv.h"
#include "frame/Log.h"
#include "io/ImageMagickReader.h"
#include "io/ImageMagickStart.h"
#include "io/JpegThumbnailCodec.h"
#include "io/SupportedFormats.h"

namespace vusk {

namespace {

// LibRaw's progress callback: a non-zero answer stops the running step.
int cancelTest(void* data, LibRaw_progress, int, int) {
    // LibRaw hands back the pointer given to set_progress_handler, here the cancel flag; the -1
    // makes the running call return LIBRAW_CANCELLED_BY_CALLBACK.
    return isStopRequested(static_cast<const bool*>(data)) ? -1 : 0;
}

struct CodecCloser {
    void operator()(JpegThumbImage* codec) const { jpegThumbClose(codec); }
};
using CodecHandle = std::unique_ptr<JpegThumbImage, CodecCloser>;

}  // namespace

IThumbnailReader::IThumbnailReader(std::string p, _Size<int> s) : path(std::move(p)), size(s) {}
IThumbnailReader::~IThumbnailReader() = default;

ThumbnailReaderBase::ThumbnailReaderBase(std::string p, _Size<int> s) : IThumbnailReader(std::move(p), s) {}
ThumbnailReaderBase::~ThumbnailReaderBase() = default;

std::shared_ptr<_ImageData<PixelRGB<float>>> ThumbnailReaderBase::readThumbnail() {
    if (!load()) return {};
    return imageToData();
}

bool ThumbnailReaderBase::load() {
    if (!loadThumbnail() || !image) return false;
    // These files leave before the orientation is even asked for, so their preview is returned as
    // it was stored.
    if (getFileExtension(path) == "dcr") return true;
    const int orientation = getOrientation();
    if (shouldApplyOrientation()) {
        // size has to turn with the picture, because imageToData takes the smaller of the two on
        // each side. A 200 by 150 thumbnail turned by a quarter is 150 by 200; with size left
        // alone the result would be cut to 150 by 150.
        if (orientationSwapsSize(orientation)) std::swap(size.width, size.height);
        applyOrientation(orientation);
    }
    return true;
}

std::shared_ptr<_ImageData<PixelRGB<float>>> ThumbnailReaderBase::imageToData() {
    // Never read past the pixels the image really has.
    const int width = std::min(size.width, static_cast<int>(image->columns()));
    const int height = std::min(size.height, static_cast<int>(image->rows()));
    if (width < 1 || height < 1) return {};
    // Stored back so that thumbnailSize reports what was really delivered.
    size = {width, height};
    auto result = std::make_shared<_ImageData<PixelRGB<float>>>(size, SRGB);
    image->copySamples(*result);
    return result;
}

// sourceSize must be set before this call, since the fit starts from it. Only the longer side of
// the request counts: for a 1600 by 1200 source and a request of 200 by 100 the limit is 200 and
// the decoded size 200 by 150.
bool ThumbnailReaderBase::decodeJpeg(JpegThumbImage* codec) {
    const _Size<int> target = fitThumbnailSize(sourceSize, std::max(size.width, size.height));
    size = target;
    jpegThumbDecodeSizeSet(codec, target.width, target.height);
    unsigned char* pixels = jpegThumbPixelsGetAsRGB8(codec, 0, 0, target.width, target.height);
    if (pixels == nullptr) return false;
    bool ok = true;
    // The exception is held here so that the pixel buffer is freed below whether or not the
    // picture could be built.
    try {
        image = loadedCodecLibrary().pictureOfRGB8(static_cast<std::size_t>(target.width),
                                                   static_cast<std::size_t>(target.height), pixels);
    } catch (const std::exception& e) {
        LogError("Can't extract RAW JPEG thumbnail: %s", e.what());
        image.reset();
        ok = false;
    }
    jpegThumbPixelsFree(pixels);
    return ok;
}

// ---- JPEG files

ThumbnailReaderJPEG::ThumbnailReaderJPEG(std::string p, _Size<int> s) : ThumbnailReaderBase(std::move(p), s) {}

bool ThumbnailReaderJPEG::loadThumbnail() {
    CodecHandle codec(jpegThumbOpenFileW(s2ws(path).c_str()));
    if (!codec) return false;
    jpegThumbSizeGet(codec.get(), &sourceSize.width, &sourceSize.height);
    return decodeJpeg(codec.get());
}

// Failures give 0, which neither swaps the size nor turns the picture, so a JPEG with unreadable
// attributes still yields a thumbnail, just not an upright one. A warning is logged and the
// orientation used all the same.
int ThumbnailReaderJPEG::getOrientation() {
    const CodecLibrary* library = codecLibrary();
    if (!library) {
        LogError("Error obtaining orientation: %s", kNoCodecLibrary);
        return 0;
    }
    // The codec has found a JPEG; the ping must not go by content.
    const CodecHeader attributes = library->ping("JPEG:" + magickPath(path));
    if (!attributes.error.empty()) {
        LogError("Error obtaining orientation: %s", attributes.error.c_str());
        return 0;
    }
    if (!attributes.warning.empty()) LogWarning("%s\n", attributes.warning.c_str());
    return static_cast<int>(attributes.orientation);
}

// Takes EXIF codes. The mirrored quarter turns are made of two steps whose order matters: for 5,
// the clockwise turn moves pixel (x, y) of a picture h high to (h - 1 - y, x), and the flop then
// moves it to (y, x), a transpose.
void ThumbnailReaderJPEG::applyOrientation(int orientation) {
    switch (orientation) {
        case 2: image->flop(); break;
        case 3: image->rotate(180); break;
        case 4: image->flip(); break;
        case 5:
            image->rotate(90);
            image->flop();
            break;
        case 6: image->rotate(90); break;
        case 7:
            image->rotate(-90);
            image->flop();
            break;
        case 8: image->rotate(-90); break;
        default: break;
    }
}

// ---- raw files

ThumbnailReaderRAW::ThumbnailReaderRAW(std::string p, _Size<int> s) : ThumbnailReaderBase(std::move(p), s) {}

// The path stays empty here and loadThumbnail skips the opening, so the processor must already
// have its file open, and no cancel handler is installed on it.
ThumbnailReaderRAW::ThumbnailReaderRAW(std::shared_ptr<LibRaw> processor, _Size<int> s)
    : ThumbnailReaderBase(std::string(), s), rawProcessor(std::move(processor)) {}

bool ThumbnailReaderRAW::loadThumbnail() {
    if (!rawProcessor) {
        rawProcessor = std::make_shared<LibRaw>();
        // LibRaw gets the bare pointer, so the flag must be set before the first read and not
        // replaced while reading; cancelFlag keeps it alive.
        rawProcessor->set_progress_handler(cancelTest, cancelFlag.get());
        const int result = rawProcessor->open_file(path.c_str(), kBufferedStreamLimit);
        if (result == LIBRAW_CANCELLED_BY_CALLBACK) {
            LogComment("%s", "Thumbnail reading cancelled by user");
            return false;
        }
        if (result != LIBRAW_SUCCESS) return false;
    }
    if (rawProcessor->unpack_thumb() != LIBRAW_SUCCESS) return false;
    const libraw_thumbnail_t& preview = rawProcessor->imgdata.thumbnail;
    // A preview is only ever reduced. One short on either side is refused: for a request of 1000
    // by 1000, a 1024 by 768 preview fails on its height.
    if (static_cast<int>(preview.twidth) < size.width || static_cast<int>(preview.theight) < size.height) return false;
    sourceSize = {preview.twidth, preview.theight};

    if (preview.tformat == LIBRAW_THUMBNAIL_JPEG) {
        CodecHandle codec(jpegThumbOpenMemory(preview.thumb, preview.tlength));
        return codec && decodeJpeg(codec.get());
    }
    if (preview.tformat == LIBRAW_THUMBNAIL_BITMAP) return readBitmapPreview(preview);
    return false;
}

// A 160 by 120 preview needs at least 19200 bytes in grey and 57600 in colour; a longer buffer is
// accepted and its tail ignored.
bool ThumbnailReaderRAW::readBitmapPreview(const libraw_thumbnail_t& preview) {
    const std::size_t width = preview.twidth, height = preview.theight;
    const std::size_t pixels = width * height;
    // Grey or 16-bit bitmaps would be read past their end as 8-bit RGB.
    if (preview.tformat != LIBRAW_THUMBNAIL_BITMAP || preview.thumb == nullptr || pixels == 0 ||
        (preview.tcolors != 1 && preview.tcolors != 3) ||
        preview.tlength < pixels * static_cast<std::size_t>(preview.tcolors))
        return false;
    sourceSize = {static_cast<int>(width), static_cast<int>(height)};

    const auto* bytes = reinterpret_cast<const unsigned char*>(preview.thumb);
    // Declared outside the branch because bytes points into it until the picture has been built.
    std::vector<unsigned char> rgb;
    if (preview.tcolors == 1) {
        rgb.resize(pixels * 3);
        for (std::size_t i = 0; i < pixels; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = bytes[i];
        bytes = rgb.data();
    }
    try {
        image = loadedCodecLibrary().pictureOfRGB8(width, height, bytes);
    } catch (const std::exception& e) {
        LogError("Can't extract RAW BITMAP thumbnail: %s", e.what());
        image.reset();
        return false;
    }
    size = fitThumbnailSize(sourceSize, std::max(size.width, size.height));
    try {
        image->scale(static_cast<std::size_t>(size.width), static_cast<std::size_t>(size.height));
    } catch (const std::exception& e) {
        LogError("Can't resize RAW JPEG thumbnail: %s", e.what());
    }
    return true;
}

int ThumbnailReaderRAW::getOrientation() { return rawProcessor ? rawProcessor->imgdata.sizes.flip : 0; }

void ThumbnailReaderRAW::applyOrientation(int orientation) { applyLibRawFlip(*image, orientation); }

// Not interchangeable with the EXIF table of the JPEG reader: 2 is a flip here but a flop there,
// and 5 is a plain quarter turn here but a transpose there.
void applyLibRawFlip(CodecPicture& image, int flip) {
    // LibRaw's flip is a bit set: 1 mirrors left to right, 2 top to bottom,
    // 4 transposes. Cameras only report 0, 3 (a half turn) and the quarter
    // turns 5 and 6; 8 is no LibRaw value and is taken in its EXIF sense so
    // that the picture matches the swapped size.
    switch (flip) {
        case 2: image.flip(); break;
        case 3: image.rotate(180); break;
        case 4: image.transpose(); break;
        case 5: image.rotate(270); break;
        case 6: image.rotate(90); break;
        case 7: image.transverse(); break;
        case 8: image.rotate(-90); break;
        default: break;
    }
}

// ---- selection and sizes

std::shared_ptr<IThumbnailReader> makeThumbnailReader(const std::string& path, _Size<int> size) {
    const std::string extension = getFileExtension(path);
    if (extension == "jpeg" || extension == "jpg") return std::make_shared<ThumbnailReaderJPEG>(path, size);
    if (isRawImageFile(path)) return std::make_shared<ThumbnailReaderRAW>(path, size);
    return {};
}

// Serves both readers: LibRaw's quarter turns 5 and 6 lie in the same range as the EXIF ones.
bool orientationSwapsSize(int orientation) { return orientation >= 5 && orientation <= 8; }

_Size<int> fitThumbnailSize(_Size<int> source, int limit) {
    const int w = source.width, h = source.height;
    if (limit <= 0) return source;
    // With a limit of 200, a 250 by 180 source is kept, while 251 by 180 becomes 200 by 143.
    if ((w >= h && w <= 1.25 * limit) || (w <= h && h <= 1.25 * limit)) return source;
    if (w == h) return {limit, limit};
    // A very thin picture must not lose its shorter side altogether.
    if (w > h) return {limit, std::max(1, static_cast<int>(std::lround(static_cast<double>(h) * limit / w)))};
    // The portrait case: 1200 by 1600 with a limit of 200 gives 150 by 200.
    return {std::max(1, static_cast<int>(std::lround(static_cast<double>(w) * limit / h))), limit};
}

}  // namespace vusk
