// Generated JPEG files of known sizes, contents and orientations, written
// with libjpeg directly (and exiv2 for the EXIF orientation) so that the
// readers under test are checked against independent encoders.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

extern "C" {
#include <jpeglib.h>
}

#include "frame/Log.h"

namespace vusk::test {

using Bytes = std::vector<unsigned char>;

// Interleaved 8-bit samples of a smooth picture: gradients and a slow wave,
// with a saturated red block in the stored top-left corner that shows where
// that corner ends up after turning.
inline Bytes smoothPicture(int width, int height, int components = 3) {
    Bytes samples(static_cast<std::size_t>(width) * height * components);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &samples[(static_cast<std::size_t>(y) * width + x) * components];
            const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
            const bool corner = u < 0.25 && v < 0.25;
            const double wave = 40.0 * std::sin(6.0 * u + 4.0 * v);
            for (int c = 0; c < components; ++c) {
                double value = 60.0 + 120.0 * (c == 0 ? u : c == 1 ? v : 1.0 - u) + wave;
                if (corner) value = c == 0 ? 250.0 : 10.0;
                if (components == 1) value = corner ? 250.0 : 40.0 + 170.0 * u;
                p[c] = static_cast<unsigned char>(std::lround(std::fmin(255.0, std::fmax(0.0, value))));
            }
        }
    }
    return samples;
}

struct JpegMarker {
    int code;  // JPEG_APP0 + n or JPEG_COM
    std::string text;
};

// configure, when given, changes libjpeg's settings (colour space, sampling,
// progression) after the defaults and the quality are set.
inline Bytes encodeJpeg(const Bytes& samples, int width, int height, int components, J_COLOR_SPACE space,
                        int quality = 92, const std::vector<JpegMarker>& markers = {},
                        const std::function<void(jpeg_compress_struct&)>& configure = {}) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = components;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (configure) configure(c);
    jpeg_start_compress(&c, TRUE);
    for (const JpegMarker& m : markers)
        jpeg_write_marker(&c, m.code, reinterpret_cast<const JOCTET*>(m.text.data()),
                          static_cast<unsigned>(m.text.size()));
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[static_cast<std::size_t>(y)] =
            const_cast<JSAMPROW>(&samples[static_cast<std::size_t>(y) * width * components]);
    jpeg_write_scanlines(&c, rows.data(), static_cast<JDIMENSION>(height));
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes result(out, out + outSize);
    std::free(out);
    return result;
}

inline Bytes makeRgbJpeg(int width, int height, int quality = 92, const std::vector<JpegMarker>& markers = {}) {
    return encodeJpeg(smoothPicture(width, height), width, height, 3, JCS_RGB, quality, markers);
}

inline void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Adds an EXIF block with this orientation through exiv2.
inline void setExifOrientation(const std::filesystem::path& path, int orientation) {
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(orientation);
    exif["Exif.Image.Make"] = "TestMaker";
    image->setExifData(exif);
    image->writeMetadata();
}

// Writes a generated RGB JPEG and, when orientation is not 0, its EXIF orientation.
inline std::filesystem::path writeRgbJpeg(const std::filesystem::path& path, int width, int height, int orientation = 0,
                                          const std::vector<JpegMarker>& markers = {}) {
    writeBytes(path, makeRgbJpeg(width, height, 92, markers));
    if (orientation != 0) setExifOrientation(path, orientation);
    return path;
}

// A plain libjpeg decode for comparisons: interleaved samples and the size.
struct Decoded {
    Bytes samples;
    int width = 0, height = 0, components = 0;
};

inline Decoded decodeJpeg(const Bytes& jpeg, unsigned denominator = 1, J_DCT_METHOD method = JDCT_ISLOW,
                          bool fancy = true) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    d.scale_num = 1;
    d.scale_denom = denominator;
    d.dct_method = method;
    d.do_fancy_upsampling = fancy ? TRUE : FALSE;
    d.do_block_smoothing = FALSE;
    jpeg_start_decompress(&d);
    Decoded out;
    out.width = static_cast<int>(d.output_width);
    out.height = static_cast<int>(d.output_height);
    out.components = d.output_components;
    out.samples.resize(static_cast<std::size_t>(out.width) * out.height * out.components);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &out.samples[static_cast<std::size_t>(d.output_scanline) * out.width * out.components];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

// Runs fn and returns what it wrote to the library log (through a console
// stream on standard output added to the process log). A test that shuts the
// log down takes that stream with it; the next call starts the log again
// with a new one, so what a test captures does not hang on the order of the
// tests before it. Every call logs every level.
inline std::string captureLog(const std::function<void()>& fn) {
    static std::mutex mutex;
    static bool streamAdded = false;
    {
        std::lock_guard lock(mutex);
        if (!streamAdded || !processLog().isInitialized()) {
            processLog().Initialize();
            processLog().CreateDebugOutputStream();
            streamAdded = true;
        }
        processLog().SetVerbosity(0);
    }
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

}  // namespace vusk::test
