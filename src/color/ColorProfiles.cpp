#include "color/ColorProfiles.h"

#include <lcms2.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "color/CurveTables.h"
#include "core/Guard.h"

namespace vusk {

namespace {

// How a profile's three channels are linearised.
enum class ToneCurve {
    SrgbTable,  // the sRGB decoding curve sampled into 1024 16-bit entries
    Gamma,      // a pure power law
};

// Everything that tells one carried profile from another. The colorants are
// the D50-adapted columns of the device-to-PCS matrix, as stored in the
// rXYZ/gXYZ/bXYZ tags.
struct ProfileRecipe {
    const char* fileName;
    const char* description;
    double version;
    cmsCIEXYZ white;
    cmsCIEXYZ red, green, blue;
    ToneCurve curve;
    double gamma;
    bool rommChromaticities;  // also store the ProPhoto primaries in a chrm tag
    bool xyzD65;              // the D65 XYZ working space: chad, bkpt, lumi, relative intent
};

// Row order is the order of ImageDataColorProfileType 0..6.
// clang-format off
const ProfileRecipe kRecipes[] = {
    {"sRGB.icc", "sRGB IEC61966-2.1", 2.1, {0.950455, 1.0, 1.08905},
     {0.436066, 0.222488, 0.013916}, {0.385147, 0.716873, 0.097076}, {0.143066, 0.060608, 0.714096},
     ToneCurve::SrgbTable, 0.0, false, false},
    {"sRGB-linear.icc", "sRGB built-in", 2.3, {0.95015, 1.0, 1.088257},
     {0.435852, 0.222382, 0.013916}, {0.38533, 0.717041, 0.097137}, {0.143021, 0.060593, 0.713837},
     ToneCurve::Gamma, 1.0, false, false},
    {"TolvaRGB.icc", "TolvaRGB", 2.3, {0.963959, 1.0, 0.824142},
     {0.797516, 0.287994, 0.000015}, {0.135254, 0.711884, -0.000031}, {0.031433, 0.000122, 0.824936},
     ToneCurve::SrgbTable, 0.0, true, false},
    {"ProPhoto.icc", "ProPhoto RGB", 2.3, {0.963959, 1.0, 0.824142},
     {0.797516, 0.287994, 0.000015}, {0.135254, 0.711884, -0.000031}, {0.031433, 0.000122, 0.824936},
     ToneCurve::Gamma, 460.0 / 256.0, true, false},
    {"AdobeRGB1998.icc", "Adobe RGB (1998)", 2.1, {0.950455, 1.0, 1.08905},
     {0.609741, 0.311111, 0.01947}, {0.205276, 0.625671, 0.060867}, {0.149185, 0.063217, 0.744568},
     ToneCurve::Gamma, 563.0 / 256.0, false, false},
    {"D65_XYZ.icc", "D65 XYZ profile", 2.4, {0.964203, 1.0, 0.824905},
     {1.047913, 0.029602, -0.009247}, {0.022934, 0.990463, 0.01506}, {-0.050201, -0.017075, 0.751785},
     ToneCurve::Gamma, 1.0, false, true},
    {"DCI-P3.icc", "DCI-P3", 2.1, {0.997009, 1.0, 0.997009},
     {0.559998, 0.263916, -0.00061}, {0.251404, 0.672134, 0.042404}, {0.152802, 0.06395, 0.783096},
     ToneCurve::Gamma, 666.0 / 256.0, false, false},
};
// clang-format on
constexpr int kRecipeCount = static_cast<int>(sizeof kRecipes / sizeof kRecipes[0]);

cmsToneCurve* buildToneCurve(const ProfileRecipe& r) {
    if (r.curve == ToneCurve::Gamma) return cmsBuildGamma(nullptr, r.gamma);
    const std::vector<cmsUInt16Number>& table = srgbCurveEntries();
    return cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(table.size()), table.data());
}

bool writeText(cmsHPROFILE h, cmsTagSignature sig, const char* text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (!mlu) return false;
    const bool ok = cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(h, sig, mlu);
    cmsMLUfree(mlu);
    return ok;
}

// Little CMS stamps a new profile with the clock; every file carrying one
// would then differ from run to run. The header's date (six big-endian
// 16-bit numbers at byte 24: year, month, day, hour, minute, second) is set
// to one fixed moment instead. No profile ID is computed, so none depends on it.
void stampFixedCreationDate(std::vector<unsigned char>& header) {
    constexpr std::size_t kDateOffset = 24;
    constexpr std::uint16_t kCreated[6] = {2000, 1, 1, 0, 0, 0};
    if (header.size() < kDateOffset + sizeof kCreated) return;
    for (int i = 0; i < 6; ++i) {
        header[kDateOffset + 2 * i] = static_cast<unsigned char>(kCreated[i] >> 8);
        header[kDateOffset + 2 * i + 1] = static_cast<unsigned char>(kCreated[i] & 0xff);
    }
}

// Writes one matrix-and-curve display profile with Little CMS's own tag
// writers; the original profile files are not shipped, only their contents.
std::vector<unsigned char> buildProfile(const ProfileRecipe& r) {
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    if (!h) throw std::runtime_error("cannot create ICC profile");
    // The version decides how the text tags are encoded, so it comes first.
    cmsSetProfileVersion(h, r.version);
    cmsSetDeviceClass(h, cmsSigDisplayClass);
    cmsSetColorSpace(h, cmsSigRgbData);
    cmsSetPCS(h, cmsSigXYZData);
    cmsSetHeaderRenderingIntent(h, r.xyzD65 ? INTENT_RELATIVE_COLORIMETRIC : INTENT_PERCEPTUAL);

    bool ok = writeText(h, cmsSigProfileDescriptionTag, r.description) &&
              writeText(h, cmsSigCopyrightTag, "No copyright, use freely") &&
              cmsWriteTag(h, cmsSigMediaWhitePointTag, &r.white) && cmsWriteTag(h, cmsSigRedColorantTag, &r.red) &&
              cmsWriteTag(h, cmsSigGreenColorantTag, &r.green) && cmsWriteTag(h, cmsSigBlueColorantTag, &r.blue);

    cmsToneCurve* curve = buildToneCurve(r);
    ok = ok && curve && cmsWriteTag(h, cmsSigRedTRCTag, curve) && cmsLinkTag(h, cmsSigGreenTRCTag, cmsSigRedTRCTag) &&
         cmsLinkTag(h, cmsSigBlueTRCTag, cmsSigRedTRCTag);
    if (curve) cmsFreeToneCurve(curve);

    if (ok && r.rommChromaticities) {
        const cmsCIExyYTRIPLE romm = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
        ok = cmsWriteTag(h, cmsSigChromaticityTag, &romm);
    }
    if (ok && r.xyzD65) {
        // Bradford D65 -> D50, whose columns are the colorants above.
        const double chad[9] = {r.red.X,  r.green.X, r.blue.X,  r.red.Y, r.green.Y,
                                r.blue.Y, r.red.Z,   r.green.Z, r.blue.Z};
        const cmsCIEXYZ black = {0.012054, 0.012497, 0.010315};
        const cmsCIEXYZ luminance = {0.0, 80.0, 0.0};
        ok = cmsWriteTag(h, cmsSigChromaticAdaptationTag, chad) && cmsWriteTag(h, cmsSigMediaBlackPointTag, &black) &&
             cmsWriteTag(h, cmsSigLuminanceTag, &luminance);
    }

    std::vector<unsigned char> bytes;
    cmsUInt32Number length = 0;
    if (ok && cmsSaveProfileToMem(h, nullptr, &length) && length > 0) {
        bytes.resize(length);
        if (!cmsSaveProfileToMem(h, bytes.data(), &length)) bytes.clear();
    }
    cmsCloseProfile(h);
    if (bytes.empty()) throw std::runtime_error(std::string("cannot build ICC profile ") + r.fileName);
    stampFixedCreationDate(bytes);
    return bytes;
}

// The carried files, each built on its first request (a run asks for two or
// three of the seven) and kept until unload.
class EmbeddedFiles {
public:
    const std::vector<unsigned char>& bytes(int i) {
        std::call_once(built_[i], [&] {
            storage_[i] = buildProfile(kRecipes[i]);
            made_[i].store(true, std::memory_order_release);
        });
        return storage_[i];
    }
    // The bytes when that file has been built, else null; builds nothing.
    const std::vector<unsigned char>* madeBytes(int i) const {
        return made_[i].load(std::memory_order_acquire) ? &storage_[i] : nullptr;
    }

private:
    std::once_flag built_[kRecipeCount];
    std::atomic<bool> made_[kRecipeCount] = {};
    std::vector<unsigned char> storage_[kRecipeCount];
};

EmbeddedFiles& embeddedFiles() {
    static EmbeddedFiles files;
    return files;
}

}  // namespace

const void* findEmbeddedFile(const char* name, std::size_t* size) {
    if (!size) return nullptr;
    *size = 0;
    if (!name) return nullptr;
    for (int i = 0; i < kRecipeCount; ++i) {
        if (std::strcmp(kRecipes[i].fileName, name) == 0) {
            const std::vector<unsigned char>& bytes = embeddedFiles().bytes(i);
            *size = bytes.size();
            return bytes.data();
        }
    }
    return nullptr;
}

bool isMadeColorProfile(const void* data, std::size_t size) {
    if (!data) return false;
    for (int i = 0; i < kRecipeCount; ++i) {
        const std::vector<unsigned char>* bytes = embeddedFiles().madeBytes(i);
        if (bytes && bytes->size() == size && (bytes->data() == data || std::memcmp(bytes->data(), data, size) == 0))
            return true;
    }
    return false;
}

const char* embeddedColorProfileName(ImageDataColorProfileType type) {
    const int t = static_cast<int>(type);
    return t >= 0 && t < kRecipeCount ? kRecipes[t].fileName : nullptr;
}

std::size_t getEmbeddedColorProfile(const void*& data, ImageDataColorProfileType type) {
    data = nullptr;
    const char* name = embeddedColorProfileName(type);
    if (!name) {
        VUSK_GUARD("Unsupported colorProfile");
        return 0;
    }
    std::size_t size = 0;
    data = findEmbeddedFile(name, &size);
    return size;
}

}  // namespace vusk
