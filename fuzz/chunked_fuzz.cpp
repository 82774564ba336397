// The chunked input decoder: an HTTP answer whose header switches chunked
// transfer on, then the fuzz bytes as the chunked body, read byte by byte
// and buffer by buffer.
#include <stdlib.h>
#include <string.h>

#include "fuzz_input.h"

namespace {

const char kHeader[] = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

int parse_header(struct soap *s) {
    char line[256];
    do {
        if (soap_getline(s, line, sizeof line)) return s->status;
        if (!strcmp(line, "Transfer-Encoding: chunked")) s->active_mode |= MODE_XFER_CHUNKED;
    } while (line[0]);
    return STATUS_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Source in{};
    if (!fuzz::take_step(data, size, &in) || size < 1) return 0;
    // The next byte picks how the body is read: as bytes, as whole refills,
    // or as XML with the end of the message dropping the rest.
    unsigned how = data[0] % 3;
    data++;
    size--;
    uint8_t *message = static_cast<uint8_t *>(malloc(sizeof kHeader - 1 + size + 1));
    if (!message) return 0;
    memcpy(message, kHeader, sizeof kHeader - 1);
    if (size) memcpy(message + sizeof kHeader - 1, data, size);
    in.data = message;
    in.size = sizeof kHeader - 1 + size;
    struct soap *s = fuzz::open(&in, 0, fuzz::namespaces());
    if (s) {
        s->http_parse_hook = parse_header;
        if (!soap_begin_recv(s)) {
            if (how == 0) {
                while (soap_getchar(s) != -1) {
                }
            } else if (how == 1) {
                s->io_position = s->io_length;
                while (!soap_recv_raw(s)) s->io_position = s->io_length;
            } else {
                if (!soap_element_begin_in(s, nullptr, 1, nullptr) && s->in_body) {
                    soap_string_in(s, 0, -1, -1);
                    soap_element_end_in(s, nullptr);
                }
                soap_end_recv(s);
            }
        }
        fuzz::close(s);
    }
    free(message);
    return 0;
}
