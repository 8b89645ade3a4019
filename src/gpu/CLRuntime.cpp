/*
 * Turns OpenCL status codes into exceptions or error text and keeps the reference counts behind
 * buffers, event lists and kernels balanced. Creating a buffer, retaining a kernel and setting an
 * argument throw on failure, while the destructors discard the release status. Buffers and event
 * lists take over the reference they are given; a kernel adds one of its own.
 */
#include "gpu/CLRuntime.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "frame/BuiltinTables.h"
#include "gpu/CLContext.h"

namespace vusk {

void throwOpenCLError(const char* operation, cl_int status) {
    throw std::runtime_error(std::string("OpenCLError->") + operation + "->" + openclErrorName(status));
}

cl_int checkOpenCLError(cl_int status) {
    if (status != CL_SUCCESS) {
        const std::string name = openclErrorName(status);
        std::fwrite(name.c_str(), 1, name.size() + 1, stderr);
    }
    return status;
}

namespace {

cl_mem createBuffer(const CLContext& context, std::size_t size, cl_mem_flags flags, void* host) {
    cl_int status = CL_SUCCESS;
    cl_mem mem = clCreateBuffer(context.context(), flags, size, host, &status);
    if (status != CL_SUCCESS) throwOpenCLError("clCreateBuffer", status);
    return mem;
}

}  // namespace

CLBuffer::CLBuffer(const CLContext& context, std::size_t size, cl_mem_flags flags)
    : size_(size), mem_(createBuffer(context, size, flags, nullptr)) {}

CLBuffer::CLBuffer(const CLContext& context, std::size_t size, cl_mem_flags flags, void* hostPointer)
    : size_(size), mem_(createBuffer(context, size, flags | CL_MEM_USE_HOST_PTR, hostPointer)) {}

CLBuffer::CLBuffer(CLBuffer&& other) noexcept : size_(other.size_), mem_(other.mem_) {
    other.size_ = 0;
    // The null handle makes the moved-from destructor skip its release, so the object is released
    // once.
    other.mem_ = nullptr;
}

CLBuffer& CLBuffer::operator=(CLBuffer&& other) {
    if (this == &other) return *this;
    if (mem_) {
        // Released before any member changes: if this throws, both buffers still hold their own
        // handles. That throw is why this operator is not noexcept.
        const cl_int status = clReleaseMemObject(mem_);
        if (status != CL_SUCCESS) throwOpenCLError("clReleaseMemObject", status);
    }
    size_ = other.size_;
    mem_ = other.mem_;
    other.size_ = 0;
    other.mem_ = nullptr;
    return *this;
}

// A failed release cannot be reported from a destructor (it may run during
// unwinding); the handle is dropped either way.
CLBuffer::~CLBuffer() {
    if (mem_) clReleaseMemObject(mem_);
}

CLEventList& CLEventList::operator=(CLEventList&& other) noexcept {
    if (this != &other) {
        // Drops the list's own references first; without the self check this would empty the list
        // about to be moved.
        release();
        events_ = std::move(other.events_);
        other.events_.clear();
    }
    return *this;
}

void CLEventList::wait() const { clWaitForEvents(size(), data()); }

void CLEventList::waitAndRelease() {
    wait();
    release();
}

void CLEventList::release() {
    for (cl_event event : events_) clReleaseEvent(event);
    // Emptying the list keeps a later release, such as the destructor's, from releasing the same
    // events twice.
    events_.clear();
}

CLKernel::CLKernel(cl_kernel kernel) : kernel_(kernel) {
    // The caller keeps its own reference. If this throws, the destructor does not run, so no
    // unmatched release follows.
    const cl_int status = clRetainKernel(kernel);
    if (status != CL_SUCCESS) throwOpenCLError("clRetainKernel", status);
}

CLKernel::~CLKernel() { clReleaseKernel(kernel_); }

void CLKernel::setBytes(std::uint32_t index, const void* bytes, std::size_t size) {
    // OpenCL copies the bytes during the call, so addArg and setArg may pass the address of their
    // own parameter. addArg has already advanced its index by now, even when this fails.
    const cl_int status = clSetKernelArg(kernel_, index, size, bytes);
    if (status != CL_SUCCESS) throwOpenCLError("clSetKernelArg", status);
}

}  // namespace vusk
