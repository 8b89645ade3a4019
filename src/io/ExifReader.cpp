#include "io/ExifReader.h"

// exiv2 0.27 hands images out as std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/bmffimage.hpp>
#include <exiv2/error.hpp>
#include <exiv2/image.hpp>
#include <exiv2/xmp_exiv2.hpp>

#include <iostream>
#include <mutex>

#include "core/Guard.h"

namespace vusk {

void initExiv2() {
    static const bool initialised = [] {
        // The XMP toolkit's start-up is not thread-safe; do it once, here.
        Exiv2::XmpParser::initialize();
        Exiv2::enableBMFF(true);
        return true;
    }();
    (void)initialised;
}

std::shared_ptr<const Exiv2::ExifData> getExif(const std::string& path) {
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    initExiv2();
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
        if (!image.get()) throw Exiv2::Error(Exiv2::kerFileOpenFailed, path, "r", "");
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        if (exif.empty()) {
            std::cerr << ": No Exif data found in the file" << std::endl;
            return std::make_shared<const Exiv2::ExifData>();
        }
        return std::make_shared<const Exiv2::ExifData>(exif);
    } catch (const std::exception& e) {
        VUSK_GUARD(e.what());
        return nullptr;
    }
}

}  // namespace vusk
#pragma GCC diagnostic pop
