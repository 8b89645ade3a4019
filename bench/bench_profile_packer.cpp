// Packing and unpacking a camera profile's chunk file (the packed form the
// internal profile folder holds), against zlib at its default and best
// levels on the same bytes. The chunk file is made from a DCP profile of the
// test data (VUSK_TESTDATA) or of the installed rawtherapee-data folder.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/FileUtils.h"
#include "profiles/DCPData.h"
#include "profiles/ProfilePacker.h"

using namespace vusk;
namespace fs = std::filesystem;

namespace {

// Supplies the bytes that the four benchmarks below pack or unpack, made once per process. The
// candidates are tried in order, and one that is absent or fails to load is passed over. The first
// that loads is saved as a chunk file, read back into memory and deleted. If none loads, the
// process exits with status 1, since no benchmark here can run without input.
const std::vector<std::uint8_t>& chunkFile() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<fs::path> candidates;
        if (const char* dir = std::getenv("VUSK_TESTDATA"))
            candidates.push_back(fs::path(dir) / "dcp/rt_Canon_EOS_RP.dcp");
        candidates.push_back("../shared/testdata/dcp/rt_Canon_EOS_RP.dcp");
        candidates.push_back("/usr/share/rawtherapee/dcpprofiles/Canon EOS 5D Mark III.dcp");
        for (const auto& dcp : candidates) {
            DCPData::profile_t profile;
            std::error_code ec;
            if (!fs::exists(dcp, ec) || !DCPData::loadProfile(profile, dcp.string())) continue;
            const fs::path chunk = fs::temp_directory_path() / "bench_profile_packer.ydcp";
            DCPData::saveProfile(profile, chunk.string());
            ByteStream s;
            readWholeFile(s, chunk.string());
            fs::remove(chunk, ec);
            return std::vector<std::uint8_t>(s.data(), s.data() + s.length);
        }
        std::fprintf(stderr, "no DCP profile found; set VUSK_TESTDATA\n");
        std::exit(1);
    }();
    return bytes;
}

void BM_LzPack(benchmark::State& state) {
    const auto& input = chunkFile();
    ByteStream in(input.data(), input.size());
    ByteStream out;
    for (auto _ : state) {
        // A new packer is built in each iteration, so its construction counts in the time. The
        // benchmark argument is handed to it.
        LzPacker packer(static_cast<unsigned>(state.range(0)));
        packer.quiet = true;
        packer.pack(in, out);
    }
    // The rate counts unpacked bytes here and in the other three benchmarks, so packing and
    // unpacking speeds compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["ratio"] = double(out.length) / double(input.size());
}

void BM_LzUnpack(benchmark::State& state) {
    const auto& input = chunkFile();
    ByteStream in(input.data(), input.size());
    ByteStream packed;
    LzPacker packer(3);
    packer.quiet = true;
    // Packing happens once before the loop, so only lzUnpack is timed. It is given both the packed
    // length and the expected unpacked size.
    packer.pack(in, packed);
    std::vector<std::uint8_t> out(input.size() + 16);
    for (auto _ : state)
        benchmark::DoNotOptimize(lzUnpack(packed.data(), out.data(), static_cast<std::uint32_t>(packed.length),
                                          static_cast<std::uint32_t>(input.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_ZlibCompress(benchmark::State& state) {
    const auto& input = chunkFile();
    // compressBound gives the worst-case size, so compress2 has room even for input that does not
    // shrink.
    std::vector<Bytef> out(compressBound(input.size()));
    uLongf length = 0;
    for (auto _ : state) {
        // compress2 reads length as the buffer's capacity and overwrites it with the compressed
        // size. Without this reset, the second run would be offered only as much room as the first
        // result took.
        length = out.size();
        compress2(out.data(), &length, input.data(), input.size(), static_cast<int>(state.range(0)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    // Packed size over original size, so smaller is better: 500,000 bytes from 2,000,000 gives
    // 0.25.
    state.counters["ratio"] = double(length) / double(input.size());
}

void BM_ZlibUncompress(benchmark::State& state) {
    const auto& input = chunkFile();
    std::vector<Bytef> packed(compressBound(input.size()));
    uLongf packedLength = packed.size();
    compress2(packed.data(), &packedLength, input.data(), input.size(), 9);
    std::vector<Bytef> out(input.size());
    for (auto _ : state) {
        // As with compress2, length goes in as capacity and comes back as the size written, so it
        // starts afresh in each run. The zlib stream does not supply the size to the caller; it is
        // known here from the input.
        uLongf length = out.size();
        benchmark::DoNotOptimize(uncompress(out.data(), &length, packed.data(), packedLength));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

}  // namespace

// Without UseRealTime, these four report their rates from CPU time, unlike benchmarks registered
// with it.
BENCHMARK(BM_LzPack)->Arg(0)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzUnpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);
