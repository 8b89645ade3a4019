// An OpenCL device and the context with one in-order command queue made on
// it. The context builds programs from the embedded kernel sources the first
// time one of their kernels is asked for and caches programs and kernels.
//
// Sharing: a context, its queue and its cached kernels (which carry their
// arguments) serve one user at a time. Every user holds the lock of
// CLContext::acquire from its first addArg to the last read of its results;
// the caches themselves are guarded inside, so asking for a kernel is safe
// without it.
#pragma once

#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gpu/CLRuntime.h"

namespace vusk {

// Facts of a device and its platform, read once.
struct CLDeviceInfo {
    CLDeviceInfo() = default;
    explicit CLDeviceInfo(cl_device_id device);

    bool isDedicated() const { return localMemoryType == CL_LOCAL; }
    bool isIntegrated() const { return localMemoryType == CL_GLOBAL; }
    bool supportsImages() const { return imageSupport == CL_TRUE; }
    // Every fact, one per line, between two rules of stars.
    void print(std::ostream& out = std::cout) const;

    std::string deviceName, deviceVendor, deviceVersion, driverVersion, openCLCVersion, deviceExtensions;
    std::string builtInKernels;  // not queried
    cl_platform_id platform = nullptr;
    std::string platformName, platformVendor, platformProfile, platformVersion, platformExtensions;
    cl_bool imageSupport = CL_FALSE;
    cl_device_local_mem_type localMemoryType = 0;
    cl_device_type type = 0;
};

class CLDevice {
public:
    CLDevice(cl_device_id id, std::string name, std::string vendor);
    CLDevice(const CLDevice&) = delete;
    CLDevice& operator=(const CLDevice&) = delete;
    ~CLDevice();

    const std::string& name() const { return name_; }
    const std::string& vendor() const { return vendor_; }
    cl_device_id id() const { return id_; }
    const CLDeviceInfo& info() const { return info_; }

private:
    std::string name_;
    std::string vendor_;
    cl_device_id id_;
    CLDeviceInfo info_;
};

// The build options of a device's programs: its drivers want "-D _WIN32"
// when the vendor string names "NVIDIA" (exact case), others nothing.
const char* buildOptionsFor(const std::string& vendor);

class CLContext {
public:
    using Sizes = std::vector<std::size_t>;

    // Throws the OpenCL error of clCreateContext or clCreateCommandQueue.
    CLContext(std::shared_ptr<CLDevice> device, std::uint32_t index);
    CLContext(const CLContext&) = delete;
    CLContext& operator=(const CLContext&) = delete;
    ~CLContext();

    const std::shared_ptr<CLDevice>& device() const { return device_; }
    cl_context context() const { return context_; }
    cl_context getContext() const { return context_; }
    cl_command_queue queue() const { return queue_; }
    // The device's position in the device list.
    std::uint32_t getIndex() const { return index_; }
    bool isDedicated() const { return device_->info().isDedicated(); }

    // The one-user-at-a-time lock (see the file comment).
    std::unique_lock<std::mutex> acquire() { return std::unique_lock(useMutex_); }

    // The cached kernel, built with its program on first request. Throws
    // "CLContext::kernelFromSource error: Cannot find: ('source', 'kernel')"
    // for an unknown source and the OpenCL error of a failed build or kernel.
    std::shared_ptr<CLKernel> kernelFromSource(std::string source, std::string kernel);
    // Sources are then read from directory + name, falling back to the
    // embedded text; the caches are emptied.
    void setKernelsDirectory(std::string directory);

    // Queue operations; a failure throws. No global offset is passed; local
    // sizes, when given, must have as many entries as the global ones.
    void runKernel(const CLKernel& kernel, const Sizes& global);
    void runKernel(const CLKernel& kernel, const Sizes& local, const Sizes& global);
    void runKernel(const CLKernel& kernel, const Sizes& global, const CLEventList& waitList);
    void runKernel(const CLKernel& kernel, const Sizes& local, const Sizes& global, const CLEventList& waitList);
    // The same, returning the kernel's event (the caller owns it).
    cl_event enqueueKernel(const CLKernel& kernel, const Sizes& global, const CLEventList& waitList = {});
    cl_event enqueueKernel(const CLKernel& kernel, const Sizes& local, const Sizes& global,
                           const CLEventList& waitList = {});

    void readBuffer(const CLBuffer& buffer, std::size_t bytes, void* host, bool blocking = true,
                    const CLEventList& waitList = {});
    cl_event enqueueReadBuffer(const CLBuffer& buffer, std::size_t bytes, void* host, bool blocking = true,
                               const CLEventList& waitList = {});
    void writeBuffer(const CLBuffer& buffer, std::size_t bytes, const void* host, bool blocking = true,
                     const CLEventList& waitList = {});
    cl_event enqueueWriteBuffer(const CLBuffer& buffer, std::size_t bytes, const void* host, bool blocking = true,
                                const CLEventList& waitList = {});
    // Fill the whole buffer with zero bytes; the fill's status is not checked.
    void zeroBuffer(const CLBuffer& buffer, const CLEventList& waitList = {});
    cl_event enqueueZeroBuffer(const CLBuffer& buffer, const CLEventList& waitList = {});

    std::size_t getKernelWorkGroupSize(const CLKernel& kernel) const;
    std::size_t getMaxWorkGroupSize() const;
    // A measuring aid: runs the kernel repetitions times on a profiling queue
    // of its own (the working queue has no profiling) and prints the mean
    // time in milliseconds on the standard output; returns that mean.
    double runKernelTimed(const CLKernel& kernel, const Sizes& local, const Sizes& global, int repetitions);

    // Cache sizes, for checks.
    std::size_t cachedPrograms();
    std::size_t cachedKernels();

    void finish();
    void flush();

private:
    std::shared_ptr<CLKernel> buildKernel(const std::string& source, const std::string& kernel);
    cl_event enqueue(const CLKernel& kernel, const Sizes* local, const Sizes& global, const CLEventList& waitList,
                     bool wantEvent);

    std::shared_ptr<CLDevice> device_;
    cl_context context_ = nullptr;
    cl_command_queue queue_ = nullptr;
    std::uint32_t index_;
    std::map<std::string, cl_program> programs_;
    std::map<std::string, std::map<std::string, std::shared_ptr<CLKernel>>> kernels_;
    std::map<std::string, std::string> sources_;
    std::string kernelsDirectory_;
    std::mutex cacheMutex_;
    std::mutex useMutex_;
};

}  // namespace vusk
