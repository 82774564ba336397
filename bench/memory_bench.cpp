// Managed allocation of small blocks released in one sweep, against plain
// malloc/free of the same sizes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "quillon.h"

namespace {

constexpr int kBlocks = 1000;

size_t block_size(int i) { return 8 + (i * 7) % 56; }

void BM_soap_malloc_then_end(benchmark::State &state) {
    struct soap *s = soap_new();
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; i++) benchmark::DoNotOptimize(soap_malloc(s, block_size(i)));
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
        for (int i = kBlocks - 1; i >= 0; i--) free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_malloc_free);

}  // namespace

BENCHMARK_MAIN();
