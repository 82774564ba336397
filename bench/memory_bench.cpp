// Managed allocation of small blocks released in one sweep, against plain
// malloc/free of the same sizes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>

#include "quillon.h"

namespace {

constexpr int kBlocks = 1000;

// The term i * 7 % 56 takes eight values, so the sizes run 8, 15, 22 and so on to 57 and then
// repeat; i = 9 gives 63 % 56 = 7, hence 15 bytes.
size_t block_size(int i) { return 8 + (i * 7) % 56; }

void BM_soap_malloc_then_end(benchmark::State &state) {
    struct soap *s = soap_new();
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; i++) benchmark::DoNotOptimize(soap_malloc(s, block_size(i)));
        // The release belongs to the measured work: it hands back the blocks of this iteration, so
        // the next one starts with none left over.
        soap_end(s);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
    soap_done(s);
    soap_del(s);
}
BENCHMARK(BM_soap_malloc_then_end);

void BM_malloc_free(benchmark::State &state) {
    void *blocks[kBlocks];
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; i++) {
            blocks[i] = malloc(block_size(i));
            benchmark::DoNotOptimize(blocks[i]);
        }
        // Frees newest first, the reverse of the order of allocation.
        for (int i = kBlocks - 1; i >= 0; i--) free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_malloc_free);

// Both loops in one run, reported as the time of the managed one over the
// plain one (1.0 = as fast as malloc/free).
void BM_ratio_soap_over_malloc(benchmark::State &state) {
    using clock = std::chrono::steady_clock;
    struct soap *s = soap_new();
    void *blocks[kBlocks];
    clock::duration managed{}, plain{};
    for (auto _ : state) {
        // t0 to t1 covers the managed blocks with their release, t1 to t2 the plain ones with
        // theirs, on the same sizes.
        auto t0 = clock::now();
        for (int i = 0; i < kBlocks; i++) benchmark::DoNotOptimize(soap_malloc(s, block_size(i)));
        soap_end(s);
        auto t1 = clock::now();
        for (int i = 0; i < kBlocks; i++) {
            blocks[i] = malloc(block_size(i));
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (int i = kBlocks - 1; i >= 0; i--) free(blocks[i]);
        auto t2 = clock::now();
        managed += t1 - t0;
        plain += t2 - t1;
    }
    // Sums over all iterations are divided, so 30 ms managed against 40 ms plain reports 0.75; a
    // plain sum of zero reports 0.
    state.counters["ratio"] =
        plain.count() ? static_cast<double>(managed.count()) / static_cast<double>(plain.count())
                      : 0;
    soap_done(s);
    soap_del(s);
}
BENCHMARK(BM_ratio_soap_over_malloc);

}  // namespace

BENCHMARK_MAIN();
