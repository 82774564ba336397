// Context helpers of the bottom layer: bounded text copies and log files.
#include <stdio.h>
#include <string.h>

#include "context/context_internal.h"

namespace quillon {

size_t copy_text(char *buf, size_t capacity, const char *text) {
    if (capacity == 0) return 0;
    size_t n = text ? strlen(text) : 0;
    if (n >= capacity) n = capacity - 1;
    if (n) memmove(buf, text, n);  // text may lie in buf
    buf[n] = '\0';
    return n;
}

}  // namespace quillon

extern "C" {

void soap_open_logfile(struct soap *s, int i) {
    if (!s || i < 0 || i > 2 || !s->log_paths[i]) return;
    s->log_files[i] = fopen(s->log_paths[i], i < 2 ? "ab" : "a");
}

}  // extern "C"
