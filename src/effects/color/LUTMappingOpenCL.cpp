// The OpenCL path of the LUT mapping effect: the table is the file's own one
// that the cores read (and cache), taken to and from sRGB around the look-up
// as the cores do it, so a switch to the device never changes the look; each
// context keeps a copy of the table it last used, and every run maps the
// whole image on one context.
#include <iterator>
#include <stdexcept>

#include "color/ColorMatrices.h"
#include "color/TransferKernels.h"

#include "effects/color/LUTMappingEffect.h"
#include "frame/EffectIds.h"
#include "frame/Log.h"
#include "gpu/CLContext.h"
#include "gpu/CLManagers.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kContrast[] = "Contrast";
constexpr char kSaturation[] = "Saturation";

// The kernel reads the powers in this shape, its lowest octave written in.
static_assert(FixedPower::kDegree == 7 && FixedPower::kLowestOctave == -15);

void appendPower(std::vector<float>& flat, const FixedPower& power) {
    flat.insert(flat.end(), std::begin(power.coefficients), std::end(power.coefficients));
    flat.insert(flat.end(), std::begin(power.octaves), std::end(power.octaves));
}

// What the kernel reads, as floats: the working-to-sRGB matrix and its
// inverse (nine each, rows first), the table's domain minimum and span
// (three each), the sRGB decoding and encoding powers of the cores (24
// each), then the entries as red, green, blue: a 3-D table in its [r][g][b]
// order, a 1-D one entry by entry.
std::vector<float> flatTable(const FileSpaceLUT& lut) {
    const BaseLUTMapper& t = lut.table();
    std::vector<float> flat(kTolvaToSrgbMatrix.begin(), kTolvaToSrgbMatrix.end());
    flat.insert(flat.end(), kSrgbToTolvaMatrix.begin(), kSrgbToTolvaMatrix.end());
    flat.insert(flat.end(), t.domainMin.begin(), t.domainMin.end());
    for (int c = 0; c < 3; ++c) flat.push_back(t.domainMax[c] - t.domainMin[c]);
    appendPower(flat, srgbPowers().decode);
    appendPower(flat, srgbPowers().encode);
    const std::size_t n = static_cast<std::size_t>(lut.points());
    if (!lut.threeD()) {
        const auto& entries = static_cast<const LinearLUTMapper&>(t).entries;
        for (std::size_t i = 0; i < n; ++i) flat.insert(flat.end(), {entries[i].r, entries[i].g, entries[i].b});
        return flat;
    }
    flat.reserve(flat.size() + n * n * n * 3);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t k = 0; k < n; ++k) {
                const PixelRGB<float>& e = t.table[i][j][k];
                flat.insert(flat.end(), {e.r, e.g, e.b});
            }
    return flat;
}

}  // namespace

// One context's copy of a table and the table it copies. A slot is refilled
// when it is dirty or holds another table.
struct LUTImageCache {
    bool dirty = true;
    std::shared_ptr<const FileSpaceLUT> table;
    CLBuffer image;
    std::int32_t size = 0;
    std::int32_t threeD = 0;
};

struct LUTMappingEffect::OpenCLState {
    std::vector<std::shared_ptr<CLContext>> contexts;
    // One per context, in the order of contexts.
    std::vector<LUTImageCache> openCLCaches;
    std::mutex mutex;  // the slots and the round-robin pick: runs of one effect take turns
    std::size_t next = 0;
    int uploads = 0;
};

// Here, where the OpenCL state is a complete type.
LUTMappingEffect::LUTMappingEffect() : Effect(effect_id::VUSKLUTMappingEffect) {
    setParametersDefault();
    useOpenCL_ = openCLPathEnabled();
    if (useOpenCL_) initOpenCLCaches();
}

LUTMappingEffect::~LUTMappingEffect() {
    if (useOpenCL_) releaseOpenCLCaches();
}

void LUTMappingEffect::initOpenCLCaches() {
    openCL_ = std::make_unique<OpenCLState>();
    openCL_->contexts = CLContextsManager::instance().contexts();
    openCL_->openCLCaches.resize(openCL_->contexts.size());
    LogComment("LUT mapping effect processing with OpenCL");
}

void LUTMappingEffect::releaseOpenCLCaches() { openCL_.reset(); }

int LUTMappingEffect::openCLTableUploads() const {
    if (!openCL_) return 0;
    std::lock_guard lock(openCL_->mutex);
    return openCL_->uploads;
}

bool LUTMappingEffect::processImageOCL(EffectCallContext& ctx, const std::string& path) {
    OpenCLState& state = *openCL_;
    std::unique_lock stateLock(state.mutex);
    if (state.contexts.empty()) throw std::runtime_error("CLContextsManager::getNextContext(): No context");
    std::string failure;
    const std::shared_ptr<const FileSpaceLUT> mapper = tableFor(path, failure);
    if (!mapper) return fail("cannot read LUT file \"" + path + "\": " + failure);
    const std::size_t index = state.next++ % state.contexts.size();
    CLContext& context = *state.contexts[index];
    LUTImageCache& slot = state.openCLCaches[index];
    const auto contextLock = context.acquire();

    if (slot.dirty || slot.table != mapper) {
        const std::vector<float> flat = flatTable(*mapper);
        CLBuffer table(context, flat.size() * sizeof(float), CL_MEM_READ_ONLY);
        context.writeBuffer(table, flat.size() * sizeof(float), flat.data(), true);
        ++state.uploads;
        slot.dirty = false;
        slot.table = mapper;
        slot.image = std::move(table);
        slot.size = mapper->points();
        slot.threeD = mapper->threeD() ? 1 : 0;
    }

    const float amount = mapParameterValue(parameters(), kAmount, 0.0f, 1.0f, 0.5f);
    const float saturation = mapParameterValue(parameters(), kSaturation, 0.0f, 2.0f, 1.0f);
    const float contrast = mapParameterValue(parameters(), kContrast, 0.7f, 1.3f, 1.0f);
    const std::size_t pixels = ctx.inImage->area();
    if (pixels == 0) return true;
    const std::size_t bytes = 12 * pixels;
    CLBuffer input(context, bytes, CL_MEM_READ_ONLY, const_cast<PixelRGB<float>*>(ctx.inImage->data()));
    CLBuffer output(context, bytes, CL_MEM_WRITE_ONLY);
    const auto apply = context.kernelFromSource("LUT_mapping.cl_source", "applyLUT");
    apply->resetArgs();
    apply->addArg(input);
    apply->addArg(output);
    apply->addArg(slot.image);
    apply->addArg(slot.size);
    apply->addArg(slot.threeD);
    apply->addArg(amount);
    apply->addArg(saturation);
    apply->addArg(contrast);
    apply->resetArgs();
    CLEventList ran(context.enqueueKernel(*apply, {pixels}));
    CLEventList read(context.enqueueReadBuffer(output, bytes, ctx.outImage->data(), true, ran));
    ran.wait();
    return true;
}

}  // namespace vusk
