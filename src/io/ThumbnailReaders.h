// Small, upright previews of a file made without decoding the whole image:
// a JPEG is decoded at reduced scale, a camera raw file gives up the preview
// the camera embedded in it. Results are sRGB floats in [0, 1]; callers move
// them into their working space themselves.
#pragma once

#include <memory>
#include <string>

#include <libraw/libraw.h>

#include "core/ImageData.h"
#include "io/CodecLibrary.h"

namespace vusk {

struct JpegThumbImage;

class IThumbnailReader {
public:
    IThumbnailReader(std::string path, _Size<int> size);
    IThumbnailReader(const IThumbnailReader&) = delete;
    IThumbnailReader& operator=(const IThumbnailReader&) = delete;
    virtual ~IThumbnailReader();

    // The thumbnail, or an empty pointer when none could be made.
    virtual std::shared_ptr<_ImageData<PixelRGB<float>>> readThumbnail() = 0;

    // Kept for the reader's life; a raw reader that opens its file itself
    // lets LibRaw poll it.
    void setCancelFlag(std::shared_ptr<bool> flag) { cancelFlag = std::move(flag); }

    // The requested size; after loading, the size of the thumbnail made.
    _Size<int> thumbnailSize() const { return size; }
    // The full size of the embedded preview or of the JPEG; (0, 0) until loaded.
    _Size<int> sourceImageSize() const { return sourceSize; }

protected:
    std::string path;
    _Size<int> size;
    _Size<int> sourceSize;
    std::shared_ptr<bool> cancelFlag;
};

class ThumbnailReaderBase : public IThumbnailReader {
public:
    ThumbnailReaderBase(std::string path, _Size<int> size);
    ~ThumbnailReaderBase() override;

    std::shared_ptr<_ImageData<PixelRGB<float>>> readThumbnail() override;

protected:
    virtual bool loadThumbnail() = 0;
    virtual int getOrientation() = 0;
    virtual void applyOrientation(int orientation) = 0;
    virtual bool shouldApplyOrientation() { return true; }

    // Loads and turns the thumbnail upright.
    bool load();
    // Decodes the opened JPEG at the size fitted to the request into `image`.
    bool decodeJpeg(JpegThumbImage* codec);
    // The pixels of `image`, at most `size`, as sRGB floats.
    std::shared_ptr<_ImageData<PixelRGB<float>>> imageToData();

    std::unique_ptr<CodecPicture> image;
};

class ThumbnailReaderJPEG : public ThumbnailReaderBase {
public:
    ThumbnailReaderJPEG(std::string path, _Size<int> size);

protected:
    bool loadThumbnail() override;
    // The EXIF orientation (1 to 8, 0 when the file states none).
    int getOrientation() override;
    void applyOrientation(int orientation) override;
};

class ThumbnailReaderRAW : public ThumbnailReaderBase {
public:
    ThumbnailReaderRAW(std::string path, _Size<int> size);
    // Over a raw file the caller has already opened with this processor.
    ThumbnailReaderRAW(std::shared_ptr<LibRaw> rawProcessor, _Size<int> size);

    // Files above this size are read through LibRaw's large-file stream.
    static constexpr long long kBufferedStreamLimit = 262144000;

protected:
    bool loadThumbnail() override;
    // LibRaw's flip code: 0 upright, 3 half turn, 5 and 6 quarter turns.
    int getOrientation() override;
    void applyOrientation(int orientation) override;

    // An 8-bit bitmap preview into `image`, scaled to the fitted size. Read
    // only when its colour count (1 or 3) and length match its size.
    bool readBitmapPreview(const libraw_thumbnail_t& preview);

    std::shared_ptr<LibRaw> rawProcessor;
};

// Turns a picture the way LibRaw's flip code says (0 upright, 3 half turn,
// 5 and 6 quarter turns counter-clockwise and clockwise).
void applyLibRawFlip(CodecPicture& image, int flip);

// A JPEG reader for "jpg"/"jpeg", a raw reader for raw files, else empty.
std::shared_ptr<IThumbnailReader> makeThumbnailReader(const std::string& path, _Size<int> size);

// True for EXIF orientations 5 to 8, whose upright picture is turned by a quarter.
bool orientationSwapsSize(int orientation);

// The size to which a preview of `source` is reduced for a limit on its
// longer side: unchanged for limit <= 0 or when the longer side is at most a
// quarter above the limit; otherwise the longer side becomes the limit and
// the shorter follows the aspect (rounded, at least 1).
_Size<int> fitThumbnailSize(_Size<int> source, int limit);

}  // namespace vusk
