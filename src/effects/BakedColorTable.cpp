#include "effects/BakedColorTable.h"

#include <mutex>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace vusk {

BakedColorTable::BakedColorTable(std::size_t keyLength, int lutSize)
    : lutSize_(lutSize > 1 ? lutSize : 2), key_(keyLength, kUnsetKey) {
    lut_.domainMin = {0.0f, 0.0f, 0.0f};
    lut_.domainMax = {1.0f, 1.0f, 1.0f};
    // The table is shaped by its first fill: an effect that is made and
    // never run (every effect is made to list its parameters) allocates none.
}

void BakedColorTable::withTable(const std::vector<float>& key, const BaseLUTMapper::Rule& rule,
                                const std::function<void(const FlatColorTable&)>& pass) {
    {
        std::shared_lock<std::shared_mutex> shared(*mutex_);
        if (filled_ && key_ == key) {
            tbb::this_task_arena::isolate([&] { pass(flat_); });
            return;
        }
    }
    std::unique_lock<std::shared_mutex> alone(*mutex_);
    // Another run may have stored this very key between the two holds.
    if (!filled_ || key_ != key) {
        lut_.fill(rule, lutSize_);
        flat_ = FlatColorTable(lut_);
        key_ = key;
        filled_ = true;
        ++fills_;
    }
    tbb::this_task_arena::isolate([&] { pass(flat_); });
}

void BakedColorTable::mapPixels(const std::vector<float>& key, const BaseLUTMapper::Rule& rule,
                                const PixelRGB<float>* src, PixelRGB<float>* dst, std::int64_t count) {
    withTable(key, rule, [&](const FlatColorTable& lut) {
        if (count <= 0) return;
        tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, count), [&](const tbb::blocked_range<std::int64_t>& r) {
            for (std::int64_t i = r.begin(); i < r.end(); ++i) dst[i] = mapKeepingExcess(lut, src[i]);
        });
    });
}

int BakedColorTable::fillCount() const {
    std::shared_lock<std::shared_mutex> shared(*mutex_);
    return fills_;
}

}  // namespace vusk
