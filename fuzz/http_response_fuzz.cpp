// The client side of HTTP: answers read one behind the other on a kept-alive
// connection (interim answers, status, framing, Set-Cookie for the host
// asked), each followed by the next request's header with the cookies the
// store then holds. After the read-size byte, one byte picks the context:
// bits 0-1 the endpoint, bit 2 keep-alive, bit 3 chunked requests, bit 4
// SOAP 1.2, bits 5-6 how each body is read (bytes, XML, raw refills, not at
// all).
#include "http_fuzz.h"

namespace {

const char *const kEndpoints[] = {"http://www.example.com/app/service",
                                  "https://example.com:8443/a/b/c", "http://[::1]:81",
                                  "httpg://h.example.org/"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Source in{};
    unsigned how;
    struct soap *s = fuzz::open_messages(data, size, &in, &how);
    if (!s) return 0;
    const char *endpoint = kEndpoints[how & 3];
    uint32_t keep = (how & 4) ? MODE_KEEP_ALIVE : 0;
    s->input_mode = keep;
    s->output_mode = keep | ((how & 8) ? MODE_XFER_CHUNKED : 0);
    s->soap_version = (how & 16) ? 2 : 1;
    fuzz::send_nowhere(s, true);
    soap_set_endpoint(s, endpoint);
    s->keep_alive_state = keep ? 1 : 0;
    for (int message = 0; message < 3; message++) {
        int r = soap_begin_recv(s);
        if (r == STATUS_OK) {
            fuzz::read_body(s, (how >> 5) & 3);
            r = soap_end_recv(s);
        } else if (r == 202) {
            r = STATUS_OK;
        }
        if (r || !s->keep_alive_state) break;
        // The next request, with what the store holds for its endpoint.
        soap_end(s);
        s->byte_count = 4;
        if (soap_connect(s, endpoint, "urn:a#op") || soap_send(s, "<q/>") || soap_end_send(s))
            break;
    }
    fuzz::close_http(s);
    return 0;
}
