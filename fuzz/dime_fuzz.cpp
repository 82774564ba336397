// The DIME reader: a message whose first record carries the envelope, then
// attachment records, chunked or whole, kept in memory or handed to a sink.
// After the read-size byte, one byte picks the reading: bit 0 parses the
// SOAP record as XML first (so chunked SOAP records meet the XML reader),
// bit 1 streams attachments to a sink, bit 2 makes that sink refuse its
// third piece.
#include "dime_mime_sink.h"

namespace {

void *open_sink(struct soap *s, const char *, const char *, const char *) {
    return fuzz::new_sink(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Source in{};
    unsigned how;
    struct soap *s = fuzz::open_package(data, size, &in, &how);
    if (!s) return 0;
    if (how & 2) {
        s->dime_recv_open_hook = open_sink;
        s->dime_recv_write_hook = fuzz::write_sink;
        s->dime_recv_close_hook = fuzz::close_sink;
    }
    if (!soap_begin_recv(s)) {
        if ((how & 1) && !soap_element_begin_in(s, nullptr, 1, nullptr) && s->in_body) {
            soap_string_in(s, 0, -1, -1);
            soap_element_end_in(s, nullptr);
        }
        if (!soap_end_recv(s) && !(how & 2)) {
            for (struct attachment_record *a = s->dime_list; a; a = soap_next_multipart(a))
                if (a->data) (void)a->data[a->size];
        }
    }
    fuzz::close(s);
    return 0;
}
