// The eight-lane hue conversions against the one-pixel ones, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "color/ColorConversions.h"
#include "color/PixelLanesAvx2.h"
#include "color/TransferKernels.h"
#include "filters/GuidedTone.h"

namespace vusk {
namespace {

using Triples = std::vector<float>;  // r g b r g b ...; a multiple of eight triples

// The same bits, or both no number.
bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(float)) == 0; }

VUSK_AVX2_EXACT void lanesOf(void (*conversion)(const float*, float*), const Triples& in, Triples& out) {
    out.resize(in.size());
    for (std::size_t i = 0; i < in.size(); i += 24) conversion(&in[i], &out[i]);
}

VUSK_AVX2_EXACT void rgbToHslLanes(const float* in, float* out) {
    const avx2::Rgb8 p = avx2::loadPixels8(in);
    avx2::Rgb8 o;
    avx2::rgbToHsl8(&o.r, &o.g, &o.b, p.r, p.g, p.b);
    avx2::storeInterleaved(o, out);
}

VUSK_AVX2_EXACT void hslToRgbLanes(const float* in, float* out) {
    const avx2::Rgb8 p = avx2::loadPixels8(in);
    avx2::storeInterleaved(avx2::hslToRgb8(p.r, p.g, p.b), out);
}

VUSK_AVX2_EXACT void rgbToHsvSectorsLanes(const float* in, float* out) {
    const avx2::Rgb8 p = avx2::loadPixels8(in);
    avx2::Rgb8 o;
    avx2::rgbToHsvSectors8(p.r, p.g, p.b, &o.r, &o.g, &o.b);
    avx2::storeInterleaved(o, out);
}

// The colour of each lane, or all three no number where the lanes give the
// lane up to the one-pixel code.
VUSK_AVX2_EXACT void hsvSectorsToRgbLanes(const float* in, float* out) {
    const avx2::Rgb8 p = avx2::loadPixels8(in);
    const int unusual = avx2::unusualSectorHues8(p.r, p.g);
    avx2::storeInterleaved(avx2::hsvSectorsToRgb8(p.r, p.g, p.b), out);
    for (int i = 0; i < 8; ++i)
        if ((unusual >> i & 1) != 0)
            for (int c = 0; c < 3; ++c) out[3 * i + c] = std::numeric_limits<float>::quiet_NaN();
}

// Every triple of the values, then random ones, padded to whole groups of eight.
Triples triplesOf(const std::vector<float>& values, float lo, float hi, int random) {
    Triples t;
    for (float r : values)
        for (float g : values)
            for (float b : values) t.insert(t.end(), {r, g, b});
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pick(lo, hi);
    for (int i = 0; i < random; ++i) t.insert(t.end(), {pick(rng), pick(rng), pick(rng)});
    while (t.size() % 24 != 0) t.push_back(values.front());
    return t;
}

// Each triple of out against conversion of the same triple of in.
void expectTriplesOf(void (*conversion)(float*, float*, float*, float, float, float), const Triples& in,
                     const Triples& out, const char* what) {
    for (std::size_t i = 0; i < in.size(); i += 3) {
        float a, b, c;
        conversion(&a, &b, &c, in[i], in[i + 1], in[i + 2]);
        ASSERT_TRUE(same(a, out[i]) && same(b, out[i + 1]) && same(c, out[i + 2]))
            << what << ' ' << in[i] << ' ' << in[i + 1] << ' ' << in[i + 2];
    }
}

const std::vector<float> kUnitValues = {
    0.0f, 1e-7f,      0.1f, 0.25f, 0.3f, std::nextafter(0.5f, 0.0f), 0.5f, std::nextafter(0.5f, 1.0f),
    0.7f, 0.9999999f, 1.0f};

class PixelLanesAvx2Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kernels::hasAvx2()) GTEST_SKIP() << "this machine has no AVX2: the lanes never run here";
    }
};

TEST_F(PixelLanesAvx2Test, HslBothWaysAsOnePixel) {
    const Triples rgb = triplesOf(kUnitValues, 0.0f, 1.0f, 20000);
    Triples hsl;
    lanesOf(rgbToHslLanes, rgb, hsl);
    expectTriplesOf(rgbToHsl, rgb, hsl, "rgb");
    // Back from those, and from hues at the sectors' edges and at 360.
    Triples back = hsl;
    for (float h : {0.0f, 59.999996f, 60.0f, 119.99999f, 180.0f, 300.0f, 359.99997f, 360.0f})
        for (float s : {0.0f, 0.4f, 1.0f})
            for (float l : {0.0f, 0.2f, 0.5f, 0.8f, 1.0f}) back.insert(back.end(), {h, s, l});
    while (back.size() % 24 != 0) back.push_back(0.0f);
    Triples rgb2;
    lanesOf(hslToRgbLanes, back, rgb2);
    expectTriplesOf(hslToRgb, back, rgb2, "hsl");
}

TEST_F(PixelLanesAvx2Test, HsvSectorsBothWaysAsOnePixel) {
    std::vector<float> values = kUnitValues;
    for (float v : {-0.3f, 1.7f, 1e30f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()})
        values.push_back(v);
    const Triples rgb = triplesOf(values, -0.5f, 2.0f, 20000);
    Triples hsv;
    lanesOf(rgbToHsvSectorsLanes, rgb, hsv);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        float h, s, v;
        rgbToHsvSectors(rgb[i], rgb[i + 1], rgb[i + 2], &h, &s, &v);
        ASSERT_TRUE(same(h, hsv[i]) && same(s, hsv[i + 1]) && same(v, hsv[i + 2]))
            << "rgb " << rgb[i] << ' ' << rgb[i + 1] << ' ' << rgb[i + 2];
    }
    // Back from those, and from hues the lanes must give up: below 0, from
    // 12 on, infinite or no number, where the saturation is not at most 0.
    Triples back = hsv;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (float h : {-0.5f, 5.9999995f, 6.0f, 11.999999f, 12.0f, 13.0f, inf, nan})
        for (float s : {-1.0f, 0.0f, 0.5f, 1.0f, nan}) back.insert(back.end(), {h, s, 0.8f});
    while (back.size() % 24 != 0) back.push_back(0.0f);
    Triples rgb2;
    lanesOf(hsvSectorsToRgbLanes, back, rgb2);
    int givenUp = 0;
    for (std::size_t i = 0; i < back.size(); i += 3) {
        const float h = back[i], s = back[i + 1];
        const bool mustGiveUp = !(s <= 0.0f) && !(h >= 0.0f && h < 12.0f);
        ASSERT_EQ(std::isnan(rgb2[i]) && std::isnan(rgb2[i + 1]) && std::isnan(rgb2[i + 2]) && mustGiveUp, mustGiveUp)
            << "hsv " << h << ' ' << s;
        if (mustGiveUp) {
            ++givenUp;
            continue;
        }
        float r, g, b;
        hsvSectorsToRgb(h, s, back[i + 2], &r, &g, &b);
        ASSERT_TRUE(same(r, rgb2[i]) && same(g, rgb2[i + 1]) && same(b, rgb2[i + 2])) << "hsv " << h << ' ' << s;
    }
    EXPECT_GT(givenUp, 0);
}

}  // namespace
}  // namespace vusk
