/*
 * Checks curves held as tables of float samples: how they are filled from a function, read between
 * and beyond the samples, and written to and read from bytes. A table holds samples for x from 0
 * to 1 plus one guard entry, so positions are scaled by size - 2. curve_t stays flat above 1,
 * while curve_ext_t replaces the table above its knee by a straight line whose two values must be
 * derived again after a load. The last test compares the shared built-in curves with the formulas
 * they stand for.
 */
#include "color/Curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "color/BuiltinCurves.h"
#include "common/TestUtil.h"

namespace {

using grfx::curve_ext_t;
using grfx::curve_t;

// A file that cannot be opened gives an empty vector, which the caller's size check then reports.
std::vector<std::uint8_t> readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The product has to round to exactly 1, because the last sample is taken at 16382 steps and
// GuardEntryCopiesTheLastSample compares it with the function at 1.0f bit for bit.
TEST(Curve, SampleStepIsTheFloatNearestOneOver16382AndReachesOne) {
    EXPECT_EQ(curve_t::kSampleStep, static_cast<float>(1.0 / 16382.0));
    EXPECT_EQ(16382.0f * curve_t::kSampleStep, 1.0f);
}

TEST(Curve, IdentityLookupInterpolatesAndExtends) {
    const curve_t c([](float x) { return x; });
    ASSERT_EQ(c.values.size(), 16384u);
    struct Case {
        float x, expected;
    };
    // x = 0.3 falls at position 4914.6, between two samples, while 0.5 falls on entry 8191. Below
    // 0 the line goes on, but above 1 the value holds at 1.
    for (const Case& k : {Case{-0.5f, -0.5f}, Case{0.0f, 0.0f}, Case{0.5f, 0.5f}, Case{0.3f, 0.3f}, Case{1.0f, 1.0f},
                          Case{2.0f, 1.0f}, Case{1e30f, 1.0f}}) {
        EXPECT_NEAR(c.lookup(k.x), k.expected, 1e-6f) << "x = " << k.x;
    }
    EXPECT_TRUE(std::isnan(c.lookup(std::nanf(""))));
}

TEST(CurveExt, BelowZeroContinuesTheFirstSegment) {
    const curve_ext_t c([](float x) { return x * x + 0.25f * x + 0.1f; });
    const float v0 = c.values[0], v1 = c.values[1];
    // x = -0.5 is 8191 steps before entry 0, so the first segment is run backwards that far. The
    // result is about -0.025, where the function itself would give 0.225.
    EXPECT_NEAR(c.evaluate(-0.5f), v0 - 8191.0f * (v1 - v0), 1e-6f);
    EXPECT_EQ(c.evaluate(0.0f), v0);
}

TEST(Curve, GuardEntryCopiesTheLastSample) {
    const curve_t c([](float x) { return std::sin(7.0f * x) + 3.0f; });
    // With two equal entries at the end, interpolating between them gives the last sample whatever
    // the fraction, so reading at x = 1 needs no special neighbour.
    EXPECT_EQ(c.values[16383], c.values[16382]);
    EXPECT_EQ(c.values[16382], std::sin(7.0f) + 3.0f);
    EXPECT_EQ(c.values[0], 3.0f);
}

TEST(Curve, PlainCurveIsExactlyFlatFarAboveOne) {
    const curve_t c([](float x) { return 0.7f * x; });
    // Equality is exact here. At 1e30 the table position is about 1.6e34, far beyond an integer's
    // range, so it has to be limited before it becomes an index.
    for (float x : {1.0f, 1.5f, 10.0f, 1000.0f, 1e30f}) EXPECT_EQ(c.lookup(x), c.values[16382]) << "x = " << x;
}

TEST(Curve, EmptyFunctionThrowsBadFunctionCall) {
    EXPECT_THROW(curve_t(std::function<float(float)>{}), std::bad_function_call);
    EXPECT_THROW(curve_ext_t(std::function<float(float)>{}), std::bad_function_call);
}

TEST(Curve, ExceptionOfTheFunctionLeavesTheConstructor) {
    EXPECT_THROW(curve_t([](float x) -> float {
                     if (x > 0.5f) throw std::runtime_error("bad sample");
                     return x;
                 }),
                 std::runtime_error);
}

TEST(CurveExt, KneeLineAboveEightyFivePercent) {
    const curve_ext_t c([](float x) { return x * x; });
    EXPECT_EQ(c.knee, 0.85f);
    EXPECT_NEAR(c.kneeValue, 0.7225f, 1e-6f);
    EXPECT_NEAR(c.endValue, 1.0f, 1e-6f);
    EXPECT_NEAR(c.evaluate(1.0f), 1.0f, 1e-6f);
    // The line runs from (0.85, 0.7225) to (1, 1) with slope 0.2775 / 0.15 = 1.85, and goes on
    // past 1: 1 + 0.15 * 1.85 = 1.2775.
    EXPECT_NEAR(c.evaluate(1.15f), 1.2775f, 1e-5f);
    // At the knee and below, the table decides.
    EXPECT_EQ(c.evaluate(0.85f), c.lookup(0.85f));
    EXPECT_EQ(c.evaluate(0.4f), c.lookup(0.4f));
    // Between knee and 1 the line lies above the parabola.
    EXPECT_NEAR(c.evaluate(0.925f), (0.7225f + 1.0f) / 2.0f, 1e-5f);
    EXPECT_TRUE(std::isnan(c.evaluate(std::nanf(""))));
}

TEST(Curve, SaveThenLoadRestoresTheTable) {
    vusk::test::TempDir dir;
    const curve_ext_t original([](float x) { return std::sqrt(x) * 0.8f + 0.1f; });
    const auto path = dir / "curve.bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    original.save(f);
    std::fclose(f);

    const std::vector<std::uint8_t> bytes = readAll(path);
    ASSERT_EQ(bytes.size(), 2u + 16384u * 4u);
    std::uint16_t count;
    std::memcpy(&count, bytes.data(), 2);
    EXPECT_EQ(count, 16384);
    // The count 16384 is 0x4000, stored low byte first.
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x40);
    float first;
    std::memcpy(&first, bytes.data() + 2, 4);
    EXPECT_EQ(first, original.values[0]);

    // Starting from an all-zero curve, the table, kneeValue and endValue can only match the
    // original if load sets them all.
    curve_ext_t loaded([](float) { return 0.0f; });
    // From the start of what save wrote: load skips the count itself.
    grfx::MemoryReader reader{bytes.data(), 0, bytes.size()};
    ASSERT_TRUE(loaded.load(reader));
    EXPECT_EQ(reader.offset, bytes.size());
    // The stored floats are differences that load adds up, so rounding may build up along the
    // table and exact equality is not required.
    for (std::size_t i = 0; i < loaded.values.size(); ++i)
        ASSERT_NEAR(loaded.values[i], original.values[i], 1e-5f) << "entry " << i;
    EXPECT_NEAR(loaded.kneeValue, original.kneeValue, 1e-5f);
    EXPECT_NEAR(loaded.endValue, original.endValue, 1e-5f);
}

TEST(Curve, LoadRefusesABufferShorterThanTheTable) {
    curve_t c([](float x) { return x; });
    const std::vector<float> before = c.values;
    std::vector<std::uint8_t> bytes(2 + 16384 * 4 - 1, 0);
    grfx::MemoryReader reader{bytes.data(), 0, bytes.size()};
    bool ok = true;
    const std::string err = vusk::test::captureStderr([&] { ok = c.load(reader); });
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find("stored curve is shorter than its table"), std::string::npos) << err;
    EXPECT_EQ(reader.offset, 0u);
    EXPECT_EQ(c.values, before);

    // An offset already past the end is refused as well, without wrapping.
    grfx::MemoryReader past{bytes.data(), bytes.size() + 10, bytes.size()};
    // Here size - offset would be -10, which in unsigned arithmetic becomes a huge remainder that
    // seems to hold the table.
    vusk::test::captureStderr([&] { EXPECT_FALSE(c.load(past)); });
}

TEST(Curve, LoadKeepsTheSizeOfASmallTable) {
    curve_ext_t c(std::vector<float>{0.0f, 0.0f, 0.0f});
    // A stored count of 7 does not resize the table of 3.
    const std::vector<float> deltas{0.25f, 0.5f, 0.0f};
    std::vector<std::uint8_t> bytes{7, 0};
    const auto* d = reinterpret_cast<const std::uint8_t*>(deltas.data());
    bytes.insert(bytes.end(), d, d + deltas.size() * 4);
    grfx::MemoryReader reader{bytes.data(), 0, bytes.size()};
    ASSERT_TRUE(c.load(reader));
    EXPECT_EQ(reader.offset, 14u);
    // Each stored float is the step from the entry before: 0.25, then 0.25 + 0.5 = 0.75, then 0.75
    // + 0.
    EXPECT_EQ(c.values, (std::vector<float>{0.25f, 0.75f, 0.75f}));
    // Spacing 1/(size - 2): position 0.5 is halfway between the first two entries.
    EXPECT_FLOAT_EQ(c.lookup(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(c.endValue, 0.75f);
}

TEST(Curve, TableConstructorNeedsTwoEntries) { EXPECT_THROW(curve_t(std::vector<float>{1.0f}), std::invalid_argument); }

TEST(BuiltinCurves, ReproduceTheirFunctionsBelowTheKnee) {
    struct Case {
        const grfx::curve_ext_t& curve;
        float x, expected;
    };
    const Case cases[] = {
        {vusk::gamma22EncodeCurve(), 0.25f, std::pow(0.25f, 1.0f / 2.2f)},
        {vusk::gamma22DecodeCurve(), 0.5f, std::pow(0.5f, 2.2f)},
        {vusk::srgbEncodeCurve(), 0.003f, 12.92f * 0.003f},
        {vusk::srgbDecodeCurve(), 0.04f, 0.04f * 0.07739938f},
        {vusk::srgbEncodeCurve(), 0.2f, 1.055f * std::pow(0.2f, 1.0f / 2.4f) - 0.055f},
        {vusk::labForwardCurve(), 0.125f, 0.5f},
        {vusk::labInverseCurve(), 0.5f, 0.125f},
        {vusk::ortonCubeRootCurve(), 0.125f, 0.5f},
        {vusk::ortonSquareRootCurve(), 0.25f, 0.5f},
        {vusk::ortonPower15Curve(), 0.25f, 0.125f},
    };
    // Each x lies below the knee at 0.85, so these values come from the table; the two checks at
    // 1.0 after the loop use the end of the line.
    for (const Case& c : cases) EXPECT_NEAR(c.curve.evaluate(c.x), c.expected, 2e-5f) << "x = " << c.x;
    EXPECT_NEAR(vusk::srgbEncodeCurve().evaluate(1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(vusk::srgbDecodeCurve().evaluate(1.0f), 1.0f, 1e-6f);
    // The same object comes back on each call, so a reference to it can be kept.
    EXPECT_EQ(&vusk::srgbEncodeCurve(), &vusk::srgbEncodeCurve());
}

}  // namespace
