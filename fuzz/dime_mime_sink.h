// The sink of the DIME and MIME fuzz targets: takes the streamed bytes of an
// attachment, and refuses its third piece when the input asks for it.
#ifndef QUILLON_FUZZ_DIME_MIME_SINK_H
#define QUILLON_FUZZ_DIME_MIME_SINK_H

#include "fuzz_input.h"

namespace fuzz {

struct Sink {
    int writes;
    bool refuse;
};

inline bool &sinks_refuse() {
    static bool refuse;
    return refuse;
}

inline void *new_sink(struct soap *s) {
    Sink *k = static_cast<Sink *>(soap_malloc(s, sizeof(Sink)));
    if (k) *k = Sink{0, sinks_refuse()};
    return k;
}

inline int write_sink(struct soap *, void *handle, const char *bytes, size_t n) {
    Sink *k = static_cast<Sink *>(handle);
    if (n) (void)bytes[n - 1];
    return k->refuse && ++k->writes == 3 ? STATUS_USER_ERROR : STATUS_OK;
}

inline void close_sink(struct soap *, void *) {}

// The context of a package target: after the read-size byte, the next byte
// (in *how) picks the reading; bit 2 makes the sinks refuse. Null when the
// input is too short or no context could be had.
inline struct soap *open_package(const uint8_t *data, size_t size, Source *in, unsigned *how) {
    if (!take_step(data, size, in) || size < 1) return nullptr;
    *how = data[0];
    in->data = data + 1;
    in->size = size - 1;
    sinks_refuse() = (*how & 4) != 0;
    return open(in, MODE_NO_HTTP, namespaces());
}

}  // namespace fuzz

#endif
