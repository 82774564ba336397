// Input path: bytes out of the buffer, header lines and the push-back of a
// start tag.
#include "io/frame.h"
#include "io/io_internal.h"

using namespace quillon;

extern "C" {

int soap_getchar(struct soap *s) { return io_getchar(s); }

int soap_getline(struct soap *s, char *buffer, size_t size) {
    if (!buffer || !size) return s->status = STATUS_EOF, -1;
    size_t limit = size - 1, i = 0;
    for (;;) {
        int c;
        for (;;) {
            c = io_getchar(s);
            if (c == '\r') {
                c = io_getchar(s);
                if (c == '\n') break;
                if (c == -1) break;
                continue;  // a CR not followed by LF is dropped with what follows it
            }
            if (c == '\n' || c == -1) break;
            if (i < limit) buffer[i++] = static_cast<char>(c);
        }
        buffer[i] = '\0';
        if (c == -1) {
            input_end_status(s);
            return -1;
        }
        if (i == 0) return 0;
        // A line that begins with a blank or a tab continues this one.
        c = io_getchar(s);
        s->lookahead = c;
        if (c != ' ' && c != '\t') return 0;
    }
}

void soap_revert(struct soap *s) {
    if (!s->element_peeked) {
        s->element_peeked = 1;
        if (s->in_body) s->nesting_level--;
    }
}

}  // extern "C"
