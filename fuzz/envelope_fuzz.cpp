// The SOAP envelope reader: envelope, header, body and payload through the
// example vocabulary's readers, or a fault through soap_recv_fault, each
// ending with soap_end_recv. A byte after the read size picks the SOAP
// version's table, encoded or literal reading, strictness and the reader;
// with bit 6 a failure is answered with a fault, as a server answers it.
#include "examples/vocabulary.h"
#include "fuzz_input.h"

namespace {

// Touches the last byte sent, so that a length beyond the buffer shows.
int discard(struct soap *, const char *bytes, size_t n) {
    if (n) (void)bytes[n - 1];
    return STATUS_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Source in{};
    if (!fuzz::take_step(data, size, &in) || size < 1) return 0;
    unsigned choice = data[0];
    in.data = data + 1;
    in.size = size - 1;
    uint32_t mode = MODE_NO_HTTP;
    if (choice & 4) mode |= MODE_STRICT;
    if (choice & 8) mode |= MODE_UTF8_STRINGS;
    struct soap *s = fuzz::open(
        &in, mode, (choice & 1) ? example::namespaces_soap12() : example::namespaces_soap11());
    if (!s) return 0;
    s->encoding_style = (choice & 2) ? nullptr : "";
    switch ((choice >> 4) % 4) {
        case 0: {
            struct ex__Session *session = nullptr;
            struct ex__store request;
            example::recv_store(s, &session, &request);
            break;
        }
        case 1: {
            struct ex__storeResponse response;
            example::recv_store_response(s, &response);
            break;
        }
        case 2:
            // A fault answer read directly; its detail may hold a record.
            if (!example::register_types(s) && !soap_begin_recv(s) && !soap_envelope_begin_in(s) && !soap_recv_header(s) &&
                !soap_body_begin_in(s))
                soap_recv_fault(s);
            break;
        default:
            // The body's element and the independent elements after it.
            if (!example::register_types(s) && !soap_begin_recv(s) &&
                !soap_envelope_begin_in(s) && !soap_recv_header(s) && !soap_body_begin_in(s)) {
                int type = 0;
                soap_getelement(s, &type);
                if (!soap_getindependent(s) && !soap_body_end_in(s) && !soap_envelope_end_in(s))
                    soap_end_recv(s);
            }
            break;
    }
    if ((choice & 64) && s->status) {
        s->send_hook = discard;
        soap_send_fault(s);
    }
    fuzz::close(s);
    return 0;
}
