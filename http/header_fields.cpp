// The headers the default header hook knows, and what each does.
#include <string.h>

#include "http/http_internal.h"
#include "io/io_internal.h"

namespace quillon {
namespace {

// Turns one header, already split into name and value, into state on the context.
// read_header_lines in the reader passes each line here through http_parse_header_hook once
// check_framing has accepted it, and http_default_parse_header picks a handler by name. Values
// that must outlast the line buffer are copied into context memory, while scratch_buffer serves
// for decoding. Results come back as status codes, and a header not known here gives STATUS_OK.
// The first line must already be in message_buffer, because some headers mean different things in
// a request and in an answer.
constexpr size_t kTextLimit = SOAP_TEXT_BUFFER_SIZE - 1;

// A copy of n bytes of text in context memory; null (status
// STATUS_OUT_OF_MEMORY) when memory runs out.
char *copy_text(struct soap *s, const char *text, size_t n) {
    char *p = static_cast<char *>(soap_malloc(s, n + 1));
    if (!p) {
        s->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    memcpy(p, text, n);
    p[n] = '\0';
    return p;
}

inline char *copy_text(struct soap *s, const char *text) {
    return copy_text(s, text, strlen(text));
}

// The buffer needs room for SOAP_TEXT_BUFFER_SIZE characters; longer text is cut without an error.
void copy_cut(char *buffer, const char *text) {
    size_t n = strlen(text);
    if (n > kTextLimit) n = kTextLimit;
    memcpy(buffer, text, n);
    buffer[n] = '\0';
}

// A status line starts with the protocol ("HTTP/1.1 200 OK"), a request line with its method.
inline bool is_answer(const struct soap *s) { return !strncmp(s->message_buffer, "HTTP/", 5); }

int take_content_type(struct soap *s, const char *value) {
    if (!(s->http_content_type = copy_text(s, value))) return STATUS_OUT_OF_MEMORY;
    // One walk over the attributes finds the package kind.
    bool dime = false, multipart = false;
    for (const char *p = value; *p;) {
        p = soap_decode_key(s->scratch_buffer, sizeof s->scratch_buffer, p);
        if (!soap_tag_cmp(s->scratch_buffer, "application/dime"))
            dime = true;
        else if (!soap_tag_cmp(s->scratch_buffer, "multipart/related") ||
                 !soap_tag_cmp(s->scratch_buffer, "multipart/form-data"))
            multipart = true;
        p = soap_decode_val(s->scratch_buffer, sizeof s->scratch_buffer, p);
    }
    // DIME wins when both kinds are named, and the MIME boundary and start are then left as they
    // were.
    if (dime) {
        s->active_mode |= MODE_DIME;
        return STATUS_OK;
    }
    if (!multipart) return STATUS_OK;
    const char *boundary = soap_get_header_attribute(s, value, "boundary");
    s->mime_boundary = boundary ? copy_text(s, boundary) : nullptr;
    if (boundary && !s->mime_boundary) return STATUS_OUT_OF_MEMORY;
    const char *start = soap_get_header_attribute(s, value, "start");
    s->mime_start = start ? copy_text(s, start) : nullptr;
    if (start && !s->mime_start) return STATUS_OUT_OF_MEMORY;
    // Set last, so a failed copy above leaves the MIME mode bit untouched. A missing boundary or
    // start is stored as null and is no error.
    s->active_mode |= MODE_MIME;
    return STATUS_OK;
}

// "Connection" is a list of options; "close" among them wins.
void take_connection(struct soap *s, const char *value) {
    bool keep = false, close = false;
    char option[32];
    while (*value) {
        value = decode_header_token(option, sizeof option, value, ",");
        if (http_name_is(option, "close")) close = true;
        if (http_name_is(option, "keep-alive")) keep = true;
    }
    if (close)
        s->keep_alive_state = 0;
    else if (keep && s->keep_alive_state > 0)
        s->keep_alive_state = static_cast<int16_t>(-s->keep_alive_state);
}

int take_credentials(struct soap *s, const char *value) {
    // Other schemes are ignored and leave user and password null, as http_default_parse set them.
    if (soap_tag_cmp(value, "Basic *")) return STATUS_OK;
    int n = 0;
    soap_base642s(s, value + 6, s->scratch_buffer, kTextLimit, &n);
    if (n < 0) n = 0;
    s->scratch_buffer[n] = '\0';
    // The first colon splits the text, so a password may itself hold colons: "ab:c:d" has n = 6
    // and user = 2, which leaves 6 - 2 - 1 = 3 characters, "c:d".
    const char *colon =
        static_cast<const char *>(memchr(s->scratch_buffer, ':', static_cast<size_t>(n)));
    if (!colon) return STATUS_OK;
    size_t user = static_cast<size_t>(colon - s->scratch_buffer);
    char *u = copy_text(s, s->scratch_buffer, user);
    char *p = u ? copy_text(s, colon + 1, static_cast<size_t>(n) - user - 1) : nullptr;
    if (!p) return STATUS_OUT_OF_MEMORY;
    // Both fields are set only after both copies succeeded, so a user never appears without its
    // password.
    s->http_user = u;
    s->http_password = p;
    return STATUS_OK;
}

// The realm of a challenge: the attribute behind the scheme name, whatever
// its length.
int take_challenge(struct soap *s, const char *value) {
    const char *blank = strpbrk(value, " \t");
    if (!blank) return STATUS_OK;
    const char *realm = soap_get_header_attribute(s, blank + 1, "realm");
    if (realm && !(s->auth_realm = copy_text(s, realm))) return STATUS_OUT_OF_MEMORY;
    return STATUS_OK;
}

// A quoted action loses its quotes; a lone quote gives the empty action, an
// unquoted value none.
int take_action(struct soap *s, const char *value) {
    if (*value != '"') return STATUS_OK;
    value++;
    size_t n = strlen(value);
    // The opening quote is already skipped: "urn:x" in quotes leaves 6 characters here, and
    // dropping the last gives 5. Without a closing quote the whole rest is kept.
    if (n && value[n - 1] == '"') n--;
    return (s->soap_action = copy_text(s, value, n)) ? STATUS_OK : STATUS_OUT_OF_MEMORY;
}

uint64_t decimal(const char *value) {
    uint64_t v = 0;
    for (; *value >= '0' && *value <= '9'; value++) {
        uint64_t d = static_cast<uint64_t>(*value - '0');
        // Tests before multiplying, since v * 10 + d would wrap; a number too large gives
        // UINT64_MAX. Reading stops at the first other character, so text without leading digits
        // gives 0.
        if (v > (UINT64_MAX - d) / 10) return UINT64_MAX;
        v = v * 10 + d;
    }
    return v;
}

}  // namespace

int http_default_parse_header(struct soap *s, const char *key, const char *value) {
    // Names are matched exactly (letter case aside): a look-alike such as
    // "Content_Length" must not frame a body that a proxy frames otherwise.
    switch (key[0] | 0x20) {
        // The switch folds the first letter to lower case ('H' is 0x48, with 0x20 set it is 'h')
        // merely to narrow the choice; http_name_is still compares the whole name.
        case 'h':
            if (http_name_is(key, "Host")) {
                const char *scheme = (s->input_mode & MODE_TLS) ? "https://" : "http://";
                size_t n = strlen(scheme);
                memcpy(s->endpoint_text, scheme, n);
                size_t v = strlen(value);
                if (v > 1016) v = 1016;
                // Scheme and host together must leave room for the string end. take_target later
                // appends the request target behind this text, in whatever room remains.
                if (n + v > kTextLimit) v = kTextLimit - n;
                memcpy(s->endpoint_text + n, value, v);
                s->endpoint_text[n + v] = '\0';
            }
            return STATUS_OK;
        case 'c':
            if (http_name_is(key, "Content-Type")) return take_content_type(s, value);
            if (http_name_is(key, "Content-Length")) {
                // Under http_default_parse, check_framing has already refused anything but digits
                // that fit size_t. The body is bounded by the length kept in Framing;
                // content_length serves the later test of the answer's status.
                uint64_t v = decimal(value);
                s->content_length = v > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(v);
                return STATUS_OK;
            }
            if (http_name_is(key, "Content-Encoding")) {
                if (http_name_is(value, "deflate") || http_name_is(value, "gzip"))
                    return STATUS_ZLIB_ERROR;
                return STATUS_OK;
            }
            if (http_name_is(key, "Connection"))
                take_connection(s, value);
            else if (http_name_is(key, "Cookie"))
                soap_getcookies(s, value);
            return STATUS_OK;
        case 't':
            if (http_name_is(key, "Transfer-Encoding")) {
                unsigned kind =
                    http_name_is(value, "chunked") ? MODE_XFER_CHUNKED : MODE_XFER_DIRECT;
                // The old transfer kind is cleared first, so that bits of two kinds cannot mix.
                s->active_mode = (s->active_mode & ~static_cast<uint32_t>(MODE_XFER_MASK)) | kind;
            }
            return STATUS_OK;
        case 'a':
            return http_name_is(key, "Authorization") ? take_credentials(s, value) : STATUS_OK;
        case 'w':
            return http_name_is(key, "WWW-Authenticate") ? take_challenge(s, value) : STATUS_OK;
        case 'e':
            // Only a server answers an expectation.
            if (http_name_is(key, "Expect") && http_name_is(value, "100-continue") &&
                !is_answer(s)) {
                // Straight to the transport: the buffer holds the input
                // being read, whatever framing the header named so far.
                uint32_t saved = s->active_mode;
                s->active_mode &= ~static_cast<uint32_t>(MODE_XFER_MASK);
                int r = s->http_header_line_hook(s, "HTTP/1.1 100 Continue", nullptr);
                // A call with neither name nor value ends the interim answer's header block; it is
                // skipped if the status line failed.
                if (!r) r = s->http_header_line_hook(s, nullptr, nullptr);
                // Restored on failure too, since the body still has to be read with the transfer
                // kind the header named.
                s->active_mode = saved;
                return r;
            }
            return STATUS_OK;
        case 's':
            if (http_name_is(key, "SOAPAction")) return take_action(s, value);
            if (http_name_is(key, "Set-Cookie")) {
                if (is_answer(s))
                    http_store_cookies(s, value, s->url_host, s->url_path);
                else
                    soap_getcookies(s, value);
            }
            return STATUS_OK;
        case 'l':
            // Replaces the whole endpoint text, including what a Host line put there; the later of
            // the two headers wins.
            if (http_name_is(key, "Location")) copy_cut(s->endpoint_text, value);
            return STATUS_OK;
        default: return STATUS_OK;
    }
}

}  // namespace quillon
