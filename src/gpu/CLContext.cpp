#include "gpu/CLContext.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "core/FileUtils.h"
#include "frame/ConsoleStream.h"
#include "gpu/KernelSources.h"

namespace vusk {

namespace {

// Kernel sources are tens of kilobytes.
constexpr std::uint64_t kMaxKernelFileBytes = std::uint64_t{16} << 20;

// Two-step string query: size first, then the value into a buffer of that
// size, cut at the first zero byte. A failed query leaves the text empty.
template <typename Query>
std::string queryText(Query query) {
    std::size_t size = 0;
    if (query(0, nullptr, &size) != CL_SUCCESS || size == 0) return {};
    std::string text(size, '\0');
    if (query(size, text.data(), nullptr) != CL_SUCCESS) return {};
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return text;
}

std::string deviceText(cl_device_id device, cl_device_info what) {
    return queryText([&](std::size_t n, void* p, std::size_t* s) { return clGetDeviceInfo(device, what, n, p, s); });
}

std::string platformText(cl_platform_id platform, cl_platform_info what) {
    return queryText(
        [&](std::size_t n, void* p, std::size_t* s) { return clGetPlatformInfo(platform, what, n, p, s); });
}

}  // namespace

CLDeviceInfo::CLDeviceInfo(cl_device_id device)
    : deviceName(deviceText(device, CL_DEVICE_NAME)),
      deviceVendor(deviceText(device, CL_DEVICE_VENDOR)),
      deviceVersion(deviceText(device, CL_DEVICE_VERSION)),
      driverVersion(deviceText(device, CL_DRIVER_VERSION)),
      openCLCVersion(deviceText(device, CL_DEVICE_OPENCL_C_VERSION)),
      deviceExtensions(deviceText(device, CL_DEVICE_EXTENSIONS)) {
    clGetDeviceInfo(device, CL_DEVICE_PLATFORM, sizeof platform, &platform, nullptr);
    if (platform) {
        platformName = platformText(platform, CL_PLATFORM_NAME);
        platformVendor = platformText(platform, CL_PLATFORM_VENDOR);
        platformProfile = platformText(platform, CL_PLATFORM_PROFILE);
        platformVersion = platformText(platform, CL_PLATFORM_VERSION);
        platformExtensions = platformText(platform, CL_PLATFORM_EXTENSIONS);
    }
    clGetDeviceInfo(device, CL_DEVICE_IMAGE_SUPPORT, sizeof imageSupport, &imageSupport, nullptr);
    clGetDeviceInfo(device, CL_DEVICE_LOCAL_MEM_TYPE, sizeof localMemoryType, &localMemoryType, nullptr);
    clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof type, &type, nullptr);
}

void CLDeviceInfo::print(std::ostream& out) const {
    const std::string rule(79, '*');
    out << rule << '\n'
        << "CL_PLATFORM_NAME " << platformName << '\n'
        << "CL_PLATFORM_VENDOR " << platformVendor << '\n'
        << "CL_PLATFORM_PROFILE " << platformProfile << '\n'
        << "CL_PLATFORM_VERSION " << platformVersion << '\n'
        << "CL_PLATFORM_EXTENSIONS " << platformExtensions << '\n'
        << "CL_DEVICE_NAME " << deviceName << '\n'
        << (isDedicated() ? "is dedicated " : "is integreted ") << deviceName << '\n'
        << "CL_DEVICE_VENDOR " << deviceVendor << '\n'
        << "CL_DEVICE_VERSION " << deviceVersion << '\n'
        << "CL_DRIVER_VERSION " << driverVersion << '\n'
        << "CL_DEVICE_OPENCL_C_VERSION " << openCLCVersion << '\n'
        << "CL_DEVICE_EXTENSIONS " << deviceExtensions << '\n'
        << "CL_DEVICE_BUILT_IN_KERNELS " << builtInKernels << '\n'
        << rule << '\n';
}

const char* buildOptionsFor(const std::string& vendor) {
    return vendor.find("NVIDIA") != std::string::npos ? "-D _WIN32" : "";
}

CLDevice::CLDevice(cl_device_id id, std::string name, std::string vendor)
    : name_(std::move(name)), vendor_(std::move(vendor)), id_(id), info_(id) {}

CLDevice::~CLDevice() { clReleaseDevice(id_); }

CLContext::CLContext(std::shared_ptr<CLDevice> device, std::uint32_t index)
    : device_(std::move(device)), index_(index) {
    const cl_device_id id = device_->id();
    cl_int status = CL_SUCCESS;
    context_ = clCreateContext(nullptr, 1, &id, nullptr, nullptr, &status);
    if (status != CL_SUCCESS) throwOpenCLError("clCreateContext", status);
    queue_ = clCreateCommandQueue(context_, id, 0, &status);
    if (status != CL_SUCCESS) {
        clReleaseContext(context_);
        throwOpenCLError("clCreateCommandQueue", status);
    }
}

CLContext::~CLContext() {
    kernels_.clear();
    for (auto& [name, program] : programs_) clReleaseProgram(program);
    clReleaseCommandQueue(queue_);
    clReleaseContext(context_);
}

std::shared_ptr<CLKernel> CLContext::kernelFromSource(std::string source, std::string kernel) {
    std::lock_guard lock(cacheMutex_);
    auto& bySource = kernels_[source];
    const auto found = bySource.find(kernel);
    if (found != bySource.end()) return found->second;
    try {
        std::shared_ptr<CLKernel> made = buildKernel(source, kernel);
        bySource.emplace(kernel, made);
        return made;
    } catch (...) {
        if (bySource.empty()) kernels_.erase(source);
        throw;
    }
}

std::shared_ptr<CLKernel> CLContext::buildKernel(const std::string& source, const std::string& kernel) {
    auto program = programs_.find(source);
    if (program == programs_.end()) {
        auto text = sources_.find(source);
        if (text == sources_.end()) {
            std::string loaded;
            if (!kernelsDirectory_.empty()) {
                // Read to a bound, whatever size the file reports; a file past
                // it leaves the embedded source to serve.
                const BoundedRead read = readFileBounded(kernelsDirectory_ + source, kMaxKernelFileBytes, loaded);
                if (read == BoundedRead::Read) {
                    loaded.resize(loaded.find('\0') == std::string::npos ? loaded.size() : loaded.find('\0'));
                } else if (read == BoundedRead::CannotOpen) {
                    consoleStream << "Unable to open file";
                }
            }
            if (loaded.empty()) {
                std::size_t length = 0;
                const char* embedded = findKernelSource(source.c_str(), length);
                if (!embedded)
                    throw std::runtime_error("CLContext::kernelFromSource error: Cannot find: ('" + source + "', '" +
                                             kernel + "')");
                loaded.assign(embedded, length);
            }
            text = sources_.emplace(source, std::move(loaded)).first;
        }

        const char* chars = text->second.c_str();
        cl_int status = CL_SUCCESS;
        cl_program made = clCreateProgramWithSource(context_, 1, &chars, nullptr, &status);
        if (status != CL_SUCCESS) throwOpenCLError("clCreateProgramWithSource", status);
        // The device's options, then the source's own (the -D options of one
        // text that serves several rows).
        std::string options = buildOptionsFor(device_->vendor());
        if (const char* own = kernelSourceBuildOptions(source.c_str()); *own) {
            if (!options.empty()) options += ' ';
            options += own;
        }
        const cl_int built = clBuildProgram(made, 0, nullptr, options.c_str(), nullptr, nullptr);

        // The log is printed whether the build succeeded or not; the extra
        // zero byte keeps a log the driver did not terminate inside the buffer.
        std::size_t logSize = 0;
        clGetProgramBuildInfo(made, device_->id(), CL_PROGRAM_BUILD_LOG, 0, nullptr, &logSize);
        if (logSize > 0) {
            std::string log(logSize + 1, '\0');
            clGetProgramBuildInfo(made, device_->id(), CL_PROGRAM_BUILD_LOG, logSize, log.data(), nullptr);
            if (log[0] != '\0') std::printf("%s\n", log.c_str());
        }
        if (built != CL_SUCCESS) {
            clReleaseProgram(made);
            throwOpenCLError("Failed to build program executable", built);
        }
        program = programs_.emplace(source, made).first;
    }

    cl_int status = CL_SUCCESS;
    cl_kernel handle = clCreateKernel(program->second, kernel.c_str(), &status);
    if (status != CL_SUCCESS) throwOpenCLError("clCreateKernel", status);
    std::shared_ptr<CLKernel> made;
    try {
        made = std::make_shared<CLKernel>(handle);
    } catch (...) {
        clReleaseKernel(handle);
        throw;
    }
    status = clReleaseKernel(handle);
    if (status != CL_SUCCESS) throwOpenCLError("clReleaseKernel", status);
    return made;
}

void CLContext::setKernelsDirectory(std::string directory) {
    std::lock_guard lock(cacheMutex_);
    kernelsDirectory_ = std::move(directory);
    sources_.clear();
    kernels_.clear();
    for (auto& [name, program] : programs_) clReleaseProgram(program);
    programs_.clear();
}

cl_event CLContext::enqueue(const CLKernel& kernel, const Sizes* local, const Sizes& global,
                            const CLEventList& waitList, bool wantEvent) {
    if (local && local->size() != global.size())
        throw std::runtime_error(
            "Local work group size array must be the same size as global work group size array and must contain "
            "number of elements equal to work dimensions");
    cl_event event = nullptr;
    const cl_int status = clEnqueueNDRangeKernel(queue_, kernel.handle(), static_cast<cl_uint>(global.size()), nullptr,
                                                 global.data(), local ? local->data() : nullptr, waitList.size(),
                                                 waitList.data(), wantEvent ? &event : nullptr);
    if (status != CL_SUCCESS) throwOpenCLError("clEnqueueNDRangeKernel", status);
    return event;
}

void CLContext::runKernel(const CLKernel& kernel, const Sizes& global) { enqueue(kernel, nullptr, global, {}, false); }

void CLContext::runKernel(const CLKernel& kernel, const Sizes& local, const Sizes& global) {
    enqueue(kernel, &local, global, {}, false);
}

void CLContext::runKernel(const CLKernel& kernel, const Sizes& global, const CLEventList& waitList) {
    enqueue(kernel, nullptr, global, waitList, false);
}

void CLContext::runKernel(const CLKernel& kernel, const Sizes& local, const Sizes& global,
                          const CLEventList& waitList) {
    enqueue(kernel, &local, global, waitList, false);
}

cl_event CLContext::enqueueKernel(const CLKernel& kernel, const Sizes& global, const CLEventList& waitList) {
    return enqueue(kernel, nullptr, global, waitList, true);
}

cl_event CLContext::enqueueKernel(const CLKernel& kernel, const Sizes& local, const Sizes& global,
                                  const CLEventList& waitList) {
    return enqueue(kernel, &local, global, waitList, true);
}

void CLContext::readBuffer(const CLBuffer& buffer, std::size_t bytes, void* host, bool blocking,
                           const CLEventList& waitList) {
    CLEventList(enqueueReadBuffer(buffer, bytes, host, blocking, waitList));
}

cl_event CLContext::enqueueReadBuffer(const CLBuffer& buffer, std::size_t bytes, void* host, bool blocking,
                                      const CLEventList& waitList) {
    cl_event event = nullptr;
    const cl_int status = clEnqueueReadBuffer(queue_, buffer.mem(), blocking ? CL_TRUE : CL_FALSE, 0, bytes, host,
                                              waitList.size(), waitList.data(), &event);
    if (status != CL_SUCCESS) throwOpenCLError("clEnqueueReadBuffer", status);
    return event;
}

void CLContext::writeBuffer(const CLBuffer& buffer, std::size_t bytes, const void* host, bool blocking,
                            const CLEventList& waitList) {
    CLEventList(enqueueWriteBuffer(buffer, bytes, host, blocking, waitList));
}

cl_event CLContext::enqueueWriteBuffer(const CLBuffer& buffer, std::size_t bytes, const void* host, bool blocking,
                                       const CLEventList& waitList) {
    cl_event event = nullptr;
    const cl_int status = clEnqueueWriteBuffer(queue_, buffer.mem(), blocking ? CL_TRUE : CL_FALSE, 0, bytes, host,
                                               waitList.size(), waitList.data(), &event);
    if (status != CL_SUCCESS) throwOpenCLError("clEnqueueWriteBuffer", status);
    return event;
}

cl_event CLContext::enqueueZeroBuffer(const CLBuffer& buffer, const CLEventList& waitList) {
    const cl_uchar zero = 0;
    cl_event event = nullptr;
    clEnqueueFillBuffer(queue_, buffer.mem(), &zero, sizeof zero, 0, buffer.size(), waitList.size(), waitList.data(),
                        &event);
    return event;
}

void CLContext::zeroBuffer(const CLBuffer& buffer, const CLEventList& waitList) {
    CLEventList(enqueueZeroBuffer(buffer, waitList));
}

std::size_t CLContext::getKernelWorkGroupSize(const CLKernel& kernel) const {
    std::size_t size = 0;
    const cl_int status = clGetKernelWorkGroupInfo(kernel.handle(), device_->id(), CL_KERNEL_WORK_GROUP_SIZE,
                                                   sizeof size, &size, nullptr);
    if (status != CL_SUCCESS) throwOpenCLError("clGetKernelWorkGroupInfo", status);
    return size;
}

std::size_t CLContext::getMaxWorkGroupSize() const {
    std::size_t size = 0;
    const cl_int status = clGetDeviceInfo(device_->id(), CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof size, &size, nullptr);
    if (status != CL_SUCCESS) throwOpenCLError("clGetDeviceInfo", status);
    return size;
}

double CLContext::runKernelTimed(const CLKernel& kernel, const Sizes& local, const Sizes& global, int repetitions) {
    finish();
    if (local.size() != global.size())
        throw std::runtime_error(
            "Local work group size array must be the same size as global work group size array and must contain "
            "number of elements equal to work dimensions.");
    cl_int status = CL_SUCCESS;
    cl_command_queue timed = clCreateCommandQueue(context_, device_->id(), CL_QUEUE_PROFILING_ENABLE, &status);
    if (status != CL_SUCCESS) throwOpenCLError("clCreateCommandQueue", status);
    double total = 0.0;
    for (int i = 0; i < repetitions; ++i) {
        cl_event event = nullptr;
        if (clEnqueueNDRangeKernel(timed, kernel.handle(), static_cast<cl_uint>(global.size()), nullptr, global.data(),
                                   local.data(), 0, nullptr, &event) != CL_SUCCESS)
            continue;
        clWaitForEvents(1, &event);
        cl_ulong start = 0, end = 0;
        clGetEventProfilingInfo(event, CL_PROFILING_COMMAND_START, sizeof start, &start, nullptr);
        clGetEventProfilingInfo(event, CL_PROFILING_COMMAND_END, sizeof end, &end, nullptr);
        clReleaseEvent(event);
        total += static_cast<double>(end - start) * 1e-6;
    }
    clReleaseCommandQueue(timed);
    const double mean = repetitions > 0 ? total / repetitions : 0.0;
    std::printf("\nExecution time in milliseconds = %0.3f ms\n", mean);
    return mean;
}

std::size_t CLContext::cachedPrograms() {
    std::lock_guard lock(cacheMutex_);
    return programs_.size();
}

std::size_t CLContext::cachedKernels() {
    std::lock_guard lock(cacheMutex_);
    std::size_t count = 0;
    for (const auto& [source, byName] : kernels_) count += byName.size();
    return count;
}

void CLContext::finish() {
    const cl_int status = clFinish(queue_);
    if (status != CL_SUCCESS) throwOpenCLError("clFinish", status);
}

void CLContext::flush() {
    const cl_int status = clFlush(queue_);
    if (status != CL_SUCCESS) throwOpenCLError("clFlush", status);
}

}  // namespace vusk
