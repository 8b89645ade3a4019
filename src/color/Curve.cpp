#include "color/Curve.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "core/Guard.h"

namespace grfx {

curve_t::curve_t(std::function<float(float)> f) : values(kSampleCount) {
    // The function is moved in so it is released when the constructor ends,
    // whatever the outcome.
    const std::function<float(float)> fn = std::move(f);
    const int last = static_cast<int>(kSampleCount) - 1;
    // Isolated: curves are often built inside a first-use static, and a thread
    // that waits here must not pick up an outer task that needs the same curve.
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(tbb::blocked_range<int>(0, last, 1), [&](const tbb::blocked_range<int>& r) {
            for (int i = r.begin(); i != r.end(); ++i) values[i] = fn(static_cast<float>(i) * kSampleStep);
        });
    });
    values[last] = values[last - 1];
}

curve_t::curve_t(std::vector<float> table) : values(std::move(table)) {
    if (values.size() < 2) throw std::invalid_argument("a curve table needs at least two entries");
}

void curve_t::save(std::FILE* file) const {
    const auto count = static_cast<std::uint16_t>(values.size());
    std::fwrite(&count, sizeof count, 1, file);
    if (values.empty()) return;
    std::vector<float> deltas(values.size());
    deltas[0] = values[0];
    for (std::size_t i = 1; i < values.size(); ++i) deltas[i] = values[i] - values[i - 1];
    std::fwrite(deltas.data(), sizeof(float), deltas.size(), file);
}

bool curve_t::load(MemoryReader& reader) {
    // The count that save writes first says nothing the table's own size
    // does not: it is skipped, not trusted.
    const std::size_t bytes = sizeof(std::uint16_t) + values.size() * sizeof(float);
    if (reader.base == nullptr || reader.offset > reader.size || reader.size - reader.offset < bytes) {
        VUSK_GUARD("stored curve is shorter than its table (" + std::to_string(values.size()) + " entries)");
        return false;
    }
    const std::uint8_t* p = reader.base + reader.offset + sizeof(std::uint16_t);
    float acc = 0.0f;
    for (std::size_t i = 0; i < values.size(); ++i, p += sizeof(float)) {
        float d;
        std::memcpy(&d, p, sizeof d);
        acc = i == 0 ? d : acc + d;
        values[i] = acc;
    }
    reader.offset += bytes;
    return true;
}

curve_ext_t::curve_ext_t(std::function<float(float)> f) : curve_t(std::move(f)) { updateExtension(); }

curve_ext_t::curve_ext_t(std::vector<float> table) : curve_t(std::move(table)) { updateExtension(); }

bool curve_ext_t::load(MemoryReader& reader) {
    if (!curve_t::load(reader)) return false;
    updateExtension();
    return true;
}

}  // namespace grfx
