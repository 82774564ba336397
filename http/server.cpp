// A server's answer header, answers without body, and the default GET
// handler.
#include <string.h>

#include "http/http_internal.h"
#include "io/io_internal.h"

namespace quillon {
namespace {

constexpr char kDefaultRealm[] = "Quillon Web Service";

// With neither a listening nor an accepted socket, the web server in front writes the status line,
// so put_status_text hands it the status as a header.
inline bool is_cgi(const struct soap *s) { return s->master_socket == -1 && s->conn_socket == -1; }

inline const char *version_text(const struct soap *s) {
    return s->http_version_text ? s->http_version_text : "1.1";
}

// A status given as text: a "Status" header for a CGI program, a status
// line otherwise.
int put_status_text(struct soap *s, const char *text) {
    if (is_cgi(s)) return http_header(s, "Status", text);
    return http_formatted_line(s, nullptr, "HTTP/%s %s", version_text(s), text);
}

}  // namespace

int http_default_get(struct soap *s) { return s->status = STATUS_GET_NOT_IMPLEMENTED; }

// Codes outside 200 to 599, other than 0 and the two ANSWER values, are answered as faults:
// STATUS_FAULT (12) gives 500, or 400 for a SOAP 1.2 Sender fault.
int http_default_response(struct soap *s, int code, size_t count) {
    int r;
    if (code == 0 || code == ANSWER_HTML || code == ANSWER_FILE) {
        // The answer's own transfer kind tells whether a body follows: the
        // response step lowers active_mode to buffered while the header is
        // written.
        bool body = count || transfer_kind(s->output_mode) == MODE_XFER_CHUNKED ||
                    transfer_kind(s->active_mode) == MODE_XFER_CHUNKED;
        // A chunked answer has no length beforehand, so count 0 still means 200 there; count 0
        // with a buffered kind gives 202.
        r = put_status_text(s, body ? "200 OK" : "202 ACCEPTED");
    } else if (code >= 200 && code <= 599) {
        r = http_formatted_line(s, nullptr, "HTTP/%s %d %s", version_text(s), code,
                                http_reason_phrase(code));
        if (!r && code == 401)
            r = http_formatted_line(s, "WWW-Authenticate", "Basic realm=\"%s\"",
                                    s->auth_realm ? s->auth_realm : kDefaultRealm);
        // The redirect target is taken from endpoint_text, which must hold it before the answer is
        // begun.
        if (!r && (code == 301 || code == 302 || code == 303 || code == 307))
            r = http_header(s, "Location", s->endpoint_text);
    } else {
        // soap_faultcode creates a missing record, so fault_record is tested first to keep this
        // lookup from adding one.
        const char **faultcode = s->fault_record ? soap_faultcode(s) : nullptr;
        bool sender = s->soap_version == 2 && faultcode && *faultcode &&
                      !strcmp(*faultcode, "SOAP-ENV:Sender");
        r = put_status_text(s, sender ? "400 Bad Request" : "500 Internal Server Error");
    }
    if (r || http_header(s, "Server", kProductName) || soap_puthttphdr(s, code, count) ||
        soap_putsetcookies(s))
        return s->status;
    // The call without key and value ends the header, so it must come last.
    return http_header(s, nullptr, nullptr);
}

}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_send_empty_response(struct soap *s, int code) {
    uint32_t saved = s->output_mode;
    s->byte_count = 0;
    // Chunked counts as a body in http_default_response, turning code 0 into 200 instead of 202.
    // The kind is a two-bit value, so it is cleared first: 3 | 1 would stay 3.
    if (transfer_kind(s->output_mode) == MODE_XFER_CHUNKED)
        s->output_mode =
            (s->output_mode & ~static_cast<uint32_t>(MODE_XFER_MASK)) | MODE_XFER_BUFFERED;
    int r = soap_response(s, code);
    if (!r) r = soap_end_send(s);
    // Restored before the result is tested, so a failed send leaves the configured mode unchanged
    // too.
    s->output_mode = saved;
    if (r) return soap_closesock(s);
    return STATUS_OK;
}

int soap_recv_empty_response(struct soap *s) {
    if (soap_begin_recv(s) || soap_end_recv(s)) {
        // A 202 answer surfaces as a non-zero status although it means success; it is cleared and
        // the connection is not closed here.
        if (s->status == 202) return s->status = STATUS_OK;
        return soap_closesock(s);
    }
    return STATUS_OK;
}

}  // extern "C"
