// The preset file's layers as the run takes them, and the raw developments the
// stack holds.
#include <boost/any.hpp>
#include <boost/locale/encoding_errors.hpp>

#include <algorithm>
#include <system_error>

#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"
#include "Cli.h"

namespace vusk::cli {

namespace {

// How many raw developments the requested effects and the preset hold.
int rawDevelopmentsIn(const Options& o, const std::vector<PresetLayer>& preset) {
    const auto develops = [](const std::string& id) {
        return id == effect_id::VUSKRawDevelopEffect || id == effect_id::VUSKRawDevelopCommonEffectID ||
               id == effect_id::VUSKHDRBasicCommonEffectRawID;
    };
    int count = 0;
    for (const EffectRequest& req : o.effects) count += develops(req.id) ? 1 : 0;
    for (const PresetLayer& layer : preset)
        for (const PresetEffect& effect : layer) count += develops(effect.identifier) ? 1 : 0;
    return count;
}

}  // namespace

// The layers of the preset file; every way the file can fail (unreadable,
// damaged, a missing key, a value of the wrong kind) is one refusal line.
std::vector<PresetLayer> readCliPreset(const std::string& path) {
    const auto refused = [&](const std::string& why) { return CliError{"cannot use preset " + path + ": " + why}; };
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw refused("is a directory");
    try {
        return readPreset(path);
    } catch (const Plist::Error& e) {
        throw refused(e.what());
    } catch (const std::out_of_range&) {
        throw refused("a key it needs is missing");
    } catch (const boost::bad_any_cast&) {
        throw refused("a value is of the wrong kind");
    } catch (const boost::locale::conv::conversion_error&) {
        throw refused("a text in it is not valid UTF-16");
    }
}

// The preset's effects judged as the requested ones are, before INPUT is opened.
void checkPresetWithoutPixels(const std::string& path, const std::vector<PresetLayer>& preset) {
    if (const std::string why = presetParameterProblem(preset); !why.empty())
        throw CliError{"cannot use preset " + path + ": " + why};
}

// The preset's layers without the effects the library does not know and the
// parameters their effects do not have, each named in a warning with the
// nearest known names: the user must know what the run leaves out, --quiet
// or not.
std::vector<PresetLayer> knownPresetLayers(std::vector<PresetLayer> preset, const std::string& path) {
    const auto& factory = EffectFactory::instance();
    const std::vector<std::string> known = factory.supportedEffects();
    const auto warn = [&](const std::string& what) {
        std::fprintf(stderr, "vusk: warning: preset %s: %s\n", terminalText(path).c_str(), terminalText(what).c_str());
    };
    for (PresetLayer& layer : preset) {
        std::erase_if(layer, [&](const PresetEffect& effect) {
            if (std::find(known.begin(), known.end(), effect.identifier) != known.end()) return false;
            warn("unknown effect " + effect.identifier + " left out" + didYouMean(effect.identifier, known));
            return true;
        });
        for (PresetEffect& effect : layer) {
            const auto made = factory.makeEffectWithID(effect.identifier, nullptr);
            if (!made) continue;
            const std::vector<Parameter>& own = made->parameters().list;
            std::erase_if(effect.parameters, [&](const PresetParameter& p) {
                if (std::any_of(own.begin(), own.end(), [&](const Parameter& q) { return q.name() == p.name; }))
                    return false;
                warn("effect " + effect.identifier + " has no parameter '" + p.name + "', left out" +
                     didYouMean(p.name, visibleParameterNames(own)));
                return true;
            });
        }
    }
    return preset;
}

// Whether the requested effects or the preset hold a raw development.
bool stackDevelopsRaw(const Options& o, const std::vector<PresetLayer>& preset) {
    return rawDevelopmentsIn(o, preset) > 0;
}

// Each raw development develops the picture again, on what the one below
// made of it: the user must know, --quiet or not.
void warnOfRepeatedDevelopment(const Options& o, const std::vector<PresetLayer>& preset) {
    const int developments = rawDevelopmentsIn(o, preset);
    if (developments < 2) return;
    std::fprintf(stderr, "vusk: warning: the stack holds %d raw developments: the picture is developed %d times\n",
                 developments, developments);
}

}  // namespace vusk::cli
