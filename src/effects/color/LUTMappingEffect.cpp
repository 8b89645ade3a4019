#include "effects/color/LUTMappingEffect.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "color/ColorTransform.h"
#include "core/FileUtils.h"
#include "effects/EffectChecks.h"
#include "effects/color/LookMix.h"
#include "filters/PixelLoops.h"
#include "formats/LUTReaders.h"
#include "frame/EffectIds.h"
#include "frame/Log.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kTexture[] = "Texture";
constexpr char kAmount[] = "Amount";
constexpr char kContrast[] = "Contrast";
constexpr char kSaturation[] = "Saturation";
constexpr std::size_t kCacheEntries = 20;
// A 1-D table's resampling grid: 2n points, at most this many (65³ entries
// already cost 3 MB; a 65536-entry file would ask for terabytes).
constexpr int kMaxResampledSize = 65;
// The least grid of a resampled table. The file's table is piecewise linear
// in sRGB; over the working space its cells are curved, and a cell of a
// coarse grid that straddles the sRGB gamut's edge or one of the file's
// planes strays from the file by tens of levels (a 2-point cube by 90). At
// 129 points a small table agrees with the file within about two 8-bit
// levels; a table costs 26 MB, made once per file.
constexpr int kFineGrid = 129;

float identity(float x) { return x; }

// The newest resampled tables, oldest overwritten first.
struct LUTTableCacheEntry {
    std::string path;
    std::shared_ptr<const TetrahedralLUTMapper> table;
};

struct LUTTableCache {
    std::vector<LUTTableCacheEntry> entries;
    std::size_t oldest = 0;

    std::shared_ptr<const TetrahedralLUTMapper> find(const std::string& path) const {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const LUTTableCacheEntry& e = entries[(oldest + i) % entries.size()];
            if (e.path == path) return e.table;
        }
        return nullptr;
    }
    void add(const std::string& path, std::shared_ptr<const TetrahedralLUTMapper> table) {
        if (entries.size() < kCacheEntries) {
            entries.push_back({path, std::move(table)});
            return;
        }
        entries[oldest] = {path, std::move(table)};
        oldest = (oldest + 1) % kCacheEntries;
    }
};

std::mutex& lutTableCacheMutex() {
    static std::mutex mutex;
    return mutex;
}

LUTTableCache& lutTableCache() {
    static LUTTableCache cache;
    return cache;
}

std::string texturePath(const EffectParameters& parameters) {
    if (parameters.empty()) return {};
    const Parameter::OptionalData data = parameters[0].optionalData();
    const std::string* path = boost::get<std::string>(&data);
    return path ? *path : std::string();
}

void copyInput(EffectCallContext& ctx) {
    if (ctx.outImage->data() != ctx.inImage->data()) ctx.inImage->copyTo(ctx.outImage);
}

// The table at an sRGB colour, continued linearly past its edges along the
// slope of its outermost cells. Grid colours outside the sRGB gamut take it
// instead of the edge colour: cells that straddle the gamut's edge then bend
// no more than the table does, and the photo's saturated colours inside them
// get what the file gives them.
PixelRGB<float> continuedLookUp(const BaseLUTMapper& lut, PixelRGB<float> srgb) {
    const PixelRGB<float> edge = clampValue(srgb);
    PixelRGB<float> m = lut.map(edge);
    const float cell = 1.0f / static_cast<float>(std::max(lut.size - 1, 1));
    const float beyond[3] = {srgb.r - edge.r, srgb.g - edge.g, srgb.b - edge.b};
    for (int c = 0; c < 3; ++c) {
        if (beyond[c] == 0.0f || !std::isfinite(beyond[c])) continue;
        PixelRGB<float> inside = edge;
        float& v = c == 0 ? inside.r : (c == 1 ? inside.g : inside.b);
        v += beyond[c] > 0.0f ? -cell : cell;
        const PixelRGB<float> n = lut.map(inside);
        const float k = std::fabs(beyond[c]) / cell;
        m = {m.r + (m.r - n.r) * k, m.g + (m.g - n.g) * k, m.b + (m.b - n.b) * k};
    }
    return m;
}

}  // namespace

std::shared_ptr<TetrahedralLUTMapper> resampleLUTToTolva(const BaseLUTMapper& loaded) {
    for (int c = 0; c < 3; ++c)
        if (!(loaded.domainMax[c] > loaded.domainMin[c])) return nullptr;
    const bool threeD = dynamic_cast<const TetrahedralLUTMapper*>(&loaded) != nullptr;
    const int g = std::max(threeD ? loaded.size : std::min(2 * loaded.size, kMaxResampledSize), kFineGrid);
    if (g < 2) return nullptr;
    const std::size_t n = static_cast<std::size_t>(g);
    const float step = 1.0f / static_cast<float>(g - 1);
    // A 1-D mapper answers already normalised by its domain; a 3-D one in it.
    const std::array<float, 3> lo = threeD ? loaded.domainMin : std::array<float, 3>{0.0f, 0.0f, 0.0f};
    const std::array<float, 3> scale =
        threeD ? std::array<float, 3>{1.0f / (loaded.domainMax[0] - lo[0]), 1.0f / (loaded.domainMax[1] - lo[1]),
                                      1.0f / (loaded.domainMax[2] - lo[2])}
               : std::array<float, 3>{1.0f, 1.0f, 1.0f};
    // The grid in [i][j][k] order, blue fastest. Each grid colour goes to sRGB
    // and back exactly as the writer and its inverse take it, so that the
    // written picture shows what the file gives for the written colours.
    std::vector<PixelRGB<float>> grid(n * n * n);
    forEachPixelIndex(static_cast<int>(grid.size()), 1, [&](std::int64_t index) {
        const auto at = static_cast<std::size_t>(index);
        const PixelRGB<float> working{static_cast<float>(at / (n * n)) * step,
                                      static_cast<float>(at / n % n) * step, static_cast<float>(at % n) * step};
        const PixelRGB<float> m = continuedLookUp(loaded, tolvaRgbToSrgbUnclamped(working));
        // A table that leaves its domain gives colours past the sRGB range;
        // they are held to it, as the OpenCL path holds them.
        grid[at] = srgbToTolvaRgbPixel(clampValue(
            PixelRGB<float>{(m.r - lo[0]) * scale[0], (m.g - lo[1]) * scale[1], (m.b - lo[2]) * scale[2]}));
    });

    auto resampled = std::make_shared<TetrahedralLUTMapper>();
    resampled->domainMin = loaded.domainMin;
    resampled->domainMax = loaded.domainMax;
    resampled->resizeTable(g);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            std::copy_n(grid.begin() + static_cast<std::ptrdiff_t>((i * n + j) * n), n,
                        resampled->table[i][j].begin());
    return resampled;
}

std::vector<Parameter> LUTMappingEffect::defaultParameters() const {
    return {Parameter(kTexture, 0.0f, 100.0f, 50.0f, false, identity),
            Parameter(kAmount, 0.0f, 100.0f, 100.0f, false, identity),
            Parameter(kContrast, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kSaturation, -100.0f, 100.0f, 0.0f, false, identity)};
}

std::string LUTMappingEffect::lutPath() const {
    std::lock_guard lock(stateMutex_);
    return lutPath_;
}

std::shared_ptr<Effect> LUTMappingEffect::clone() const {
    std::shared_ptr<Effect> copy = Effect::clone();
    auto* mapping = dynamic_cast<LUTMappingEffect*>(copy.get());
    if (!mapping) return nullptr;
    std::lock_guard lock(stateMutex_);
    // The resampled table is never changed once made, so the copy shares it.
    mapping->lutPath_ = lutPath_;
    mapping->lutMapper_ = lutMapper_;
    return copy;
}

std::shared_ptr<const TetrahedralLUTMapper> LUTMappingEffect::tolvaTableFor(const std::string& path,
                                                                           std::string& failure) {
    std::shared_ptr<const TetrahedralLUTMapper> mapper;
    {
        std::lock_guard lock(stateMutex_);
        if (path == lutPath_) mapper = lutMapper_;
    }
    if (mapper) return mapper;
    std::lock_guard cacheLock(lutTableCacheMutex());
    mapper = lutTableCache().find(path);
    if (mapper) {
        LogComment("LUTMappingEffect. Loading LUT-table from cache!");
    } else {
        const std::shared_ptr<BaseLUTMapper> loaded = loadLUT(path, &failure);
        std::shared_ptr<TetrahedralLUTMapper> resampled = loaded ? resampleLUTToTolva(*loaded) : nullptr;
        if (loaded && !resampled) failure = "its domain is empty";
        if (!resampled) {
            // Path and table stay as they were, so a good file still works next.
            LogError("LUTMappingEffect. Cannot use LUT file %s: %s", path.c_str(), failure.c_str());
            return nullptr;
        }
        mapper = resampled;
        lutTableCache().add(path, mapper);
    }
    std::lock_guard lock(stateMutex_);
    lutPath_ = path;
    lutMapper_ = mapper;
    return mapper;
}

bool LUTMappingEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const std::string path = texturePath(parameters());
    if (path.empty()) {
        copyInput(ctx);
        return true;
    }
    // A table the user named that is not there is an error, not a picture left as it was.
    if (!fileExists(path)) return fail("cannot read LUT file \"" + path + "\": no such file");
    if (useOpenCL_) {
        try {
            return processImageOCL(ctx, path);
        } catch (const std::exception& error) {
            LogError("LUT mapping on OpenCL failed (%s); the processor cores take over", error.what());
        }
    }
    std::string failure;
    const std::shared_ptr<const TetrahedralLUTMapper> mapper = tolvaTableFor(path, failure);
    if (!mapper) return fail("cannot read LUT file \"" + path + "\": " + failure);
    const float amount = mapParameterValue(parameters(), kAmount, 0.0f, 1.0f, 0.5f);
    const float saturation = mapParameterValue(parameters(), kSaturation, 0.0f, 2.0f, 1.0f);
    const float contrast = mapParameterValue(parameters(), kContrast, 0.7f, 1.3f, 1.0f);
    const TetrahedralLUTMapper& lut = *mapper;
    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    forEachPixelIndex(ctx.inImage->width(), ctx.inImage->height(), [&](std::int64_t i) {
        const PixelRGB<float> p = in[i];
        const PixelRGB<float> c = clampValue(p);
        float l = c.g * 0.587f + c.r * 0.2989f;
        l += c.b * 0.114f;
        const auto adjust = [&](float v) {
            const float s = clampUnit((v - l) * saturation + l);
            return clampUnit((s - 0.5f) * contrast + 0.5f);
        };
        const PixelRGB<float> m = lut.map({adjust(c.r), adjust(c.g), adjust(c.b)});
        out[i] = mixLookKeepingExcess(p, c, m, amount);
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::LUTMappingEffect, vusk::effect_id::VUSKLUTMappingEffect)
