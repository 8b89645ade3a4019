// Small files with chosen EXIF and XMP entries, written without ImageMagick
// so that threaded tests have only exiv2 and the code under test in play.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <cstdio>
#include <jpeglib.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vusk::test {

using MetadataEntries = std::vector<std::pair<std::string, std::string>>;

// A w x h baseline JPEG of one colour.
inline void writeSolidJpeg(const std::string& path, int w = 16, int h = 8, unsigned char r = 200, unsigned char g = 120,
                           unsigned char b = 40) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3);
    for (int x = 0; x < w; ++x) {
        row[3 * x] = r;
        row[3 * x + 1] = g;
        row[3 * x + 2] = b;
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

// "a|b|c" becomes an ordered XMP array of three items; other values are set
// as text of the property's own type.
inline void setXmp(Exiv2::XmpData& xmp, const std::string& key, const std::string& value) {
    if (value.find('|') == std::string::npos) {
        xmp[key] = value;
        return;
    }
    Exiv2::XmpArrayValue items(Exiv2::xmpSeq);
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = value.find('|', start);
        items.read(value.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    xmp.add(Exiv2::XmpKey(key), &items);
}

// Adds the entries ("Exif..." or "Xmp..." keys, values in exiv2's text form)
// to the file's metadata.
inline void addMetadata(const std::string& path, const MetadataEntries& entries) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
#pragma GCC diagnostic pop
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    Exiv2::XmpData xmp = image->xmpData();
    for (const auto& [key, value] : entries) {
        if (key.rfind("Xmp.", 0) == 0)
            setXmp(xmp, key, value);
        else
            exif[key] = value;
    }
    image->setExifData(exif);
    image->setXmpData(xmp);
    image->writeMetadata();
}

// EXIF data made from the entries alone, for the parsing functions.
inline Exiv2::ExifData exifOf(const MetadataEntries& entries) {
    Exiv2::ExifData exif;
    for (const auto& [key, value] : entries) exif[key] = value;
    return exif;
}

inline Exiv2::XmpData xmpOf(const MetadataEntries& entries) {
    Exiv2::XmpData xmp;
    for (const auto& [key, value] : entries) setXmp(xmp, key, value);
    return xmp;
}

}  // namespace vusk::test
