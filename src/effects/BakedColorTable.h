// A colour rule baked into an n x n x n table that the whole image is then
// mapped through: the form of every effect whose per-pixel rule is too dear
// to run on each pixel but depends only on the pixel's colour.
//
// The table is rebuilt only when the effect's key (the mapped settings the
// rule depends on) changes. Tiles of one effect object may run at the same
// time: comparing the key, refilling the table, storing the key and mapping
// happen in one critical section, so every run maps through a table built for
// its own key and the stored key never runs ahead of the table. Runs whose key
// matches map side by side under a shared hold; a change takes the table
// alone until its own pass is done.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "core/Types.h"
#include "formats/LUTMapper.h"

namespace vusk {

// The clamp -> map -> add-back rule: the colour clamped to 0..1 goes through
// the table, and whatever lay outside 0..1 rides on top of the mapped colour,
// so over-range and negative values keep their excess.
// Table is a FlatColorTable or a TetrahedralLUTMapper (they map alike).
template <class Table>
inline PixelRGB<float> mapKeepingExcess(const Table& lut, const PixelRGB<float>& p) {
    // A pixel with a channel that is not a number or infinite has no place in
    // the table; it is passed on as it is rather than half mapped.
    if (!(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b))) return p;
    const PixelRGB<float> c = clampValue(p);
    const PixelRGB<float> m = lut.map(c);
    return {p.r - c.r + m.r, p.g - c.g + m.g, p.b - c.b + m.b};
}

// dst[i] = mapKeepingExcess(lut, src[i]) for i in [0, count): eight pixels a
// step on AVX2 processors, bit for bit what the plain loop gives. src may
// equal dst.
void mapSpanKeepingExcess(const FlatColorTable& lut, const PixelRGB<float>* src, PixelRGB<float>* dst,
                          std::int64_t count);

class BakedColorTable {
public:
    // The start key holds keyLength values of -1000, outside every mapped
    // range; the first run fills whatever its key.
    static constexpr float kUnsetKey = -1000.0f;
    static constexpr int kDefaultLutSize = 33;

    // Each fill counts as Work::TableFill (part) of countedFor, or of the
    // table itself when that is nullptr.
    explicit BakedColorTable(std::size_t keyLength, int lutSize = kDefaultLutSize, const void* countedFor = nullptr,
                             int part = 0);
    ~BakedColorTable();
    BakedColorTable(const BakedColorTable&) = delete;
    BakedColorTable& operator=(const BakedColorTable&) = delete;

    // Under the table lock: when key differs (exactly) from the stored one,
    // fills the table with rule and stores key; then runs pass on the table.
    // pass may run parallel loops; they run isolated, so a thread waiting in
    // them never picks up another run of this table. pass gets the table in
    // its flat form, the one the pixel loops read fastest.
    void withTable(const std::vector<float>& key, const BaseLUTMapper::Rule& rule,
                   const std::function<void(const FlatColorTable&)>& pass);

    // withTable with the usual pass: dst[i] = mapKeepingExcess(src[i]) for
    // count pixels on all cores. src may equal dst.
    void mapPixels(const std::vector<float>& key, const BaseLUTMapper::Rule& rule, const PixelRGB<float>* src,
                   PixelRGB<float>* dst, std::int64_t count);

    // The flat table for key, filled with rule first as withTable does: a
    // copy of its own, which later fills leave as it is.
    std::shared_ptr<const FlatColorTable> flatTable(const std::vector<float>& key, const BaseLUTMapper::Rule& rule);

    int lutSize() const { return lutSize_; }

private:
    int lutSize_;
    TetrahedralLUTMapper lut_;
    // lut_ flattened after every fill.
    FlatColorTable flat_;
    std::vector<float> key_;
    bool filled_ = false;
    const void* countedFor_;
    int part_;
    mutable std::unique_ptr<std::shared_mutex> mutex_ = std::make_unique<std::shared_mutex>();
};

}  // namespace vusk
