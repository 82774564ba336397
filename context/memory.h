// The one place the library reaches the host allocator. Every heap byte of
// the library goes through these (the context records of soap_new* and
// soap_copy excepted, which use the run-time library's heap).
#ifndef QUILLON_CONTEXT_MEMORY_H
#define QUILLON_CONTEXT_MEMORY_H

#include <stddef.h>
#include <string.h>

#include "platform/tarn/tarn.h"

namespace quillon {

inline void *mem_alloc(size_t size) { return SM_alloc(size); }
inline void mem_free(void *pointer) { SM_free(pointer); }

// Unmanaged copy of n bytes of s plus a NUL; null when memory runs out.
inline char *mem_strndup(const char *s, size_t n) {
    char *p = static_cast<char *>(SM_alloc(n + 1));
    if (p) {
        memcpy(p, s, n);
        p[n] = '\0';
    }
    return p;
}
inline char *mem_strdup(const char *s) { return s ? mem_strndup(s, strlen(s)) : nullptr; }

}  // namespace quillon

#endif
