// HTTP header writing: the line writer, the content headers shared by
// requests and answers, and the request header of a client call.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "http/http_internal.h"
#include "io/io_internal.h"

namespace quillon {
namespace {

// Longest user name and password pair sent in "Basic" credentials: its
// base64 form behind "Basic " stays within 1024 characters.
constexpr size_t kMaxCredentials = 760;

// Sends text without its CR and LF characters, so that no caller's or
// peer's text can end a header line or start a new one. Runs between them
// go out whole.
int send_without_line_breaks(struct soap *s, const char *text) {
    const char *run = text;
    for (const char *p = text;; p++) {
        char c = *p;
        if (c == '\0' || c == '\r' || c == '\n') {
            if (p > run && soap_send_raw(s, run, static_cast<size_t>(p - run))) return s->status;
            if (c == '\0') return STATUS_OK;
            run = p + 1;
        }
    }
}

bool starts_without_case(const char *text, const char *prefix) {
    for (; *prefix; text++, prefix++) {
        char a = *text, b = *prefix;
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// Forms the multipart type of a MIME message around the root part's type
// into scratch_buffer. false when it would not fit.
bool form_multipart_type(struct soap *s, const char *type, const char *start_info) {
    size_t root = strcspn(type, ";");
    int n =
        snprintf(s->scratch_buffer, sizeof s->scratch_buffer,
                 "multipart/related; boundary=\"%s\"; type=\"%.*s%s%s\"%s%s%s", s->mime_boundary,
                 static_cast<int>(root), type, s->mime_start ? "\"; start=\"" : "",
                 s->mime_start ? s->mime_start : "", start_info ? "; start-info=\"" : "",
                 start_info ? start_info : "", start_info ? "\"" : "");
    return n >= 0 && static_cast<size_t>(n) < sizeof s->scratch_buffer;
}

}  // namespace

// "Authorization" or "Proxy-Authorization" with Basic credentials, when both
// are set and short enough; nothing otherwise.
int put_basic_credentials(struct soap *s, const char *key, const char *user, const char *password) {
    if (!user || !password) return STATUS_OK;
    size_t u = strlen(user), p = strlen(password);
    if (u + p > kMaxCredentials) return STATUS_OK;
    char plain[kMaxCredentials + 2];
    memcpy(plain, user, u);
    plain[u] = ':';
    memcpy(plain + u + 1, password, p);
    memcpy(s->scratch_buffer, "Basic ", 6);
    soap_s2base64(s, reinterpret_cast<const unsigned char *>(plain), s->scratch_buffer + 6,
                  static_cast<int>(u + 1 + p));
    // The secret goes no further than the header.
    memset(plain, 0, sizeof plain);
    return http_header(s, key, s->scratch_buffer);
}


bool http_name_is(const char *text, const char *name, size_t n) {
    for (size_t i = 0; i < n; i++) {
        char a = text[i], b = name[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return text[n] == '\0';
}

int http_formatted_line(struct soap *s, const char *key, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(s->scratch_buffer, sizeof s->scratch_buffer, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= sizeof s->scratch_buffer)
        return soap_set_sender_error(s, "HTTP header too long",
                                     "the text does not fit 1024 "
                                     "characters",
                                     STATUS_HTTP_ERROR);
    return key ? http_header(s, key, s->scratch_buffer)
               : http_header(s, s->scratch_buffer, nullptr);
}

int http_default_header_line(struct soap *s, const char *key, const char *value) {
    if (key) {
        if (send_without_line_breaks(s, key)) return s->status;
        if (value && (soap_send_raw(s, ": ", 2) || send_without_line_breaks(s, value)))
            return s->status;
    }
    return soap_send_raw(s, "\r\n", 2);
}

int http_default_post(struct soap *s, const char *endpoint, const char *host, int port,
                      const char *path, const char *action, size_t count) {
    if (!endpoint) return STATUS_OK;
    bool secure = starts_without_case(endpoint, "https:");
    if (!secure && !starts_without_case(endpoint, "http:") && strncmp(endpoint, "httpg:", 6))
        return STATUS_OK;
    const char *method = s->http_code == COMMAND_GET ? "GET" : "POST";
    const char *version = s->http_version_text ? s->http_version_text : "1.1";
    if (!path) path = "";
    if (*path == '/') path++;
    int r = s->proxy_host && !secure
                ? http_formatted_line(s, nullptr, "%s %s HTTP/%s", method, endpoint, version)
                : http_formatted_line(s, nullptr, "%s /%s HTTP/%s", method, path, version);
    if (r) return r;
    r = port == 80 ? http_header(s, "Host", host)
                   : http_formatted_line(s, "Host", "%s:%d", host ? host : "", port);
    if (r || http_header(s, "User-Agent", kProductName) || soap_puthttphdr(s, 0, count) ||
        put_basic_credentials(s, "Authorization", s->http_user, s->http_password) ||
        put_basic_credentials(s, "Proxy-Authorization", s->proxy_user, s->proxy_password) ||
        soap_putcookies(s, host, path, s->tls_connection != nullptr))
        return s->status;
    if (s->soap_version == 1 || (action && *action)) {
        r = action ? http_formatted_line(s, "SOAPAction", "\"%s\"", action)
                   : http_header(s, "SOAPAction", "\"\"");
        if (r) return r;
    }
    return http_header(s, nullptr, nullptr);
}

int http_send_header(struct soap *s, int code, size_t count, bool flush) {
    uint32_t saved = s->active_mode;
    unsigned kind = transfer_kind(saved);
    s->active_mode &= ~static_cast<uint32_t>(MODE_XFER_MASK | MODE_COMPRESSED);
    if (kind != MODE_XFER_DIRECT) s->active_mode |= MODE_XFER_BUFFERED;
    int r = code >= COMMAND_POST ? s->http_post_hook(s, s->endpoint_text, s->url_host, s->url_port,
                                                     s->url_path, s->soap_action, count)
                                 : s->http_response_hook(s, code, count);
    // A chunked body's first chunk follows the header, never shares it.
    if (!r && (flush || kind == MODE_XFER_CHUNKED) && soap_flush(s)) r = s->status;
    s->active_mode = saved;
    if (r) s->status = r;
    return r;
}

}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_puthttphdr(struct soap *s, int code, size_t count) {
    bool chunked = transfer_kind(s->output_mode) == MODE_XFER_CHUNKED;
    const char *type = nullptr;
    if (code == ANSWER_FILE && s->http_content_type)
        type = s->http_content_type;
    else if (code == ANSWER_HTML)
        type = "text/html; charset=utf-8";
    else if (count || chunked)
        type = s->soap_version == 2 ? "application/soap+xml; charset=utf-8"
                                    : "text/xml; charset=utf-8";
    bool multipart =
        (s->active_mode & MODE_MIME) && s->mime_boundary && s->http_code != COMMAND_GET;
    // A multipart body always has a root part: without a counted length its
    // type is still the SOAP type.
    if (!type && multipart)
        type = s->soap_version == 2 ? "application/soap+xml; charset=utf-8"
                                    : "text/xml; charset=utf-8";
    const char *start_info = nullptr;
    if (type && (s->active_mode & MODE_MTOM)) {
        start_info = type;
        type = "application/xop+xml; charset=utf-8";
    } else if (type && (s->active_mode & MODE_DIME)) {
        type = "application/dime";
    }
    if (type && multipart) {
        // The type may lie in scratch_buffer itself: form it from a copy.
        char root[SOAP_TEXT_BUFFER_SIZE], info[SOAP_TEXT_BUFFER_SIZE];
        snprintf(root, sizeof root, "%s", type);
        if (start_info) snprintf(info, sizeof info, "%s", start_info);
        if (!form_multipart_type(s, root, start_info ? info : nullptr))
            return soap_set_sender_error(s, "HTTP header too long",
                                         "the multipart type does not fit 1024 characters",
                                         STATUS_HTTP_ERROR);
        type = s->scratch_buffer;
    }
    if (type && http_header(s, "Content-Type", type)) return s->status;
    if (chunked) {
        if (http_header(s, "Transfer-Encoding", "chunked")) return s->status;
    } else if (type && s->http_code != COMMAND_GET) {
        char length[24];
        snprintf(length, sizeof length, "%llu", static_cast<unsigned long long>(count));
        if (http_header(s, "Content-Length", length)) return s->status;
    }
    return http_header(s, "Connection", s->keep_alive_state ? "keep-alive" : "close");
}

}  // extern "C"
