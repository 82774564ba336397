// The MIME reader: a multipart package whose root part carries the envelope,
// then attachment parts, read all at once or one by one later, kept in
// memory or handed to a sink; xop:Include references in the envelope wait
// for their parts. After the read-size byte, one byte picks the reading:
// bit 0 parses the envelope's first element (with its xop:Include child)
// first, bit 1 streams parts to a sink, bit 2 makes that sink refuse its
// third piece, bit 3 reads the parts later, one at a time.
#include "dime_mime_sink.h"

namespace {

void *open_sink(struct soap *s, void *, const char *, const char *, const char *, int) {
    return fuzz::new_sink(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Source in{};
    unsigned how;
    struct soap *s = fuzz::open_package(data, size, &in, &how);
    if (!s) return 0;
    if (how & 2) {
        s->mime_recv_open_hook = open_sink;
        s->mime_recv_write_hook = fuzz::write_sink;
        s->mime_recv_close_hook = fuzz::close_sink;
    }
    if (how & 8) soap_post_check_mime_attachments(s);
    unsigned char *bytes = nullptr;
    int length = 0;
    char *id = nullptr, *type = nullptr, *options = nullptr;
    if (!soap_begin_recv(s)) {
        if ((how & 1) && !soap_element_begin_in(s, nullptr, 1, nullptr) && s->in_body) {
            soap_xop_forward(s, &bytes, &length, &id, &type, &options);
            soap_element_end_in(s, nullptr);
        }
        if (!soap_end_recv(s)) {
            while (soap_check_mime_attachments(s)) {
            }
            if (bytes && length > 0) (void)bytes[length - 1];
            if (!(how & 2))
                for (struct attachment_record *a = s->mime_list; a; a = soap_next_multipart(a))
                    if (a->data) (void)a->data[a->size];
        }
    }
    fuzz::close(s);
    return 0;
}
