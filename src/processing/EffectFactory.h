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
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "processing/Effect.h"

namespace vusk {

class EffectFactory {
public:
    using Creator = std::function<std::shared_ptr<Effect>()>;

    static const EffectFactory& instance();

    EffectFactory(const EffectFactory&) = default;
    EffectFactory(EffectFactory&&) = default;
    EffectFactory& operator=(const EffectFactory&) = default;
    EffectFactory& operator=(EffectFactory&&) = default;
    ~EffectFactory() = default;

    // Every registered identifier in ascending byte order.
    const std::vector<std::string> supportedEffects() const;
    // A new effect for id (exact, case-sensitive), given the parameters
    // context when there is one; an unknown id is reported on standard error
    // and gives an empty pointer.
    std::shared_ptr<Effect> makeEffectWithID(const std::string& id,
                                             std::shared_ptr<const EffectParametersContext> context) const;

    // Adds a creator during loading; a second registration of one identifier
    // keeps the first. Returns whether this one was taken.
    static bool registerEffect(const std::string& id, Creator creator);
    // During loading, puts a program's own creator in place of the one the
    // library registered: test programs stand in effects this way.
    static void replaceEffect(const std::string& id, Creator creator);

private:
    EffectFactory() = default;
    static EffectFactory& mutableInstance();

    std::map<std::string, Creator> creators_;
};

// Registers a creator when constructed; meant for namespace-scope statics.
struct EffectRegistrar {
    EffectRegistrar(const std::string& id, EffectFactory::Creator creator) {
        EffectFactory::registerEffect(id, std::move(creator));
    }
};

}  // namespace vusk

#define VUSK_EFFECT_REGISTRAR_CONCAT2(a, b) a##b
#define VUSK_EFFECT_REGISTRAR_CONCAT(a, b) VUSK_EFFECT_REGISTRAR_CONCAT2(a, b)

// Registers ClassName's default constructor under the identifier.
#define VUSK_REGISTER_EFFECT(ClassName, identifier)                                                   \
    namespace {                                                                                       \
    const ::vusk::EffectRegistrar VUSK_EFFECT_REGISTRAR_CONCAT(vuskEffectRegistrar_, __LINE__){       \
        (identifier), [] { return std::static_pointer_cast<::vusk::Effect>(std::make_shared<ClassName>()); }}; \
    }

// Registers ClassName constructed with the identifier itself, for a class that
// serves several identifiers and reports the one it was made for.
#define VUSK_REGISTER_EFFECT_WITH_ID(ClassName, identifier)                                          \
    namespace {                                                                                       \
    const ::vusk::EffectRegistrar VUSK_EFFECT_REGISTRAR_CONCAT(vuskEffectRegistrar_, __LINE__){       \
        (identifier), [] {                                                                            \
            return std::static_pointer_cast<::vusk::Effect>(std::make_shared<ClassName>(std::string(identifier))); \
        }};                                                                                           \
    }
