// The lens tags of an EXIF set as exiv2's lens identification finds them,
// read by the metadata module (kMetadataModule), which holds exiv2.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Exiv2 {
class ExifData;
}

namespace vusk {

struct LensExifTags {
    // The lens as exiv2 prints it, and the maker's lens number when the lens
    // is not named in text.
    std::optional<std::string> lensName;
    std::optional<std::uint32_t> lensId;
    // The focal length of a standard tag (the maker's own record is not in
    // millimetres on every camera).
    std::optional<float> focalLength;
    // The subject distance and the key it was found under.
    std::optional<float> subjectDistance;
    std::string subjectDistanceKey;
    std::optional<float> fNumber;
};

// The module's entry: fills tags from exif.
using LensExifTagsEntry = void (*)(const Exiv2::ExifData& exif, LensExifTags& tags);
inline constexpr const char* kLensExifTagsEntry = "vuskReadLensExifTags";

}  // namespace vusk
