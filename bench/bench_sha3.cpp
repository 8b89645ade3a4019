// SHA3-256 speed: one message on one core (bytes per second of Sha3::hash),
// and the cache key of a 24-megapixel float RGB image (its band digests,
// core/BufferDigest.h) on 1 thread and on all of them (argument: threads,
// 0 for all).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/BufferDigest.h"
#include "core/Sha3.h"

using namespace vusk;

namespace {

std::vector<std::uint8_t> pseudoRandomBytes(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

void BM_Sha3OneCore(benchmark::State& state) {
    const std::vector<std::uint8_t> message = pseudoRandomBytes(std::size_t{16} << 20);
    Sha3 sha;
    for (auto _ : state) benchmark::DoNotOptimize(sha.hash(message.data(), message.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

void BM_PixelKey24MP(benchmark::State& state) {
    static const std::vector<std::uint8_t> pixels = pseudoRandomBytes(std::size_t{6000} * 4000 * 12);
    std::optional<tbb::global_control> limit;
    if (state.range(0) > 0)
        limit.emplace(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Sha3 sha;
        addBandDigests(sha, pixels.data(), pixels.size());
        benchmark::DoNotOptimize(sha.getHash());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size()));
}

}  // namespace

// CPU time, so the figure is per core even on a busy machine.
BENCHMARK(BM_Sha3OneCore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixelKey24MP)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
