// The image codec library behind the common file formats, as the library
// calls it. Its calls live in a module (libvusk_magick.so) that the library
// loads from its own folder when a file first needs it: a run that only
// decodes and encodes JPEG files through libjpeg never loads it, nor the many
// libraries behind it. No type of the codec library appears here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vusk {

// The accounts of the codec library that the library's own JPEG road keeps
// to, so that it takes and refuses exactly the pictures the full road does.
enum class CodecResource { Area, Width, Height, Memory };

class CodecLibrary {
public:
    virtual ~CodecLibrary() = default;

    // Starts the codec library for the process (see initImageMagick); called
    // once, when the module is loaded.
    virtual void start() const = 0;
    // The coder the first bytes of the file name, else the coder of its
    // extension; empty when neither names one (see magickCoderOf).
    virtual std::string coderOf(const std::string& path) const = 0;
    virtual std::string coderOf(const void* data, std::size_t length) const = 0;
    // The program name the codec library starts its messages with.
    virtual std::string clientName() const = 0;
    // The limit of the account, the library's own and a system policy's.
    virtual std::uint64_t resourceLimit(CodecResource resource) const = 0;
    // Whether the codec library's JPEG coder optimises the Huffman tables of
    // a true-colour picture of this size written from a fresh pixel cache.
    virtual bool optimisesJpegCoding(int width, int height) const = 0;
};

// The name of the module and of its entry, a function that takes nothing and
// returns the module's const CodecLibrary*.
inline constexpr const char* kCodecLibraryModule = "libvusk_magick.so";
inline constexpr const char* kCodecLibraryEntry = "vuskCodecLibrary";

// The codec library, loaded and started on the first call; null when its
// module cannot be loaded, which the log file then says once.
const CodecLibrary* codecLibrary();
// The codec library when an earlier call has loaded it; never loads it.
const CodecLibrary* startedCodecLibrary();

// The limit of the account as the started codec library has it: its own
// answer once it is loaded; before that, the library's own limit lowered by
// the first system policy file that sets the account (policy.xml in the
// folders of MAGICK_CONFIGURE_PATH, the codec library's configuration folder,
// then ~/.config/ImageMagick), read the way the codec library reads it.
std::uint64_t codecResourceLimit(CodecResource resource);
// CodecLibrary::optimisesJpegCoding, answered without loading the codec
// library while it is not loaded (its accounts then hold nothing).
bool codecOptimisesJpegCoding(int width, int height);

// The two answers above as they are before the codec library is loaded: the
// library's own limit lowered by the policy's, and the coder's question on
// accounts that hold nothing.
std::uint64_t codecLimitOfPolicy(CodecResource resource);
bool jpegCodingOptimisedOnEmptyAccounts(int width, int height);

// A policy's size value ("256MiB", "16KP", "1GP", "4096") as the codec
// library reads it: decimal prefixes k/K, M, G, T, P, E, binary ones with a
// following 'i', anything after the prefix ignored; none when no number
// starts it.
std::optional<std::uint64_t> codecPolicySize(const std::string& value);
// The value the policy file's text sets for the resource ("memory",
// "width"...); none when it sets none (a comment does not count).
std::optional<std::string> codecPolicyValue(const std::string& policyXml, const std::string& resource);

}  // namespace vusk
