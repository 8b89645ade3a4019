/*
 * Runs a list of effects taken from the optional data of the first parameter. makeMembers turns
 * the list into configured effects first, and a single bad element fails the run before a pixel is
 * touched. processImage then passes the picture from member to member through two buffers that
 * swap roles after each step, starting from a copy of the input. Whichever buffer holds the last
 * result is copied to the output unless it already is the output. Without a second input image the
 * list is not read at all.
 */
#include "effects/develop/CumulativeJPEGEffect.h"

#include <exception>
#include <iostream>
#include <utility>

#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {

namespace {

using RgbImage = _ImageData<PixelRGB<float>>;

// Settings that place the member on a canvas of the region's own size: the
// list's effects see the region as the whole picture.
std::shared_ptr<const EffectAdditionalSettings> regionCanvasSettings(const _Rect<int>& rect) {
    // The region rectangle starts at 0, 0 wherever rect lies in the picture: a 300 x 200 region
    // gives a 300 x 200 canvas, region and output.
    auto transform = std::make_shared<ImageTransformSettings>();
    transform->canvasSize = {rect.width, rect.height};
    transform->regionRect = {0.0f, 0.0f, static_cast<float>(rect.width), static_cast<float>(rect.height)};
    transform->outputSize = {rect.width, rect.height};
    return std::make_shared<const EffectAdditionalSettings>(std::move(transform), false);
}

// The members of the list in its order, or an empty list (after a message for
// each bad element) when any element names an unknown effect or parameter.
std::vector<std::shared_ptr<Effect>> makeMembers(const std::vector<Parameter::EffectParameter>& list,
                                                 const char* signature) {
    std::vector<std::shared_ptr<Effect>> members;
    for (const auto& [id, values] : list) {
        std::shared_ptr<Effect> member = EffectFactory::instance().makeEffectWithID(id, nullptr);
        if (!member) {
            std::cerr << signature << " Incorrect Effect ID " << id << std::endl;
            continue;
        }
        // The values go into a copy of the member's parameters, handed back only when every name
        // was found. Parameters the list does not name keep the values the new member came with.
        EffectParameters parameters(member->getCurrentParameters());
        bool known = true;
        for (const auto& [name, value] : values) {
            Parameter* p = findParameter(parameters, name);
            if (!p) {
                std::cerr << signature << " Incorrect parameter name!" << std::endl;
                known = false;
                break;
            }
            p->setValue(value);
        }
        if (!known) continue;
        member->setParameters(parameters.list);
        members.push_back(std::move(member));
    }
    // A dropped element empties the whole result, so the caller can tell failure by comparing
    // sizes. An empty list is no failure: 0 is not less than 0, and the run then just copies the
    // picture.
    if (members.size() < list.size()) members.clear();
    return members;
}

}  // namespace

DrovaneCumulativeJPEGEffect::DrovaneCumulativeJPEGEffect() : Effect(effect_id::QZDrovaneCumulativeJPEGEffect) {
    // Called in this constructor because a virtual call made from the base constructor would not
    // yet reach this class's defaultParameters().
    setParametersDefault();
}

std::vector<Parameter> DrovaneCumulativeJPEGEffect::defaultParameters() const {
    return {Parameter("DullParameter", 0.0f, 0.0f, 0.0f, false, [](float x) { return x; })};
}

bool DrovaneCumulativeJPEGEffect::processImage(EffectCallContext& ctx) {
    if (!ctx.inImage || !ctx.outImage) {
        std::cerr << __PRETTY_FUNCTION__ << " No input or output image" << std::endl;
        return false;
    }
    if (!ctx.inThumbnail) {
        ctx.inImage->copyTo(ctx.outImage);
        return true;
    }
    // The variant is held in a local because list points into it; it has to outlive every use of
    // list below.
    const Parameter::OptionalData data =
        parameters().list.empty() ? Parameter::OptionalData{} : parameters().list.front().optionalData();
    const auto* list = boost::get<std::vector<Parameter::EffectParameter>>(&data);
    if (!list) {
        std::cerr << __PRETTY_FUNCTION__ << " Can't get parameters" << std::endl;
        return false;
    }
    std::vector<std::shared_ptr<Effect>> members = makeMembers(*list, __PRETTY_FUNCTION__);
    if (members.size() < list->size()) return false;

    try {
        // a holds the picture so far and b takes the next result. Starting from a copy keeps the
        // members from writing into the caller's input when b becomes a again.
        std::shared_ptr<RgbImage> a = ctx.inImage->copy();
        std::shared_ptr<RgbImage> b = ctx.outImage;
        for (const auto& member : members) {
            // Checked before each member and not after the last. By then the output image may
            // already hold the result of an earlier member.
            if (ctx.isStopRequested()) return false;
            // A skipped member does not swap the buffers, so the next one reads the same a.
            if (!member->isNeedProcessing()) continue;
            const std::string id = member->id();
            std::cout << id << std::endl;
            if (id == effect_id::VUSKDynamicContrastEffect) {
                member->setAdditionalSettings(regionCanvasSettings(ctx.rect));
            } else if (id == effect_id::VUSKLensCorrectionEffect) {
                member->setAdditionalSettings(regionCanvasSettings(ctx.rect));
                // Rebuilds the parameters for the image: the lens correction
                // runs with its defaults for it, not with the list's values.
                auto context = std::make_shared<EffectParametersContext>();
                context->sourceImage = ctx.image;
                member->setParametersContext(context);
            }
            EffectCallContext step(a, b, ctx.inThumbnail, ctx.rect, ctx.image, nullptr);
            step.stopWith(ctx);
            member->processImageWrapper(step);
            // A member may have replaced the buffer it was given.
            b = step.outImage;
            // With the output O and the copy C, the first member reads C and writes O, the second
            // reads O and writes C.
            std::swap(a, b);
        }
        // After an odd number of steps a is normally the output itself and nothing is copied.
        // After an even number, none included, or when a member replaced its buffer, the result
        // lies elsewhere and is copied over.
        if (a != ctx.outImage) a->copyTo(ctx.outImage);
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        return false;
    }
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::DrovaneCumulativeJPEGEffect, vusk::effect_id::QZDrovaneCumulativeJPEGEffect)
