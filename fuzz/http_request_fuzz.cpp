// The server side of HTTP: requests read one behind the other on a kept-alive
// connection (header, body framed by its length or chunked, the rest
// drained), each answered through the response writer with the fields the
// request set (cookies, realm, action). After the read-size byte, one byte
// picks the context: bit 0 keep-alive, bit 1 chunked answers, bit 2 a TLS
// connection, bit 3 a connection rather than CGI, bit 4 a GET handler that
// answers, bits 5-6 how each body is read (bytes, XML, raw refills, not at
// all).
#include "http_fuzz.h"

namespace {

int answer_get(struct soap *s) {
    if (soap_response(s, ANSWER_HTML) || soap_send(s, "<p/>") || soap_end_send(s))
        return s->status;
    return STATUS_OK;
}

// The answer: a status the request decides, a small body, cookies set back.
void answer(struct soap *s, int received) {
    int code = received ? received : 200;
    if (received == STATUS_OK && s->soap_action && s->soap_action[0] == '4') code = 401;
    if (s->cookie_list) soap_set_cookie_expire(s, s->cookie_list->name_text, 60, nullptr, nullptr);
    soap_begin_count(s);
    soap_send(s, "<r/>");
    soap_end_count(s);
    if (!soap_response(s, code)) {
        soap_send(s, "<r/>");
        soap_end_send(s);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Source in{};
    unsigned how;
    struct soap *s = fuzz::open_messages(data, size, &in, &how);
    if (!s) return 0;
    uint32_t mode = (how & 1) ? MODE_KEEP_ALIVE : 0;
    if (how & 2) mode |= MODE_XFER_CHUNKED;
    if (how & 4) mode |= MODE_TLS;
    s->input_mode = mode & (MODE_KEEP_ALIVE | MODE_TLS);
    s->output_mode = mode & (MODE_KEEP_ALIVE | MODE_XFER_MASK);
    fuzz::send_nowhere(s, how & 8);
    if (how & 16) s->http_get_hook = answer_get;
    s->keep_alive_state = (mode & MODE_KEEP_ALIVE) ? 1 : 0;
    s->cookie_path = "/";
    for (int message = 0; message < 4; message++) {
        int r = soap_begin_recv(s);
        if (r == STATUS_OK) {
            fuzz::read_body(s, (how >> 5) & 3);
            r = soap_end_recv(s);
        }
        if (r == STATUS_STOP || r == STATUS_EOF) break;
        answer(s, r);
        soap_end(s);
        if (!s->keep_alive_state) break;
    }
    fuzz::close_http(s);
    return 0;
}
