// The processing driver: the order, conditions and progress flags of the
// steps are fixed; the pixel work of each step is LibRaw's own, except the
// Bayer demosaic, which the clean-up step does.
#include "raw/RawProcessor.h"

#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <type_traits>
#include <cstring>
#include <vector>

#include "raw/RawImageLibRaw.h"

namespace vusk {

namespace {

// LibRaw marks "no crop" with all 32 bits set in the crop size.
constexpr unsigned kNoCropSize = 0xFFFFFFFFu;
// Below this a filters value is a small pattern code (9 X-Trans, 1 Leaf...);
// above it, a Bayer pattern.
constexpr unsigned kBayerFilters = 1000;

// Turns the exceptions of LibRaw's steps into its return codes. A value without a case becomes
// LIBRAW_UNSPECIFIED_ERROR, the one code after which dcraw_process does not recycle the processor.
int codeOf(LibRaw_exceptions e) {
    switch (e) {
        case LIBRAW_EXCEPTION_ALLOC: return LIBRAW_UNSUFFICIENT_MEMORY;
        case LIBRAW_EXCEPTION_DECODE_RAW:
        case LIBRAW_EXCEPTION_DECODE_JPEG:
        case LIBRAW_EXCEPTION_DECODE_JPEG2000: return LIBRAW_DATA_ERROR;
        case LIBRAW_EXCEPTION_IO_EOF:
        case LIBRAW_EXCEPTION_IO_CORRUPT: return LIBRAW_IO_ERROR;
        case LIBRAW_EXCEPTION_CANCELLED_BY_CALLBACK: return LIBRAW_CANCELLED_BY_CALLBACK;
        case LIBRAW_EXCEPTION_BAD_CROP: return LIBRAW_BAD_CROP;
        case LIBRAW_EXCEPTION_TOOBIG: return LIBRAW_TOO_BIG;
        default: return LIBRAW_UNSPECIFIED_ERROR;
    }
}

// Rows of one task of the pixel loops: an even count, so that both rows of
// a half-size pixel fall into one task and are written in LibRaw's order.
constexpr int kLoopRows = 16;

// The sample LibRaw keeps of an int: clamped to 16 bits.
inline unsigned short clipSample(int v) { return static_cast<unsigned short>(std::clamp(v, 0, 65535)); }

// Runs body(y0, y1) over bands of rows [0, rows) on all cores.
template <typename Body>
void forEachRowBand(int rows, const Body& body) {
    if (rows <= 0) return;
    // Rounded up so that a short last band still gets a task: 100 rows make (100 + 15) / 16 = 7
    // bands, and the min below ends the last one at row 100 instead of 112.
    const int bands = (rows + kLoopRows - 1) / kLoopRows;
    tbb::parallel_for(tbb::blocked_range<int>(0, bands), [&](const tbb::blocked_range<int>& r) {
        body(r.begin() * kLoopRows, std::min(rows, r.end() * kLoopRows));
    });
}

// One sample of scale_colors: with a black level, empty samples stay empty
// instead of going below black.
template <bool kBlack>
inline void scaleSample(unsigned short& sample, int c, const unsigned* cblack, const float* scale_mul) {
    int v = sample;
    if constexpr (kBlack) {
        if (v == 0) return;
        v -= static_cast<int>(cblack[c]);
    }
    // The product is cut to an int first and clamped after. With black 200 and factor 2.5, a
    // sample of 1000 becomes 2000, while 100 becomes -250 and is stored as 0.
    sample = clipSample(static_cast<int>(static_cast<float>(v) * scale_mul[c]));
}

using Histogram = std::vector<std::array<int, LIBRAW_HISTOGRAM_SIZE>>;

Histogram emptyHistogram() { return Histogram(4, std::array<int, LIBRAW_HISTOGRAM_SIZE>{}); }

// Adds up the counts each thread kept for itself, so the pixel loops need no locking. Call it
// after the parallel loop has ended. The target must hold four colours and loses its old counts.
void storeHistogram(tbb::combinable<Histogram>& partial, int (*histogram)[LIBRAW_HISTOGRAM_SIZE]) {
    std::memset(histogram, 0, sizeof(int) * LIBRAW_HISTOGRAM_SIZE * 4);
    partial.combine_each([&](const Histogram& h) {
        for (int c = 0; c < 4; ++c)
            for (int b = 0; b < LIBRAW_HISTOGRAM_SIZE; ++b) histogram[c][b] += h[c][b];
    });
}

}  // namespace

// Has to come before dcraw_process. The allocator is just stored here and runs later in
// copy_bayer, once the conditions of mosaicSuffices hold. The pointer of an earlier frame is
// dropped without being freed, so that memory stays the business of whoever provided it.
void RawProcessor::setMosaicTarget(int flip, MosaicAllocator allocate) {
    mosaicFlip_ = flip;
    allocateMosaic_ = std::move(allocate);
    mosaicRequested_ = false;
    mosaic_ = nullptr;
}

int RawProcessor::unpackWith(SensorDataLoader load) {
    sensorDataLoader_ = std::move(load);
    // Replaces the decoder that opening the file chose, so this must stand between opening and
    // unpack. The cast to a LibRaw member pointer is valid because the call is made on this
    // object, which is a RawProcessor.
    load_raw = static_cast<void (LibRaw::*)()>(&RawProcessor::loadCallerSensorData);
    const int rc = unpack();
    sensorDataLoader_ = nullptr;
    return rc;
}

void RawProcessor::loadCallerSensorData() {
    // LibRaw calls its decoders without arguments, which is why the loader arrives through a
    // member. The tests run left to right, so the loader is called only when there is a raw_image
    // to fill. A missing loader, a missing buffer and a loader returning false are reported alike,
    // through LibRaw's own data error.
    if (!sensorDataLoader_ || !imgdata.rawdata.raw_image || !sensorDataLoader_(*this)) derror();
}

bool RawProcessor::mosaicSuffices(bool inlineBlack, bool noCrop) {
    const auto& P = imgdata.params;
    const auto& I = imgdata.idata;
    const auto& internal = libraw_internal_data.internal_output_params;
    const auto& cb = callbacks;
    const bool imageCallbacks = cb.pre_subtractblack_cb || cb.pre_scalecolors_cb || cb.pre_preinterpolate_cb ||
                                cb.pre_interpolate_cb || cb.post_interpolate_cb || cb.pre_converttorgb_cb ||
                                cb.post_converttorgb_cb || cb.interpolate_bayer_cb;
    // Steps that read or move the image's samples beyond the one of each
    // site: balance sums, denoising, aberration resampling, green matching,
    // exposure, median, highlight blending, stretching, colour conversion.
    const bool autoBalance = P.use_auto_wb || (P.use_camera_wb && imgdata.color.cam_mul[0] == -1);
    const char* decoder = unpack_function_name();
    const bool canon600 = decoder && std::strstr(decoder, "canon_600") != nullptr;
    return I.filters > kBayerFilters && I.colors == 3 && !I.is_foveon && P.no_interpolation && !P.half_size &&
           !P.four_color_rgb && P.output_color == 0 && inlineBlack && noCrop && !internal.fuji_width &&
           !internal.zero_is_bad && P.threshold == 0 && P.aber[0] == 1 && P.aber[2] == 1 && !P.green_matching &&
           P.exp_correc <= 0 && P.med_passes <= 0 && P.highlight < 2 && !autoBalance &&
           imgdata.sizes.pixel_aspect == 1 && !imageCallbacks && !canon600;
}

// Copies the visible part of the sensor data, subtracting each colour's black on the way, either
// into the caller's mosaic or into LibRaw's image. On return dmaxp holds the largest value after
// subtraction, or its old value if that was larger.
void RawProcessor::copy_bayer(unsigned short cblack[4], unsigned short* dmaxp) {
    const auto& S = imgdata.sizes;
    const unsigned shrink = libraw_internal_data.internal_output_params.shrink;
    // Limits the copy to rows the sensor data really have: with raw_height 100, top_margin 10 and
    // height 95, only 90 rows are read. Columns are limited the same way.
    const int rows = std::min<int>(S.height, static_cast<int>(S.raw_height) - S.top_margin);
    const int cols = std::min<int>(S.width, static_cast<int>(S.raw_width) - S.left_margin);
    // raw_pitch counts bytes and a sample takes two, so half of it is the step from row to row in
    // samples.
    const std::size_t pitch = S.raw_pitch / 2;
    // A per-site black pattern is subtracted while scaling, by LibRaw's loop
    // on the image.
    mosaic_ = nullptr;
    if (mosaicRequested_ && shrink == 0 && !(imgdata.color.cblack[4] && imgdata.color.cblack[5])) {
        mosaic_ = allocateMosaic_(S.iwidth, S.iheight);
        // Sites that the limited copy does not reach would otherwise keep whatever the allocator's
        // memory held, and later be scaled and counted as picture data.
        if (mosaic_ && (rows < S.iheight || cols < S.iwidth))
            std::fill_n(mosaic_, static_cast<std::size_t>(S.iwidth) * S.iheight, 0);
    }
    auto copyRows = [&](auto colorOf, auto store) {
        std::atomic<unsigned short> largest{*dmaxp};
        forEachRowBand(rows, [&](int y0, int y1) {
            unsigned short bandMax = 0;
            for (int row = y0; row < y1; ++row) {
                const unsigned short* raw = imgdata.rawdata.raw_image + (row + S.top_margin) * pitch + S.left_margin;
                for (int col = 0; col < cols; ++col) {
                    const int c = colorOf(row, col);
                    unsigned short v = raw[col];
                    // The comparison keeps the unsigned subtraction from wrapping: with black 512,
                    // a sample of 1000 becomes 488 and one of 500 becomes 0.
                    if (v > cblack[c]) {
                        v = static_cast<unsigned short>(v - cblack[c]);
                        bandMax = std::max(bandMax, v);
                    } else {
                        v = 0;
                    }
                    store(row, col, c, v);
                }
            }
            unsigned short seen = largest.load(std::memory_order_relaxed);
            // A failed exchange reloads seen, so the loop ends as soon as this band's maximum is
            // stored or another band has stored one at least as large. Relaxed order is enough, as
            // the result is read after the parallel loop has finished.
            while (bandMax > seen && !largest.compare_exchange_weak(seen, bandMax, std::memory_order_relaxed)) {
            }
        });
        *dmaxp = largest.load();
    };
    if (mosaic_) {
        const SiteColors colors(*this);
        const int W = S.iwidth, H = S.iheight, flip = mosaicFlip_;
        std::uint16_t* const mosaic = mosaic_;
        // Each site has its own destination, so bands can write the turned frame at once without
        // meeting. In a frame 4 wide and 2 high with flip 6, column 1 of row 0 goes to 1 * 2 + (2
        // - 1 - 0) = 3, which is row 1, column 1 of the 2-wide output.
        copyRows([&colors](int row, int col) { return colors.at(row, col); },
                 [=](int row, int col, int, unsigned short v) { mosaic[flippedIndex(flip, W, H, col, row)] = v; });
    } else {
        const int width = S.iwidth;
        copyRows([this](int row, int col) { return fcol(row, col); },
                 [&](int row, int col, int c, unsigned short v) {
                     // With shrink 1 a 2 x 2 block of sites shares one pixel, each site in the
                     // slot of its colour: row 5, column 4 lands in pixel row 2, column 2. Without
                     // shrink a pixel receives one sample.
                     imgdata.image[(static_cast<std::size_t>(row) >> shrink) * width +
                                   (static_cast<unsigned>(col) >> shrink)][c] = v;
                 });
    }
}

void RawProcessor::scale_colors_loop(float scale_mul[4]) {
    const auto& C = imgdata.color;
    // The mosaic can be tested first because copy_bayer allocates none when there is a per-site
    // black pattern, so no such pattern is passed over here.
    if (mosaic_) {
        scaleMosaic(scale_mul);
        return;
    }
    // A per-site black pattern stays with LibRaw's own loop.
    if (C.cblack[4] && C.cblack[5]) {
        LibRaw::scale_colors_loop(scale_mul);
        return;
    }
    // Decided once for the frame, so the inner loop is compiled with or without the subtraction
    // instead of testing for it at each sample.
    const bool black = C.cblack[0] || C.cblack[1] || C.cblack[2] || C.cblack[3];
    const int width = imgdata.sizes.iwidth;
    auto scale = [&](auto withBlack) {
        forEachRowBand(imgdata.sizes.iheight, [&](int y0, int y1) {
            auto* pixel = imgdata.image + static_cast<std::size_t>(y0) * width;
            auto* const end = imgdata.image + static_cast<std::size_t>(y1) * width;
            for (; pixel < end; ++pixel)
                for (int c = 0; c < 4; ++c)
                    scaleSample<decltype(withBlack)::value>((*pixel)[c], c, C.cblack, scale_mul);
        });
    };
    if (black)
        scale(std::true_type{});
    else
        scale(std::false_type{});
}

void RawProcessor::scaleMosaic(const float scale_mul[4]) {
    const auto& C = imgdata.color;
    const bool black = C.cblack[0] || C.cblack[1] || C.cblack[2] || C.cblack[3];
    const SiteColors colors(*this);
    const int W = imgdata.sizes.iwidth, H = imgdata.sizes.iheight, flip = mosaicFlip_;
    // Nothing touches the mosaic between this scaling and the histogram of
    // convert_to_rgb, which counts the second green as green (the
    // pre-interpolation in between makes it so): the histogram is counted
    // here, in the same pass.
    tbb::combinable<Histogram> partial(emptyHistogram);
    auto scale = [&](auto withBlack) {
        forEachRowBand(H, [&](int y0, int y1) {
            Histogram& histogram = partial.local();
            for (int row = y0; row < y1; ++row)
                for (int col = 0; col < W; ++col) {
                    const int c = colors.at(row, col);
                    // Must use the same flip and frame size as copy_bayer. Otherwise a sample
                    // would be scaled with the multiplier of another site's colour.
                    unsigned short& sample = mosaic_[flippedIndex(flip, W, H, col, row)];
                    scaleSample<decltype(withBlack)::value>(sample, c, C.cblack, scale_mul);
                    // A bin covers eight sample values, so the largest sample, 65535, falls into
                    // bin 8191, the last one.
                    ++histogram[c == 3 ? 1 : c][sample >> 3];
                }
        });
    };
    if (black)
        scale(std::true_type{});
    else
        scale(std::false_type{});
    // A filled vector is also the sign for mosaicHistogram that counting is done. dcraw_process
    // empties it at the start of each run, so counts of an earlier frame are not taken for this
    // one.
    scaledHistogram_.assign(4 * LIBRAW_HISTOGRAM_SIZE, 0);
    storeHistogram(partial, reinterpret_cast<int(*)[LIBRAW_HISTOGRAM_SIZE]>(scaledHistogram_.data()));
}

void RawProcessor::preInterpolateMosaic() {
    // What pre_interpolate does to a full-size Bayer image without four-colour
    // output, less the sample moves: the second green is green from here on.
    libraw_internal_data.internal_output_params.mix_green = 0;
    auto& filters = imgdata.idata.filters;
    // Each site has two bits in filters, and the second green is 3, both bits set. The mask picks
    // the high bit wherever the low one is set, so 3 becomes 1 while red 0, green 1 and blue 2
    // stay. The byte 0xB4, holding 2, 3, 1, 0, becomes 0x94, holding 2, 1, 1, 0.
    filters &= ~((filters & 0x55555555U) << 1);
}

void RawProcessor::convert_to_rgb_loop(float out_cam[3][4]) {
    const int colors = imgdata.idata.colors;
    const bool convert = !libraw_internal_data.internal_output_params.raw_color;
    // In camera colour there is no matrix to apply, and the mosaic's samples stay as they are:
    // just the histogram is still owed.
    if (mosaic_ && !convert) {
        mosaicHistogram();
        return;
    }
    const int width = imgdata.sizes.width;
    tbb::combinable<Histogram> partial(emptyHistogram);
    // Colours known at compile time (3 or 4) unroll the matrix.
    auto run = [&](auto fixedColors) {
        constexpr int kFixed = decltype(fixedColors)::value;
        // A fixed count of 0 means the number of colours is read at run time.
        const int n = kFixed > 0 ? kFixed : colors;
        forEachRowBand(imgdata.sizes.height, [&](int y0, int y1) {
            Histogram& histogram = partial.local();
            auto* pixel = imgdata.image + static_cast<std::size_t>(y0) * width;
            auto* const end = imgdata.image + static_cast<std::size_t>(y1) * width;
            for (; pixel < end; ++pixel) {
                unsigned short* img = *pixel;
                if (convert) {
                    // Summed in LibRaw's order, so every sample rounds alike.
                    float out[3] = {0.0f, 0.0f, 0.0f};
                    for (int c = 0; c < n; ++c)
                        for (int i = 0; i < 3; ++i) out[i] += out_cam[i][c] * img[c];
                    for (int i = 0; i < 3; ++i) img[i] = clipSample(static_cast<int>(out[i]));
                }
                // Counted after the matrix and the clamp, so the histogram describes the values
                // that stay in the image.
                for (int c = 0; c < n; ++c) ++histogram[c][img[c] >> 3];
            }
        });
    };
    if (colors == 3)
        run(std::integral_constant<int, 3>{});
    else if (colors == 4)
        run(std::integral_constant<int, 4>{});
    else
        run(std::integral_constant<int, 0>{});
    storeHistogram(partial, libraw_internal_data.output_data.histogram);
}

void RawProcessor::mosaicHistogram() {
    const int W = imgdata.sizes.iwidth, H = imgdata.sizes.iheight, flip = mosaicFlip_;
    auto* histogram = libraw_internal_data.output_data.histogram;
    // The counts are ready when scaleMosaic has run. With no_auto_scale it has not, and the mosaic
    // is counted here. By then preInterpolateMosaic has turned the second green into green in the
    // pattern, so no colour needs remapping.
    if (!scaledHistogram_.empty()) {
        std::copy(scaledHistogram_.begin(), scaledHistogram_.end(), &histogram[0][0]);
    } else {
        const SiteColors colors(*this);
        tbb::combinable<Histogram> partial(emptyHistogram);
        forEachRowBand(H, [&](int y0, int y1) {
            Histogram& counts = partial.local();
            for (int row = y0; row < y1; ++row)
                for (int col = 0; col < W; ++col)
                    ++counts[colors.at(row, col)][mosaic_[flippedIndex(flip, W, H, col, row)] >> 3];
        });
        storeHistogram(partial, histogram);
    }
    // The image's other samples of every pixel are empty: each colour's
    // lowest bin counts the pixels of the other colours.
    const long long pixels = static_cast<long long>(W) * H;
    // Brings each colour's total up to the pixel count. In a 4 x 4 Bayer frame red has 4 sites, so
    // 12 is added to its lowest bin, and green has 8 sites, so 8 is added.
    for (int c = 0; c < imgdata.idata.colors; ++c) {
        long long own = 0;
        for (int b = 0; b < LIBRAW_HISTOGRAM_SIZE; ++b) own += histogram[c][b];
        histogram[c][0] += static_cast<int>(pixels - own);
    }
}

void RawProcessor::callback(process_step_callback cb) {
    if (cb) cb(this);
}

// The two dcb values matter for Dcb alone; the other methods ignore them.
void RawProcessor::interpolate(Interpolation which, int dcbIterations, int dcbEnhance) {
    switch (which) {
        case Interpolation::Linear: lin_interpolate(); break;
        case Interpolation::Vng: vng_interpolate(); break;
        case Interpolation::Ppg: ppg_interpolate(); break;
        case Interpolation::XTrans1: xtrans_interpolate(1); break;
        case Interpolation::XTrans3: xtrans_interpolate(3); break;
        case Interpolation::Ahd: ahd_interpolate(); break;
        case Interpolation::Dcb: dcb(dcbIterations, dcbEnhance); break;
        case Interpolation::Dht: dht_interpolate(); break;
        case Interpolation::Aahd: aahd_interpolate(); break;
    }
}

void RawProcessor::fbddDenoise(int passes) { fbdd(passes); }

// Runs the steps on an unpacked file and returns a LibRaw code. raw2image_ex fills the image or
// the mosaic, then come black, white level, scaling, interpolation, highlights and colour
// conversion, each working on the result of the one before. The progress flags record which steps
// ran.
int RawProcessor::dcraw_process() {
    // Later stages have higher flag bits, so a value below LOAD_RAW means that unpack has not been
    // done.
    if ((imgdata.progress_flags & LIBRAW_PROGRESS_THUMB_MASK) < LIBRAW_PROGRESS_LOAD_RAW)
        return LIBRAW_OUT_OF_ORDER_CALL;
    auto& P = imgdata.params;
    auto& S = imgdata.sizes;
    auto& I = imgdata.idata;
    auto& internal = libraw_internal_data.internal_output_params;
    auto& cb = callbacks;
    try {
        // A crop counts as set when both its sizes differ from the marker. The bad-pixel and
        // dark-frame steps below are left out when there is one.
        const bool noCrop = !(P.cropbox[2] != kNoCropSize && P.cropbox[3] != kNoCropSize);
        libraw_decoder_info_t decoder{};
        get_decoder_info(&decoder);

        const bool mosaic = I.filters != 0 || I.colors == 1;
        // Black can go during the copy only if no later step needs the untouched samples. Zero
        // removal, bad pixels and the dark frame work on the copied image before the separate
        // black step, so each of them rules it out.
        const bool inlineBlack = !P.bad_pixels && !P.dark_frame && mosaic && !internal.zero_is_bad;
        mosaic_ = nullptr;
        scaledHistogram_.clear();
        // Must be settled before raw2image_ex, which reaches copy_bayer. Clearing mosaic_ above
        // matters too, as the later steps choose their path by that pointer.
        mosaicRequested_ = allocateMosaic_ && mosaicSuffices(inlineBlack, noCrop);
        raw2image_ex(inlineBlack ? 1 : 0);
        const int savedFourColor = P.four_color_rgb;

        if (internal.zero_is_bad) {
            remove_zeroes();
            imgdata.progress_flags |= LIBRAW_PROGRESS_REMOVE_ZEROES;
        }
        if (P.bad_pixels && noCrop) {
            skipBadPixels(P.bad_pixels);
            imgdata.progress_flags |= LIBRAW_PROGRESS_BAD_PIXELS;
        }
        if (P.dark_frame && noCrop) {
            skipDarkFrame(P.dark_frame);
            imgdata.progress_flags |= LIBRAW_PROGRESS_DARK_FRAME;
        }
        callback(cb.pre_subtractblack_cb);

        int quality = internal.fuji_width ? 2 : 3;
        if (P.user_qual >= 0) quality = P.user_qual;

        // A non-zero data_maximum shows that the copy has already subtracted black. Otherwise the
        // black level is worked out and subtracted here, before the white level and the
        // multipliers rely on it.
        if (!(inlineBlack && imgdata.color.data_maximum != 0)) {
            adjust_bl();
            subtract_black_internal();
        }
        if (!(decoder.decoder_flags & LIBRAW_DECODER_FIXEDMAXC)) adjust_maximum();
        // Set after adjust_maximum so that the caller's white level wins over the one derived from
        // the data.
        if (P.user_sat > 0) imgdata.color.maximum = P.user_sat;

        // This LibRaw carries no X3F loader, so no Foveon sample needs the
        // negative-value clean-up; the step only reports itself.
        if (I.is_foveon) imgdata.progress_flags |= LIBRAW_PROGRESS_FOVEON_INTERPOLATE;

        if (P.green_matching && !P.half_size) green_matching();
        callback(cb.pre_scalecolors_cb);
        if (!P.no_auto_scale) {
            scale_colors();
            imgdata.progress_flags |= LIBRAW_PROGRESS_SCALE_COLORS;
        }
        callback(cb.pre_preinterpolate_cb);
        if (mosaic_)
            preInterpolateMosaic();
        else
            pre_interpolate();
        imgdata.progress_flags |= LIBRAW_PROGRESS_PRE_INTERPOLATE;

        const int dcbIterations = P.dcb_iterations >= 0 ? P.dcb_iterations : -1;
        const int dcbEnhance = P.dcb_enhance_fl >= 0 ? P.dcb_enhance_fl : 1;
        const int fbddPasses = P.fbdd_noiserd >= 0 ? P.fbdd_noiserd : 0;
        if (P.exp_correc > 0) exp_bef(P.exp_shift, P.exp_preser);
        callback(cb.pre_interpolate_cb);

        if (I.filters && !P.no_interpolation) {
            if (fbddPasses > 0 && I.colors == 3) fbddDenoise(fbddPasses);
            const bool bayer = I.filters > kBayerFilters;
            if (I.colors == 3 && bayer) {
                // Three-colour Bayer data take this one call in place of the chain below, so
                // quality and interpolate_bayer_cb have no effect on them.
                denoiseAndInterpolate(true);
            } else {
                // The order of the tests decides. Callbacks come first, then the method: X-Trans
                // with quality 3 takes XTrans3, with 2 XTrans1 and with 1 Vng, while a four-colour
                // pattern at the default quality 3 takes Vng, because the colour count is tested
                // before Ahd.
                if (bayer && cb.interpolate_bayer_cb)
                    cb.interpolate_bayer_cb(this);
                else if (I.filters == 9 && cb.interpolate_xtrans_cb)
                    cb.interpolate_xtrans_cb(this);
                else if (quality == 0)
                    interpolate(Interpolation::Linear, dcbIterations, dcbEnhance);
                else if (quality == 1 || I.colors > 3)
                    interpolate(Interpolation::Vng, dcbIterations, dcbEnhance);
                else if (quality == 2 && bayer)
                    interpolate(Interpolation::Ppg, dcbIterations, dcbEnhance);
                else if (I.filters == 9)
                    interpolate(quality > 2 ? Interpolation::XTrans3 : Interpolation::XTrans1, dcbIterations,
                                dcbEnhance);
                else if (quality == 3)
                    interpolate(Interpolation::Ahd, dcbIterations, dcbEnhance);
                else if (quality == 4)
                    interpolate(Interpolation::Dcb, dcbIterations, dcbEnhance);
                else if (quality == 11)
                    interpolate(Interpolation::Dht, dcbIterations, dcbEnhance);
                else if (quality == 12)
                    interpolate(Interpolation::Aahd, dcbIterations, dcbEnhance);
                else {
                    // Reached by a quality that does not suit the sensor, such as 2 for
                    // three-colour data whose filters value is 1. The picture is still made, and
                    // the warning tells the caller that another method was used.
                    interpolate(Interpolation::Ahd, dcbIterations, dcbEnhance);
                    imgdata.process_warnings |= LIBRAW_WARN_FALLBACK_TO_AHD;
                }
                if (I.colors == 3) denoiseAndInterpolate(false);
            }
            imgdata.progress_flags |= LIBRAW_PROGRESS_INTERPOLATE;
        }
        // Averages the two greens that were interpolated separately: 1000 and 1005 give 2005 >> 1
        // = 1002. The colour count falls to 3 first, which the median test below depends on. A
        // mosaic does not come here, since preInterpolateMosaic clears mix_green.
        if (internal.mix_green) {
            I.colors = 3;
            const size_t n = static_cast<size_t>(S.height) * S.width;
            for (size_t i = 0; i < n; ++i)
                imgdata.image[i][1] = static_cast<ushort>((imgdata.image[i][1] + imgdata.image[i][3]) >> 1);
            imgdata.progress_flags |= LIBRAW_PROGRESS_MIX_GREEN;
        }
        if (cb.post_interpolate_cb) {
            cb.post_interpolate_cb(this);
        } else if (!I.is_foveon && I.colors == 3 && P.med_passes > 0) {
            median_filter();
            imgdata.progress_flags |= LIBRAW_PROGRESS_MEDIAN_FILTER;
        }
        if (P.highlight == 2) {
            blend_highlights();
            imgdata.progress_flags |= LIBRAW_PROGRESS_HIGHLIGHTS;
        } else if (P.highlight > 2) {
            recover_highlights();
            imgdata.progress_flags |= LIBRAW_PROGRESS_HIGHLIGHTS;
        }
        if (P.use_fuji_rotate) {
            fuji_rotate();
            imgdata.progress_flags |= LIBRAW_PROGRESS_FUJI_ROTATE;
        }
        auto& histogram = libraw_internal_data.output_data.histogram;
        // convert_to_rgb needs this table in place, because its loop stores the counts there. A
        // table from an earlier run is used again, and a failed allocation ends in the handler
        // below through merror.
        if (!histogram) {
            histogram = static_cast<int(*)[LIBRAW_HISTOGRAM_SIZE]>(malloc(sizeof(*histogram) * 4));
            merror(histogram, "LibRaw::dcraw_process()");
        }
        callback(cb.pre_converttorgb_cb);
        convert_to_rgb();
        imgdata.progress_flags |= LIBRAW_PROGRESS_CONVERT_RGB;
        callback(cb.post_converttorgb_cb);
        if (P.use_fuji_rotate) {
            stretch();
            imgdata.progress_flags |= LIBRAW_PROGRESS_STRETCH;
        }
        P.four_color_rgb = savedFourColor;
        return LIBRAW_SUCCESS;
    } catch (const LibRaw_exceptions& e) {
        // Other exception types pass through to the caller. After recycle the processor holds no
        // opened file, so another attempt has to begin with opening it again.
        const int code = codeOf(e);
        if (code != LIBRAW_UNSPECIFIED_ERROR) recycle();
        return code;
    }
}

}  // namespace vusk
