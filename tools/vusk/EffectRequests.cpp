// The requested effects: listed, checked before the input is opened (each made
// once, then), and given the opened picture.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <sstream>

#include "processing/EffectFactory.h"
#include "Cli.h"

namespace vusk::cli {

namespace {

// "Texture" names a file (a look-up table or a texture picture); its text is
// the parameter's data, not a number.
bool takesFilePath(const Parameter& p) { return p.name() == "Texture"; }

// The refusal of an identifier nobody registered, with the nearest registered ones.
CliError unknownEffect(const std::string& id, const std::vector<std::string>& known) {
    return CliError{"unknown effect " + id + didYouMean(id, known) + " (vusk --list-effects shows the known ones)"};
}

// A decimal number ("30", "-1.5", "+2", "1e-3"): hexadecimal, infinities
// and NaN are not numbers a user means.
std::optional<float> parseFloat(const std::string& text) {
    const char* begin = text.data();
    const char* const end = text.data() + text.size();
    if (begin != end && *begin == '+' && begin + 1 != end && begin[1] != '-') ++begin;
    float v = 0.0f;
    const auto [stop, error] = std::from_chars(begin, end, v, std::chars_format::general);
    if (begin == end || error != std::errc() || stop != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The effect's parameters with the requested values set; a name the effect
// does not have, a value that is not a number or lies outside the
// parameter's range is refused. A raw file's develop effects take their
// white balance defaults from the file, whose as-shot value may lie outside
// the range (a neutral far from the daylight locus): that value, given back
// as the file gives it, is taken (the develop clamps it), and before the
// picture is open (asShotUnknown) a value outside waits for the check made
// with the picture.
std::vector<Parameter> requestedParameters(const Effect& effect, const EffectRequest& req, bool asShotUnknown = false) {
    std::vector<Parameter> params = effect.parameters().list;
    for (const auto& value : req.values) {
        const std::string& name = value.first;
        const std::string& text = value.second;
        auto it = std::find_if(params.begin(), params.end(), [&](const Parameter& p) { return p.name() == name; });
        if (it == params.end())
            throw CliError{"effect " + req.id + " has no parameter '" + name + "'" +
                           didYouMean(name, visibleParameterNames(params))};
        const auto v = parseFloat(text);
        if (!v && takesFilePath(*it)) {
            it->setOptionalData(Parameter::OptionalData(text));
            continue;
        }
        if (!v) throw CliError{"parameter " + name + " of " + req.id + " needs a number, not '" + text + "'"};
        if (*v < it->minValue() || *v > it->maxValue()) {
            // Only the white balance takes its default from the file; every
            // other value is refused before the input is opened.
            const bool fromFile = name == "Temperature" || name == "Tint";
            if (fromFile && (asShotUnknown || *v == it->defaultValue())) continue;
            std::ostringstream msg;
            msg << "parameter " << name << " of " << req.id << " must lie in [" << it->minValue() << ", "
                << it->maxValue() << "], not " << text;
            if (it->defaultValue() < it->minValue() || it->defaultValue() > it->maxValue())
                msg << " (the file's as-shot value, " << it->defaultValue()
                    << ", lies outside it too: that value is taken as given)";
            throw CliError{msg.str()};
        }
        it->setValue(*v);
    }
    return params;
}

// What the effect can tell of its values without a picture (a file it
// names, a type that selects nothing), in the words its run would fail with.
void checkWithoutPixels(Effect& effect, const EffectRequest& req, bool asShotUnknown) {
    effect.setParameters(requestedParameters(effect, req, asShotUnknown));
    if (const std::string why = effect.parameterProblem(); !why.empty()) throw CliError{req.id + ": " + why};
}

}  // namespace

// Every effect with its visible parameters, or only the one asked for.
void listEffects(const std::vector<std::string>& only) {
    const auto& factory = EffectFactory::instance();
    const std::vector<std::string> known = factory.supportedEffects();
    if (!only.empty() && std::find(known.begin(), known.end(), only.front()) == known.end())
        throw unknownEffect(only.front(), known);
    // The listing is composed whole and written once; each number is written
    // as the standard stream writes one by default (six significant digits).
    std::string listing;
    const auto number = [&listing](float v) {
        char text[32];
        const auto written =
            std::to_chars(text, text + sizeof text, static_cast<double>(v), std::chars_format::general, 6);
        listing.append(text, written.ptr);
    };
    for (const std::string& id : known) {
        if (!only.empty() && id != only.front()) continue;
        listing += id;
        listing += '\n';
        const auto effect = factory.makeEffectWithID(id, nullptr);
        if (!effect) continue;
        for (const Parameter& p : effect->parameters().list) {
            if (p.isHidden()) continue;
            listing += "    ";
            listing += p.name();
            if (takesFilePath(p)) {
                listing += "  FILE (a path)\n";
                continue;
            }
            listing += "  [";
            number(p.minValue());
            listing += ", ";
            number(p.maxValue());
            listing += "]  default ";
            number(p.defaultValue());
            listing += '\n';
        }
    }
    std::cout << listing;
}

std::vector<std::string> visibleParameterNames(const std::vector<Parameter>& params) {
    std::vector<std::string> names;
    for (const Parameter& p : params)
        if (!p.isHidden()) names.push_back(p.name());
    return names;
}

std::shared_ptr<Effect> makeEffect(const EffectRequest& req, const std::shared_ptr<Image>& image) {
    auto context = std::make_shared<EffectParametersContext>();
    context->sourceImage = image;
    std::shared_ptr<Effect> effect = EffectFactory::instance().makeEffectWithID(req.id, context);
    if (!effect) throw CliError{"cannot create effect " + req.id};
    effect->setParameters(requestedParameters(*effect, req));
    return effect;
}

// Every requested effect is known and its values fit, checked on the effect
// made for it without a picture, so a mistake is found before the input is
// decoded.
RequestedEffects checkEffectRequests(const std::vector<EffectRequest>& requests, bool asShotUnknown) {
    const auto& factory = EffectFactory::instance();
    const auto known = factory.supportedEffects();
    RequestedEffects effects;
    for (const EffectRequest& req : requests) {
        if (std::find(known.begin(), known.end(), req.id) == known.end()) throw unknownEffect(req.id, known);
        std::shared_ptr<Effect> effect = factory.makeEffectWithID(req.id, nullptr);
        if (!effect) throw CliError{"cannot create effect " + req.id};
        checkWithoutPixels(*effect, req, asShotUnknown);
        effects.push_back({req, std::move(effect)});
    }
    return effects;
}

// The opened picture becomes the effect's parameters context, which gives its
// defaults (a raw file's as-shot white balance), and the requested values are
// set on those again, now checked against what the file gives.
void takePicture(const RequestedEffect& requested, const std::shared_ptr<Image>& image) {
    auto context = std::make_shared<EffectParametersContext>();
    context->sourceImage = image;
    requested.effect->setParametersContext(context);
    requested.effect->setParameters(requestedParameters(*requested.effect, requested.request));
}

}  // namespace vusk::cli
