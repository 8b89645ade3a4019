// Real photos as float RGB planes for the raw tests, reduced so that the
// suite stays fast.
#pragma once

#include <Magick++.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "io/ImageMagickStart.h"

namespace vusk::test {

struct PhotoRGB {
    int width = 0;
    int height = 0;
    std::vector<float> rgb;  // r, g, b per pixel, 0..1
};

// The photo scaled (keeping its aspect) to at most maxSide pixels a side.
inline PhotoRGB loadPhotoRGB(const std::filesystem::path& path, int maxSide) {
    initImageMagick();
    Magick::Image photo;
    // Unknown TIFF tags are warnings, not failures.
    photo.quiet(true);
    photo.read(path.string());
    Magick::Geometry fit(static_cast<std::size_t>(maxSide), static_cast<std::size_t>(maxSide));
    photo.resize(fit);
    PhotoRGB out;
    out.width = static_cast<int>(photo.columns());
    out.height = static_cast<int>(photo.rows());
    out.rgb.resize(3 * static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    photo.write(0, 0, static_cast<std::size_t>(out.width), static_cast<std::size_t>(out.height), "RGB",
                Magick::FloatPixel, out.rgb.data());
    // The resize filter may ring a little outside 0..1.
    for (float& v : out.rgb) v = std::clamp(v, 0.0f, 1.0f);
    return out;
}

}  // namespace vusk::test
