// The start of a client call: the connection (kept or made anew) and the
// request header ahead of the message.
#include <string.h>

#include "http/http_internal.h"
#include "io/io_internal.h"
#include "message/message_internal.h"

using namespace quillon;

extern "C" {

int soap_connect(struct soap *s, const char *url, const char *action) {
    return soap_connect_command(s, COMMAND_POST, url, action);
}

int soap_connect_command(struct soap *s, int command, const char *url, const char *action) {
    s->status = STATUS_OK;
    char host[SOAP_TEXT_BUFFER_SIZE];
    memcpy(host, s->url_host, sizeof host);
    int32_t port = s->url_port;
    soap_set_endpoint(s, url);
    // Also what a stored message's deferred header is written for.
    s->http_code = command;
    if (s->connect_override_hook) {
        int r = s->connect_override_hook(s, url, s->url_host, s->url_port);
        if (r) return s->status = r;
    } else if (s->connect_hook && s->url_host[0]) {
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
    // The counting pass measured the message; the queued attachments add
    // theirs.
    size_t count = message_content_length(s);
    if (soap_begin_send(s)) return s->status;
    s->soap_action = action ? soap_strdup(s, action) : nullptr;
    if (action && !s->soap_action) return s->status = STATUS_OUT_OF_MEMORY;
    // A stored message writes its header when it is complete.
    if (transfer_kind(s->active_mode) != MODE_XFER_STORED && !(s->active_mode & MODE_NO_HTTP) &&
        url && http_send_header(s, command, count, false))
        return s->status;
    if (command == COMMAND_POST) return STATUS_OK;
    return soap_end_send(s);
}

}  // extern "C"
