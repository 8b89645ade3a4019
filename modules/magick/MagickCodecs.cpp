// The image codec library the library loads when a file first needs it:
// ImageMagick's start and resource accounts, its decoding of every file the
// library's own JPEG road leaves to it, and its writers.
#include <Magick++.h>
#include <lcms2.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "color/ColorProfiles.h"
#include "color/ColorTransform.h"
#include "color/DecodedSampleTransform.h"
#include "core/FileUtils.h"
#include "core/Guard.h"
#include "core/MemoryManager.h"
#include "core/ThreadBudget.h"
#include "frame/Log.h"
#include "frame/Settings.h"
#include "io/CodecBands.h"
#include "io/CodecLibrary.h"
#include "io/ExifReader.h"
#include "io/ImageMagickReader.h"
#include "io/ImageMagickStart.h"
#include "io/ImageMetadata.h"
#include "io/JpegStream.h"
#include "io/PngChunks.h"
#include "io/SupportedFormats.h"
#include "MagickParts.h"

namespace {

using namespace vusk;
using namespace vusk::codecbands;
using vusk::magick::copyMagickSamples;

// The limits hold for the whole process, and a system policy may lower them
// further: two pictures of the largest size fit in memory or, beyond it, on
// disk. A header claiming more is refused before its pixels are allocated.
void limitResources() {
    // Width and height refuse a picture by its sides. Area, memory, map and disk are accounts that
    // decide where a pixel cache may live. optimisesJpegCoding later asks the area and memory
    // accounts, so changing these limits changes its answer too.
    MagickCore::SetMagickResourceLimit(MagickCore::AreaResource, kMaxDecodedPixels);
    MagickCore::SetMagickResourceLimit(MagickCore::WidthResource, kMaxDecodedSide);
    MagickCore::SetMagickResourceLimit(MagickCore::HeightResource, kMaxDecodedSide);
    MagickCore::SetMagickResourceLimit(MagickCore::MemoryResource, kMaxCodecMemory);
    MagickCore::SetMagickResourceLimit(MagickCore::MapResource, kMaxCodecMemory);
    MagickCore::SetMagickResourceLimit(MagickCore::DiskResource, kMaxCodecMemory);
}

// 4 MiB, or 4,194,304 bytes; a block of exactly this size already goes to the pool.
constexpr std::size_t kPooledCodecBlock = std::size_t{4} << 20;

// The codec library's pixel caches come from the buffer pool: a picture
// decoded, processed and written in one run then reuses the blocks of the
// previous stage instead of faulting in fresh memory for each. Smaller
// blocks stay with the C heap.
void* acquireCodecBlock(const std::size_t bytes, const std::size_t alignment) {
    // A request for more than 64-byte alignment goes to the C heap whatever its size.
    if (bytes >= kPooledCodecBlock && alignment <= 64) {
        try {
            return MemoryManager::instance()->allocate(bytes);
        } catch (const std::bad_alloc&) {
            // The callers are C code, which an exception must not cross; null is the failure they
            // understand. The heap is not tried after the pool has run out.
            return nullptr;
        }
    }
    void* p = nullptr;
    // posix_memalign takes no alignment smaller than a pointer, so on a 64-bit system a request
    // for 1 becomes 8.
    const std::size_t a = alignment < sizeof(void*) ? sizeof(void*) : alignment;
    // For zero bytes posix_memalign may give null, which would look like a failure, so one byte is
    // asked for. p counts only when the call returns 0.
    return ::posix_memalign(&p, a, bytes == 0 ? 1 : bytes) == 0 ? p : nullptr;
}

void releaseCodecBlock(void* block) {
    if (block == nullptr) return;
    // Nothing in the block tells where it came from, so the pool is asked first. What it does not
    // own came from posix_memalign, and free takes that.
    if (!MemoryManager::instance()->freeIfManaged(static_cast<unsigned char*>(block))) std::free(block);
}

// The ImageMagick coder named by the bytes ImageMagick finds through info
// (a file name or an attached buffer).
std::string detectedCoder(MagickCore::ImageInfo* info) {
    // Takes ownership of info and destroys it, so callers must not touch it afterwards. What goes
    // wrong in the detection lands in exception and is dropped; the answer is then whatever
    // info->magick holds.
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    MagickCore::SetImageInfo(info, 0, exception);
    // magick is an array inside info, so the name is copied out before info is destroyed.
    std::string coder = info->magick;
    MagickCore::DestroyExceptionInfo(exception);
    MagickCore::DestroyImageInfo(info);
    return coder;
}

MagickCore::ResourceType resourceType(CodecResource resource) {
    switch (resource) {
        case CodecResource::Area: return MagickCore::AreaResource;
        case CodecResource::Width: return MagickCore::WidthResource;
        case CodecResource::Height: return MagickCore::HeightResource;
        case CodecResource::Memory: return MagickCore::MemoryResource;
    }
    // Reached only by a value outside the cases above. With no default in the switch, a compiler
    // can warn when an enumerator is added without a case.
    return MagickCore::UndefinedResource;
}

using Magick::PixelPacket;

// A picture of the codec library, for the previews.
class MagickPicture final : public CodecPicture {
public:
    // A Magick::Image is a counted handle: copying one shares the pixels until either side changes
    // them.
    explicit MagickPicture(Magick::Image image) : image_(std::move(image)) {}

    std::size_t columns() const override { return image_.columns(); }
    std::size_t rows() const override { return image_.rows(); }
    void rotate(double degrees) override { image_.rotate(degrees); }
    void flip() override { image_.flip(); }
    void flop() override { image_.flop(); }
    void transpose() override { image_.transpose(); }
    void transverse() override { image_.transverse(); }
    void scale(std::size_t width, std::size_t height) override {
        Magick::Geometry geometry(width, height);
        // Takes width and height as they are, without keeping the proportions: 4000 × 3000 scaled
        // to 100 × 100 gives just that, not 100 × 75.
        geometry.aspect(true);
        geometry.fillArea(true);
        image_.scale(geometry);
    }
    void sample(std::size_t width, std::size_t height) override {
        // sample picks existing pixels where scale averages them, so it is quicker but coarser.
        Magick::Geometry target(width, height, 0, 0);
        target.aspect(true);
        image_.sample(target);
    }
    // The size of out sets the region, counted from the top left, and must not exceed the picture.
    // If the pixels cannot be had, out is left as it was.
    void copySamples(ImageDataRGBf& out) const override { copyMagickSamples(image_, out); }
    void copyFloatSamples(float* out) override {
        // out needs room for three floats a pixel, with no row padding: 100 × 50 takes 15,000.
        image_.write(0, 0, image_.columns(), image_.rows(), "RGB", Magick::FloatPixel, out);
    }
    std::string iccProfile() const override {
        const Magick::Blob profile = image_.iccColorProfile();
        if (profile.data() == nullptr || profile.length() == 0) return {};
        // A profile is binary and may hold zero bytes, so its length is passed along.
        return std::string(static_cast<const char*>(profile.data()), profile.length());
    }

private:
    Magick::Image image_;
};

class MagickCodecs final : public CodecLibrary {
public:
    void start() const override {
        const std::string path = imageMagickStartPath(settings());
        // This comes first because initialising sets ImageMagick's own default limits; limits set
        // before it would be lost.
        Magick::InitializeMagick(path.c_str());
        // The two functions belong together: a pool block handed to plain free would corrupt the
        // heap.
        MagickCore::SetMagickAlignedMemoryMethods(acquireCodecBlock, releaseCodecBlock);
        limitResources();
        if (verboseLevel() > 0) LogConsoleLine(LogMessageType::Comment, "Magick initialized! Path: " + path);
    }

    std::string coderOf(const std::string& path) const override {
        MagickCore::ImageInfo* info = MagickCore::AcquireImageInfo();
        MagickCore::CopyMagickString(info->filename, magickPath(path).c_str(), MaxTextExtent);
        return detectedCoder(info);
    }

    std::string coderOf(const void* data, std::size_t length) const override {
        MagickCore::ImageInfo* info = MagickCore::AcquireImageInfo();
        // Only the pointer and length are stored, so data must stay alive until detectedCoder
        // returns.
        MagickCore::SetImageInfoBlob(info, data, length);
        return detectedCoder(info);
    }

    std::string clientName() const override {
        const char* name = MagickCore::GetClientName();
        return name ? name : "";
    }

    std::uint64_t resourceLimit(CodecResource resource) const override {
        return MagickCore::GetMagickResourceLimit(resourceType(resource));
    }

    // The coder optimises when its memory account has room for a copy of the
    // samples beside the cache, which is itself in that account when it
    // fits. The same question asked the same way gets the coder's answer.
    bool optimisesJpegCoding(int width, int height) const override {
        using namespace MagickCore;
        // Widened before multiplying: 50,000 × 50,000 is 2.5 billion, more than a 32-bit int
        // holds.
        const MagickSizeType pixels = static_cast<MagickSizeType>(width) * static_cast<MagickSizeType>(height);
        const MagickSizeType cacheBytes = pixels * sizeof(PixelPacket);
        const MagickSizeType samples = pixels * 3;
        const bool area = AcquireMagickResource(AreaResource, pixels) != MagickFalse;
        // The cache's share stays held while the samples are asked for. With 100 free, a cache of
        // 80 and samples of 30, only 20 remain and the answer is false. When the area is refused,
        // memory is not asked for the cache, so a larger picture may get true where a smaller one
        // gets false.
        const bool cacheInMemory = area && AcquireMagickResource(MemoryResource, cacheBytes) != MagickFalse;
        const bool room = AcquireMagickResource(MemoryResource, samples) != MagickFalse;
        // This was only a question, so each grant is given back; one left behind would shrink the
        // account for real decodes.
        if (room) RelinquishMagickResource(MemoryResource, samples);
        if (cacheInMemory) RelinquishMagickResource(MemoryResource, cacheBytes);
        if (area) RelinquishMagickResource(AreaResource, pixels);
        return room;
    }
    CodecHeader ping(const std::string& name) const override {
        CodecHeader header;
        // Only a name with the coder prefix is checked; "PNG:/a/b.png" is tested as "/a/b.png".
        if (name.rfind("PNG:", 0) == 0 && pngChunkRunsPastTheEnd(name.substr(4))) {
            header.error = kPngChunkPastTheEnd;
            return header;
        }
        Magick::Image image;
        try {
            image.ping(name);
        } catch (const Magick::Warning& w) {
            header.warning = w.what();
        } catch (const std::exception& e) {
            header.error = e.what();
        }
        header.valid = image.isValid();
        header.columns = image.columns();
        header.rows = image.rows();
        header.depth = image.depth();
        header.orientation = static_cast<long>(image.orientation());
        return header;
    }

    std::unique_ptr<CodecPicture> pingBytes(const void* data, std::size_t length) const override {
        Magick::Image image;
        // A refused PNG gives an empty picture of 0 × 0, not null, so callers must look at the
        // size. Decoder errors, unlike warnings, are not caught here and reach the caller.
        if (pngChunkRunsPastTheEnd(data, length)) return std::make_unique<MagickPicture>(image);
        try {
            image.ping(Magick::Blob(data, length));
        } catch (const Magick::Warning&) {
        }
        return std::make_unique<MagickPicture>(image);
    }

    std::unique_ptr<CodecPicture> readPicture(const void* data, std::size_t length) const override {
        Magick::Image image;
        if (pngChunkRunsPastTheEnd(data, length)) return std::make_unique<MagickPicture>(image);
        try {
            image.read(Magick::Blob(data, length));
        } catch (const Magick::Warning&) {
            // The decoder goes on with what it could read.
        }
        return std::make_unique<MagickPicture>(image);
    }

    std::unique_ptr<CodecPicture> pictureOfRGB8(std::size_t width, std::size_t height, const void* rgb) const override {
        // rgb holds three bytes a pixel with no row padding: 640 × 480 takes 921,600.
        return std::make_unique<MagickPicture>(Magick::Image(width, height, "RGB", Magick::CharPixel, rgb));
    }
    CodecDecoded readFile(const std::string& path, const std::string& coder, _Size<int> size,
                          std::shared_ptr<ImageMetadata> metadata, const ImageProcessingStatus* stop) const override {
        // A null stop means that no progress monitor is set and the read cannot be cancelled.
        return magick::readFile(path, coder, size, std::move(metadata), stop);
    }
    CodecDecoded readBytes(const void* data, std::size_t length, const std::string& coder) const override {
        // Unlike readFile, this leaves the picture as stored, not turned by its EXIF orientation,
        // and labels its samples sRGB without converting them to TolvaRGB.
        return magick::readBytes(data, length, coder);
    }
    bool writeSamples(const ImageDataRGBf& image, const std::string& path) const override {
        return magick::writeSamples(image, path);
    }
    bool writeExport(const std::shared_ptr<const ImageDataRGBf>& image,
                     const std::shared_ptr<ExportParameters>& params) const override {
        return magick::writeExport(image, params);
    }
    bool writeFrames(const std::list<std::shared_ptr<const ImageDataRGBf>>& images,
                     const std::shared_ptr<ExportParameters>& params) const override {
        return magick::writeFrames(images, params);
    }
    bool writeFloatSamples(const ImageDataRGBf& image, const std::string& path) const override {
        return magick::writeFloatSamples(image, path);
    }
    std::vector<unsigned char> packJpeg(const ImageDataRGBf& image) const override { return magick::packJpeg(image); }
    CodecPackedJpeg unpackJpeg(const unsigned char* jpeg, std::size_t bytes, std::uint32_t width,
                               std::uint32_t height) const override {
        // width and height are what the packed header claims; a JPEG of another size fails before
        // its pixels are decoded. A grey result has one 16-bit sample a pixel, any other three.
        return magick::unpackJpeg(jpeg, bytes, width, height);
    }
};

}  // namespace

// C linkage and default visibility keep the name plain and exported, so it can be looked up once
// the module is loaded.
extern "C" __attribute__((visibility("default"))) const vusk::CodecLibrary* vuskCodecLibrary(
    const vusk::CodecLibraryCalls* calls) {
    // Taken before the object is handed out, because reading makes its images and colour
    // transforms through these calls.
    vusk::magick::takeLibraryCalls(calls);
    // Built once, on the first call, even with several threads; every caller gets the same object
    // and must not delete it.
    static const MagickCodecs library;
    return &library;
}
