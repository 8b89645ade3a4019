// The thin owner layer over the OpenCL 1.2 C interface that every GPU user
// goes through: failed calls become std::runtime_error "OpenCLError->call->name",
// and memory objects, events and kernels release their handles when they go.
// The layer holds no lock of its own; CLContext says how users share a context.
#pragma once

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vusk {

class CLContext;

// Throws std::runtime_error "OpenCLError->" + operation + "->" + the status's
// name (or its decimal form when it has none).
[[noreturn]] void throwOpenCLError(const char* operation, cl_int status);
// Returns status; a non-zero one is first written to standard error.
cl_int checkOpenCLError(cl_int status);

// Owner of one memory object. Move-only.
class CLBuffer {
public:
    CLBuffer() = default;
    // A buffer of size bytes made on the context with flags.
    CLBuffer(const CLContext& context, std::size_t size, cl_mem_flags flags);
    // The same over the caller's memory (CL_MEM_USE_HOST_PTR), which must
    // stay valid and unmoved while the buffer lives.
    CLBuffer(const CLContext& context, std::size_t size, cl_mem_flags flags, void* hostPointer);
    // Adopts a handle the caller made (for example an image), without retaining it.
    CLBuffer(cl_mem handle, std::size_t size) : size_(size), mem_(handle) {}
    CLBuffer(CLBuffer&& other) noexcept;
    CLBuffer& operator=(CLBuffer&& other);
    CLBuffer(const CLBuffer&) = delete;
    CLBuffer& operator=(const CLBuffer&) = delete;
    ~CLBuffer();

    std::size_t size() const { return size_; }
    cl_mem mem() const { return mem_; }

private:
    std::size_t size_ = 0;
    cl_mem mem_ = nullptr;
};

// Events owned by the list; serves as a wait list for the enqueue calls.
class CLEventList {
public:
    CLEventList() = default;
    explicit CLEventList(cl_event event) { add(event); }
    CLEventList(CLEventList&& other) noexcept : events_(std::move(other.events_)) { other.events_.clear(); }
    CLEventList& operator=(CLEventList&& other) noexcept;
    CLEventList(const CLEventList&) = delete;
    CLEventList& operator=(const CLEventList&) = delete;
    ~CLEventList() { release(); }

    void add(cl_event event) { events_.push_back(event); }
    cl_uint size() const { return static_cast<cl_uint>(events_.size()); }
    // Null when the list is empty, as the enqueue calls expect.
    const cl_event* data() const { return events_.empty() ? nullptr : events_.data(); }
    void wait() const;
    void waitAndRelease();
    void release();

private:
    std::vector<cl_event> events_;
};

// One kernel with the index its next addArg sets. Held by shared_ptr; the
// context's cache hands the same object to every user on that context, so a
// user starts each argument sequence with resetArgs.
class CLKernel {
public:
    explicit CLKernel(cl_kernel kernel);
    CLKernel(const CLKernel&) = delete;
    CLKernel& operator=(const CLKernel&) = delete;
    ~CLKernel();

    cl_kernel handle() const { return kernel_; }
    std::uint32_t argIndex() const { return argIndex_; }
    void resetArgs() { argIndex_ = 0; }

    void addArg(float value) { setBytes(argIndex_++, &value, sizeof value); }
    void addArg(std::int32_t value) { setBytes(argIndex_++, &value, sizeof value); }
    void addArg(std::uint32_t value) { setBytes(argIndex_++, &value, sizeof value); }
    void addArg(const cl_float4& value) { setBytes(argIndex_++, &value, sizeof value); }
    void addArg(cl_mem value) { setBytes(argIndex_++, &value, sizeof value); }
    void addArg(const CLBuffer& buffer) { addArg(buffer.mem()); }

    void setArg(float value, std::uint32_t index) { setBytes(index, &value, sizeof value); }
    void setArg(std::int32_t value, std::uint32_t index) { setBytes(index, &value, sizeof value); }
    void setArg(std::uint32_t value, std::uint32_t index) { setBytes(index, &value, sizeof value); }
    void setArg(const cl_float4& value, std::uint32_t index) { setBytes(index, &value, sizeof value); }
    void setArg(cl_mem value, std::uint32_t index) { setBytes(index, &value, sizeof value); }
    void setArg(const void* bytes, std::size_t size, std::uint32_t index) { setBytes(index, bytes, size); }

private:
    void setBytes(std::uint32_t index, const void* bytes, std::size_t size);

    cl_kernel kernel_;
    std::uint32_t argIndex_ = 0;
};

}  // namespace vusk
