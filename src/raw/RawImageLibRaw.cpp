#include "raw/RawImageLibRaw.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <locale>
#include <memory>
#include <new>
#include <set>
#include <span>
#include <stdexcept>
#include <string>

#include "color/ColorConversions.h"
#include "color/ColorTransform.h"
#include "core/StopFlag.h"
#include "filters/PixelLoops.h"
#include "formats/TiffReader.h"
#include "frame/Log.h"
#include "io/SupportedFormats.h"
#include "io/ThumbnailReaders.h"
#include "profiles/DefaultToneCurve.h"
#include "profiles/DngCameraProfile.h"
#include "raw/CameraMetadata.h"
#include "raw/CameraOutputSize.h"
#include "raw/DngLinearization.h"
#include "raw/DngNegative.h"
#include "raw/DngPixelDecoder.h"
#include "raw/DngRawOpening.h"
#include "raw/LensProfileForImage.h"
#include "raw/RawAutoEstimates.h"
#include "raw/StandardErrorToLog.h"

namespace vusk {

namespace {

// Files above this size are read through LibRaw's large-file stream.
constexpr INT64 kMaxBufferedFile = 262144000;
constexpr float kUnit = 1.5259022e-5f;  // 1 / 65535
// Multipliers this small mean the camera stated no as-shot balance.
constexpr float kMinMultiplier = 1.5259022e-5f;
constexpr float kDefaultClipFraction = 0.95f;

float clipFractionFor(const std::string& maker, const std::string& model) {
    if (maker == "Panasonic" && model == "DMC-FZ1000") return 0.9f;
    if (maker == "DJI" && model == "FC300C") return 0.85f;
    return kDefaultClipFraction;
}

std::string lowerCase(const std::string& text) {
    const std::locale locale;
    std::string lower(text);
    for (char& c : lower) c = std::tolower(c, locale);
    return lower;
}

enum class SensorKind { Bayer, XTrans, FullColor, Unknown };

SensorKind sensorKind(unsigned filters) {
    if (filters > 1000) return SensorKind::Bayer;
    if (filters == 9) return SensorKind::XTrans;
    if (filters == 0) return SensorKind::FullColor;
    return SensorKind::Unknown;
}

// The Bayer data of LibRaw's W x H image shown turned by flip, with red
// where LibRaw's pattern puts it after the turn.
std::shared_ptr<RawImageDataCFABayer> bayerDataFor(LibRaw& raw, int flip, int W, int H, _Rect<int> crop,
                                                   std::shared_ptr<ImageProcessingStatus> status) {
    char P[4];
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) P[r * 2 + c] = static_cast<char>(raw.fcol(r, c));
    return bayerDataFor(P, flip, W, H, crop, std::move(status));
}

void copyCfaMosaic(int flip, int W, int H, LibRaw& raw, std::uint16_t* destination) {
    const SiteColors colors(raw);
    const auto* image = raw.imgdata.image;
    transferFlipped(flip, W, H, destination, [&](std::size_t s, int r, int c) { return image[s][colors.at(r, c)]; });
}

void copyFullColor(int flip, int W, int H, LibRaw& raw, PixelRGB<float>* destination) {
    const auto* image = raw.imgdata.image;
    transferFlipped(flip, W, H, destination, [&](std::size_t s, int, int) {
        return PixelRGB<float>{image[s][0] * kUnit, image[s][1] * kUnit, image[s][2] * kUnit};
    });
}

void copyColorRendered(int flip, int W, int H, LibRaw& raw, PixelRGB<float>* destination) {
    const auto* image = raw.imgdata.image;
    auto render = [](std::uint16_t v) { return linearToSrgb(applyDefaultToneCurve(v * kUnit)); };
    transferFlipped(flip, W, H, destination, [&](std::size_t s, int, int) {
        return PixelRGB<float>{render(image[s][0]), render(image[s][1]), render(image[s][2])};
    });
}

void copyMonochromeRendered(int flip, int W, int H, LibRaw& raw, PixelRGB<float>* destination) {
    const auto* image = raw.imgdata.image;
    transferFlipped(flip, W, H, destination, [&](std::size_t s, int, int) {
        const float g = linearToSrgb(image[s][0] * kUnit);
        return PixelRGB<float>{g, g, g};
    });
}

// Whether the strips or tiles of the DNG's full-size images cover them and
// lie inside the file: metadata-only copies keep the tags of the data they
// dropped (or a stand-in tile), and LibRaw decodes such files to whatever
// its buffer held.
bool dngSensorDataInFile(const std::string& path) {
    try {
        const TiffReader reader = TiffReader::fromFile(path);
        const std::uint64_t size = reader.data().size();
        auto value = [&](const TiffIfd& ifd, std::uint16_t tag, std::uint64_t fallback) -> std::uint64_t {
            const TiffEntry* e = ifd.find(tag);
            return e && e->count > 0 ? reader.unsignedValue(*e) : fallback;
        };
        bool inside = true;
        std::function<void(const TiffIfd&)> visit = [&](const TiffIfd& ifd) {
            for (const TiffIfd& sub : ifd.subIfds) visit(sub);
            if (value(ifd, 254, 0) & 1) return;  // a reduced image
            const std::uint64_t width = value(ifd, 256, 0), height = value(ifd, 257, 0);
            const bool tiled = ifd.find(324) != nullptr;
            const TiffEntry* offsets = ifd.find(tiled ? 324 : 273);
            const TiffEntry* counts = ifd.find(tiled ? 325 : 279);
            if (!offsets || !counts || width == 0 || height == 0) return;
            std::uint64_t pieces = 0;
            if (tiled) {
                const std::uint64_t tw = std::max<std::uint64_t>(1, value(ifd, 322, width));
                const std::uint64_t th = std::max<std::uint64_t>(1, value(ifd, 323, height));
                pieces = ((width + tw - 1) / tw) * ((height + th - 1) / th);
            } else {
                const std::uint64_t rows = std::max<std::uint64_t>(1, value(ifd, 278, height));
                pieces = (height + rows - 1) / rows;
            }
            if (offsets->count < pieces || counts->count < offsets->count) {
                inside = false;
                return;
            }
            for (std::uint32_t i = 0; i < offsets->count && inside; ++i)
                inside =
                    static_cast<std::uint64_t>(reader.unsignedValue(*offsets, i)) + reader.unsignedValue(*counts, i) <=
                    size;
        };
        for (const TiffIfd& ifd : reader.ifds()) visit(ifd);
        return inside;
    } catch (const std::exception&) {
        return false;
    }
}

// Why LibRaw could not open a file, in the user's words: only a file it does
// not know at all is of an unsupported format.
std::string openFailureReason(int rc, const std::string& path) {
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) == 0 && !ec) return "damaged: the file is empty";
    if (rc == LIBRAW_FILE_UNSUPPORTED) return "unsupported file format";
    if (rc == LIBRAW_TOO_BIG) return "too large";
    if (rc == LIBRAW_IO_ERROR) return "damaged: the file ends before its data";
    return std::string("damaged: ") + libraw_strerror(rc);
}

// LibRaw's own handler prints every data error; the opening reports them as
// one failure instead.
void ignoreDataError(void*, const char*, const int) {}

void setProcessingParameters(libraw_output_params_t& p, bool renderRgb) {
    p.output_bps = 16;
    p.gamm[0] = 1.0;
    p.gamm[1] = 1.0;
    p.use_auto_wb = 0;
    if (renderRgb) {
        p.highlight = -1;
        p.no_auto_bright = 0;
        p.use_camera_wb = 1;
        p.output_color = 4;  // ProPhoto
        return;
    }
    p.highlight = 1;
    p.no_auto_bright = 1;
    p.use_camera_wb = 0;
    p.use_camera_matrix = 1;
    std::fill(std::begin(p.user_mul), std::end(p.user_mul), 1.0f);
    p.no_interpolation = 1;
    p.output_color = 0;  // raw colour: the camera profile converts later
}

// The camera's embedded preview in the working space, read on its own thread
// while the opening goes on; its failures leave an empty image and a log line.
std::shared_ptr<IFuture<std::shared_ptr<_ImageData<PixelRGB<float>>>>> loadPreviewInBackground(
    std::string path, std::shared_ptr<bool> cancelFlag) {
    return startAsync([path = std::move(path), cancelFlag]() -> std::shared_ptr<_ImageData<PixelRGB<float>>> {
        try {
            ThumbnailReaderRAW reader(path, {0, 0});
            reader.setCancelFlag(cancelFlag);
            auto image = reader.readThumbnail();
            if (image) {
                colorTransformIpp(image->data(), image->data(), SRGB, TOLVA_RGB, IMAGE_DATA_TYPE_RGB, image->size());
                image->setColorProfileType(TOLVA_RGB);
            }
            return image;
        } catch (const std::exception& e) {
            LogError("%s", (std::string("Future: std::async: exception:") + e.what()).c_str());
        } catch (...) {
            LogError("%s", "Future: std::async: exception:...");
        }
        return {};
    });
}

// Rendered RGB data take the tone estimate's exposure directly: back through
// the default tone curve to linear light, scaled, and rendered again.
void applyAutoExposure(const SarvikExifData& record, RawImageData& data) {
    auto* rgb = dynamic_cast<RawImageDataRGB*>(&data);
    if (!rgb) return;
    float scale = 1.0f;
    if (record.autoTone && record.autoTone->valid()) scale = std::exp2(record.autoTone->get().exposureBias);
    PixelRGB<float>* pixels = rgb->pixels.get();
    forEachPixelIndex(rgb->width, rgb->height, [pixels, scale](std::int64_t i) {
        PixelRGB<float>& p = pixels[i];
        p.r = exposeThroughToneCurve(p.r, scale);
        p.g = exposeThroughToneCurve(p.g, scale);
        p.b = exposeThroughToneCurve(p.b, scale);
    });
}

}  // namespace

std::shared_ptr<RawImageDataCFABayer> bayerDataFor(const char pattern[4], int flip, int W, int H, _Rect<int> crop,
                                                   std::shared_ptr<ImageProcessingStatus> status) {
    char Q[4];
    transformCfaPattern(flip, 2, W, H, pattern, Q);
    int redX = 0, redY = 0;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            if (Q[r * 2 + c] == 0) redX = c, redY = r;
    const bool quarterTurn = flip == 5 || flip == 6;
    return std::make_shared<RawImageDataCFABayer>(quarterTurn ? H : W, quarterTurn ? W : H, crop, redX, redY,
                                                  std::move(status), RawImageDataCFA::Samples::Unset);
}

std::shared_ptr<RawImageDataCFAXTrans> xtransDataFor(const char pattern[36], int flip, int W, int H, _Rect<int> crop,
                                                     std::shared_ptr<ImageProcessingStatus> status) {
    char Q[6][6];
    transformCfaPattern(flip, 6, W, H, pattern, &Q[0][0]);
    const bool quarterTurn = flip == 5 || flip == 6;
    return std::make_shared<RawImageDataCFAXTrans>(quarterTurn ? H : W, quarterTurn ? W : H, crop, Q,
                                                   std::move(status));
}

void transformCfaPattern(int flip, int n, int W, int H, const char* P, char* Q) {
    auto p = [&](int y, int x) { return P[(((y % n) + n) % n) * n + (((x % n) + n) % n)]; };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            char v;
            switch (flip) {
                case 3: v = p(H - 1 - y, W - 1 - x); break;
                case 5: v = p(x, W - 1 - y); break;
                case 6: v = p(H - 1 - x, y); break;
                default: v = p(y, x); break;
            }
            Q[y * n + x] = v;
        }
}

_Rect<int> cropInOutputOrientation(int flip, int W, int H, _Rect<int> r) {
    switch (flip) {
        case 3: return {W - r.x - r.width, H - r.y - r.height, r.width, r.height};
        case 5: return {r.y, W - r.x - r.width, r.height, r.width};
        case 6: return {H - r.y - r.height, r.x, r.height, r.width};
        default: return r;
    }
}

RawImageLibRaw::RawImageLibRaw(std::shared_ptr<bool> cancelFlag) : RawImage(std::move(cancelFlag)) {}

RawImageLibRaw::~RawImageLibRaw() {
    if (imageFuture) {
        try {
            imageFuture->get();
        } catch (...) {
            // The preview's own failure has been logged by its task.
        }
    }
}

int RawImageLibRaw::cancelFlagProgressCallback(void* data, LibRaw_progress, int, int) {
    return isStopRequested(static_cast<const bool*>(data)) ? 1 : 0;
}

void RawImageLibRaw::rawCameraMultipliers(const LibRaw& raw, float m[4]) {
    const float* source = raw.imgdata.color.cam_mul;
    if (source[0] <= kMinMultiplier || source[1] <= kMinMultiplier || source[2] <= kMinMultiplier)
        source = raw.imgdata.color.pre_mul;
    std::copy(source, source + 4, m);
    const float largest = *std::max_element(m, m + 4);
    // A file without any balance keeps its values rather than dividing by 0.
    if (largest > 0.0f)
        for (int i = 0; i < 4; ++i) m[i] /= largest;
}

void RawImageLibRaw::fixFujifilmModelName(const std::string& maker, std::string& model) {
    static const std::set<std::string> kFinePixModels = {
        "E550",    "E900",   "F550EXR", "F600EXR", "F700",    "F710",    "F770EXR", "F800EXR", "F810",
        "F900EXR", "HS10",   "HS11",    "HS20EXR", "HS30EXR", "HS50EXR", "S1",      "S2Pro",   "S3Pro",
        "S5Pro",   "S20Pro", "S100FS",  "S200EXR", "S5000",   "S5100",   "S5200",   "S5500",   "S6000fd",
        "S7000",   "S9000",  "S9100",   "SL1000",  "X10",     "X100"};
    if (maker == "Fujifilm" && kFinePixModels.count(model)) model = "FinePix " + model;
}

bool RawImageLibRaw::unpack(RawProcessor* raw, bool& renderRgb, const RawProcessor::SensorDataLoader* load) {
    dataDamaged_ = false;
    // Sensor data said to reach past the end of the file are cut off; a
    // loader of our own has checked its every block against the file.
    const libraw_internal_data_t* internal = raw->get_internal_data_pointer();
    if (!load && internal->internal_data.input) {
        const INT64 fileSize = internal->internal_data.input->size();
        const INT64 offset = internal->unpacker_data.data_offset;
        if (offset >= fileSize || offset + static_cast<INT64>(internal->unpacker_data.data_size) > fileSize) {
            dataDamaged_ = true;
            return false;
        }
    }
    int rc = 0;
    {
        const StandardErrorToLog decoderWarnings;
        rc = load ? raw->unpackWith(*load) : raw->unpack();
    }
    if (rc == LIBRAW_CANCELLED_BY_CALLBACK) throw ImageProcessingStatus::cancelException{};
    // LibRaw fills what it could not read with zeros and counts the misses:
    // such rows must not develop as a picture.
    if (LIBRAW_FATAL_ERROR(rc) || raw->error_count() != 0) {
        dataDamaged_ = true;
        return false;
    }

    const SensorKind kind = sensorKind(raw->imgdata.idata.filters);
    if (kind == SensorKind::Unknown || raw->imgdata.idata.colors != 3) renderRgb = true;
    if (raw->is_fuji_rotated()) renderRgb = true;

    setProcessingParameters(raw->imgdata.params, renderRgb);
    // The Bayer mosaic is written by the processing itself, without LibRaw's
    // four samples a pixel in between.
    std::shared_ptr<RawImageDataCFABayer> written;
    const bool bayerMosaic = !renderRgb && kind == SensorKind::Bayer;
    if (bayerMosaic) {
        raw->setMosaicTarget(raw->imgdata.sizes.flip, [&](int width, int height) {
            written = bayerDataFor(*raw, raw->imgdata.sizes.flip, width, height, {}, status);
            return written->pixels.get();
        });
    }
    rc = raw->dcraw_process();
    const bool mosaicWritten = raw->mosaicWritten();
    raw->setMosaicTarget(0, nullptr);
    if (rc == LIBRAW_CANCELLED_BY_CALLBACK) throw ImageProcessingStatus::cancelException{};
    if (rc != LIBRAW_SUCCESS || !raw->imgdata.image) return false;

    // LibRaw's processed image is iwidth x iheight pixels; without a
    // half-size pass that is width x height.
    const int W = raw->imgdata.sizes.iwidth, H = raw->imgdata.sizes.iheight;
    if (W <= 0 || H <= 0) return false;
    const int flip = raw->imgdata.sizes.flip;
    const bool quarterTurn = flip == 5 || flip == 6;
    const int OW = quarterTurn ? H : W, OH = quarterTurn ? W : H;

    const _Rect<int> crop = cropRect != _Rect<int>{} ? cropRect : lookupCameraOutputRect(*raw);

    if (mosaicWritten) {
        // The processing changes no size once the mosaic is written.
        if (!written || written->width != OW || written->height != OH) return false;
        written->cropRect = crop;
        rawData = written;
    } else if (bayerMosaic) {
        auto bayer = bayerDataFor(*raw, flip, W, H, crop, status);
        rawData = bayer;
        copyCfaMosaic(flip, W, H, *raw, bayer->pixels.get());
    } else if (!renderRgb && kind == SensorKind::XTrans) {
        char P[36];
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 6; ++c) P[r * 6 + c] = raw->imgdata.idata.xtrans[r][c];
        auto xtrans = xtransDataFor(P, flip, W, H, crop, status);
        rawData = xtrans;
        copyCfaMosaic(flip, W, H, *raw, xtrans->pixels.get());
    } else if (!renderRgb) {
        auto rgb = std::make_shared<RawImageDataRGB>(OW, OH, crop, status);
        rawData = rgb;
        copyFullColor(flip, W, H, *raw, rgb->pixels.get());
    } else {
        auto rgb = std::make_shared<RawImageDataRGB>(OW, OH, crop, status);
        rawData = rgb;
        const int colors = raw->imgdata.idata.colors;
        if (colors == 3) {
            copyColorRendered(flip, W, H, *raw, rgb->pixels.get());
        } else if (colors == 1) {
            copyMonochromeRendered(flip, W, H, *raw, rgb->pixels.get());
        } else {
            // A standard-error line of the library's: the log file's alone for a quiet host.
            LogConsoleLine(
                LogMessageType::Error,
                "bool RawImageLibRaw::unpack(RawProcessor*, bool&) Unknown pixel format " + std::to_string(colors),
                true);
            return false;
        }
    }
    return true;
}

bool RawImageLibRaw::unpackOwnDecoded(RawProcessor& raw, const std::string& path, bool& renderRgb) {
    const SensorKind kind = sensorKind(raw.imgdata.idata.filters);
    if ((kind != SensorKind::Bayer && kind != SensorKind::XTrans) || raw.imgdata.idata.colors != 3) return false;
    std::unique_ptr<DngSamples> samples;
    bool floats = false;
    try {
        const std::unique_ptr<DngNegative> n = openDngNegative(path);
        if (!n || !n->unrenderable.empty() || n->photometric != kDngPhotometricCfa) return false;
        const std::span<const std::uint8_t> file = n->reader.data();
        samples = decodeDngPixels(file.data(), file.size(), n->rawLayout, status.get());
        // Floats have no integer scale for LibRaw's levels: they go in
        // linearised, on the scale of 16-bit data with black 0.
        floats = n->rawLayout.sampleFormat == kDngSampleFloat;
        if (floats) samples = linearizeDngSamples(*samples, n->linearization, n->rawLayout.bitsPerSample, true);
    } catch (const std::exception&) {
        // What the decoder cannot read either stays the DNG reader's to report.
        return false;
    }
    if (samples->channels() != 1) return false;
    // LibRaw's failed unpack leaves nothing to build on: the file is
    // identified anew and its stored samples take the place of LibRaw's
    // decoding, so that everything after it is the same as for the data
    // LibRaw reads itself. The first opening's stream and buffers are let go
    // first: a second open_file would otherwise leave them behind.
    raw.recycle();
    const int rc = raw.open_file(path.c_str(), kMaxBufferedFile);
    if (rc == LIBRAW_CANCELLED_BY_CALLBACK) throw ImageProcessingStatus::cancelException{};
    if (rc != LIBRAW_SUCCESS) return false;
    const RawProcessor::SensorDataLoader load = [&samples, floats](RawProcessor& p) {
        const libraw_image_sizes_t& S = p.imgdata.sizes;
        const std::size_t pitch = S.raw_pitch / 2;
        std::uint16_t* const image = p.imgdata.rawdata.raw_image;
        if (floats) {
            if (samples->width() != S.width || samples->height() != S.height ||
                S.top_margin + S.height > S.raw_height || S.left_margin + S.width > S.raw_width)
                return false;
            libraw_colordata_t& C = p.imgdata.color;
            C.black = 0;
            std::fill(std::begin(C.cblack), std::end(C.cblack), 0u);
            C.maximum = 65535;
            forEachRow(S.height, [&](int y) {
                const float* row = samples->row(y);
                std::uint16_t* out = image + (static_cast<std::size_t>(y) + S.top_margin) * pitch + S.left_margin;
                for (int x = 0; x < S.width; ++x) out[x] = static_cast<std::uint16_t>(std::lround(row[x] * 65535.0f));
            });
            return true;
        }
        if (samples->width() != S.raw_width || samples->height() != S.raw_height) return false;
        // Through the linearisation table, as LibRaw's decoders store them.
        const std::uint16_t* curve = p.imgdata.color.curve;
        forEachRow(S.raw_height, [&](int y) {
            const float* row = samples->row(y);
            std::uint16_t* out = image + static_cast<std::size_t>(y) * pitch;
            for (int x = 0; x < S.raw_width; ++x) out[x] = curve[static_cast<std::size_t>(std::min(row[x], 65535.0f))];
        });
        return true;
    };
    return unpack(&raw, renderRgb, &load);
}

void RawImageLibRaw::open(const std::string& path, bool autoAnalysis, bool markClipped) {
    if (autoAnalysis) imageFuture = loadPreviewInBackground(path, status->cancelFlag);
    // Deleted on every way out; nothing of LibRaw outlives the call.
    std::unique_ptr<RawProcessor> raw(new (std::nothrow) RawProcessor(0));
    if (!raw) throw std::runtime_error("libraw_init failed");
    raw->set_progress_handler(&RawImageLibRaw::cancelFlagProgressCallback, status->cancelFlag.get());
    raw->set_dataerror_handler(&ignoreDataError, nullptr);

    const bool dng = hasDngExtension(path);
    const int rc = raw->open_file(path.c_str(), kMaxBufferedFile);
    if (rc == LIBRAW_CANCELLED_BY_CALLBACK) throw ImageProcessingStatus::cancelException{};
    if (rc == LIBRAW_FILE_UNSUPPORTED && dng) {
        // LibRaw takes no side under 22 sites: a mosaic our decoder reads
        // develops on this road all the same, not as a rendered file.
        raw.reset();
        if (!openWithoutLibRaw(path, autoAnalysis, markClipped)) throw exception_t::DngIsNotRaw{};
        return;
    }
    if (rc != LIBRAW_SUCCESS) throw RawFileUnreadable("Cannot open file: '" + path + "'", openFailureReason(rc, path));

    maker = raw->imgdata.idata.make;
    model = raw->imgdata.idata.model;
    fixFujifilmModelName(maker, model);

    if (dng) {
        if (lowerCase(maker).find("leica") != std::string::npos &&
            lowerCase(model).find("m monochrom") != std::string::npos)
            throw exception_t::DngIsNotRaw{};
        const _Rect<int> rect = readDngCropRect(path);
        const int W = raw->imgdata.sizes.width, H = raw->imgdata.sizes.height;
        const bool fits = rect.x >= 0 && rect.y >= 0 && static_cast<long long>(rect.x) + rect.width <= W &&
                          static_cast<long long>(rect.y) + rect.height <= H;
        cropRect = fits ? cropInOutputOrientation(raw->imgdata.sizes.flip, W, H, rect) : _Rect<int>{};
    } else {
        cropRect = {};
    }

    rawCameraMultipliers(*raw, multipliers);

    dng_matrix cameraMatrix;
    dng_vector analogBalance;
    cameraColorFromLibRaw(cameraMatrix, analogBalance, *raw);
    std::shared_ptr<DCPData> dcp = setupCameraColor(maker, model, path, &analogBalance, cameraMatrix);
    SarvikExifData& record = metadata.cameraRecord;
    record.dcp = dcp;
    record.defaultDcp = dcp;

    bool renderRgb = !dcp;
    // Sensor data LibRaw cannot unpack (deflate, uncompressed tiles it
    // misreads) are decoded as the DNG reader decodes them and develop on
    // this road like any other: one scene gives one picture, however the
    // file stores it.
    const bool unpacked = unpack(raw.get(), renderRgb) ||
                          (dng && !renderRgb && dngSensorDataInFile(path) && unpackOwnDecoded(*raw, path, renderRgb));
    if (!unpacked) {
        // Data cut off by the file's end stay a failed unpack: the DNG reader
        // could not render them either. Whole data that LibRaw cannot decode
        // (deflate, floats) are the DNG reader's.
        if (dng && (!dataDamaged_ || dngSensorDataInFile(path))) throw exception_t::DngIsNotRaw{};
        throw RawFileUnreadable(
            "Cannot unpack file: '" + path + "'",
            dataDamaged_ ? "damaged: the sensor data are cut off or unreadable" : "cannot decode the sensor data");
    }
    if (dng && !dngSensorDataInFile(path)) throw exception_t::DngIsNotRaw{};
    finishOpening(path, cameraShotOf(*raw), static_cast<std::int32_t>(raw->imgdata.color.maximum), renderRgb,
                  autoAnalysis, markClipped);
}

bool RawImageLibRaw::openWithoutLibRaw(const std::string& path, bool autoAnalysis, bool markClipped) {
    std::optional<DngRawOpening> opened = openDngWithoutLibRaw(path, status);
    if (!opened) return false;
    maker = opened->maker;
    model = opened->model;
    cropRect = opened->cropRect;
    std::copy(std::begin(opened->multipliers), std::end(opened->multipliers), std::begin(multipliers));
    std::shared_ptr<DCPData> dcp = setupCameraColor(maker, model, path, &opened->analogBalance, dng_matrix(3, 3));
    // Without a camera profile LibRaw would have rendered the colours; the
    // DNG reader does that instead.
    if (!dcp) return false;
    SarvikExifData& record = metadata.cameraRecord;
    record.dcp = dcp;
    record.defaultDcp = dcp;
    rawData = opened->data;
    metadata.exif = opened->exif;
    finishOpening(path, opened->shot, opened->whiteLevel, false, autoAnalysis, markClipped);
    return true;
}

void RawImageLibRaw::finishOpening(const std::string& path, const CameraShot& shot, std::int32_t whiteLevel,
                                   bool renderRgb, bool autoAnalysis, bool markClipped) {
    SarvikExifData& record = metadata.cameraRecord;
    if (markClipped && !renderRgb) rawData->buildClippedMask(clipFractionFor(maker, model));

    fillCameraMetadata(*this, metadata, shot, path);
    if (renderRgb) {
        record.isRaw = false;
        record.dcp.reset();
        std::fill(std::begin(record.cameraMultipliers), std::end(record.cameraMultipliers), 1.0f);
    }
    record.whiteLevel = whiteLevel;
    findLensProfileForImage(record);
    record.outputRect = cropRect != _Rect<int>{} ? cropRect : rawData->cropRect;

    if (autoAnalysis) {
        detectRawAutoToneInfo(record, rawData, waitImage());
        status->throwIfCanceled();
        // The record's lens mapper is set only for a usable lens profile.
        if (!record.lensCorrection.lensMapper) detectRawAutoLensDistortion(record, rawData, waitImage(), status);
        if (renderRgb) applyAutoExposure(record, *rawData);
    }
}

}  // namespace vusk
