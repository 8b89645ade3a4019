// Builds lens-database files in the stored format for the lens tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "profiles/LensDatabase.h"
#include "profiles/NameHash.h"

namespace vusk::test {

class LensDatabaseWriter {
public:
    std::vector<std::uint8_t> bytes;

    template <class T>
    void put(T value) {
        const auto at = bytes.size();
        bytes.resize(at + sizeof(T));
        std::memcpy(bytes.data() + at, &value, sizeof(T));
    }

    void model(const LensModelParams& m) {
        for (float v : {m.fx, m.fy, m.cx, m.cy, m.k1, m.k2, m.k3, m.p1, m.p2, m.magnification, m.fitError}) put(v);
        put<std::uint8_t>(m.disabled ? 1 : 0);
    }

    void frame(const LensPersModel& f) {
        put(f.focLen);
        put(f.focDist);
        put(f.aperture);
        model(f.distortion);
        for (const auto& c : f.chromaticAberration) model(c);
        model(f.vignette);
    }

    // One record with hashed names; frames as given.
    void record(std::uint64_t key, std::uint64_t makerHash, std::uint64_t lensHash,
                const std::vector<LensPersModel>& frames, std::uint32_t lensId = 0xFFFFFFFFu, bool fisheye = false,
                float sensorFormat = 1.0f) {
        put(key);
        put(makerHash);
        put(lensHash);
        put<std::uint8_t>(0);
        put<std::uint8_t>(fisheye ? 1 : 0);
        put(sensorFormat);
        put(lensId);
        put(static_cast<std::int32_t>(frames.size()));
        for (const auto& f : frames) frame(f);
    }
};

// The hash the file stores for a name: that of its canonical form.
inline std::uint64_t lensNameHash(std::string name) {
    canonizeLensName(name);
    return nameHash(name);
}

}  // namespace vusk::test
