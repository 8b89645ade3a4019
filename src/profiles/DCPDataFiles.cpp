// Reading and writing camera-profile files: ".dcp" files (TIFF with the
// camera-profile magic), the library's own chunk files and their packed form
// ".fpycp", named by the hash of the camera's canonical name.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "core/FileUtils.h"
#include "formats/TiffReader.h"
#include "profiles/CamerasProfiles.h"
#include "profiles/DCPData.h"
#include "profiles/DCPDataFiles.h"
#include "profiles/DngCameraProfile.h"
#include "profiles/NameHash.h"
#include "profiles/ProfilePacker.h"

namespace vusk {

namespace {

// 'Y' 'D' 'C' 'P' from the most significant byte down: the file starts "PCDY".
constexpr std::uint32_t kChunkFileMagic = 0x59444350;
constexpr std::uint32_t kChunkFileVersion = 1;
constexpr std::uint64_t kChunkHeaderSize = 5;
constexpr std::uint16_t kCurveSamples = 16384;
// No real profile comes near this; a larger length field is a damaged file.
constexpr std::uint32_t kLargestChunkFile = 64u << 20;

enum ChunkId : std::uint8_t {
    kToneCurve = 1,
    kSrgbTransferCurve = 2,
    kHueSatMap1 = 3,
    kHueSatMap2 = 4,
    kLookTable = 5,
    kHueSatMapEncodeCurve = 6,
    kHueSatMapDecodeCurve = 7,
    kLookTableEncodeCurve = 8,
    kLookTableDecodeCurve = 9,
    kTemperature1 = 10,
    kTemperature2 = 11,
    kColorMatrix1 = 12,
    kColorMatrix2 = 13,
    kForwardMatrix1 = 14,
    kForwardMatrix2 = 15,
    kReductionMatrix1 = 16,
    kReductionMatrix2 = 17,
    kHasColorMatrix2 = 18,
    kBaselineExposureOffset = 19,
};

bool pathContains(const std::string& path, const char* part) { return path.find(part) != std::string::npos; }

template <typename T>
bool readValue(ByteStream& in, T& out) {
    return in.readBytes(&out, sizeof out);
}

// Curve: a presence byte, then the 16-bit sample count the curve writer puts
// first and the samples (the first value, then differences).
bool readCurve(ByteStream& in, std::shared_ptr<DCPData::curve_t>& field) {
    std::uint8_t present;
    if (!in.readU8(present)) return false;
    if (!present) return true;
    std::uint8_t count[2];
    if (!in.readBytes(count, 2)) return false;
    if ((count[0] | count[1] << 8) != kCurveSamples) return false;
    in.position -= 2;
    auto curve = std::make_shared<DCPData::curve_t>([](float x) { return x; });
    if (curve->values.size() != kCurveSamples) return false;
    grfx::MemoryReader reader{in.data(), static_cast<std::size_t>(in.position), static_cast<std::size_t>(in.length)};
    if (!curve->load(reader)) return false;
    in.position = reader.offset;
    field = std::move(curve);
    return true;
}

bool readMap(ByteStream& in, std::shared_ptr<DCPData::hue_sat_map_t>& field) {
    std::uint8_t present;
    if (!in.readU8(present)) return false;
    if (!present) return true;
    auto map = std::make_shared<DCPData::hue_sat_map_t>();
    if (!in.readU32(map->hueDivisions) || !in.readU32(map->satDivisions) || !in.readU32(map->valDivisions))
        return false;
    // The entry count is checked against the bytes left before anything is
    // allocated, so a hostile division count cannot ask for gigabytes.
    constexpr std::uint64_t kEntryBytes = 3 * sizeof(float);
    const std::uint64_t left = (in.length - in.position) / kEntryBytes;
    const std::uint64_t hs = std::uint64_t{map->hueDivisions} * map->satDivisions;
    if (hs != 0 && map->valDivisions > left / hs) return false;
    const std::uint64_t entries = hs * map->valDivisions;
    map->deltas.resize(entries);
    for (auto& e : map->deltas)
        if (!readValue(in, e.hueShift) || !readValue(in, e.satScale) || !readValue(in, e.valScale)) return false;
    field = std::move(map);
    return true;
}

bool readMatrix(ByteStream& in, dng_matrix& field) {
    std::uint32_t cols, rows;
    if (!in.readU32(cols) || !in.readU32(rows)) return false;
    if (cols == 0 || rows == 0) return true;
    if (cols > dng_matrix::kMaxSize || rows > dng_matrix::kMaxSize) return false;
    dng_matrix m(rows, cols);
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < cols; ++c)
            if (!readValue(in, m[r][c])) return false;
    field = m;
    return true;
}

bool readPayload(ByteStream& in, std::uint8_t id, DCPData::profile_t& p) {
    switch (id) {
        case kToneCurve: return readCurve(in, p.toneCurve);
        case kSrgbTransferCurve: return readCurve(in, p.srgbTransferCurve);
        case kHueSatMap1: return readMap(in, p.hueSatMap1);
        case kHueSatMap2: return readMap(in, p.hueSatMap2);
        case kLookTable: return readMap(in, p.lookTable);
        case kHueSatMapEncodeCurve: return readCurve(in, p.hueSatMapEncodeCurve);
        case kHueSatMapDecodeCurve: return readCurve(in, p.hueSatMapDecodeCurve);
        case kLookTableEncodeCurve: return readCurve(in, p.lookTableEncodeCurve);
        case kLookTableDecodeCurve: return readCurve(in, p.lookTableDecodeCurve);
        case kTemperature1: return readValue(in, p.temperature1);
        case kTemperature2: return readValue(in, p.temperature2);
        case kColorMatrix1: return readMatrix(in, p.colorMatrix1);
        case kColorMatrix2: return readMatrix(in, p.colorMatrix2);
        case kForwardMatrix1: return readMatrix(in, p.forwardMatrix1);
        case kForwardMatrix2: return readMatrix(in, p.forwardMatrix2);
        case kReductionMatrix1: return readMatrix(in, p.reductionMatrix1);
        case kReductionMatrix2: return readMatrix(in, p.reductionMatrix2);
        case kHasColorMatrix2: {
            std::uint8_t v;
            if (!in.readU8(v)) return false;
            p.hasColorMatrix2 = v != 0;
            return true;
        }
        case kBaselineExposureOffset: return readValue(in, p.baselineExposureOffset);
        default: return true;  // unknown chunks are skipped by their end offset
    }
}

// Every chunk must lie inside the data and end after its own header, and
// its payload may not run past its end: otherwise the whole file is refused,
// so that a damaged file never yields part of a record.
bool parseChunkFile(const std::uint8_t* data, std::uint64_t length, DCPData::profile_t& record) {
    ByteStream head(data, length);
    std::uint32_t magic;
    if (!head.readU32(magic) || magic != kChunkFileMagic) return false;
    std::uint64_t position = 8;
    while (position < length) {
        if (length - position < kChunkHeaderSize) return false;
        ByteStream header(data + position, kChunkHeaderSize);
        std::uint32_t end;
        std::uint8_t id;
        header.readU32(end);
        header.readU8(id);
        if (end < position + kChunkHeaderSize || end > length) return false;
        ByteStream payload(data, end);
        payload.position = position + kChunkHeaderSize;
        if (!readPayload(payload, id, record)) return false;
        position = end;
    }
    return true;
}

// A file that cannot be opened throws, as for any file the caller names; one
// that opens but is damaged is no profile.
bool loadDcpFile(DCPData::profile_t& out, const std::string& path) {
    DCPData::profile_t record;
    try {
        const TiffReader reader = TiffReader::fromFile(path);
        if (reader.magic() != TiffReader::kProfileMagic || reader.ifds().empty()) return false;
        const DngCameraProfile tags = readCameraProfileTags(reader, reader.ifds()[0]);
        if (!DCPData::profileFromDngCameraProfile(record, tags)) return false;
    } catch (const TiffError&) {
        if (!std::ifstream(path, std::ios::binary)) throw;
        return false;
    }
    out = std::move(record);
    return true;
}

// The forward matrices must scale to the D50 white, as the colour model
// built from the record will scale them.
bool forwardMatricesUsable(const DCPData::profile_t& record) {
    try {
        normalizeForwardMatrix(record.forwardMatrix1);
        normalizeForwardMatrix(record.forwardMatrix2);
    } catch (const DngMatrixError&) {
        return false;
    }
    return true;
}

// ---- writing ----

class ChunkWriter {
public:
    explicit ChunkWriter(std::FILE* file) : file_(file) {}

    template <typename T>
    void value(const T& v) {
        ok_ &= std::fwrite(&v, sizeof v, 1, file_) == 1;
    }
    void curve(const std::shared_ptr<DCPData::curve_t>& c) {
        value<std::uint8_t>(c ? 1 : 0);
        if (c) c->save(file_);
    }
    void map(const std::shared_ptr<DCPData::hue_sat_map_t>& m) {
        value<std::uint8_t>(m ? 1 : 0);
        if (!m) return;
        value(m->hueDivisions);
        value(m->satDivisions);
        value(m->valDivisions);
        for (const auto& e : m->deltas) {
            value(e.hueShift);
            value(e.satScale);
            value(e.valScale);
        }
    }
    void matrix(const dng_matrix& m) {
        const std::uint32_t cols = m.isEmpty() ? 0 : m.cols(), rows = m.isEmpty() ? 0 : m.rows();
        value(cols);
        value(rows);
        for (std::uint32_t r = 0; r < rows; ++r)
            for (std::uint32_t c = 0; c < cols; ++c) value(m[r][c]);
    }

    // A chunk: room for its end offset, the id, the payload, then the end
    // offset patched in (also when the payload writer throws).
    template <typename F>
    void chunk(std::uint8_t id, F&& payload) {
        const long start = std::ftell(file_);
        value<std::uint32_t>(0);
        value(id);
        struct Patch {
            ChunkWriter& w;
            long start;
            ~Patch() { w.patchEnd(start); }
        } patch{*this, start};
        payload();
    }

    bool ok() const { return ok_ && !std::ferror(file_); }

private:
    void patchEnd(long start) {
        const long end = std::ftell(file_);
        if (start < 0 || end < 0 || std::fseek(file_, start, SEEK_SET) != 0) {
            ok_ = false;
            return;
        }
        value(static_cast<std::uint32_t>(end));
        ok_ &= std::fseek(file_, end, SEEK_SET) == 0;
    }

    std::FILE* file_;
    bool ok_ = true;
};

bool writeChunkFile(const DCPData::profile_t& p, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    ChunkWriter w(file);
    w.value(kChunkFileMagic);
    w.value(kChunkFileVersion);
    w.chunk(kHueSatMap1, [&] { w.map(p.hueSatMap1); });
    w.chunk(kHueSatMap2, [&] { w.map(p.hueSatMap2); });
    w.chunk(kLookTable, [&] { w.map(p.lookTable); });
    w.chunk(kHueSatMapEncodeCurve, [&] { w.curve(p.hueSatMapEncodeCurve); });
    w.chunk(kHueSatMapDecodeCurve, [&] { w.curve(p.hueSatMapDecodeCurve); });
    w.chunk(kLookTableEncodeCurve, [&] { w.curve(p.lookTableEncodeCurve); });
    w.chunk(kLookTableDecodeCurve, [&] { w.curve(p.lookTableDecodeCurve); });
    w.chunk(kTemperature1, [&] { w.value(p.temperature1); });
    w.chunk(kTemperature2, [&] { w.value(p.temperature2); });
    w.chunk(kColorMatrix1, [&] { w.matrix(p.colorMatrix1); });
    w.chunk(kColorMatrix2, [&] { w.matrix(p.colorMatrix2); });
    w.chunk(kForwardMatrix1, [&] { w.matrix(p.forwardMatrix1); });
    w.chunk(kForwardMatrix2, [&] { w.matrix(p.forwardMatrix2); });
    w.chunk(kReductionMatrix1, [&] { w.matrix(p.reductionMatrix1); });
    w.chunk(kReductionMatrix2, [&] { w.matrix(p.reductionMatrix2); });
    w.chunk(kHasColorMatrix2, [&] { w.value<std::uint8_t>(p.hasColorMatrix2 ? 1 : 0); });
    w.chunk(kBaselineExposureOffset, [&] { w.value(p.baselineExposureOffset); });
    const bool ok = w.ok();
    return std::fclose(file) == 0 && ok;
}

bool writeFile(const std::string& path, const std::uint8_t* data, std::uint64_t length) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = length == 0 || std::fwrite(data, 1, length, file) == length;
    return std::fclose(file) == 0 && ok;
}

}  // namespace

bool unpackProfileFile(const ByteStream& packed, std::vector<std::uint8_t>& out) {
    if (packed.length < 4) return false;
    ByteStream in(packed.data(), packed.length);
    std::uint32_t n;
    in.readU32(n);
    if (n > kLargestChunkFile) return false;
    return lzUnpack(packed.data() + 4, static_cast<std::uint32_t>(packed.length - 4), n, out);
}

std::string packedProfileFileName(const std::string& chunkFilePath) {
    std::string name = std::filesystem::path(chunkFilePath).stem().string();
    CamerasProfiles::canonizeName(name);
    return std::to_string(nameHash(name)) + ".fpycp";
}

bool DCPData::loadProfile(profile_t& out, const std::string& path) {
    if (pathContains(path, ".dcp")) return loadDcpFile(out, path);
    // Read to a bound, whatever size the file reports: a link to a device
    // reports none and may never end. No chunk file, packed or not, is larger.
    std::string bytes;
    if (readFileBounded(path, kLargestChunkFile, bytes) != BoundedRead::Read) return false;
    const ByteStream file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    std::vector<std::uint8_t> unpacked;
    const std::uint8_t* data = file.data();
    std::uint64_t length = file.length;
    if (pathContains(path, ".fpycp")) {
        if (!unpackProfileFile(file, unpacked)) return false;
        data = unpacked.data();
        length = unpacked.size();
    }
    // Chunks fill a copy: fields the file does not give keep their values,
    // and a file refused half-way leaves the caller's record untouched.
    profile_t record = out;
    if (!parseChunkFile(data, length, record) || !forwardMatricesUsable(record)) return false;
    if (!record.toneCurve) record.toneCurve = makeDefaultProfileToneCurve(record.baselineExposureOffset);
    record.srgbTransferCurve = makeSrgbTransferCurve();
    record.fromDngProfile = false;
    out = std::move(record);
    return true;
}

bool DCPData::saveProfile(const profile_t& profile, const std::string& path) {
    if (!writeChunkFile(profile, path)) return false;

    ByteStream chunkFile;
    if (!readWholeFile(chunkFile, path) || chunkFile.length > kLargestChunkFile) return false;
    ByteStream packed;
    LzPacker packer(3);
    packer.quiet = true;
    if (!packer.pack(chunkFile, packed)) return false;
    ByteStream packedFile;
    packedFile.writeU32(static_cast<std::uint32_t>(chunkFile.length));
    packedFile.writeBytes(packed.data(), packed.length);
    const std::string packedPath = (std::filesystem::path(path).parent_path() / packedProfileFileName(path)).string();
    if (!writeFile(packedPath, packedFile.data(), packedFile.length)) return false;

    // The check pass: the packed file as written must give back the chunk
    // file byte for byte, since the database builder deletes the chunk file.
    ByteStream written;
    std::vector<std::uint8_t> unpacked;
    if (!readWholeFile(written, packedPath) || !unpackProfileFile(written, unpacked) ||
        unpacked.size() != chunkFile.length ||
        (chunkFile.length != 0 && std::memcmp(unpacked.data(), chunkFile.data(), chunkFile.length) != 0)) {
        std::remove(packedPath.c_str());
        return false;
    }
    return true;
}

}  // namespace vusk
