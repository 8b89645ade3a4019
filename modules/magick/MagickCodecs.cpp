// The image codec library the library loads when a file first needs it:
// ImageMagick's start, its resource accounts and its coder detection.
#include <Magick++.h>

#include <cstdlib>
#include <new>
#include <string>

#include "core/MemoryManager.h"
#include "frame/Log.h"
#include "frame/Settings.h"
#include "io/CodecLibrary.h"
#include "io/ImageMagickReader.h"
#include "io/ImageMagickStart.h"

namespace {

using namespace vusk;

// The limits hold for the whole process, and a system policy may lower them
// further: two pictures of the largest size fit in memory or, beyond it, on
// disk. A header claiming more is refused before its pixels are allocated.
void limitResources() {
    MagickCore::SetMagickResourceLimit(MagickCore::AreaResource, kMaxDecodedPixels);
    MagickCore::SetMagickResourceLimit(MagickCore::WidthResource, kMaxDecodedSide);
    MagickCore::SetMagickResourceLimit(MagickCore::HeightResource, kMaxDecodedSide);
    MagickCore::SetMagickResourceLimit(MagickCore::MemoryResource, kMaxCodecMemory);
    MagickCore::SetMagickResourceLimit(MagickCore::MapResource, kMaxCodecMemory);
    MagickCore::SetMagickResourceLimit(MagickCore::DiskResource, kMaxCodecMemory);
}

constexpr std::size_t kPooledCodecBlock = std::size_t{4} << 20;

// The codec library's pixel caches come from the buffer pool: a picture
// decoded, processed and written in one run then reuses the blocks of the
// previous stage instead of faulting in fresh memory for each. Smaller
// blocks stay with the C heap.
void* acquireCodecBlock(const std::size_t bytes, const std::size_t alignment) {
    if (bytes >= kPooledCodecBlock && alignment <= 64) {
        try {
            return MemoryManager::instance()->allocate(bytes);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    void* p = nullptr;
    const std::size_t a = alignment < sizeof(void*) ? sizeof(void*) : alignment;
    return ::posix_memalign(&p, a, bytes == 0 ? 1 : bytes) == 0 ? p : nullptr;
}

void releaseCodecBlock(void* block) {
    if (block == nullptr) return;
    if (!MemoryManager::instance()->freeIfManaged(static_cast<unsigned char*>(block))) std::free(block);
}

// The ImageMagick coder named by the bytes ImageMagick finds through info
// (a file name or an attached buffer).
std::string detectedCoder(MagickCore::ImageInfo* info) {
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    MagickCore::SetImageInfo(info, 0, exception);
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
    return MagickCore::UndefinedResource;
}

class MagickCodecs final : public CodecLibrary {
public:
    void start() const override {
        const std::string path = imageMagickStartPath(settings());
        Magick::InitializeMagick(path.c_str());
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
        const MagickSizeType pixels = static_cast<MagickSizeType>(width) * static_cast<MagickSizeType>(height);
        const MagickSizeType cacheBytes = pixels * sizeof(PixelPacket);
        const MagickSizeType samples = pixels * 3;
        const bool area = AcquireMagickResource(AreaResource, pixels) != MagickFalse;
        const bool cacheInMemory = area && AcquireMagickResource(MemoryResource, cacheBytes) != MagickFalse;
        const bool room = AcquireMagickResource(MemoryResource, samples) != MagickFalse;
        if (room) RelinquishMagickResource(MemoryResource, samples);
        if (cacheInMemory) RelinquishMagickResource(MemoryResource, cacheBytes);
        if (area) RelinquishMagickResource(AreaResource, pixels);
        return room;
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const vusk::CodecLibrary* vuskCodecLibrary() {
    static const MagickCodecs library;
    return &library;
}
