/* Stand-in for the host allocator: forwards to malloc/free. The test build
 * (TARN_TESTING) also counts live blocks and can fail the nth allocation. */
#include "tarn.h"

#include <stdlib.h>

#ifdef TARN_TESTING
#include <malloc.h>
#include <stdatomic.h>
#ifdef _WIN32
#define usable_size(p) _msize(p)
#else
/* The size is asked of the allocator both when a block is taken and when it is given back, so
   live_bytes balances without a header on each block. It can exceed the size requested. */
#define usable_size(p) malloc_usable_size(p)
#endif
static atomic_long live_bytes;
static atomic_long peak_bytes;
static atomic_long live_blocks;
static atomic_long alloc_calls;
static atomic_long fail_countdown; /* 0 = off */
static atomic_int fail_sticky;
/* Set once a sticky failure has struck; from then on SM_alloc refuses until tarn_fail_after clears
   it. */
static atomic_int failing;

long tarn_live_blocks(void) { return atomic_load(&live_blocks); }
long tarn_alloc_count(void) { return atomic_load(&alloc_calls); }
long tarn_live_bytes(void) { return atomic_load(&live_bytes); }
long tarn_peak_bytes(void) { return atomic_load(&peak_bytes); }
void tarn_reset_peak(void) { atomic_store(&peak_bytes, atomic_load(&live_bytes)); }

void tarn_fail_after(long n, int sticky) {
    atomic_store(&failing, 0);
    /* The sticky setting is stored before the countdown that arms the failure, so the failing call
       sees the right one. */
    atomic_store(&fail_sticky, sticky);
    atomic_store(&fail_countdown, n);
}
#endif

void *SM_alloc(size_t size) {
#ifdef TARN_TESTING
    atomic_fetch_add(&alloc_calls, 1);
    if (atomic_load(&failing)) return NULL;
    /* The old value 1 marks the nth call. With n = 3, calls see 3, 2 and 1, and the third fails,
       leaving 0, which is off. */
    if (atomic_load(&fail_countdown) > 0 && atomic_fetch_sub(&fail_countdown, 1) == 1) {
        if (atomic_load(&fail_sticky)) atomic_store(&failing, 1);
        return NULL;
    }
    /* A request for 0 bytes takes 1, so null always means failure. */
    void *p = malloc(size ? size : 1);
    if (p) {
        atomic_fetch_add(&live_blocks, 1);
        long now = atomic_fetch_add(&live_bytes, (long)usable_size(p)) + (long)usable_size(p);
        long peak = atomic_load(&peak_bytes);
        /* A failed exchange reloads peak, so the loop ends once another thread has stored a higher
           one. */
        while (now > peak && !atomic_compare_exchange_weak(&peak_bytes, &peak, now)) {
        }
    }
    return p;
#else
    return malloc(size ? size : 1);
#endif
}

void SM_free(void *pointer) {
    if (!pointer) return;
#ifdef TARN_TESTING
    atomic_fetch_sub(&live_blocks, 1);
    /* The size must be read before free, while the block still exists. */
    atomic_fetch_sub(&live_bytes, (long)usable_size(pointer));
#endif
    free(pointer);
}
