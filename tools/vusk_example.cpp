// A small tour of the image buffer: create, fill, crop and copy an image and
// report what happened at every step.
#include <cstdio>

#include "core/ImageData.h"
#include "core/MemoryManager.h"

using namespace vusk;

// Returns 1 if the crop yields no image, otherwise 0.
int main() {
    ImageDataRGBf image({640, 480}, PixelRGB<float>(0.2f, 0.4f, 0.6f), SRGB);
    std::printf("created %dx%d RGB float image, %llu MB\n", image.width(), image.height(), image.sizeInMBytes());

    image.fillRect(PixelRGB<float>(1.0f, 0.0f, 0.0f), {100, 100, 200, 100});
    const auto red = image.at(150, 150);
    std::printf("filled {100,100,200,100} with red: pixel (150,150) = (%.2f, %.2f, %.2f)\n", red.r, red.g, red.b);

    // Crop coordinates restart at its origin: (0,0) is source (80,80), outside the red rectangle,
    // while (30,30) is source (110,110), inside it.
    auto crop = image.copy({80, 80, 240, 140});
    // A null result must end the run here, before the dereferences below.
    if (!crop) return 1;
    const auto corner = crop->at(0, 0), inside = crop->at(30, 30);
    std::printf("cropped {80,80,240,140}: %dx%d, corner (%.2f, %.2f, %.2f), inside (%.2f, %.2f, %.2f)\n", crop->width(),
                crop->height(), corner.r, corner.g, corner.b, inside.r, inside.g, inside.b);

    // Starts null; copyTo has to supply the image that the printf reads.
    std::shared_ptr<ImageDataRGBf> copy;
    image.copyTo(copy);
    std::printf("copied whole image: %dx%d, pixel (150,150) red = %.2f\n", copy->width(), copy->height(),
                copy->at(150, 150).r);
    // Queried while image, crop and copy are all still in scope, so none has been destroyed yet.
    std::printf("%s\n", MemoryManager::instance()->getStatus().c_str());
    return 0;
}
