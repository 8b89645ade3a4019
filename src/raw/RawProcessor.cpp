// The processing driver: the order, conditions and progress flags of the
// steps are fixed; the pixel work of each step is LibRaw's own, except the
// Bayer demosaic, which the clean-up step does.
#include "raw/RawProcessor.h"

#include <cstring>

namespace vusk {

namespace {

// LibRaw marks "no crop" with all 32 bits set in the crop size.
constexpr unsigned kNoCropSize = 0xFFFFFFFFu;
// Below this a filters value is a small pattern code (9 X-Trans, 1 Leaf...);
// above it, a Bayer pattern.
constexpr unsigned kBayerFilters = 1000;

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

}  // namespace

void RawProcessor::callback(process_step_callback cb) {
    if (cb) cb(this);
}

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

int RawProcessor::dcraw_process() {
    if ((imgdata.progress_flags & LIBRAW_PROGRESS_THUMB_MASK) < LIBRAW_PROGRESS_LOAD_RAW)
        return LIBRAW_OUT_OF_ORDER_CALL;
    auto& P = imgdata.params;
    auto& S = imgdata.sizes;
    auto& I = imgdata.idata;
    auto& internal = libraw_internal_data.internal_output_params;
    auto& cb = callbacks;
    try {
        const bool noCrop = !(P.cropbox[2] != kNoCropSize && P.cropbox[3] != kNoCropSize);
        libraw_decoder_info_t decoder{};
        get_decoder_info(&decoder);

        const bool mosaic = I.filters != 0 || I.colors == 1;
        const bool inlineBlack = !P.bad_pixels && !P.dark_frame && mosaic && !internal.zero_is_bad;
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

        if (!(inlineBlack && imgdata.color.data_maximum != 0)) {
            adjust_bl();
            subtract_black_internal();
        }
        if (!(decoder.decoder_flags & LIBRAW_DECODER_FIXEDMAXC)) adjust_maximum();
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
                denoiseAndInterpolate(true);
            } else {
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
                    interpolate(Interpolation::Ahd, dcbIterations, dcbEnhance);
                    imgdata.process_warnings |= LIBRAW_WARN_FALLBACK_TO_AHD;
                }
                if (I.colors == 3) denoiseAndInterpolate(false);
            }
            imgdata.progress_flags |= LIBRAW_PROGRESS_INTERPOLATE;
        }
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
        const int code = codeOf(e);
        if (code != LIBRAW_UNSPECIFIED_ERROR) recycle();
        return code;
    }
}

}  // namespace vusk
