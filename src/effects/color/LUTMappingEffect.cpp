/*
 * Maps an image through a colour table read from a file, on an OpenCL device or on the processor
 * cores. Both paths get their table from tableFor, which looks in the effect itself, then in a
 * process-wide cache, then in the file. FileSpaceLUT::make checks a loaded table once, so the
 * look-ups need no checks of shape or domain. On the cores, processImage adjusts a block of
 * colours, sends it through mapRun and mixes the result into the untouched input.
 */
#include "effects/color/LUTMappingEffect.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "color/TransferKernels.h"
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
float identity(float x) { return x; }

// The newest loaded tables, oldest overwritten first.
struct LUTTableCacheEntry {
    std::string path;
    std::shared_ptr<const FileSpaceLUT> table;
};

// A ring with no lock of its own: callers hold lutTableCacheMutex. It grows to 20 entries, after
// which oldest names the slot to overwrite: the 21st table goes into slot 0 and oldest becomes 1.
// A hit does not move an entry, so a table in frequent use is overwritten in its turn too.
struct LUTTableCache {
    std::vector<LUTTableCacheEntry> entries;
    std::size_t oldest = 0;

    std::shared_ptr<const FileSpaceLUT> find(const std::string& path) const {
        // With no entries the loop body is not entered, so the remainder is never taken by zero.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const LUTTableCacheEntry& e = entries[(oldest + i) % entries.size()];
            if (e.path == path) return e.table;
        }
        return nullptr;
    }
    void add(const std::string& path, std::shared_ptr<const FileSpaceLUT> table) {
        if (entries.size() < kCacheEntries) {
            entries.push_back({path, std::move(table)});
            return;
        }
        entries[oldest] = {path, std::move(table)};
        oldest = (oldest + 1) % kCacheEntries;
    }
};

// Made on first use, like the cache below, so neither depends on the order in which static objects
// of other sources are set up.
std::mutex& lutTableCacheMutex() {
    static std::mutex mutex;
    return mutex;
}

LUTTableCache& lutTableCache() {
    static LUTTableCache cache;
    return cache;
}

std::string texturePath(const EffectParameters& parameters) { return optionalDataText(parameters, kTexture); }

std::string unreadableLutText(const std::string& path, const std::string& why) {
    return "cannot read LUT file \"" + path + "\": " + why;
}

void copyInput(EffectCallContext& ctx) {
    // A run in place already has its input in the output.
    if (ctx.outImage->data() != ctx.inImage->data()) ctx.inImage->copyTo(ctx.outImage);
}

}  // namespace

// Accepts a table only if later code can index and divide without checks. A mapper of neither
// known type keeps points at 0 and is refused like an empty one.
std::shared_ptr<const FileSpaceLUT> FileSpaceLUT::make(std::shared_ptr<const BaseLUTMapper> loaded) {
    if (!loaded) return nullptr;
    // Written as a negation so that a NaN bound is refused as well; an accepted domain has a span
    // above 0, which mapRun divides by.
    for (int c = 0; c < 3; ++c)
        if (!(loaded->domainMax[c] > loaded->domainMin[c])) return nullptr;
    const bool threeD = dynamic_cast<const TetrahedralLUTMapper*>(loaded.get()) != nullptr;
    const auto* oneD = dynamic_cast<const LinearLUTMapper*>(loaded.get());
    int points = 0;
    if (threeD) {
        const auto n = static_cast<std::size_t>(std::max(loaded->size, 0));
        // Each of the n planes and n rows must hold at least n entries, since the table is read as
        // a full n by n by n cube. The first short one ends both loops.
        bool shaped = n > 0 && loaded->table.size() >= n;
        for (std::size_t i = 0; shaped && i < n; ++i) {
            shaped = loaded->table[i].size() >= n;
            for (std::size_t j = 0; shaped && j < n; ++j) shaped = loaded->table[i][j].size() >= n;
        }
        if (shaped) points = loaded->size;
    } else if (oneD) {
        // The smaller of the declared size and the entries present, so reading that many stays in
        // bounds. The cap of 2^30 keeps the cast to int in range.
        points = std::min<int>(oneD->size, static_cast<int>(std::min<std::size_t>(oneD->entries.size(), 1u << 30)));
    }
    if (points < 1) return nullptr;
    // The constructor is private, so make_shared could not call it.
    return std::shared_ptr<const FileSpaceLUT>(new FileSpaceLUT(std::move(loaded), threeD, points));
}

void FileSpaceLUT::mapRun(PixelRGB<float>* colours, std::size_t n) const {
    kernels::tolvaToSrgb(colours, colours, n);
    if (threeD_) {
        const BaseLUTMapper& lut = *table_;
        const std::array<float, 3> lo = lut.domainMin;
        const std::array<float, 3> span{lut.domainMax[0] - lo[0], lut.domainMax[1] - lo[1], lut.domainMax[2] - lo[2]};
        const bool unitDomain =
            lo == std::array<float, 3>{0.0f, 0.0f, 0.0f} && span == std::array<float, 3>{1.0f, 1.0f, 1.0f};
        for (std::size_t i = 0; i < n; ++i) {
            // The table answers in units of its domain. For a domain of 0 to 2, an answer of 1.5
            // becomes (1.5 - 0) / 2 = 0.75.
            const PixelRGB<float> m = flat_.map(colours[i]);
            // (m - 0) / 1 is m: the usual domain costs no division.
            colours[i] =
                unitDomain ? m
                           : PixelRGB<float>{(m.r - lo[0]) / span[0], (m.g - lo[1]) / span[1], (m.b - lo[2]) / span[2]};
        }
    } else {
        // A 1-D mapper answers already brought from its domain to 0..1.
        const auto& lut = static_cast<const LinearLUTMapper&>(*table_);
        for (std::size_t i = 0; i < n; ++i) colours[i] = lut.LinearLUTMapper::map(colours[i]);
    }
    // A table that leaves its domain gives colours past the sRGB range; they
    // are held to it on the way back, as the OpenCL path holds them.
    kernels::srgbToTolva(colours, colours, n);
}

PixelRGB<float> FileSpaceLUT::map(const PixelRGB<float>& working) const {
    PixelRGB<float> colour = working;
    mapRun(&colour, 1);
    return colour;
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
    // Keeps path and table a matching pair while a run on this effect may be swapping them.
    std::lock_guard lock(stateMutex_);
    // The table is never changed once made, so the copy shares it.
    mapping->lutPath_ = lutPath_;
    mapping->lutMapper_ = lutMapper_;
    return copy;
}

// The state lock is released before the cache lock is taken, and at the end it is taken inside the
// cache lock. Code that holds stateMutex_ must therefore not ask for the cache lock, or two
// threads could wait for each other. A table is found by path alone, so a file rewritten on disk
// is not read again while its old table is held or cached.
std::shared_ptr<const FileSpaceLUT> LUTMappingEffect::tableFor(const std::string& path, std::string& failure) {
    std::shared_ptr<const FileSpaceLUT> mapper;
    {
        std::lock_guard lock(stateMutex_);
        // A new effect has an empty path and no table; a null here just leads on to the cache.
        if (path == lutPath_) mapper = lutMapper_;
    }
    if (mapper) return mapper;
    // Held while the file is read: a second thread asking for the same path waits and then finds
    // the table in the cache, but loads of other files wait as well.
    std::lock_guard cacheLock(lutTableCacheMutex());
    mapper = lutTableCache().find(path);
    if (mapper) {
        LogComment("LUTMappingEffect. Loading LUT-table from cache!");
    } else {
        const std::shared_ptr<BaseLUTMapper> loaded = loadLUT(path, &failure);
        mapper = FileSpaceLUT::make(loaded);
        // The file was read but make refused it, so the reason has to be given here.
        if (loaded && !mapper) failure = "its table or its domain is empty";
        if (!mapper) {
            // Path and table stay as they were, so a good file still works next.
            LogError("LUTMappingEffect. Cannot use LUT file %s: %s", path.c_str(), failure.c_str());
            return nullptr;
        }
        lutTableCache().add(path, mapper);
    }
    std::lock_guard lock(stateMutex_);
    lutPath_ = path;
    lutMapper_ = mapper;
    return mapper;
}

std::string LUTMappingEffect::parameterProblem() {
    const std::string path = texturePath(parameters());
    if (path.empty()) return {};
    // A table the user named that is not there is an error, not a picture left as it was.
    if (!fileExists(path)) return unreadableLutText(path, "no such file");
    std::string failure;
    return tableFor(path, failure) ? std::string() : unreadableLutText(path, failure);
}

bool LUTMappingEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const std::string path = texturePath(parameters());
    if (path.empty()) {
        copyInput(ctx);
        return true;
    }
    // Comes before any look-up, so a file that has been deleted is an error even when its table is
    // still held.
    if (!fileExists(path)) return fail(unreadableLutText(path, "no such file"));
    if (useOpenCL_) {
        try {
            // An answer of false, as for an unreadable table, is final. Only an exception leads on
            // to the cores, which then map the whole image.
            return processImageOCL(ctx, path);
        } catch (const std::exception& error) {
            LogError("LUT mapping on OpenCL failed (%s); the processor cores take over", error.what());
        }
    }
    std::string failure;
    const std::shared_ptr<const FileSpaceLUT> mapper = tableFor(path, failure);
    if (!mapper) return fail(unreadableLutText(path, failure));
    const float amount = mapParameterValue(parameters(), kAmount, 0.0f, 1.0f, 0.5f);
    // At their default of 0 both sliders give a factor of 1, which leaves the colour as it is.
    const float saturation = mapParameterValue(parameters(), kSaturation, 0.0f, 2.0f, 1.0f);
    const float contrast = mapParameterValue(parameters(), kContrast, 0.7f, 1.3f, 1.0f);
    const FileSpaceLUT& lut = *mapper;
    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    forEachPixelRun(ctx.inImage->width(), ctx.inImage->height(), [&](std::int64_t begin, std::int64_t end) {
        // The colours to look up in blocks small enough to stay in the cache,
        // so that the conversions run eight pixels at a time.
        constexpr std::int64_t kBlock = 256;
        PixelRGB<float> looked[kBlock];
        for (std::int64_t start = begin; start < end; start += kBlock) {
            const std::int64_t count = std::min(kBlock, end - start);
            for (std::int64_t k = 0; k < count; ++k) {
                const PixelRGB<float> c = clampValue(in[start + k]);
                float l = c.g * 0.587f + c.r * 0.2989f;
                l += c.b * 0.114f;
                const auto adjust = [&](float v) {
                    // Saturation moves the channel away from or towards the grey l, then contrast
                    // does so around 0.5. With l = 0.5, saturation 2 and contrast 1.3, v = 0.6
                    // becomes 0.7 and then 0.76. The clamps keep the result in the 0..1 that
                    // mapRun expects.
                    const float s = clampUnit((v - l) * saturation + l);
                    return clampUnit((s - 0.5f) * contrast + 0.5f);
                };
                looked[k] = {adjust(c.r), adjust(c.g), adjust(c.b)};
            }
            lut.mapRun(looked, static_cast<std::size_t>(count));
            for (std::int64_t k = 0; k < count; ++k) {
                // The mix starts from the input, not from the adjusted colour, so an amount of 0
                // gives the input back. For p = 1.2, a look of 0.8 and an amount of 0.5, the
                // clamped 1 moves to 0.9 and the excess of 0.2 makes it 1.1.
                const PixelRGB<float> p = in[start + k];
                out[start + k] = mixLookKeepingExcess(p, clampValue(p), looked[k], amount);
            }
        }
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::LUTMappingEffect, vusk::effect_id::VUSKLUTMappingEffect)
