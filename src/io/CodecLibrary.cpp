#include "io/CodecLibrary.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/FileUtils.h"
#include "core/ImageCompressor.h"
#include "core/LibraryModule.h"
#include "frame/Log.h"
#include "io/CodecLibraryCalls.h"
#include "io/ImageMagickStart.h"

namespace vusk {

namespace {

std::atomic<const CodecLibrary*> loadedLibrary{nullptr};

// The folders the codec library reads its policy files from, in its order.
std::vector<std::string> policyFolders() {
    std::vector<std::string> folders;
    if (const char* paths = std::getenv("MAGICK_CONFIGURE_PATH")) {
        std::stringstream list(paths);
        for (std::string folder; std::getline(list, folder, ':');)
            if (!folder.empty()) folders.push_back(folder);
    }
    folders.emplace_back(VUSK_CODEC_CONFIGURE_DIR);
    if (const char* home = std::getenv("HOME")) folders.push_back(std::string(home) + "/.config/ImageMagick");
    return folders;
}

// Policy files are a few kilobytes; one past this bound (or a link to a
// device, which reports no size and may never end) is passed over.
constexpr std::uint64_t kMaxPolicyFileBytes = std::uint64_t{1} << 20;

// The texts of the policy files there are, in the order they are read.
std::vector<std::string> policyTexts() {
    std::vector<std::string> texts;
    for (const std::string& folder : policyFolders()) {
        std::string text;
        if (readFileBounded(folder + "/policy.xml", kMaxPolicyFileBytes, text) == BoundedRead::Read)
            texts.push_back(std::move(text));
    }
    return texts;
}

// The policy's limit of the resource, from the first policy file that sets it.
std::optional<std::uint64_t> policyLimit(const std::vector<std::string>& texts, const std::string& resource) {
    for (const std::string& text : texts)
        if (const std::optional<std::string> value = codecPolicyValue(text, resource)) return codecPolicySize(*value);
    return std::nullopt;
}

// The library's own limit, which the codec library is given when it starts.
std::uint64_t ownLimit(CodecResource resource) {
    switch (resource) {
        case CodecResource::Area: return kMaxDecodedPixels;
        case CodecResource::Width:
        case CodecResource::Height: return kMaxDecodedSide;
        case CodecResource::Memory: return kMaxCodecMemory;
    }
    return 0;
}

const char* policyName(CodecResource resource) {
    switch (resource) {
        case CodecResource::Area: return "area";
        case CodecResource::Width: return "width";
        case CodecResource::Height: return "height";
        case CodecResource::Memory: return "memory";
    }
    return "";
}

std::vector<unsigned char> packJpeg(const ImageDataRGBf& image) { return loadedCodecLibrary().packJpeg(image); }

bool unpackJpeg(const unsigned char* jpeg, std::size_t bytes, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint16_t>& samples, bool& grey, std::string& failure) {
    const CodecLibrary* library = codecLibrary();
    if (!library) {
        failure = kNoCodecLibrary;
        return false;
    }
    CodecPackedJpeg unpacked = library->unpackJpeg(jpeg, bytes, width, height);
    if (!unpacked.failure.empty()) {
        failure = std::move(unpacked.failure);
        return false;
    }
    samples = std::move(unpacked.samples);
    grey = unpacked.grey;
    return true;
}

// The packed images of the layer below are coded here, as soon as the library is loaded.
[[maybe_unused]] const bool packedCodingGiven = (setPackedJpegCoding({&packJpeg, &unpackJpeg}), true);

}  // namespace

const CodecLibrary* codecLibrary() {
    static const CodecLibrary* const library = []() -> const CodecLibrary* {
        const LibraryModuleEntry module = findLibraryModuleEntry(kCodecLibraryModule, kCodecLibraryEntry);
        if (!module.entry) {
            LogFileNote(LogMessageType::Error, "the image codec library is not available: " + module.whyNot);
            return nullptr;
        }
        const CodecLibrary* found =
            reinterpret_cast<const CodecLibrary* (*)(const CodecLibraryCalls*)>(module.entry)(&codecLibraryCalls());
        if (found) found->start();
        loadedLibrary = found;
        return found;
    }();
    return library;
}

const CodecLibrary& loadedCodecLibrary() {
    const CodecLibrary* library = codecLibrary();
    if (!library) throw std::runtime_error(kNoCodecLibrary);
    return *library;
}

const CodecLibrary* startedCodecLibrary() { return loadedLibrary.load(); }

std::uint64_t codecResourceLimit(CodecResource resource) {
    if (const CodecLibrary* library = startedCodecLibrary()) return library->resourceLimit(resource);
    return codecLimitOfPolicy(resource);
}

bool codecOptimisesJpegCoding(int width, int height) {
    if (const CodecLibrary* library = startedCodecLibrary()) return library->optimisesJpegCoding(width, height);
    return jpegCodingOptimisedOnEmptyAccounts(width, height);
}

std::uint64_t codecLimitOfPolicy(CodecResource resource) {
    // Each account's limit is read once: the policy files do not change under a run.
    // The accounts in the order of their enumerators.
    static constexpr std::array<CodecResource, 4> kResources{CodecResource::Area, CodecResource::Width,
                                                             CodecResource::Height, CodecResource::Memory};
    static const std::array<std::uint64_t, kResources.size()> limits = [] {
        std::array<std::uint64_t, kResources.size()> l{};
        const std::vector<std::string> texts = policyTexts();
        for (std::size_t i = 0; i < kResources.size(); ++i) {
            const std::optional<std::uint64_t> policy = policyLimit(texts, policyName(kResources[i]));
            l[i] = policy ? std::min(ownLimit(kResources[i]), *policy) : ownLimit(kResources[i]);
        }
        return l;
    }();
    const auto index = static_cast<std::size_t>(resource);
    return index < limits.size() ? limits[index] : 0;
}

bool jpegCodingOptimisedOnEmptyAccounts(int width, int height) {
    // The cache is accounted in memory when the area and the memory take it,
    // and the coder's copy of the samples must fit beside it.
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    const std::uint64_t cacheBytes = pixels * kCodecCachePixelBytes;
    const std::uint64_t samples = pixels * 3;
    const std::uint64_t memory = codecLimitOfPolicy(CodecResource::Memory);
    const bool area = pixels <= codecLimitOfPolicy(CodecResource::Area);
    const bool cacheInMemory = area && cacheBytes <= memory;
    return (cacheInMemory ? cacheBytes : 0) + samples <= memory;
}

std::optional<std::uint64_t> codecPolicySize(const std::string& value) {
    const char* start = value.c_str();
    char* end = nullptr;
    double number = std::strtod(start, &end);
    if (end == start || !std::isfinite(number) || number < 0.0) return std::nullopt;
    int power = 0;
    switch (*end) {
        case 'k':
        case 'K': power = 1; break;
        case 'M': power = 2; break;
        case 'G': power = 3; break;
        case 'T': power = 4; break;
        case 'P': power = 5; break;
        case 'E': power = 6; break;
        default: break;
    }
    if (power > 0) number *= end[1] == 'i' ? std::pow(1024.0, power) : std::pow(1000.0, power);
    const double rounded = std::floor(number + 0.5);
    if (rounded >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(rounded);
}

std::optional<std::string> codecPolicyValue(const std::string& policyXml, const std::string& resource) {
    pugi::xml_document document;
    if (!document.load_buffer(policyXml.data(), policyXml.size())) return std::nullopt;
    for (const pugi::xpath_node& found : document.select_nodes("//policy[@domain='resource']")) {
        const pugi::xml_node policy = found.node();
        if (resource == policy.attribute("name").as_string())
            if (const pugi::xml_attribute value = policy.attribute("value")) return std::string(value.as_string());
    }
    return std::nullopt;
}

}  // namespace vusk
