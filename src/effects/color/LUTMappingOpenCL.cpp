// The OpenCL path of the LUT mapping effect: each context keeps the table of
// the file it last used as a 3-D image over TolvaRGB, made on the device from
// the file's table; every run maps the whole image on one context.
#include <filesystem>
#include <fstream>
#include <stdexcept>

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
// The destination grid of a 1-D table, as on the cores.
constexpr int kMaxResampledSize = 65;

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

    CLEventList made;
    if (slot.dirty || slot.path != path) {
        const auto reader = makeLUTReader(path);
        if (!reader) {
            LogError("LUTMappingEffect. Cannot use LUT file %s: no reader for its extension", path.c_str());
            return fail("cannot read LUT file \"" + path + "\": no reader for its extension");
        }
        reader->flatMode = true;
        std::ifstream in(std::filesystem::path(path), std::ios::binary);
        ++state.reads;
        reader->read(in);
        if (reader->status != LUTReadStatus::Ok) {
            LogError("LUTMappingEffect. Cannot use LUT file %s: %s", path.c_str(),
                     lutReadStatusName(reader->status));
            return fail("cannot read LUT file \"" + path + "\": " + lutReadStatusName(reader->status));
        }
        const int sourceSize = reader->flatSize;
        const int n = reader->is3D ? sourceSize : std::min(2 * sourceSize, kMaxResampledSize);
        const std::size_t side = static_cast<std::size_t>(n);
        CLBuffer table(createImage(context, CL_MEM_OBJECT_IMAGE3D, side, side, side, CL_MEM_READ_WRITE, nullptr),
                       16 * side * side * side);
        const std::size_t sourceSide = static_cast<std::size_t>(sourceSize);
        CLBuffer source(reader->is3D ? createImage(context, CL_MEM_OBJECT_IMAGE3D, sourceSide, sourceSide, sourceSide,
                                                   CL_MEM_READ_ONLY, reader->flatTable.data())
                                     : createImage(context, CL_MEM_OBJECT_IMAGE1D, sourceSide, 1, 1, CL_MEM_READ_ONLY,
                                                   reader->flatTable.data()),
                        16 * reader->flatTable.size());
        const auto kernel =
            context.kernelFromSource("LUT_mapping.cl_source", reader->is3D ? "makeTolvaLUT" : "makeTolvaLUTfrom1D");
        kernel->resetArgs();
        kernel->addArg(source.mem());
        kernel->addArg(table.mem());
        kernel->addArg(static_cast<std::int32_t>(n));
        kernel->addArg(toFloat4(reader->domainMax, 1.0f));
        kernel->addArg(toFloat4(reader->domainMin, 0.0f));
        if (!reader->is3D) kernel->addArg(static_cast<std::int32_t>(sourceSize));
        kernel->resetArgs();
        made.add(context.enqueueKernel(*kernel, {side, side, side}));
        // The source image may go once the conversion is done.
        made.wait();
        state.cachedLUTPath = path;
        slot.dirty = false;
        slot.path = path;
        slot.image = std::move(table);
        slot.size = n;
        slot.domainMin = reader->domainMin;
        slot.domainMax = reader->domainMax;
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
