#include "effects/film/TextureOverlayEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/AffineTransform.h"
#include "core/FileUtils.h"
#include "core/StringConv.h"
#include "effects/EffectChecks.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "io/Image.h"
#include "processing/EffectFactory.h"
#include "processing/ImageComputeUnit.h"
#include "processing/ImageTransformSettings.h"
#include "processing/MaskComputeUnit.h"
#include "reader/ImageReader.h"

namespace vusk {

namespace {

constexpr char kTexture[] = "Texture";
constexpr char kAmount[] = "Amount";
constexpr char kZoom[] = "Zoom";
constexpr char kKeepAspect[] = "KeepAspectRatio";
constexpr char kFlipH[] = "FlipH";
constexpr char kFlipV[] = "FlipV";

// Orientation codes above this one turn the picture by a quarter.
constexpr std::int32_t kLastUnturnedOrientation = 4;

// The path held by the "Texture" data; empty when it holds no text (the
// default, a number list), which then reads as "no texture".
std::string texturePathOf(const EffectParameters& parameters) { return optionalDataText(parameters, kTexture); }

std::string unreadableTextureText(const std::string& path, const std::string& why) {
    return "cannot read texture file \"" + path + "\": " + why;
}

bool switchOn(const EffectParameters& parameters, const char* name) {
    return static_cast<int>(getParameterValue(parameters, name)) != 0;
}

}  // namespace

TextureOverlayEffect::TextureOverlayEffect() : Effect(effect_id::VUSKTextureOverlayEffect) { setParametersDefault(); }

TextureOverlayEffect::~TextureOverlayEffect() = default;

std::vector<Parameter> TextureOverlayEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kTexture, 0.0f, 100.0f, 50.0f, false, identity),
            Parameter(kAmount, -100.0f, 100.0f, 50.0f, false, identity),
            Parameter(kZoom, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kKeepAspect, 0.0f, 10.0f, 0.0f, false, identity),
            Parameter(kFlipH, 0.0f, 10.0f, 0.0f, false, identity),
            Parameter(kFlipV, 0.0f, 10.0f, 0.0f, false, identity)};
}

bool TextureOverlayEffect::loadTexture(const std::string& path) {
    if (path == texturePath_ && imageUnit_) return true;
    const ImageResult opened = ImageReader::instance().open(path, {0, 0}, DEVELOP, nullptr);
    if (opened.errorCode != 0 || !opened.image) return false;
    const _Size<int> size = opened.image->size();
    if (size.width <= 0 || size.height <= 0) return false;
    texturePath_ = path;
    textureImage_ = opened.image;
    textureSize_ = size;
    imageUnit_ = std::make_shared<ImageComputeUnit>(textureImage_);
    maskUnit_ = std::make_shared<MaskComputeUnit>(textureSize_);
    return true;
}

std::string TextureOverlayEffect::parameterProblem() {
    const std::string path = texturePathOf(parameters());
    if (path.empty() || fileExists(s2ws(path))) return {};
    return unreadableTextureText(path, "no such file");
}

bool TextureOverlayEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const auto& in = *ctx.inImage;
    const std::string path = texturePathOf(parameters());
    const auto copied = [&] {
        in.copyTo(ctx.outImage);
        return true;
    };
    if (path.empty() || in.width() <= 0 || in.height() <= 0) return copied();
    const float amount = mapParameterValue(parameters(), kAmount, -1.0f, 1.0f, 0.0f);
    const float z = mapParameterValue(parameters(), kZoom, -2.0f, 2.0f, 0.0f);
    const bool keepAspect = switchOn(parameters(), kKeepAspect);
    const bool flipH = switchOn(parameters(), kFlipH);
    const bool flipV = switchOn(parameters(), kFlipV);
    // A texture the user named is part of the picture asked for: without it
    // the run fails rather than give the picture without it.
    if (const std::string why = parameterProblem(); !why.empty()) return fail(why);
    if (!loadTexture(path)) return fail(unreadableTextureText(path, "it cannot be opened as a picture"));

    const auto additional = additionalSettings();
    const ImageTransformSettings t =
        additional && additional->transformSettings ? *additional->transformSettings : ImageTransformSettings{};
    const bool flag = additional && additional->applyTransform;
    const bool cropped = t.crop != CropDescription();

    // The frame the texture is fitted to; without settings that say, the
    // picture's own size (or the input's).
    _Size<int> frame = t.canvasSize;
    if (flag && ctx.image) {
        frame = ctx.image->size();
    } else if (!flag && cropped) {
        frame = {t.crop.getCropRect().width, t.crop.getCropRect().height};
    }
    if (frame.width <= 0 || frame.height <= 0) frame = ctx.image ? ctx.image->size() : in.size();
    if (frame.width <= 0 || frame.height <= 0) return copied();
    const float fw = static_cast<float>(frame.width);
    const float fh = static_cast<float>(frame.height);

    const bool turned = t.orientation > kLastUnturnedOrientation && !flag;
    const float tw = static_cast<float>(turned ? textureSize_.height : textureSize_.width);
    const float th = static_cast<float>(turned ? textureSize_.width : textureSize_.height);
    const float f = z > 0.0f ? 1.0f + z : 1.0f / (1.0f - z);
    float sx = f * fw / tw;
    float sy = f * fh / th;
    if (keepAspect) sx = sy = f * std::max(fw / tw, fh / th);

    // Built by prepending: each step acts before those already present.
    AffineTransform a = AffineTransform::identity();
    a.translate(-0.5f * (tw * sx - fw), -0.5f * (th * sy - fh));
    a.scale(sx, sy);
    // A quarter turn swaps what the switches mean on the stored texture.
    const bool flipX = t.orientation > kLastUnturnedOrientation ? flipV : flipH;
    const bool flipY = t.orientation > kLastUnturnedOrientation ? flipH : flipV;
    if (flipX) {
        a.translate(tw, 0.0f);
        a.scale(-1.0f, 1.0f);
    }
    if (flipY) {
        a.translate(0.0f, th);
        a.scale(1.0f, -1.0f);
    }
    if (!flag) a.prepend(t.orientationTransform(textureSize_));
    if (flag && t.transformKind == 1) {
        a.append(t.affineTransform());
    } else if (cropped) {
        AffineTransform crop = t.crop.getAffineTransform();
        if (crop.invert()) a.append(crop);
    }

    ImageTransformSettings t2 = t;
    t2.transformKind = 1;
    t2.setAffineTransform(a);
    t2.regionRect = {static_cast<float>(ctx.rect.x), static_cast<float>(ctx.rect.y), static_cast<float>(ctx.rect.width),
                     static_cast<float>(ctx.rect.height)};
    t2.outputSize = in.size();

    std::shared_ptr<const ImageDataRGBf> texture;
    std::shared_ptr<const MaskImage> weights;
    const auto useFullResults = [&] {
        if (t2 != imageUnit_->transformSettings()) {
            imageUnit_->setTransformSettings(t2);
            maskUnit_->setTransformSettings(t2);
        }
        texture = imageUnit_->getFullResult();
        weights = maskUnit_->getFullResult();
    };
    if (ctx.inThumbnail) {
        useFullResults();
    } else {
        texture = imageUnit_->getPreview();
        weights = maskUnit_->getPreview();
        // The previews have the units' own size; only an input of that size
        // can be read through them, any other takes the full results.
        if (!texture || !weights || texture->size() != in.size() || weights->size() != in.size()) useFullResults();
    }
    if (!texture || !weights || texture->size() != in.size() || weights->size() != in.size()) return copied();

    const PixelRGB<float>* src = in.data();
    const PixelRGB<float>* tex = texture->data();
    const float* m = weights->data();
    PixelRGB<float>* out = ctx.outImage->data();
    forEachPixelIndex(in.width(), in.height(), [&](std::int64_t i) {
        const PixelRGB<float> p = src[i];
        const PixelRGB<float> q = tex[i];
        if (amount > 0.0f) {
            const float k = amount * m[i];
            out[i] = {p.r + (q.r - p.r) * k, p.g + (q.g - p.g) * k, p.b + (q.b - p.b) * k};
        } else {
            const float k = amount * m[i];
            out[i] = {p.r + k * q.r, p.g + k * q.g, p.b + k * q.b};
        }
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::TextureOverlayEffect, vusk::effect_id::VUSKTextureOverlayEffect)
