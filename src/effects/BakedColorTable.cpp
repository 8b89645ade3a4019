#include "effects/BakedColorTable.h"

#include <cstdint>
#include <limits>
#include <mutex>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "core/WorkCounts.h"
#include "filters/VectorPaths.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace vusk {

namespace {

#if defined(__x86_64__) && defined(__GNUC__)

// The lanes hold 3 * (cell index) as 32-bit signed offsets: a table whose
// float count does not fit them takes the plain loop.
bool fitsLaneOffsets(const FlatColorTable& lut) {
    const auto n = static_cast<std::int64_t>(lut.size());
    return n >= 1 && 3 * (n * n * n + 1) <= std::numeric_limits<std::int32_t>::max();
}

// The corner offsets of one channel's cell, scaled by the channel's stride in
// the table: lo and hi as lut_detail::cellOf gives them, f its fraction.
struct CellLanes {
    __m256i lo, hi;
    __m256 f;
};

VUSK_TARGET_AVX2 inline CellLanes cellLanes(__m256 c, __m256 top, __m256i topIndex, __m256i firstHi, __m256i stride) {
    const __m256 t = _mm256_mul_ps(c, top);
    // !(t > 0) and !(t < n - 1), as the plain comparisons read them.
    const __m256 low = _mm256_cmp_ps(t, _mm256_setzero_ps(), _CMP_NGT_UQ);
    const __m256 high = _mm256_cmp_ps(t, top, _CMP_NLT_UQ);
    const __m256i i = _mm256_cvttps_epi32(t);
    const __m256 f = _mm256_andnot_ps(_mm256_or_ps(low, high), _mm256_sub_ps(t, _mm256_cvtepi32_ps(i)));
    const __m256i lowI = _mm256_castps_si256(low), highI = _mm256_castps_si256(high);
    // The low border wins over the high one, as its test comes first.
    __m256i lo = _mm256_blendv_epi8(i, topIndex, highI);
    lo = _mm256_andnot_si256(lowI, lo);
    __m256i hi = _mm256_blendv_epi8(_mm256_add_epi32(i, _mm256_set1_epi32(1)), topIndex, highI);
    hi = _mm256_blendv_epi8(hi, firstHi, lowI);
    return {_mm256_mullo_epi32(lo, stride), _mm256_mullo_epi32(hi, stride), f};
}

// ((w0 * e0 + w1 * e1) + w2 * e2) + w3 * e3 for the four corners' entries,
// each lane's entries read whole (16 bytes from the entry's first channel;
// the table keeps a spare entry after the last), then the lanes' sums turned
// into channels. Reading entries whole costs less than gathering them a
// channel at a time, and the sums are those of the plain loop per channel.
struct Mixed {
    __m256 r, g, b;
};

VUSK_TARGET_AVX2 inline __m256 halves(__m128 low, __m128 high) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

VUSK_TARGET_AVX2 inline Mixed mixEntries(const float* cells, const __m256i (&offsets)[4], const __m256 (&w)[4]) {
    alignas(32) std::int32_t at[4][8];
    alignas(32) float weight[4][8];
    for (int k = 0; k < 4; ++k) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(at[k]), offsets[k]);
        _mm256_store_ps(weight[k], w[k]);
    }
    __m128 lane[8];
    for (int j = 0; j < 8; ++j) {
        __m128 sum = _mm_mul_ps(_mm_broadcast_ss(&weight[0][j]), _mm_loadu_ps(cells + at[0][j]));
        for (int k = 1; k < 4; ++k)
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_broadcast_ss(&weight[k][j]), _mm_loadu_ps(cells + at[k][j])));
        lane[j] = sum;
    }
    const __m256 l04 = halves(lane[0], lane[4]), l15 = halves(lane[1], lane[5]), l26 = halves(lane[2], lane[6]),
                 l37 = halves(lane[3], lane[7]);
    const __m256 t0 = _mm256_unpacklo_ps(l04, l15), t1 = _mm256_unpackhi_ps(l04, l15);
    const __m256 t2 = _mm256_unpacklo_ps(l26, l37), t3 = _mm256_unpackhi_ps(l26, l37);
    return {_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
            _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0))};
}

VUSK_TARGET_AVX2 inline __m256i add3(__m256i a, __m256i b, __m256i c) {
    return _mm256_add_epi32(_mm256_add_epi32(a, b), c);
}

VUSK_TARGET_AVX2 inline __m256 both(__m256 a, __m256 b) { return _mm256_and_ps(a, b); }

// A lane's tetrahedron: its fractions in falling order (x, y, z) and the
// offsets of its two middle corners.
struct Tetrahedron {
    __m256 x, y, z;
    __m256i c1, c2;

    // Where holds is set, the lane takes the tetrahedron given.
    VUSK_TARGET_AVX2 void take(__m256 holds, __m256 nx, __m256 ny, __m256 nz, __m256i n1, __m256i n2) {
        x = _mm256_blendv_ps(x, nx, holds);
        y = _mm256_blendv_ps(y, ny, holds);
        z = _mm256_blendv_ps(z, nz, holds);
        const __m256i h = _mm256_castps_si256(holds);
        c1 = _mm256_blendv_epi8(c1, n1, h);
        c2 = _mm256_blendv_epi8(c2, n2, h);
    }
};

VUSK_TARGET_AVX2 inline __m256 clampUnitLanes(__m256 v, __m256 one) {
    // !(v > 0) gives +0 (NaN and -0 included), then anything above 1 gives 1.
    const __m256 positive = _mm256_and_ps(v, _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ));
    return _mm256_blendv_ps(positive, one, _mm256_cmp_ps(positive, one, _CMP_GT_OQ));
}

// mapKeepingExcess eight pixels at a time: the same operations in the same
// order per lane, the tetrahedron picked per lane by the plain tests taken
// from last to first so the first that holds wins.
VUSK_TARGET_AVX2 void mapSpanAvx2(const FlatColorTable& lut, const PixelRGB<float>* src, PixelRGB<float>* dst,
                                  std::int64_t count) {
    const int n = lut.size();
    const float* cells = reinterpret_cast<const float*>(lut.cells());
    const __m256 top = _mm256_set1_ps(static_cast<float>(n - 1));
    const __m256i topIndex = _mm256_set1_epi32(n - 1);
    const __m256i firstHi = _mm256_set1_epi32(n > 1 ? 1 : 0);
    // Strides in floats: three per entry.
    const __m256i strideR = _mm256_set1_epi32(3 * n * n), strideG = _mm256_set1_epi32(3 * n),
                  strideB = _mm256_set1_epi32(3);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    std::int64_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const float* in = reinterpret_cast<const float*>(src + k);
        // Eight interleaved pixels split into their channels.
        __m256 m03 = _mm256_castps128_ps256(_mm_loadu_ps(in));
        __m256 m14 = _mm256_castps128_ps256(_mm_loadu_ps(in + 4));
        __m256 m25 = _mm256_castps128_ps256(_mm_loadu_ps(in + 8));
        m03 = _mm256_insertf128_ps(m03, _mm_loadu_ps(in + 12), 1);
        m14 = _mm256_insertf128_ps(m14, _mm_loadu_ps(in + 16), 1);
        m25 = _mm256_insertf128_ps(m25, _mm_loadu_ps(in + 20), 1);
        const __m256 xy = _mm256_shuffle_ps(m14, m25, _MM_SHUFFLE(2, 1, 3, 2));
        const __m256 yz = _mm256_shuffle_ps(m03, m14, _MM_SHUFFLE(1, 0, 2, 1));
        const __m256 pr = _mm256_shuffle_ps(m03, xy, _MM_SHUFFLE(2, 0, 3, 0));
        const __m256 pg = _mm256_shuffle_ps(yz, xy, _MM_SHUFFLE(3, 1, 2, 0));
        const __m256 pb = _mm256_shuffle_ps(yz, m25, _MM_SHUFFLE(3, 0, 3, 1));

        // Lanes with a channel that is not finite keep their pixel.
        const __m256 finite = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(pr, pr), zero, _CMP_EQ_OQ),
                                                          _mm256_cmp_ps(_mm256_sub_ps(pg, pg), zero, _CMP_EQ_OQ)),
                                            _mm256_cmp_ps(_mm256_sub_ps(pb, pb), zero, _CMP_EQ_OQ));
        const __m256 cr = clampUnitLanes(pr, one), cg = clampUnitLanes(pg, one), cb = clampUnitLanes(pb, one);
        const CellLanes r = cellLanes(cr, top, topIndex, firstHi, strideR);
        const CellLanes g = cellLanes(cg, top, topIndex, firstHi, strideG);
        const CellLanes b = cellLanes(cb, top, topIndex, firstHi, strideB);
        const __m256 dr = r.f, dg = g.f, db = b.f;

        const __m256i c000 = add3(r.lo, g.lo, b.lo), c111 = add3(r.hi, g.hi, b.hi);
        const __m256i cB = add3(r.lo, g.lo, b.hi), cR = add3(r.hi, g.lo, b.lo), cG = add3(r.lo, g.hi, b.lo);
        const __m256i cRB = add3(r.hi, g.lo, b.hi), cGB = add3(r.lo, g.hi, b.hi), cRG = add3(r.hi, g.hi, b.lo);

        // The last tetrahedron first, then each earlier test laid over it.
        Tetrahedron t{dr, db, dg, cR, cRB};
        t.take(both(_mm256_cmp_ps(dg, dr, _CMP_GT_OQ), _mm256_cmp_ps(dr, db, _CMP_GE_OQ)), dg, dr, db, cG, cRG);
        t.take(both(_mm256_cmp_ps(dr, dg, _CMP_GE_OQ), _mm256_cmp_ps(dg, db, _CMP_GT_OQ)), dr, dg, db, cR, cRG);
        t.take(both(_mm256_cmp_ps(db, dg, _CMP_GT_OQ), _mm256_cmp_ps(dg, dr, _CMP_GE_OQ)), db, dg, dr, cB, cGB);
        t.take(both(_mm256_cmp_ps(dg, db, _CMP_GE_OQ), _mm256_cmp_ps(db, dr, _CMP_GE_OQ)), dg, db, dr, cG, cGB);
        t.take(both(both(_mm256_cmp_ps(dg, db, _CMP_LT_OQ), _mm256_cmp_ps(db, dr, _CMP_GT_OQ)),
                    _mm256_cmp_ps(dr, dg, _CMP_GT_OQ)),
               db, dr, dg, cB, cRB);

        const __m256 w[4] = {_mm256_sub_ps(one, t.x), _mm256_sub_ps(t.x, t.y), _mm256_sub_ps(t.y, t.z), t.z};
        const __m256i offsets[4] = {c000, t.c1, t.c2, c111};
        const Mixed m = mixEntries(cells, offsets, w);
        const __m256 orr = _mm256_blendv_ps(pr, _mm256_add_ps(_mm256_sub_ps(pr, cr), m.r), finite);
        const __m256 og = _mm256_blendv_ps(pg, _mm256_add_ps(_mm256_sub_ps(pg, cg), m.g), finite);
        const __m256 ob = _mm256_blendv_ps(pb, _mm256_add_ps(_mm256_sub_ps(pb, cb), m.b), finite);

        // And back to interleaved pixels.
        const __m256 rg = _mm256_shuffle_ps(orr, og, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 gb = _mm256_shuffle_ps(og, ob, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 br = _mm256_shuffle_ps(ob, orr, _MM_SHUFFLE(3, 1, 2, 0));
        const __m256 o03 = _mm256_shuffle_ps(rg, br, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 o14 = _mm256_shuffle_ps(gb, rg, _MM_SHUFFLE(3, 1, 2, 0));
        const __m256 o25 = _mm256_shuffle_ps(br, gb, _MM_SHUFFLE(3, 1, 3, 1));
        float* out = reinterpret_cast<float*>(dst + k);
        _mm_storeu_ps(out, _mm256_castps256_ps128(o03));
        _mm_storeu_ps(out + 4, _mm256_castps256_ps128(o14));
        _mm_storeu_ps(out + 8, _mm256_castps256_ps128(o25));
        _mm_storeu_ps(out + 12, _mm256_extractf128_ps(o03, 1));
        _mm_storeu_ps(out + 16, _mm256_extractf128_ps(o14, 1));
        _mm_storeu_ps(out + 20, _mm256_extractf128_ps(o25, 1));
    }
    for (; k < count; ++k) dst[k] = mapKeepingExcess(lut, src[k]);
}

#endif

}  // namespace

void mapSpanKeepingExcess(const FlatColorTable& lut, const PixelRGB<float>* src, PixelRGB<float>* dst,
                          std::int64_t count) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (activeVectorPath() == VectorPath::Avx2 && fitsLaneOffsets(lut)) {
        mapSpanAvx2(lut, src, dst, count);
        return;
    }
#endif
    for (std::int64_t i = 0; i < count; ++i) dst[i] = mapKeepingExcess(lut, src[i]);
}

BakedColorTable::BakedColorTable(std::size_t keyLength, int lutSize, const void* countedFor, int part)
    : lutSize_(lutSize > 1 ? lutSize : 2),
      key_(keyLength, kUnsetKey),
      countedFor_(countedFor ? countedFor : this),
      part_(part) {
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
        work_counts::bump(Work::TableFill, countedFor_, part_);
    }
    tbb::this_task_arena::isolate([&] { pass(flat_); });
}

void BakedColorTable::mapPixels(const std::vector<float>& key, const BaseLUTMapper::Rule& rule,
                                const PixelRGB<float>* src, PixelRGB<float>* dst, std::int64_t count) {
    withTable(key, rule, [&](const FlatColorTable& lut) {
        if (count <= 0) return;
        tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, count), [&](const tbb::blocked_range<std::int64_t>& r) {
            mapSpanKeepingExcess(lut, src + r.begin(), dst + r.begin(), r.end() - r.begin());
        });
    });
}

std::shared_ptr<const FlatColorTable> BakedColorTable::flatTable(const std::vector<float>& key,
                                                                 const BaseLUTMapper::Rule& rule) {
    std::shared_ptr<const FlatColorTable> copy;
    withTable(key, rule, [&](const FlatColorTable& lut) { copy = std::make_shared<const FlatColorTable>(lut); });
    return copy;
}

BakedColorTable::~BakedColorTable() {
    if (countedFor_ == this) work_counts::forget(this);
}

}  // namespace vusk
