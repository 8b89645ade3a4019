/*
 * Writes little-endian DNG files byte by byte from an upright linear picture. mosaicOf walks the
 * stored sites and fetches each one's colour from where it will show upright, then dngBytes
 * gathers the tags in sorted maps and has them serialised. Offsets are unknown when a directory is
 * written, so they go out as zero and are patched once their target is placed. Without a preview
 * the raw tags are merged into IFD0; with one, IFD0 describes the preview and points to a raw
 * SubIFD. linearPhoto prepares input by undoing the sRGB curve of an ordinary photo.
 */
#include "DngWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

#include "color/ImageDataResample.h"
#include "io/Image.h"
#include "reader/ImageReader.h"

namespace vusk::test {

// clang-format off
const std::uint8_t kXTransTile[6][6] = {
    {1, 1, 0, 1, 1, 2}, {1, 1, 2, 1, 1, 0}, {2, 0, 1, 0, 2, 1},
    {1, 1, 2, 1, 1, 0}, {1, 1, 0, 1, 1, 2}, {0, 2, 1, 2, 0, 1},
};
// clang-format on

namespace {

// TIFF field types.
enum : std::uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSRational = 10 };

// The count is in values of the type, not bytes: one rational has count 1 but eight bytes of data.
// Nothing ties the two together, which lets tests store mismatched fields.
struct Field {
    std::uint16_t type = kLong;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> data;  // little-endian payload
};

// One IFD: tags kept sorted, as TIFF requires.
using Ifd = std::map<std::uint16_t, Field>;

// Shifting puts the low byte first on any host, matching the II header: 0x1234 becomes 34 12.
void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Overwrites four bytes that must already exist; it never grows the buffer.
void set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Field shorts(std::initializer_list<std::uint16_t> values) {
    Field f{kShort, static_cast<std::uint32_t>(values.size()), {}};
    for (auto v : values) put16(f.data, v);
    return f;
}
Field longs(const std::vector<std::uint32_t>& values) {
    Field f{kLong, static_cast<std::uint32_t>(values.size()), {}};
    for (auto v : values) put32(f.data, v);
    return f;
}
Field bytes(const std::vector<std::uint8_t>& values) {
    return Field{kByte, static_cast<std::uint32_t>(values.size()), values};
}
Field ascii(const std::string& text) {
    // The terminating zero belongs to the count, as TIFF requires, so "Vusk" has count 5.
    Field f{kAscii, static_cast<std::uint32_t>(text.size() + 1), {}};
    f.data.assign(text.begin(), text.end());
    f.data.push_back(0);
    return f;
}
// Rationals with a fixed denominator: exact enough for matrices and neutrals.
template <typename It>
Field rationals(It begin, It end, bool isSigned) {
    constexpr double kDenominator = 1000000.0;
    Field f{isSigned ? kSRational : kRational, static_cast<std::uint32_t>(end - begin), {}};
    for (It it = begin; it != end; ++it) {
        // Each value is a numerator followed by the denominator, both 32-bit. For example,
        // -0.969266 is stored as -969266 over 1000000. Signed values must stay within about 2147
        // in magnitude for the numerator to fit.
        const auto n = static_cast<std::int64_t>(std::llround(*it * kDenominator));
        put32(f.data, static_cast<std::uint32_t>(static_cast<std::int32_t>(n)));
        put32(f.data, static_cast<std::uint32_t>(kDenominator));
    }
    return f;
}

// Where stored site (x, y) of a stored (sw x sh) frame shows in the upright
// picture of an orientation: the reader turns stored data into the picture.
void uprightOf(int orientation, int sw, int sh, int x, int y, int& ux, int& uy) {
    // For a stored 4 x 3 frame with orientation 6, site (0, 0) shows at (2, 0), the top right of a
    // picture 3 wide and 4 high. With orientation 8 it shows at (0, 3), the bottom left. Values
    // other than 3, 6 and 8 are treated as upright.
    switch (orientation) {
        case 3:
            ux = sw - 1 - x;
            uy = sh - 1 - y;
            break;
        case 6:
            ux = sh - 1 - y;
            uy = x;
            break;  // turned clockwise to show
        case 8:
            ux = y;
            uy = sw - 1 - x;
            break;  // turned counter-clockwise
        default:
            ux = x;
            uy = y;
            break;
    }
}

bool swapsSides(int orientation) { return orientation == 6 || orientation == 8; }

// Serialises the IFDs in order; a field named kNextIfdPlaceholder links
// nothing. Payloads above four bytes go after each IFD. `patch` receives the
// offset of each IFD so SubIFD pointers and strip offsets can be fixed up.
struct Writer {
    // Holds the whole file from its first byte, so its size is the file offset of whatever is
    // added next. The header must therefore be in place before any directory.
    std::vector<std::uint8_t> out;
    // Places payload bytes and returns their offset (word-aligned).
    std::uint32_t append(const std::vector<std::uint8_t>& payload) {
        if (out.size() % 2) out.push_back(0);
        const auto at = static_cast<std::uint32_t>(out.size());
        out.insert(out.end(), payload.begin(), payload.end());
        return at;
    }
    // Writes an IFD; returns its offset and the positions of each tag's value
    // field, so a caller can patch pointers.
    std::uint32_t writeIfd(const Ifd& ifd, std::map<std::uint16_t, std::size_t>& valueAt) {
        if (out.size() % 2) out.push_back(0);
        const auto start = static_cast<std::uint32_t>(out.size());
        put16(out, static_cast<std::uint16_t>(ifd.size()));
        // Entries must be contiguous, so payloads too big for a slot wait here until the directory
        // is complete. The pointers stay valid because the map does not change meanwhile.
        std::vector<std::pair<std::size_t, const Field*>> large;
        for (const auto& [tag, field] : ifd) {
            put16(out, tag);
            put16(out, field.type);
            put32(out, field.count);
            // Recorded before the value is written, so it is the position of the four-byte slot
            // itself. A caller can patch a single LONG there directly.
            valueAt[tag] = out.size();
            if (field.data.size() <= 4) {
                // Short values sit at the start of the slot with zeros behind them: a SHORT of 3
                // becomes 03 00 00 00.
                std::vector<std::uint8_t> inline4 = field.data;
                inline4.resize(4, 0);
                out.insert(out.end(), inline4.begin(), inline4.end());
            } else {
                large.emplace_back(out.size(), &field);
                put32(out, 0);
            }
        }
        put32(out, 0);  // no next IFD
        // Appending may reallocate the buffer, which is harmless because slots are kept as
        // indices, not pointers.
        for (auto& [slot, field] : large) set32(out, slot, append(field->data));
        return start;
    }
};

// The Exif IFD, when there is one, and IFD0's pointer to it.
void writeExif(Writer& w, const Ifd& exif, std::map<std::uint16_t, std::size_t>& mainAt) {
    // With no Exif data IFD0 has no pointer tag. Going on would make the map lookup create
    // position 0 and overwrite the file header.
    if (exif.empty()) return;
    std::map<std::uint16_t, std::size_t> exifAt;
    set32(w.out, mainAt[34665], w.writeIfd(exif, exifAt));
}

std::vector<std::uint8_t> previewPixels(const ImageDataRGBf& picture, int orientation, int width, int& height,
                                        int storedW, int storedH) {
    // The preview is stored like the raw data (same orientation).
    height = std::max(1, storedH * width / storedW);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int ux, uy;
            // Each preview pixel takes a single source site without averaging. The division rounds
            // down, so the site always lies inside the stored frame.
            uprightOf(orientation, storedW, storedH, x * storedW / width, y * storedH / height, ux, uy);
            const auto& p = picture.at(ux, uy);
            const float c[3] = {p.r, p.g, p.b};
            for (int k = 0; k < 3; ++k) {
                // Clamping keeps the power function and the byte conversion in range. The sRGB
                // curve then lifts a linear 0.5 to about 0.735, stored as 188. The as-shot neutral
                // is not applied to the preview.
                const float v = std::clamp(c[k], 0.0f, 1.0f);
                const float s = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
                rgb[(static_cast<std::size_t>(y) * width + x) * 3 + k] = static_cast<std::uint8_t>(s * 255.0f + 0.5f);
            }
        }
    return rgb;
}

}  // namespace

int cfaColorAt(CfaLayout layout, int x, int y) {
    // Rows come first in the table. Coordinates must not be negative, as the remainder would then
    // index outside it.
    if (layout == CfaLayout::XTrans) return kXTransTile[y % 6][x % 6];
    // Position of red in the 2 x 2 tile.
    int rx = 0, ry = 0;
    switch (layout) {
        case CfaLayout::GRBG:
            rx = 1;
            ry = 0;
            break;
        case CfaLayout::GBRG:
            rx = 0;
            ry = 1;
            break;
        case CfaLayout::BGGR:
            rx = 1;
            ry = 1;
            break;
        default: break;
    }
    // Each term is 0 when the site shares red's column or row parity. For GRBG, red is at (1, 0):
    // that site sums to 0, (0, 0) to 1 for green, and (0, 1) to 2 for blue.
    return ((rx ^ x) & 1) + ((ry ^ y) & 1);
}

std::vector<std::uint16_t> mosaicOf(const ImageDataRGBf& picture, const DngOptions& options) {
    const int sw = swapsSides(options.orientation) ? picture.height() : picture.width();
    const int sh = swapsSides(options.orientation) ? picture.width() : picture.height();
    // A missing neutral counts as ones, leaving the colours unscaled.
    const std::array<double, 3> neutral = options.asShotNeutral.value_or(std::array<double, 3>{1.0, 1.0, 1.0});
    const double range = static_cast<double>(options.whiteLevel) - options.blackLevel;
    std::vector<std::uint16_t> mosaic(static_cast<std::size_t>(sw) * sh);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            int ux, uy;
            uprightOf(options.orientation, sw, sh, x, y, ux, uy);
            const auto& p = picture.at(ux, uy);
            const int c = cfaColorAt(options.layout, x, y);
            // Clamping follows the neutral, so a channel with a small neutral clips only at a
            // brighter input. With black 1000, white 5000 and a red neutral of 0.5, a red of 0.5
            // becomes 0.25 and is stored as 2000.
            const double v = std::clamp((c == 0 ? p.r : c == 1 ? p.g : p.b) * neutral[c], 0.0, 1.0);
            mosaic[static_cast<std::size_t>(y) * sw + x] =
                static_cast<std::uint16_t>(std::lround(options.blackLevel + v * range));
        }
    return mosaic;
}

std::vector<std::uint8_t> dngBytes(const ImageDataRGBf& picture, const DngOptions& o) {
    const int sw = swapsSides(o.orientation) ? picture.height() : picture.width();
    const int sh = swapsSides(o.orientation) ? picture.width() : picture.height();
    const std::vector<std::uint16_t> mosaic = mosaicOf(picture, o);
    std::vector<std::uint8_t> samples(mosaic.size() * 2);
    std::memcpy(samples.data(), mosaic.data(), samples.size());  // little-endian hosts

    const bool xtrans = o.layout == CfaLayout::XTrans;
    const int n = xtrans ? 6 : 2;
    std::vector<std::uint8_t> pattern;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) pattern.push_back(static_cast<std::uint8_t>(cfaColorAt(o.layout, x, y)));

    Ifd raw;
    raw[254] = longs({0});
    raw[256] = longs({static_cast<std::uint32_t>(sw)});
    raw[257] = longs({static_cast<std::uint32_t>(sh)});
    raw[258] = shorts({16});
    raw[259] = shorts({1});
    raw[262] = shorts({32803});  // CFA
    raw[273] = longs({0});       // strip offset, patched below
    raw[277] = shorts({1});
    // All rows form one strip, so a single offset and byte count describe the data.
    raw[278] = longs({static_cast<std::uint32_t>(sh)});
    raw[279] = longs({static_cast<std::uint32_t>(samples.size())});
    raw[284] = shorts({1});
    raw[33421] = shorts({static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(n)});
    raw[33422] = bytes(pattern);
    raw[50710] = bytes({0, 1, 2});  // CFAPlaneColor
    raw[50711] = shorts({1});       // rectangular layout
    raw[50714] = longs({o.blackLevel});
    raw[50717] = longs({o.whiteLevel});
    if (o.cropMargin > 0) {
        raw[50719] = longs({static_cast<std::uint32_t>(o.cropMargin), static_cast<std::uint32_t>(o.cropMargin)});
        raw[50720] = longs(
            {static_cast<std::uint32_t>(sw - 2 * o.cropMargin), static_cast<std::uint32_t>(sh - 2 * o.cropMargin)});
    }
    // Overrides come after the standard tags so that they win, and before the directory is written
    // or merged into IFD0.
    for (const auto& [tag, values] : o.replacedRawTags) raw[tag] = longs(values);
    // writeIfd copies the count unchanged and picks inline or separate storage by payload size
    // alone, so a count that disagrees with the data reaches the file as given.
    for (const auto& [tag, field] : o.rawTagFields) raw[tag] = Field{field.type, field.count, field.data};

    Ifd main;
    main[271] = ascii(o.make);
    main[272] = ascii(o.model);
    main[274] = shorts({static_cast<std::uint16_t>(o.orientation)});
    Ifd exif;
    if (o.iso) exif[34855] = shorts({static_cast<std::uint16_t>(*o.iso)});
    // The pointer must exist before IFD0 is written, since no entry can be inserted later.
    if (!exif.empty()) main[34665] = longs({0});  // Exif IFD, patched below
    main[50706] = bytes({1, 4, 0, 0});
    main[50707] = bytes({1, 1, 0, 0});
    main[50708] = ascii(o.make + " " + o.model);
    if (o.colorMatrix) {
        // Matrices have negative entries and need the signed type, while the neutral below is
        // stored unsigned.
        main[50721] = rationals(o.colorMatrix->begin(), o.colorMatrix->end(), true);
        main[50778] = shorts({o.calibrationIlluminant});
    }
    if (o.asShotNeutral) main[50728] = rationals(o.asShotNeutral->begin(), o.asShotNeutral->end(), false);
    if (o.forwardMatrix) main[50964] = rationals(o.forwardMatrix->begin(), o.forwardMatrix->end(), true);
    // These replace the camera and colour tags above, but the image-structure tags set further
    // down replace them in turn.
    for (const auto& [tag, field] : o.mainTagFields) main[tag] = Field{field.type, field.count, field.data};

    Writer w;
    // The byte order mark and the number 42 are followed by four zero bytes at position 4, which
    // later receive the offset of IFD0.
    w.out = {'I', 'I', 42, 0, 0, 0, 0, 0};
    std::map<std::uint16_t, std::size_t> mainAt, rawAt;
    if (o.previewWidth <= 0) {
        // The raw image becomes IFD0 itself, its tags replacing any of the same number.
        for (auto& [tag, field] : raw) main[tag] = field;
        const std::uint32_t ifd = w.writeIfd(main, mainAt);
        set32(w.out, 4, ifd);
        set32(w.out, mainAt[273], w.append(samples));
        writeExif(w, exif, mainAt);
        return w.out;
    }
    int ph = 0;
    // Must run before the size tags are filled in, because it sets ph.
    const std::vector<std::uint8_t> preview = previewPixels(picture, o.orientation, o.previewWidth, ph, sw, sh);
    main[254] = longs({1});
    main[256] = longs({static_cast<std::uint32_t>(o.previewWidth)});
    main[257] = longs({static_cast<std::uint32_t>(ph)});
    main[258] = shorts({8, 8, 8});
    main[259] = shorts({1});
    main[262] = shorts({2});
    main[273] = longs({0});
    main[277] = shorts({3});
    main[278] = longs({static_cast<std::uint32_t>(ph)});
    main[279] = longs({static_cast<std::uint32_t>(preview.size())});
    main[284] = shorts({1});
    main[330] = longs({0});  // SubIFDs, patched below
    const std::uint32_t mainIfd = w.writeIfd(main, mainAt);
    set32(w.out, 4, mainIfd);
    set32(w.out, mainAt[273], w.append(preview));
    // The raw directory has its own position map because tag 273 occurs in both directories, and
    // each must point to its own strip.
    const std::uint32_t rawIfd = w.writeIfd(raw, rawAt);
    set32(w.out, mainAt[330], rawIfd);
    set32(w.out, rawAt[273], w.append(samples));
    writeExif(w, exif, mainAt);
    return w.out;
}

bool writeDng(const std::string& path, const ImageDataRGBf& picture, const DngOptions& options) {
    const std::vector<std::uint8_t> data = dngBytes(picture, options);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(file);
}

std::shared_ptr<ImageDataRGBf> linearPhoto(const std::string& path, int maxWidth) {
    ImageResult read = ImageReader::readNonRaw(path);
    if (read.errorCode != OK || !read.image) return {};
    auto pixels = read.image->imageData({}, {}, false);
    if (!pixels) return {};
    std::shared_ptr<ImageDataRGBf> photo;
    // Photos are only ever reduced: 4000 x 3000 with a limit of 1000 becomes 1000 x 750. Smaller
    // ones are copied, because the loop below changes pixels in place.
    if (pixels->width() > maxWidth) {
        const int h = std::max(1, pixels->height() * maxWidth / pixels->width());
        photo = resized(*pixels, {maxWidth, h});
    } else {
        photo = pixels->copy();
    }
    if (!photo) return {};
    for (int y = 0; y < photo->height(); ++y)
        for (int x = 0; x < photo->width(); ++x) {
            auto& p = photo->at(x, y);
            for (float* c : {&p.r, &p.g, &p.b}) {
                // Inverse of the sRGB curve, with input clamped to its range first: 0.5 becomes
                // about 0.214.
                const float s = std::clamp(*c, 0.0f, 1.0f);
                *c = s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
            }
        }
    // The samples are no longer sRGB-encoded, so the profile label has to change with them.
    photo->setColorProfileType(LINEAR_SRGB);
    return photo;
}

}  // namespace vusk::test
