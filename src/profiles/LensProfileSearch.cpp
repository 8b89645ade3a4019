/*
 * Finds a lens profile by comparing canonised names, in plain or hashed form, with those of a
 * database's profiles. The search first collects the profiles whose lens name fits, then narrows
 * them by lens number and last by camera maker. The two later steps only choose among the name
 * matches and never leave the list empty, so the name alone decides whether there is an answer.
 */
#include "profiles/LensProfileSearch.h"

#include <algorithm>
#include <vector>

#include "profiles/NameHash.h"

namespace vusk {

namespace {

constexpr std::uint32_t kNoLensId = 0xFFFFFFFFu;

std::string canonical(std::string name) {
    canonizeLensName(name);
    return name;
}

// Profiles read from the file hold hashes of names; profiles built in memory
// hold the names. A key matches in either form.
std::string hashText(const std::string& canonicalName) { return std::to_string(nameHash(canonicalName)); }

}  // namespace

std::shared_ptr<LensProfile> searchLensProfile(const LensDatabase& database, std::string maker, std::string model,
                                               std::string lensMaker, std::string lensModel, std::string lensName,
                                               std::uint32_t lensId) {
    // The lens maker and model serve only to build a missing lens name; when a lens name is given
    // they have no effect.
    if (lensMaker.empty()) lensMaker = maker;
    if (lensModel.empty()) lensModel = model;
    // A fixed-lens camera without lens data is found under its own name.
    if (lensName.empty()) lensName = lensMaker + " " + lensModel;
    const std::string name = canonical(lensName);
    if (name.empty()) return nullptr;
    // The prefix is the camera's maker, not the lens maker, for profiles whose lens name begins
    // with it.
    const std::string fullName = canonical(maker + lensName);
    const std::string nameHash = hashText(name);
    const std::string fullHash = hashText(fullName);

    std::vector<std::shared_ptr<LensProfile>> candidates;
    for (const auto& [key, profile] : database.profiles) {
        const std::string lens = canonical(profile->lens);
        if (lens == name || lens == fullName || lens == nameHash || lens == fullHash) candidates.push_back(profile);
    }

    // Without a lens number in the search, or with no candidate of that number, the list stays
    // whole.
    const auto sameId = [lensId](const auto& p) { return p->lensId != kNoLensId && p->lensId == lensId; };
    if (std::any_of(candidates.begin(), candidates.end(), sameId))
        std::erase_if(candidates, [lensId](const auto& p) { return p->lensId != lensId; });

    // A single candidate is returned whatever its maker.
    if (candidates.size() >= 2) {
        const std::string makerKey = canonical(maker);
        const std::string corporationKey = canonical(maker + "CORPORATION");
        const std::string keys[] = {makerKey, hashText(makerKey), corporationKey, hashText(corporationKey)};
        const auto it = std::find_if(candidates.begin(), candidates.end(), [&keys](const auto& p) {
            const std::string m = canonical(p->maker);
            return std::find(std::begin(keys), std::end(keys), m) != std::end(keys);
        });
        if (it != candidates.end()) return *it;
    }
    // With no maker match, the first candidate in the database's own order wins.
    return candidates.empty() ? nullptr : candidates.front();
}

std::shared_ptr<LensProfile> searchLensProfile(std::string maker, std::string model, std::string lensMaker,
                                               std::string lensModel, std::string lensName, std::uint32_t lensId) {
    return searchLensProfile(loadLensDatabase(), std::move(maker), std::move(model), std::move(lensMaker),
                             std::move(lensModel), std::move(lensName), lensId);
}

}  // namespace vusk
