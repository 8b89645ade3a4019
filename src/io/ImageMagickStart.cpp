#include "io/ImageMagickStart.h"

#include <Magick++.h>
#include <unistd.h>

#include <boost/property_tree/ptree.hpp>

#include <cstdlib>
#include <mutex>
#include <new>

#include "core/MemoryManager.h"
#include "frame/Log.h"
#include "frame/Settings.h"

namespace vusk {

namespace {

std::string executablePath() {
    char buffer[2048];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

// The limits hold for the whole process, and a system policy may lower them
// further. A pixel costs the cache four 16-bit samples; two pictures of the
// largest size (an export beside its source) fit in memory or, beyond it,
// on disk. A header claiming more is refused before its pixels are
// allocated.
void limitResources() {
    constexpr std::uint64_t kTwoPictures = 2 * kMaxDecodedPixels * 4 * sizeof(std::uint16_t);
    MagickCore::SetMagickResourceLimit(MagickCore::AreaResource, kMaxDecodedPixels);
    MagickCore::SetMagickResourceLimit(MagickCore::WidthResource, kMaxDecodedSide);
    MagickCore::SetMagickResourceLimit(MagickCore::HeightResource, kMaxDecodedSide);
    MagickCore::SetMagickResourceLimit(MagickCore::MemoryResource, kTwoPictures);
    MagickCore::SetMagickResourceLimit(MagickCore::MapResource, kTwoPictures);
    MagickCore::SetMagickResourceLimit(MagickCore::DiskResource, kTwoPictures);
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

}  // namespace

std::string imageMagickStartPath(const boost::property_tree::ptree& tree) {
    if (const auto path = tree.get_optional<std::string>("ImageMagick_path")) return *path;
    return executablePath();
}

int initImageMagick(int unused) {
    static std::once_flag started;
    std::call_once(started, [] {
        const boost::property_tree::ptree& tree = settings();
        const std::string path = imageMagickStartPath(tree);
        Magick::InitializeMagick(path.c_str());
        MagickCore::SetMagickAlignedMemoryMethods(acquireCodecBlock, releaseCodecBlock);
        limitResources();
        if (verboseLevel() > 0)
            LogConsoleLine(LogMessageType::Comment, "Magick initialized! Path: " + path);
    });
    return unused;
}

}  // namespace vusk
