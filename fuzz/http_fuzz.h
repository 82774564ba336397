// Shared pieces of the HTTP fuzz targets: a sink for everything the context
// sends (answers, request headers, 100-continue), a stand-in connection that
// is never a real socket, and NUL-ended copies of fuzz bytes.
#ifndef QUILLON_FUZZ_HTTP_FUZZ_H
#define QUILLON_FUZZ_HTTP_FUZZ_H

#include <stdlib.h>

#include "fuzz_input.h"

namespace fuzz {

// Touches the last byte sent, so that a length beyond the buffer shows.
inline int discard(struct soap *, const char *bytes, size_t n) {
    if (n) (void)bytes[n - 1];
    return STATUS_OK;
}

inline int forget_connection(struct soap *s) {
    s->conn_socket = -1;
    return STATUS_OK;
}

inline int no_connection(struct soap *, const char *, const char *, int) { return STATUS_OK; }

// Sends into the sink; with connected set, the context believes it has a
// connection (a number that is never a socket), so that answers get a status
// line rather than the CGI "Status" header.
inline void send_nowhere(struct soap *s, bool connected) {
    s->send_hook = discard;
    s->disconnect_hook = forget_connection;
    s->connect_override_hook = no_connection;
    if (connected) s->conn_socket = 1 << 20;
}

// Forgets the stand-in connection before the context is closed.
inline void close_http(struct soap *s) {
    s->conn_socket = -1;
    close(s);
}

// The context of a message target: after the read-size byte, the next byte
// (in *how) picks the context; the rest is read through recv_hook. Null when
// the input is too short or no context could be had.
inline struct soap *open_messages(const uint8_t *data, size_t size, Source *in, unsigned *how) {
    if (!take_step(data, size, in) || size < 1) return nullptr;
    *how = data[0];
    in->data = data + 1;
    in->size = size - 1;
    return open(in, 0, namespaces());
}

// Reads a body as the input picks: byte by byte, as XML, as raw refills, or
// not at all (the end of the message drains it).
inline void read_body(struct soap *s, unsigned how) {
    switch (how) {
        case 0:
            while (soap_getchar(s) != -1) {
            }
            break;
        case 1:
            if (!soap_element_begin_in(s, nullptr, 1, nullptr) && s->in_body) {
                soap_string_in(s, 0, -1, -1);
                soap_element_end_in(s, nullptr);
            }
            break;
        case 2:
            s->io_position = s->io_length;
            while (!soap_recv_raw(s)) s->io_position = s->io_length;
            break;
        default: break;
    }
}

// A NUL-ended copy of n bytes (malloc'd, so that a read past the string end
// is an overrun the sanitizer sees); null when memory runs out.
inline char *text_of(const uint8_t *data, size_t n) {
    char *t = static_cast<char *>(malloc(n + 1));
    if (!t) return nullptr;
    if (n) memcpy(t, data, n);
    t[n] = '\0';
    return t;
}

}  // namespace fuzz

#endif
