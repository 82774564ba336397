// Endpoints and the connection step of a client call.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "http/http_internal.h"
#include "io/io_internal.h"

namespace quillon {
namespace {

constexpr size_t kTextLimit = SOAP_TEXT_BUFFER_SIZE - 1;

// The decimal number at text, as atol reads it, held to the int range.
int32_t read_port(const char *text) {
    char *end;
    long v = strtol(text, &end, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

inline void copy_cut(char *buffer, const char *text, size_t n) {
    if (n > kTextLimit) n = kTextLimit;
    memcpy(buffer, text, n);
    buffer[n] = '\0';
}

}  // namespace
}  // namespace quillon

using namespace quillon;

extern "C" {

void soap_set_endpoint(struct soap *s, const char *url) {
    s->endpoint_text[0] = '\0';
    s->url_host[0] = '\0';
    s->url_path[0] = '/';
    s->url_path[1] = '\0';
    s->url_port = 80;
    if (!url || !*url) return;
    if (!soap_tag_cmp(url, "https:*")) s->url_port = 443;
    size_t length = strlen(url);
    copy_cut(s->endpoint_text, url, length);
    const char *host = url;
    const char *colon = strchr(url, ':');
    if (colon && colon[1] == '/' && colon[2] == '/') host = colon + 3;
    size_t n = strlen(host);
    if (n > kTextLimit) n = kTextLimit;
    // An IPv6 literal stands in brackets, which the host keeps (as the
    // Host header wants it); its colons are no port.
    size_t i = 0;
    if (host[0] == '[') {
        size_t close = strcspn(host, "]/");
        if (host[close] == ']') i = close + 1;
    }
    i += strcspn(host + i, "/:");
    if (i > n) i = n;
    copy_cut(s->url_host, host, i);
    const char *rest = host + i;
    if (i < n && *rest == ':') {
        s->url_port = read_port(rest + 1);
        rest = strchr(rest, '/');
        if (!rest) rest = host + strlen(host);
    }
    if (*rest) copy_cut(s->url_path, rest, strlen(rest));
}

int soap_connect(struct soap *s, const char *url, const char *action) {
    return soap_connect_command(s, COMMAND_POST, url, action);
}

int soap_connect_command(struct soap *s, int command, const char *url, const char *action) {
    s->status = STATUS_OK;
    char host[SOAP_TEXT_BUFFER_SIZE];
    memcpy(host, s->url_host, sizeof host);
    int32_t port = s->url_port;
    soap_set_endpoint(s, url);
    if (s->connect_override_hook) {
        int r = s->connect_override_hook(s, url, s->url_host, s->url_port);
        if (r) return s->status = r;
    } else if (s->connect_hook && s->url_host[0]) {
        s->http_code = command;
        bool reuse = s->keep_alive_state && s->conn_socket != -1 && !strcmp(s->url_host, host) &&
                     s->url_port == port && s->poll_hook && s->poll_hook(s) == STATUS_OK;
        if (!reuse) {
            s->output_mode &= ~static_cast<uint32_t>(MODE_DATAGRAM);
            s->keep_alive_state = 0;
            soap_closesock(s);
            s->status = STATUS_OK;
            s->conn_socket = s->connect_hook(s, url, s->url_host, s->url_port);
            if (s->status) return s->status;
            s->keep_alive_state = (s->output_mode & MODE_KEEP_ALIVE) ? 1 : 0;
        }
    }
    // The counting pass measured the message, its attachments included.
    size_t count = s->byte_count;
    if (soap_begin_send(s)) return s->status;
    s->soap_action = action ? soap_strdup(s, action) : nullptr;
    if (action && !s->soap_action) return s->status = STATUS_OUT_OF_MEMORY;
    if (transfer_kind(s->active_mode) != MODE_XFER_STORED && !(s->active_mode & MODE_NO_HTTP) &&
        url) {
        uint32_t saved = s->active_mode;
        s->active_mode &= ~static_cast<uint32_t>(MODE_XFER_MASK | MODE_COMPRESSED);
        if (transfer_kind(saved) != MODE_XFER_DIRECT) s->active_mode |= MODE_XFER_BUFFERED;
        int r = s->http_post_hook(s, url, s->url_host, s->url_port, s->url_path, action, count);
        if (r) {
            s->active_mode = saved;
            return s->status = r;
        }
        // A chunked body's first chunk follows the header, never shares it.
        if (transfer_kind(saved) == MODE_XFER_CHUNKED && soap_flush(s)) {
            s->active_mode = saved;
            return s->status;
        }
        s->active_mode = saved;
    }
    if (command == COMMAND_POST) return STATUS_OK;
    return soap_end_send(s);
}

}  // extern "C"
