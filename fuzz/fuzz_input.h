// Shared pieces of the fuzz targets: a context that reads the fuzz bytes
// through its recv_hook, a few bytes per call when the input asks for it, so
// that every refill boundary gets exercised.
#ifndef QUILLON_FUZZ_INPUT_H
#define QUILLON_FUZZ_INPUT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "quillon.h"
#include "tarn.h"

namespace fuzz {

struct Source {
    const uint8_t *data;
    size_t size;
    size_t position;
    size_t step;   // bytes per recv_hook call; 0: as many as fit
    long fail_at;  // the allocation that fails, 0 for none
};

inline size_t feed(struct soap *s, char *buffer, size_t capacity) {
    Source *in = static_cast<Source *>(s->user_data);
    size_t n = in->size - in->position;
    if (n > capacity) n = capacity;
    if (in->step && n > in->step) n = in->step;
    memcpy(buffer, in->data + in->position, n);
    in->position += n;
    return n;
}

// The first byte of the input chooses the read size: 0 reads whole buffers,
// any other value that many bytes per call (so 1 is one byte at a time).
// The allocation-failure builds of a target also take the last byte: the
// allocation it counts to (from when the context is set up) fails, and with
// an odd count every one after it as well.
inline bool take_step(const uint8_t *&data, size_t &size, Source *in) {
    if (size < 1) return false;
    in->step = data[0];
    data++;
    size--;
#ifdef QUILLON_FUZZ_ALLOCATION_FAILURES
    if (size < 1) return false;
    size--;
    in->fail_at = data[size];
#endif
    return true;
}

// A context reading the source, with the fault texts the library would print
// left to the caller.
inline struct soap *open(Source *in, uint32_t input_mode,
                         const struct namespace_entry *namespaces) {
    struct soap *s = soap_new1(static_cast<int>(input_mode));
    if (!s) return nullptr;
    s->namespace_table = namespaces;
    s->recv_hook = feed;
    s->user_data = in;
    if (in->fail_at) tarn_fail_after(in->fail_at, static_cast<int>(in->fail_at & 1));
    return s;
}

// After a failure, the fault and the input around the place where reading
// stopped are printed (to nowhere), as a service would log them.
inline void close(struct soap *s) {
    tarn_fail_after(0, 0);
    static FILE *nowhere = fopen("/dev/null", "w");
    if (s->status && nowhere) {
        soap_print_fault(s, nowhere);
        soap_print_fault_location(s, nowhere);
    }
    soap_end(s);
    soap_done(s);
    soap_del(s);
}

inline const struct namespace_entry *namespaces() {
    static const struct namespace_entry table[] = {
        {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/",
         "http://www.w3.org/*/soap-envelope", nullptr},
        {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/",
         "http://www.w3.org/*/soap-encoding", nullptr},
        {"xsi", "http://www.w3.org/2001/XMLSchema-instance",
         "http://www.w3.org/*/XMLSchema-instance", nullptr},
        {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
        {"ns", "urn:a", "urn:a*", nullptr},
        {nullptr, nullptr, nullptr, nullptr}};
    return table;
}

}  // namespace fuzz

#endif
