#include "profiles/LensDatabase.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "core/FileUtils.h"
#include "frame/Vusk.h"
#include "frame/VuskContext.h"
#include "profiles/CamerasProfiles.h"

namespace vusk {

namespace {

bool hasRadialTerms(const LensModelParams& m) { return !m.disabled && (m.k1 != 0.0f || m.k2 != 0.0f || m.k3 != 0.0f); }

// Sequential little-endian reader over the file's bytes. The format carries
// no lengths, so every read checks the end of the data and a short read
// stops the parse.
class LittleEndianReader {
public:
    LittleEndianReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool has(std::size_t n) const { return size_ - pos_ >= n; }

    template <class T>
    T read() {
        T value;
        std::memcpy(&value, data_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Far above any real database (thousands of lenses of a few hundred bytes).
constexpr std::uint64_t kMaxLensDatabaseBytes = std::uint64_t{64} << 20;
constexpr std::size_t kModelBytes = 11 * 4 + 1;
constexpr std::size_t kFrameBytes = 3 * 4 + 5 * kModelBytes;
constexpr std::size_t kRecordHeadBytes = 8 + 8 + 8 + 1 + 1 + 4 + 4 + 4;
static_assert(kFrameBytes == 237 && kRecordHeadBytes == 38);

void readModel(LittleEndianReader& in, LensModelParams& m) {
    for (float* field : {&m.fx, &m.fy, &m.cx, &m.cy, &m.k1, &m.k2, &m.k3, &m.p1, &m.p2, &m.magnification, &m.fitError})
        *field = in.read<float>();
    m.disabled = in.read<std::uint8_t>() != 0;
}

}  // namespace

bool LensPersModel::hasModel(LensModelKind kind) const {
    switch (kind) {
        case LensModelKind::Vignette: return hasRadialTerms(vignette);
        case LensModelKind::Distortion: return hasRadialTerms(distortion);
        case LensModelKind::ChromaticAberration:
            return std::all_of(chromaticAberration.begin(), chromaticAberration.end(), hasRadialTerms);
    }
    return false;
}

void parseLensDatabase(const std::uint8_t* data, std::size_t size, LensDatabase& database) {
    database.profiles.clear();
    LittleEndianReader in(data, size);
    if (!in.has(4)) return;
    const std::int32_t count = in.read<std::int32_t>();
    for (std::int32_t record = 0; record < count; ++record) {
        if (!in.has(kRecordHeadBytes)) return;
        const std::string key = std::to_string(in.read<std::uint64_t>());
        auto profile = std::make_shared<LensProfile>();
        profile->maker = std::to_string(in.read<std::uint64_t>());
        profile->lens = std::to_string(in.read<std::uint64_t>());
        profile->reservedFlag = in.read<std::uint8_t>() != 0;
        profile->isFisheye = in.read<std::uint8_t>() != 0;
        profile->sensorFormatFactor = in.read<float>();
        profile->lensId = in.read<std::uint32_t>();
        const std::int32_t frames = in.read<std::int32_t>();
        // A frame count beyond the data is damage: the record is dropped
        // before anything is reserved for it.
        if (frames > 0 && !in.has(static_cast<std::size_t>(frames) * kFrameBytes)) return;
        for (std::int32_t i = 0; i < frames; ++i) {
            auto frame = std::make_shared<LensPersModel>();
            frame->focLen = in.read<float>();
            frame->focDist = in.read<float>();
            frame->aperture = in.read<float>();
            readModel(in, frame->distortion);
            for (auto& channel : frame->chromaticAberration) readModel(in, channel);
            readModel(in, frame->vignette);
            profile->frames.push_back(std::move(frame));
        }
        std::stable_sort(profile->frames.begin(), profile->frames.end(), [](const auto& a, const auto& b) {
            if (a->focLen != b->focLen) return a->focLen < b->focLen;
            if (a->focDist != b->focDist) return a->focDist < b->focDist;
            return a->aperture < b->aperture;
        });
        // A later record with the same key replaces the earlier one.
        database.profiles[key] = std::move(profile);
    }
}

const LensDatabase& loadLensDatabase() {
    static LensDatabase database;
    static std::atomic<bool> loaded{false};
    static std::mutex mutex;
    // Once published the database is only read, so readers skip the lock.
    if (loaded.load(std::memory_order_acquire)) return database;
    std::lock_guard lock(mutex);
    // Without a context there is no resources folder to read from yet; a
    // later call with a context reads the file.
    if (loaded.load(std::memory_order_relaxed) || !getVuskContext()) return database;
    struct Publish {
        ~Publish() { loaded.store(true, std::memory_order_release); }
    } publish;  // also when reading throws: the database then stays empty
    const std::string path = getBundleResourceFilePath("data.ylcdb");
    // A missing database is normal: the library then knows no lens profiles.
    if (!fileExists(path)) return database;
    // Read to a bound, whatever size the file reports: a link to a device
    // reports none.
    std::string bytes;
    if (readFileBounded(path, kMaxLensDatabaseBytes, bytes) != BoundedRead::Read) return database;
    // Parsed aside so that a failure part-way leaves the database empty.
    LensDatabase read;
    parseLensDatabase(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), read);
    database = std::move(read);
    return database;
}

void canonizeLensName(std::string& name) {
    CamerasProfiles::canonizeName(name);
    std::erase(name, '-');
}

}  // namespace vusk
