/*
 * Keeps one map from identifier to creator, which the static functions fill and the const lookups
 * read through instance(). No lock guards the map, so registration has to be over before other
 * threads look anything up.
 */
#include "processing/EffectFactory.h"

#include <string>

#include "core/Guard.h"

namespace vusk {

EffectFactory& EffectFactory::mutableInstance() {
    static EffectFactory factory;
    return factory;
}

const EffectFactory& EffectFactory::instance() { return mutableInstance(); }

bool EffectFactory::registerEffect(const std::string& id, Creator creator) {
    // emplace leaves an existing entry untouched and says so in second. Listed and internal
    // effects share the keys, so an identifier can be only one of the two.
    return mutableInstance().creators_.emplace(id, Entry{std::move(creator), false}).second;
}

bool EffectFactory::registerInternalEffect(const std::string& id, Creator creator) {
    return mutableInstance().creators_.emplace(id, Entry{std::move(creator), true}).second;
}

void EffectFactory::replaceEffect(const std::string& id, Creator creator) {
    // Only the creator is replaced, so an internal entry stays internal. An identifier not yet
    // known gets a new, listed entry.
    mutableInstance().creators_[id].creator = std::move(creator);
}

const std::vector<std::string> EffectFactory::supportedEffects() const {
    std::vector<std::string> ids;
    ids.reserve(creators_.size());
    for (const auto& [id, entry] : creators_)
        if (!entry.internal) ids.push_back(id);
    return ids;
}

std::shared_ptr<Effect> EffectFactory::makeEffectWithID(const std::string& id,
                                                        std::shared_ptr<const EffectParametersContext> context,
                                                        std::string* failure) const {
    const auto it = creators_.find(id);
    // Internal effects take the same branch as unknown ones, so the caller gets the same message
    // for both.
    if (it == creators_.end() || it->second.internal) {
        VUSK_GUARD("Can't create effect. Effect isn't supported! Identifier: \"" + id + "\"");
        if (failure) *failure = "unknown effect \"" + id + "\"";
        return nullptr;
    }
    std::shared_ptr<Effect> effect = it->second.creator();
    // Without a context the effect keeps the list its creator gave it.
    if (effect && context) effect->setParametersContext(context);
    return effect;
}

std::shared_ptr<Effect> EffectFactory::makeInternalEffect(const std::string& id) const {
    const auto it = creators_.find(id);
    return it == creators_.end() ? nullptr : it->second.creator();
}

}  // namespace vusk
