// Images and runs shared by the effect tests.
#pragma once

// Before Magick++, which otherwise declares assert's helper inside its own
// namespace and breaks the later boost headers in builds with assertions.
#include <cassert>

#include <Magick++.h>
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/ImageData.h"
#include "io/Image.h"
#include "io/ImageMagickStart.h"
#include "io/ImageSource.h"
#include "processing/Effect.h"
#include "processing/ImageTransformSettings.h"

namespace vusk::test {

using RgbImage = _ImageData<PixelRGB<float>>;

inline std::shared_ptr<RgbImage> makeImage(int w, int h, PixelRGB<float> fill = {}) {
    auto image = std::make_shared<RgbImage>(_Size<int>(w, h), TOLVA_RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image->at(x, y) = fill;
    return image;
}

// Pixel (x, y) = f(x, y).
inline std::shared_ptr<RgbImage> makeImage(int w, int h, const std::function<PixelRGB<float>(int, int)>& f) {
    auto image = makeImage(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image->at(x, y) = f(x, y);
    return image;
}

// One pixel per entry, in a single row.
inline std::shared_ptr<RgbImage> pixelRow(const std::vector<PixelRGB<float>>& pixels) {
    return makeImage(static_cast<int>(pixels.size()), 1,
                     [&](int x, int) { return pixels[static_cast<std::size_t>(x)]; });
}

// A neutral ramp from lo to hi along x.
inline std::shared_ptr<RgbImage> greyRamp(int w, int h, float lo, float hi) {
    return makeImage(w, h, [=](int x, int) { return PixelRGB<float>(lo + (hi - lo) * float(x) / float(w - 1)); });
}

// A photo decoded as float RGB in 0..1, reduced to at most maxWidth columns.
inline std::shared_ptr<RgbImage> loadPhoto(const std::string& path, int maxWidth) {
    initImageMagick();
    Magick::Image img;
    // Unknown TIFF tags and the like are warnings, not failures.
    img.quiet(true);
    img.read(path);
    if (static_cast<int>(img.columns()) > maxWidth) img.resize(Magick::Geometry(static_cast<size_t>(maxWidth), 0));
    auto out = makeImage(static_cast<int>(img.columns()), static_cast<int>(img.rows()));
    img.write(0, 0, img.columns(), img.rows(), "RGB", Magick::FloatPixel, out->data());
    return out;
}

// Squares of cell x cell pixels, lo where (x / cell + y / cell) is even, hi elsewhere.
inline std::shared_ptr<RgbImage> checkerboard(int w, int h, int cell, float lo, float hi) {
    return makeImage(w, h, [=](int x, int y) { return PixelRGB<float>(((x / cell + y / cell) % 2) ? hi : lo); });
}

// A source that only knows its size: effects read the full picture's width
// from it to scale their radii, and never its pixels.
class SizeOnlySource : public ImageSource {
public:
    explicit SizeOnlySource(_Size<int> size) { imageSize = size; }
};

// The picture an effect run belongs to, w x h pixels, holding no pixels.
inline std::shared_ptr<Image> fakeSourceImage(int w, int h) {
    return std::make_shared<Image>(std::make_shared<const SizeOnlySource>(_Size<int>(w, h)));
}

// Uniform channels in [lo, hi).
inline std::shared_ptr<RgbImage> makeRandomImage(int w, int h, unsigned seed, float lo = 0.0f, float hi = 1.0f) {
    auto image = makeImage(w, h);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image->at(x, y) = {d(gen), d(gen), d(gen)};
    return image;
}

// Runs the effect on input into a new image of the same size.
inline std::shared_ptr<RgbImage> runEffect(Effect& effect, const std::shared_ptr<const RgbImage>& input) {
    auto output = makeImage(input->width(), input->height(), PixelRGB<float>(-7.0f));
    EffectCallContext ctx(input, output, nullptr, {0, 0, input->width(), input->height()}, nullptr, nullptr);
    EXPECT_TRUE(effect.processImageWrapper(ctx));
    return output;
}

// A call context writing into a fresh output of the input's size; the region
// is the whole input.
inline EffectCallContext callOn(std::shared_ptr<const RgbImage> in, std::shared_ptr<const RgbImage> second = nullptr) {
    auto out = makeImage(in->width(), in->height());
    return EffectCallContext(in, out, std::move(second), in->rect(), nullptr, nullptr);
}

// A call context over region of in, writing into a fresh output of the
// input's size, with the source picture and the second input (the caller's
// thumbnail) when given.
inline EffectCallContext callOn(std::shared_ptr<const RgbImage> in, const _Rect<int>& region,
                                std::shared_ptr<Image> source = nullptr,
                                std::shared_ptr<const RgbImage> second = nullptr) {
    auto out = makeImage(in->width(), in->height());
    return EffectCallContext(std::move(in), out, std::move(second), region, source, nullptr);
}

// The context of a caching preview pass over that developed image.
inline std::shared_ptr<EffectContext> previewContext(std::shared_ptr<const RgbImage> developed) {
    auto context = std::make_shared<EffectContext>();
    context->inImageDeveloped = std::move(developed);
    context->useCache = true;
    context->exportMode = false;
    return context;
}

// The layer's placement: canvas, the region of it rendered, the rendered size.
inline std::shared_ptr<const EffectAdditionalSettings> placedOn(_Size<int> canvas, _Rect<float> region,
                                                                _Size<int> rendered) {
    auto t = std::make_shared<ImageTransformSettings>();
    t->canvasSize = canvas;
    t->regionRect = region;
    t->outputSize = rendered;
    return std::make_shared<EffectAdditionalSettings>(t, false);
}

inline void setSlider(Effect& effect, const std::string& name, float value) {
    findParameter(effect.parameters(), name)->setValue(value);
}

// An effect that writes in place gives, on 1, 3, 7 and 15 threads and in place
// or apart, the bits of one apart run on one thread. Each run takes a fresh
// effect from make (sliders set), on a copy of input over its whole region
// with source as the source picture, its preview's developed picture being
// the very buffer written when in place.
template <typename MakeEffect>
void expectInPlaceAndAnyThreadsAlike(const std::shared_ptr<const RgbImage>& input, const std::shared_ptr<Image>& source,
                                     MakeEffect&& make) {
    const auto run = [&](int threads, bool inPlace) {
        auto picture = input->copy();
        auto effect = make();
        EXPECT_TRUE(effect->writesInPlace());
        effect->setContext(previewContext(inPlace ? picture : input));
        EffectCallContext ctx = callOn(picture, picture->rect(), source);
        if (inPlace) ctx.outImage = picture;
        tbb::task_arena(threads).execute([&] { EXPECT_TRUE(effect->processImage(ctx)); });
        return ctx.outImage;
    };
    const auto want = run(1, false);
    for (int threads : {1, 3, 7, 15})
        for (bool inPlace : {false, true}) {
            const auto got = run(threads, inPlace);
            EXPECT_EQ(std::memcmp(got->data(), want->data(), input->area() * sizeof(PixelRGB<float>)), 0)
                << threads << " threads" << (inPlace ? ", in place" : "");
        }
}

inline void expectPixelNear(const PixelRGB<float>& got, const PixelRGB<float>& want, float tol) {
    EXPECT_NEAR(got.r, want.r, tol);
    EXPECT_NEAR(got.g, want.g, tol);
    EXPECT_NEAR(got.b, want.b, tol);
}

}  // namespace vusk::test
