/* Stand-in for the host platform's memory library. */
#ifndef TARN_H
#define TARN_H

#include <stddef.h>

#ifndef TARN_API
#define TARN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A block of at least size bytes aligned for 64-bit words, or null. */
TARN_API void *SM_alloc(size_t size);
/* Gives back a block of SM_alloc; null is ignored. */
TARN_API void SM_free(void *pointer);

#ifdef TARN_TESTING
/* Test build only: blocks handed out and not yet given back. */
TARN_API long tarn_live_blocks(void);
/* Test build only: total SM_alloc calls so far. */
TARN_API long tarn_alloc_count(void);
/* Test build only: bytes held by live blocks, and the most they reached
 * since the last reset. */
TARN_API long tarn_live_bytes(void);
TARN_API long tarn_peak_bytes(void);
TARN_API void tarn_reset_peak(void);
/* Test build only: the nth SM_alloc from now (1 = the next) returns null,
 * and so does every later one when sticky is set; 0 switches it off. */
TARN_API void tarn_fail_after(long n, int sticky);
#endif

#ifdef __cplusplus
}
#endif

#endif
