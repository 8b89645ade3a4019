// Small images and image sources the test programs build their cases on.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "io/ImageSource.h"

namespace vusk::test {

// A w x h float RGB image whose pixels differ along both axes.
inline std::shared_ptr<_ImageData<PixelRGB<float>>> makeGradientImage(int w, int h,
                                                                      ImageDataColorProfileType profile = TOLVA_RGB) {
    auto image = std::make_shared<_ImageData<PixelRGB<float>>>(_Size<int>(w, h), profile);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image->at(x, y) = {x * 0.01f, y * 0.02f, 0.25f};
    return image;
}

inline void writeRawPixels(const std::string& path, const _ImageData<PixelRGB<float>>& image, std::uint64_t bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(bytes));
}

// A source whose pixels live in a swap file, built the way a subclass does.
class SwapFileSource : public ImageSource {
public:
    SwapFileSource(const std::string& path, _Size<int> size, ImageDataColorProfileType profile = LINEAR_SRGB) {
        swapFilePath = path;
        imageSize = size;
        profileType = profile;
        imageMetadata = std::make_shared<ImageMetadata>();
        initDetection();
    }
};

}  // namespace vusk::test
