#include "gpu/KernelSources.h"

#include <cstring>
#include <mutex>

namespace vusk {

namespace {

// Constant-initialised, so it is in place before any registration runs.
KernelSource rows[] = {
    {"aggregate.cl_source", nullptr, 0},
    {"apply_grain.cl_source", nullptr, 0},
    {"apply_LUT.cl_source", nullptr, 0},
    {"blocks_match_wht.cl_source", nullptr, 0},
    {"blocks_match_wht_fast.cl_source", nullptr, 0},
    {"blocks_match_wht_fast8.cl_source", nullptr, 0},
    {"box_blur.cl_source", nullptr, 0},
    {"denoise_stack_wht.cl_source", nullptr, 0},
    {"denoise_stack_wht_fast.cl_source", nullptr, 0},
    {"grain_fliter.cl_source", nullptr, 0},
    {"LUT_mapping.cl_source", nullptr, 0},
    {"make_grain.cl_source", nullptr, 0},
    {"make_LUT.cl_source", nullptr, 0},
    {"saturation.cl_source", nullptr, 0},
    {"zero_mem.cl_source", nullptr, 0},
    {nullptr, nullptr, 0},
};

std::mutex& rowsMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

const KernelSource* kernelSources() { return rows; }

bool registerKernelSource(const char* name, const char* text) {
    std::lock_guard lock(rowsMutex());
    for (KernelSource* row = rows; row->name; ++row) {
        if (std::strcmp(row->name, name) != 0) continue;
        if (row->text) return false;
        row->text = text;
        row->length = std::strlen(text);
        return true;
    }
    return false;
}

const char* findKernelSource(const char* name, std::size_t& length) {
    length = 0;
    std::lock_guard lock(rowsMutex());
    for (const KernelSource* row = rows; row->name; ++row) {
        if (std::strcmp(row->name, name) != 0) continue;
        if (row->text) length = row->length;
        return row->text;
    }
    return nullptr;
}

}  // namespace vusk
