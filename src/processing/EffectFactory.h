// The registry that turns an effect identifier into a new effect object.
//
// Each effect registers its creator in its own source file:
//
//     VUSK_REGISTER_EFFECT(ExposureEffect, "VUSKExposureEffect")
//
// The registrars run while the library (or a program linking effects of its
// own) loads and add to the one table of the factory singleton, which is made
// on first use, so the order in which the translation units start does not
// matter. After loading the table is only read.
//
// Effects that only the library itself makes (the overlays post-processing
// draws over a result) register as internal: the factory keeps them in the
// same table but neither lists them nor makes them by identifier for a caller.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Export.h"
#include "processing/Effect.h"

namespace vusk {

class VUSK_API EffectFactory {
public:
    using Creator = std::function<std::shared_ptr<Effect>()>;

    static const EffectFactory& instance();

    EffectFactory(const EffectFactory&) = default;
    EffectFactory(EffectFactory&&) = default;
    EffectFactory& operator=(const EffectFactory&) = default;
    EffectFactory& operator=(EffectFactory&&) = default;
    ~EffectFactory() = default;

    // Every registered identifier in ascending byte order, internal ones left
    // out.
    const std::vector<std::string> supportedEffects() const;
    // A new effect for id (exact, case-sensitive), given the parameters
    // context when there is one; an unknown id is reported on standard error
    // with the identifier, and gives an empty pointer and, when failure is
    // given, "unknown effect \"ID\"" there. Internal effects count as
    // unknown here.
    std::shared_ptr<Effect> makeEffectWithID(const std::string& id,
                                             std::shared_ptr<const EffectParametersContext> context,
                                             std::string* failure = nullptr) const;
    // A new effect for id, internal or not, with its default parameters, for
    // the library's own use; an empty pointer, without a word, when none is
    // registered.
    std::shared_ptr<Effect> makeInternalEffect(const std::string& id) const;

    // Adds a creator during loading; a second registration of one identifier
    // keeps the first. Returns whether this one was taken.
    static bool registerEffect(const std::string& id, Creator creator);
    // The same for an effect the factory does not list or make for callers.
    static bool registerInternalEffect(const std::string& id, Creator creator);
    // During loading, puts a program's own creator in place of the one the
    // library registered: test programs stand in effects this way.
    static void replaceEffect(const std::string& id, Creator creator);

private:
    struct Entry {
        Creator creator;
        bool internal = false;
    };

    EffectFactory() = default;
    static EffectFactory& mutableInstance();

    std::map<std::string, Entry> creators_;
};

// Registers a creator when constructed, as an internal effect when asked;
// meant for namespace-scope statics.
struct VUSK_API EffectRegistrar {
    EffectRegistrar(const std::string& id, EffectFactory::Creator creator, bool internal = false) {
        if (internal)
            EffectFactory::registerInternalEffect(id, std::move(creator));
        else
            EffectFactory::registerEffect(id, std::move(creator));
    }
};

}  // namespace vusk

#define VUSK_EFFECT_REGISTRAR_CONCAT2(a, b) a##b
#define VUSK_EFFECT_REGISTRAR_CONCAT(a, b) VUSK_EFFECT_REGISTRAR_CONCAT2(a, b)

// One namespace-scope registrar with the arguments given.
#define VUSK_EFFECT_REGISTRATION(...) \
    namespace { \
    const ::vusk::EffectRegistrar VUSK_EFFECT_REGISTRAR_CONCAT(vuskEffectRegistrar_, __LINE__){__VA_ARGS__}; \
    }

#define VUSK_DEFAULT_EFFECT_CREATOR(ClassName) \
    [] { return std::static_pointer_cast<::vusk::Effect>(std::make_shared<ClassName>()); }

// Registers ClassName's default constructor under the identifier.
#define VUSK_REGISTER_EFFECT(ClassName, identifier) \
    VUSK_EFFECT_REGISTRATION((identifier), VUSK_DEFAULT_EFFECT_CREATOR(ClassName))

// The same for an effect only the library makes (see the opening comment).
#define VUSK_REGISTER_INTERNAL_EFFECT(ClassName, identifier) \
    VUSK_EFFECT_REGISTRATION((identifier), VUSK_DEFAULT_EFFECT_CREATOR(ClassName), true)

// Registers ClassName constructed with the identifier itself, for a class that
// serves several identifiers and reports the one it was made for.
#define VUSK_REGISTER_EFFECT_WITH_ID(ClassName, identifier) \
    VUSK_EFFECT_REGISTRATION((identifier), [] { \
        return std::static_pointer_cast<::vusk::Effect>(std::make_shared<ClassName>(std::string(identifier))); \
    })
