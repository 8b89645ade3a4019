// The OpenCL path of the LUT mapping effect: each context keeps the table of
// the file it last used as a 3-D image over TolvaRGB, the cores' resampled
// table; every run maps the whole image on one context.
#include <array>
#include <stdexcept>
#include <vector>

#include "effects/color/LUTMappingEffect.h"
#include "formats/LUTReaders.h"
#include "frame/EffectIds.h"
#include "frame/Log.h"
#include "gpu/CLContext.h"
#include "gpu/CLManagers.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kContrast[] = "Contrast";
constexpr char kSaturation[] = "Saturation";
cl_float4 toFloat4(const std::array<float, 3>& v, float w) { return {{v[0], v[1], v[2], w}}; }

cl_mem createImage(const CLContext& context, cl_mem_object_type type, std::size_t width, std::size_t height,
                   std::size_t depth, cl_mem_flags flags, const void* host) {
    const cl_image_format format{CL_RGBA, CL_FLOAT};
    cl_image_desc desc{};
    desc.image_type = type;
    desc.image_width = width;
    desc.image_height = height;
    desc.image_depth = depth;
    if (host) {
        desc.image_row_pitch = 16 * width;
        desc.image_slice_pitch = type == CL_MEM_OBJECT_IMAGE3D ? 16 * width * height : 0;
    }
    cl_int status = CL_SUCCESS;
    cl_mem image = clCreateImage(context.context(), flags | (host ? CL_MEM_COPY_HOST_PTR : 0), &format, &desc,
                                 const_cast<void*>(host), &status);
    if (status != CL_SUCCESS) throwOpenCLError("clCreateImage", status);
    return image;
}

}  // namespace

// One context's cached table: the 3-D image over TolvaRGB made from the file
// it records. A slot is refilled when it is dirty or holds another file.
struct LUTImageCache {
    bool dirty = true;
    std::string path;
    CLBuffer image;
    std::int32_t size = 0;
    std::array<float, 3> domainMin{}, domainMax{};
};

struct LUTMappingEffect::OpenCLState {
    std::vector<std::shared_ptr<CLContext>> contexts;
    // One per context, in the order of contexts.
    std::vector<LUTImageCache> openCLCaches;
    // The file of the newest refill. Each slot also records its own, so a
    // change of file leaves every other slot stale: no context goes on
    // applying the previous file's table.
    std::string cachedLUTPath;
    std::mutex mutex;  // the slots and the round-robin pick: runs of one effect take turns
    std::size_t next = 0;
    int reads = 0;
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

int LUTMappingEffect::openCLTableReads() const {
    if (!openCL_) return 0;
    std::lock_guard lock(openCL_->mutex);
    return openCL_->reads;
}

bool LUTMappingEffect::processImageOCL(EffectCallContext& ctx, const std::string& path) {
    OpenCLState& state = *openCL_;
    std::unique_lock stateLock(state.mutex);
    if (state.contexts.empty()) throw std::runtime_error("CLContextsManager::getNextContext(): No context");
    const std::size_t index = state.next++ % state.contexts.size();
    CLContext& context = *state.contexts[index];
    LUTImageCache& slot = state.openCLCaches[index];
    const auto contextLock = context.acquire();

    if (slot.dirty || slot.path != path) {
        // The cores' resampled table, so that both paths look up the same
        // numbers; the device only interpolates it.
        if (!makeLUTReader(path)) {
            LogError("LUTMappingEffect. Cannot use LUT file %s: no reader for its extension", path.c_str());
            return false;
        }
        std::string failure;
        ++state.reads;
        const std::shared_ptr<BaseLUTMapper> loaded = loadLUT(path, &failure);
        const std::shared_ptr<TetrahedralLUTMapper> resampled = loaded ? resampleLUTToTolva(*loaded) : nullptr;
        if (!resampled) {
            LogError("LUTMappingEffect. Cannot use LUT file %s: %s", path.c_str(),
                     loaded ? "its domain is empty" : failure.c_str());
            return false;
        }
        const int n = resampled->size;
        const std::size_t side = static_cast<std::size_t>(n);
        // Red runs fastest along the image's rows; entries are stored in the
        // domain, which the kernel takes off again.
        const std::array<float, 3>& lo = resampled->domainMin;
        const std::array<float, 3>& hi = resampled->domainMax;
        std::vector<cl_float4> texels(side * side * side);
        for (std::size_t b = 0; b < side; ++b)
            for (std::size_t g = 0; g < side; ++g)
                for (std::size_t r = 0; r < side; ++r) {
                    const PixelRGB<float>& t = resampled->table[r][g][b];
                    texels[(b * side + g) * side + r] = {
                        {lo[0] + t.r * (hi[0] - lo[0]), lo[1] + t.g * (hi[1] - lo[1]), lo[2] + t.b * (hi[2] - lo[2]), 0.0f}};
                }
        CLBuffer table(createImage(context, CL_MEM_OBJECT_IMAGE3D, side, side, side, CL_MEM_READ_ONLY, texels.data()),
                       16 * side * side * side);
        state.cachedLUTPath = path;
        slot.dirty = false;
        slot.path = path;
        slot.image = std::move(table);
        slot.size = n;
        slot.domainMin = lo;
        slot.domainMax = hi;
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
    apply->addArg(slot.image.mem());
    apply->addArg(toFloat4(slot.domainMax, 1.0f));
    apply->addArg(toFloat4(slot.domainMin, 0.0f));
    apply->addArg(static_cast<std::int32_t>(slot.size));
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
