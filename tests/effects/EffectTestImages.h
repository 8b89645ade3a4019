// Images and runs for the effect tests.
#pragma once

#include <Magick++.h>

#include <functional>
#include <memory>
#include <string>

#include "io/ImageMagickStart.h"
#include "processing/Effect.h"

namespace vusk::test {

using ImageRGB = _ImageData<PixelRGB<float>>;

inline std::shared_ptr<ImageRGB> makeImage(int w, int h, const std::function<PixelRGB<float>(int, int)>& f) {
    auto img = std::make_shared<ImageRGB>(_Size<int>(w, h), SRGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->at(x, y) = f(x, y);
    return img;
}

// A neutral ramp from lo to hi along x.
inline std::shared_ptr<ImageRGB> greyRamp(int w, int h, float lo, float hi) {
    return makeImage(w, h, [=](int x, int) { return PixelRGB<float>(lo + (hi - lo) * float(x) / float(w - 1)); });
}

// A photo decoded as float RGB in 0..1, reduced to at most maxWidth columns.
inline std::shared_ptr<ImageRGB> loadPhoto(const std::string& path, int maxWidth) {
    initImageMagick();
    Magick::Image img;
    img.read(path);
    if (static_cast<int>(img.columns()) > maxWidth) {
        Magick::Geometry g(static_cast<size_t>(maxWidth), 0);
        img.resize(g);
    }
    auto out = std::make_shared<ImageRGB>(_Size<int>(static_cast<int>(img.columns()), static_cast<int>(img.rows())),
                                          SRGB);
    img.write(0, 0, img.columns(), img.rows(), "RGB", Magick::FloatPixel, out->data());
    return out;
}

// A call context writing into a fresh output of the input's size; the region
// is the whole input.
inline EffectCallContext callOn(std::shared_ptr<const ImageRGB> in,
                                std::shared_ptr<const ImageRGB> second = nullptr) {
    auto out = std::make_shared<ImageRGB>(in->size(), in->colorProfileType());
    return EffectCallContext(in, out, std::move(second), in->rect(), nullptr, nullptr);
}

inline void setSlider(Effect& effect, const std::string& name, float value) {
    findParameter(effect.parameters(), name)->setValue(value);
}

}  // namespace vusk::test
