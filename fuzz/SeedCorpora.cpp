// Writes the seed corpora of the fuzz targets: small valid inputs of every
// form each target reads, made with the library's own writers where it has
// them. Usage: vusk_fuzz_seeds DIR (writes DIR/<target>/seed-N).
#include <Magick++.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/DngTestFile.h"
#include "common/DngWriter.h"
#include "common/SmallFaceModel.h"
#include "core/ImageCompressor.h"
#include "formats/Plist.h"
#include "io/ImageMagickStart.h"
#include "profiles/DCPData.h"
#include "profiles/DCPDataFiles.h"
#include "profiles/LensDatabaseWriter.h"
#include "raw/DngImageRead.h"
#include "raw/RafBuilder.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Holds just the text's characters, with no terminating zero; a caller that needs one, such as the
// ICC segment in main, appends it itself.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Encodes a copy, so the caller's image keeps its colour space and can be encoded again in
// another. The conversion has to come before the write, and the encoded bytes are copied out
// because the blob dies with this call.
Bytes magickBlob(const Magick::Image& source, const char* format, Magick::ColorspaceType space) {
    Magick::Image image = source;
    if (space != Magick::sRGBColorspace) image.colorSpace(space);
    image.magick(format);
    Magick::Blob blob;
    image.write(&blob);
    const auto* p = static_cast<const unsigned char*>(blob.data());
    return Bytes(p, p + blob.length());
}

// Red rises to the right and green downwards, with blue constant. Dividing by the size rather than
// size - 1 keeps both below 1: at width 16 the last column holds 15/16 = 0.9375.
vusk::ImageDataRGBf gradient(int w, int h) {
    vusk::ImageDataRGBf image({w, h}, vusk::SRGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.at(x, y) = {static_cast<float>(x) / static_cast<float>(w),
                              static_cast<float>(y) / static_cast<float>(h), 0.4f};
    return image;
}

// Seeds are numbered from 0 in the order given. A second run overwrites files of the same number,
// but leaves any higher-numbered ones from a longer earlier list in place.
void writeSeeds(const std::filesystem::path& dir, const std::vector<Bytes>& seeds) {
    std::filesystem::create_directories(dir);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream out(dir / ("seed-" + std::to_string(i)), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
    }
}

// Puts a selector byte in front of a file, for the targets that take their first byte as a choice
// of format or operation and the rest as the file.
Bytes withPrefix(unsigned char prefix, const Bytes& data) {
    Bytes out{prefix};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A file that cannot be opened gives an empty result, not an error.
Bytes fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The readers of raw files and their colour and lens data: small files of the
// tests' writers, in the forms each reader takes.
void writeRawSeeds(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    // The camera-profile functions work on paths, so their files pass through this folder, which
    // is removed once their bytes are in memory.
    const fs::path scratch = root / "scratch";
    fs::create_directories(scratch);
    const vusk::ImageDataRGBf picture = gradient(12, 8);

    // A tile side of 16 exceeds both sides of the 12 by 8 picture. The forward matrix gives the
    // embedded profile more than a colour matrix to carry into the .dcp, chunk and packed forms
    // made from this DNG below.
    vusk::test::DeflateDngOptions deflate;
    deflate.tileSize = 16;
    deflate.dng.forwardMatrix = std::array<double, 9>{0.6, 0.3, 0.1, 0.25, 0.7, 0.05, 0.05, 0.1, 0.7};
    // Copied from the options above, so it keeps their tile size and forward matrix and differs in
    // the sample type and the opaque rectangle, which lies inside the picture.
    vusk::test::DeflateDngOptions floats = deflate;
    floats.floatSamples = true;
    floats.opaqueRect = vusk::_Rect<int>{2, 1, 8, 6};
    // Starts from the defaults, not from the tiled options, so no forward matrix is set for this
    // one.
    vusk::test::DeflateDngOptions strips;
    strips.uncompressed = true;
    strips.linearizationTable = {0, 100, 400, 1600, 6400, 25600, 65535};
    vusk::test::DngOptions mosaic;
    mosaic.previewWidth = 6;
    mosaic.cropMargin = 1;
    vusk::test::DngOptions xtrans;
    xtrans.layout = vusk::test::CfaLayout::XTrans;
    const Bytes dngWithProfile = vusk::test::deflateDngBytes(picture, deflate);
    const std::vector<Bytes> dngs{dngWithProfile, vusk::test::deflateDngBytes(picture, floats),
                                  vusk::test::deflateDngBytes(picture, strips), vusk::test::dngBytes(picture, mosaic),
                                  vusk::test::dngBytes(picture, xtrans)};
    // Both targets take the whole input as a DNG, with no selector byte, so one set serves the
    // two.
    writeSeeds(root / "dngread", dngs);
    writeSeeds(root / "librawunpack", dngs);

    // The X-Trans interpolation: width - 1, height - 1, passes - 1, the tile
    // from one of its starting sites, and samples of a ramp.
    std::vector<Bytes> mosaics;
    // Real sizes and pass counts, reduced by one when written: the target computes 1 + byte % 160
    // and 1 + byte % 3. Width 160 is stored as 159 and read back as 160, the largest the target
    // makes.
    struct XTransSeed {
        int width, height, passes, shift;
    };
    for (const XTransSeed& seed : {XTransSeed{7, 5, 1, 0}, XTransSeed{23, 23, 3, 7}, XTransSeed{66, 54, 3, 0},
                                   XTransSeed{130, 100, 1, 20}, XTransSeed{160, 160, 3, 35}}) {
        Bytes input{static_cast<unsigned char>(seed.width - 1), static_cast<unsigned char>(seed.height - 1),
                    static_cast<unsigned char>(seed.passes - 1)};
        // The 36 entries go row by row, as the target reads them. The shift counts sites in the 6
        // by 6 tile: shift 20 starts at row 20 / 6 = 3 and column 20 % 6 = 2, and 35 at the last
        // site, row 5 and column 5.
        for (int i = 0; i < 36; ++i)
            input.push_back(vusk::test::kXTransTile[(i / 6 + seed.shift / 6) % 6][(i % 6 + seed.shift) % 6]);
        // Low byte first, as the target joins the pairs. The last value is 1000 + 300 * 96 =
        // 29800, which fits in two bytes. The target repeats the 97 samples to fill the mosaic,
        // and as 97 divides none of the widths, the rows of a large mosaic don't repeat one
        // another directly: at width 130 the second row starts at sample 130 - 97 = 33.
        for (int i = 0; i < 97; ++i) {
            const int v = 1000 + 300 * i;
            input.push_back(static_cast<unsigned char>(v));
            input.push_back(static_cast<unsigned char>(v >> 8));
        }
        mosaics.push_back(std::move(input));
    }
    writeSeeds(root / "xtransinterpolate", mosaics);

    // Camera profiles: the first byte picks ".dcp", chunk, packed or DNG.
    vusk::test::writeDeflateDng((scratch / "profile.dng").string(), picture, deflate);
    vusk::extractDngCameraProfile((scratch / "profile.dng").string(), (scratch / "profile.dcp").string());
    vusk::DCPData::profile_t profile;
    std::vector<Bytes> profiles{withPrefix(0, fileBytes(scratch / "profile.dcp"))};
    // The chunk and packed forms are derived from the .dcp just extracted, so they are seeded only
    // if it loads and saves again. The packed file is read from the same folder under a name
    // derived from the chunk file's, which is why the save must come first.
    if (vusk::DCPData::loadProfile(profile, (scratch / "profile.dcp").string()) &&
        vusk::DCPData::saveProfile(profile, (scratch / "Vusk Test Camera.ydcp").string())) {
        profiles.push_back(withPrefix(1, fileBytes(scratch / "Vusk Test Camera.ydcp")));
        profiles.push_back(withPrefix(2, fileBytes(scratch / vusk::packedProfileFileName("Vusk Test Camera.ydcp"))));
    }
    // Selector 3 sends the file to the DNG profile reader. All the DNGs go in, the mosaic ones
    // too.
    for (const Bytes& dng : dngs) profiles.push_back(withPrefix(3, dng));
    writeSeeds(root / "cameraprofile", profiles);
    // Every scratch file has been read into the profiles by now; removing the folder leaves only
    // corpus folders under the root.
    fs::remove_all(scratch);

    vusk::test::LensDatabaseWriter lenses;
    vusk::LensPersModel frame;
    frame.focLen = 35.0f;
    frame.aperture = 2.8f;
    frame.distortion.k1 = -0.05f;
    frame.vignette.k1 = -0.3f;
    for (auto& channel : frame.chromaticAberration) channel.k1 = 0.001f;
    // The same lens settings at another focus distance, so the first record holds two frames that
    // differ in that field alone.
    vusk::LensPersModel far = frame;
    far.focDist = 10.0f;
    lenses.record(1, vusk::test::lensNameHash("Vusk"), vusk::test::lensNameHash("Vusk 35mm F2.8"), {frame, far});
    lenses.record(2, vusk::test::lensNameHash("Vusk"), vusk::test::lensNameHash("Vusk Fisheye"), {frame}, 7, true,
                  1.5f);
    // Both records go into a single seed, since the target parses its input as one whole database.
    writeSeeds(root / "lensdatabase", {lenses.bytes});

    using vusk::test::RafBuilder;
    const auto rafBytes = [](const RafBuilder& raf) {
        const std::string text = raf.bytes();
        return Bytes(text.begin(), text.end());
    };
    // Begins with the knots alone and appends nine values, falling in steps of 5 from 95 to 55.
    std::vector<vusk::test::Fraction> vignetting = vusk::test::knotsThenValues({});
    for (int i = 1; i <= 9; ++i) vignetting.push_back({100 - 5 * i, 1});
    writeSeeds(
        root / "raflens",
        {rafBytes(RafBuilder(true).add({0xF00B, 110, 9, vusk::test::knotsThenValues({1, 2, 3, 4, 5, 6, 7, 8, 9})})),
         rafBytes(RafBuilder(false)
                      .add({0xF00F, 2, 9,
                            vusk::test::knotsThenValues({1, 1, 1, 2, 2, 2, 3, 3, 3,  //
                                                         1, 1, 1, 2, 2, 2, 3, 3, 3})})
                      .add({0xF010, 0, 9, vignetting})),
         rafBytes(RafBuilder(true).withoutFujifilmDirectory())});

    // Two ISO entries with three values each for a and b; the first b runs through a negative
    // number and zero.
    writeSeeds(root / "noiseprofile",
               {bytesOf(R"({"noiseprofiles": [{"maker": "Canon", "models": [{"model": "EOS 5D", "profiles": [)"
                        R"({"iso": 100, "a": [1e-5, 2e-5, 3e-5], "b": [-1e-7, 0, 1e-7]},)"
                        R"({"iso": 6400, "a": [4e-4, 5e-4, 6e-4], "b": [1e-6, 2e-6, 3e-6]}]}]}]})")});

    // The same bytes the target loads as its first model during start-up, so mutation begins from
    // a complete model and not from a file refused at once.
    writeSeeds(root / "facemodel", {bytesOf(vusk::test::smallFaceModelBytes())});
}

}  // namespace

// Each block below builds its seeds in memory and writes one target's folder. The layout of a seed
// has to follow what that target does with its bytes, so a change to a target's selector byte or
// header needs the same change here.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    // Has to precede the image compression and the Magick images below, which use the codec
    // library.
    vusk::initImageMagick();

    // The first text holds the setting the target asks for by name. The others vary the structure:
    // arrays of mixed kinds, empty and null values, a key with a dot in it and deep nesting. The
    // literals are raw, so their backslashes reach the file as typed.
    writeSeeds(root / "settings",
               {bytesOf(R"({"verbose_level": 3, "LowResScaleFactor": {"retina": 0.6, "minimalSideLength": 800}})"),
                bytesOf(R"({"l": [1, 2, {"a": "b"}], "s": "x\"y\\u00e9", "e": {}, "n": null, "t": true})"),
                bytesOf(R"({"x.y": 2, "o": [{"q": 3}, {"p": 4}]})"), bytesOf("[[[[[[[[[[1]]]]]]]]]]")});

    const vusk::ImageDataRGBf image = gradient(16, 12);
    const Bytes packed = vusk::compressImageData(image, -1);
    vusk::ImageDataFloat mask({16, 12}, 0.0f, vusk::MASK_DATA);
    // The largest sum is 15 * 7 + 11 * 13 = 248, so at this size the remainder changes nothing and
    // the values stay between 0 and 248 / 255.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) mask.at(x, y) = static_cast<float>((x * 7 + y * 13) % 256) / 255.0f;
    Bytes packedMask;
    vusk::ImageCompressorProxy::compressMask(mask, packedMask);
    // The older mask form: width, height and a zlib stream of floats.
    const float samples[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // Width 2 and height 2 as 32-bit numbers, low byte first, matching the four samples.
    Bytes untracked{2, 0, 0, 0, 2, 0, 0, 0};
    // The buffer is first sized for the worst case. compress2 then replaces streamSize with the
    // length it really wrote, and the second resize cuts the unused tail off.
    uLongf streamSize = compressBound(sizeof samples);
    untracked.resize(8 + streamSize);
    compress2(untracked.data() + 8, &streamSize, reinterpret_cast<const Bytef*>(samples), sizeof samples, 6);
    untracked.resize(8 + streamSize);

    // The same 16 by 12 size as the gradient, because the gradient's packed header is reused below
    // in front of a JPEG of this image.
    Magick::Image magick(Magick::Geometry(16, 12), Magick::Color("orange"));
    // What follows the packed header is a plain JPEG stream, so the packed image also supplies the
    // ordinary JPEG seed.
    const Bytes jpeg(packed.begin() + vusk::kPackedImageHeaderSize, packed.end());
    const Bytes greyJpeg = magickBlob(magick, "JPEG", Magick::GRAYColorspace);
    const Bytes cmykJpeg = magickBlob(magick, "JPEG", Magick::CMYKColorspace);
    Magick::Image progressive = magick;
    // Plane interlacing makes the JPEG encoder write a progressive file.
    progressive.interlaceType(Magick::PlaneInterlace);
    const Bytes progressiveJpeg = magickBlob(progressive, "JPEG", Magick::sRGBColorspace);
    Bytes packedCmyk(packed.begin(), packed.begin() + vusk::kPackedImageHeaderSize);
    packedCmyk.insert(packedCmyk.end(), cmykJpeg.begin(), cmykJpeg.end());

    // The target hands every input to both the mask and the image reader, so both kinds share a
    // folder. At 16 * 12 = 192 pixels the images stay far below its pixel limit.
    writeSeeds(root / "packeddata", {packed, packedMask, untracked, packedCmyk});
    // The target takes bits 0 to 2 as the divisor less one, bits 3 to 5 as the colour space, bit 7
    // as a request for output and bit 6 as trim instead of encode. So 0x81 encodes at divisor 2,
    // 0xC2 trims at divisor 3, and 0x3B decodes with colour space 7 at divisor 4.
    writeSeeds(root / "jpegthumbnail",
               {withPrefix(0x00, jpeg), withPrefix(0x81, jpeg), withPrefix(0xC2, jpeg), withPrefix(0x09, greyJpeg),
                withPrefix(0x3B, cmykJpeg), withPrefix(0x83, progressiveJpeg)});
    Bytes ppm = bytesOf("P6\n2 2\n255\n");
    // Three bytes for each of the four pixels: red, green, blue and a dark one.
    for (unsigned char v : {255, 0, 0, 0, 255, 0, 0, 0, 255, 16, 32, 48}) ppm.push_back(v);
    writeSeeds(root / "imagereader",
               {jpeg, greyJpeg, cmykJpeg, magickBlob(magick, "PNG", Magick::sRGBColorspace), ppm});
    // A JPEG with a comment and a whole one-segment ICC profile beside its
    // JFIF segment, and one with an EXIF segment.
    Bytes annotated(jpeg.begin(), jpeg.begin() + 2);
    // A segment's length counts its own two bytes but not the marker: 2 + 5 = 7 here. The new
    // segments go in right after the two-byte start marker, ahead of everything else in the JPEG.
    const Bytes comment = {0xFF, 0xFE, 0x00, 0x07, 'n', 'o', 't', 'e', 0x00};
    annotated.insert(annotated.end(), comment.begin(), comment.end());
    // Length 0x90 = 144: 2 for itself, 11 for the name, 1 for its ending zero, 2 for segment 1 of
    // 1, and 128 of profile.
    Bytes icc = {0xFF, 0xE2, 0x00, 0x90};
    const Bytes iccName = bytesOf("ICC_PROFILE");
    icc.insert(icc.end(), iccName.begin(), iccName.end());
    // After the ending zero and the segment numbers come the first four profile bytes, its size of
    // 128 with the high byte first. The 124 filler bytes added next complete that size.
    for (unsigned char v : {0, 1, 1, 0, 0, 0, 128}) icc.push_back(v);
    icc.resize(icc.size() + 124, 0x20);
    annotated.insert(annotated.end(), icc.begin(), icc.end());
    annotated.insert(annotated.end(), jpeg.begin() + 2, jpeg.end());
    Bytes withExif(jpeg.begin(), jpeg.begin() + 2);
    // Length 16: 2 for itself, 6 for the Exif name with its two zeros, and 8 for a little-endian
    // TIFF header, with no directory behind it.
    const Bytes exif = {0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', '*', 0, 8, 0, 0, 0};
    withExif.insert(withExif.end(), exif.begin(), exif.end());
    withExif.insert(withExif.end(), jpeg.begin() + 2, jpeg.end());
    writeSeeds(root / "jpegmetadata", {jpeg, greyJpeg, progressiveJpeg, annotated, withExif});

    // Property lists: both forms of a tree of every kind, and the real files
    // of the test data where it is present.
    const vusk::Plist::Dictionary tree{{"a", vusk::Plist::Array{1, -1L, 300, true, 2.5, 0.0}},
                                       {"b", std::string("xy")},
                                       {"d", vusk::Plist::Data{'\0', '\x7f', 'z'}},
                                       {"t", vusk::Plist::Date(1, 11, 2019, 9, 30, 5, true)},
                                       {std::string(20, 'k'), vusk::Plist::Dictionary{}}};
    std::vector<char> xml, binary;
    vusk::Plist::writeXmlBuffer(xml, tree);
    // The 20-character key matters in this form: a binary list's marker byte holds lengths up to
    // 14, and a longer one is stored as a separate number.
    vusk::Plist::writeBinaryBuffer(binary, tree);
    std::vector<Bytes> plists{Bytes(xml.begin(), xml.end()), Bytes(binary.begin(), binary.end())};
    const std::filesystem::path realPlists = std::filesystem::path(VUSK_TESTDATA_DIR) / "plist";
    // With an error code passed in, a missing folder gives an empty loop instead of an exception.
    // The order of a folder's entries is unspecified, so the numbers of seeds made from real files
    // may differ between machines.
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(realPlists, missing)) {
        std::ifstream in(entry.path(), std::ios::binary);
        plists.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    writeSeeds(root / "plist", plists);

    // LUT files: the first byte picks the reader (cube, 3dl, csp, look) and
    // flat mode; small files of each format and the real ones of the test data.
    std::vector<Bytes> luts{withPrefix(0, bytesOf("TITLE \"t\"\nLUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n"
                                                  "1 0 1\n0 1 1\n1 1 1\n")),
                            withPrefix(4, bytesOf("DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 2 3\nLUT_1D_SIZE 2\r0 0 0\r1 1 1\r")),
                            withPrefix(1, bytesOf("Mesh 1 12\n0 512 1023\n0 0 0\n0 0 9\n")),
                            withPrefix(2, bytesOf("CSPLUTV100\n3D\n2\n0 1\n0 1\n2 2 2\n0 0 0\n")),
                            withPrefix(3, bytesOf("<LUT><size>\"2\"</size><data>\"0000803F\"</data></LUT>\n"))};
    const std::filesystem::path realLuts = std::filesystem::path(VUSK_TESTDATA_DIR) / "lut";
    for (const auto& entry : std::filesystem::directory_iterator(realLuts, missing)) {
        const std::string ext = entry.path().extension().string();
        // 9 marks an extension without a reader; the match is case-sensitive. The other values are
        // the target's selectors, all with bit 2 clear, so real files are seeded outside flat
        // mode.
        const unsigned char format = ext == ".cube"   ? 0
                                     : ext == ".3dl"  ? 1
                                     : ext == ".csp"  ? 2
                                     : ext == ".look" ? 3
                                                      : 9;
        // On an error file_size returns the largest value of its type, so a file whose size can't
        // be read is skipped along with those that are too large.
        if (format == 9 || entry.file_size(missing) > 65535) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        luts.push_back(withPrefix(format, Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())));
    }
    writeSeeds(root / "lut", luts);
    // Presets: two layers (one disabled) with known and unknown effects and
    // names, in both forms.
    const auto effect = [](const std::string& id, const std::string& name, double value) {
        // The value sits three levels down: Parameters, then the parameter's name, then Value.
        return vusk::Plist::Dictionary{
            {"Identifier", id},
            {"Parameters", vusk::Plist::Dictionary{{name, vusk::Plist::Dictionary{{"Value", value}}}}}};
    };
    const vusk::Plist::Dictionary preset{
        {"AdjustmentLayers",
         vusk::Plist::Array{
             vusk::Plist::Dictionary{
                 {"Enabled", true},
                 {"Effects", vusk::Plist::Array{effect("VUSKExposureEffect", "Exposure", 40.0),
                                                effect("VUSKSaturationEffect", "saturation", 9.0)}}},
             vusk::Plist::Dictionary{{"Enabled", false},
                                     {"Effects", vusk::Plist::Array{effect("VUSKNoSuchEffect", "Amount", 1.0)}}}}}};
    std::vector<char> presetXml, presetBinary;
    vusk::Plist::writeXmlBuffer(presetXml, preset);
    vusk::Plist::writeBinaryBuffer(presetBinary, preset);
    writeSeeds(root / "preset",
               {Bytes(presetXml.begin(), presetXml.end()), Bytes(presetBinary.begin(), presetBinary.end())});

    // The camera-profile list: levels of quoted camera names over settings.
    const vusk::Plist::Dictionary cameras{
        {"sharpenLevel", 0.5},
        {"\"Canon\"", vusk::Plist::Dictionary{{"structureLevel", 2L},
                                              {"\"EOS 5D Mark II\"", vusk::Plist::Dictionary{{"sharpenRadius", 1.25}}},
                                              {"\"EOS\"", std::string("no level")}}},
        {"\"Canon EOS 5D\"", vusk::Plist::Dictionary{{"saturationLevel", 1.1}}}};
    // The quotes are part of the camera keys. The target looks up "Canon" with "EOS 5D Mark II",
    // which is here as a level inside a level, while "EOS" holds a string where a level would be
    // expected.
    std::vector<char> camerasXml, camerasBinary;
    vusk::Plist::writeXmlBuffer(camerasXml, cameras);
    vusk::Plist::writeBinaryBuffer(camerasBinary, cameras);
    writeSeeds(root / "cameralist",
               {Bytes(camerasXml.begin(), camerasXml.end()), Bytes(camerasBinary.begin(), camerasBinary.end())});

    writeRawSeeds(root);
    return 0;
}
