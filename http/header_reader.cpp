// Reading an HTTP header: the request or status line, the header lines with
// the checks that decide how the body is framed, keep-alive, the request
// target and GET dispatch.
#include <string.h>

#include "http/http_internal.h"
#include "io/io_internal.h"

namespace quillon {
namespace {

// Longest request or status line (message_buffer without its string end).
constexpr size_t kFirstLineLimit = SOAP_TEXT_BUFFER_SIZE - 1;

enum class Line { kRead, kEnd, kTooLong, kMalformed, kTooLarge };

// What the header block has used of its bounds so far.
struct Budget {
    size_t lines = 0;
    size_t bytes = 0;
};

// The framing headers met so far, checked as they come.
struct Framing {
    bool has_length = false;
    bool has_transfer_coding = false;
    uint64_t length = 0;
};

// Reads one header line into line (limit characters at most, then a string
// end; line has room for limit + 2), joining folded continuation lines with
// their leading blank kept. The line ends at LF; a CR right before it is
// dropped. A CR anywhere else or a NUL byte make the line malformed: a peer
// could otherwise hide a second line inside one. *length is the line's
// length, or on failure the length of what line holds of it (a line too
// long: its first limit + 1 characters). kEnd at the end of input (a line
// cut by it is dropped).
Line read_line(struct soap *s, char *line, size_t limit, Budget *budget, size_t *length) {
    size_t n = 0, checked = 0;
    *length = 0;
    for (;;) {
        // Take the byte the message start looked at, if any.
        if (s->lookahead) {
            int c = s->lookahead;
            if (c == -1) return Line::kEnd;
            s->lookahead = 0;
            s->io_position--;
        }
        if (s->io_position >= s->io_length && soap_recv(s)) {
            s->lookahead = -1;
            return Line::kEnd;
        }
        const char *p = s->io_buffer + s->io_position;
        size_t available = s->io_length - s->io_position;
        const char *lf = static_cast<const char *>(memchr(p, '\n', available));
        size_t run = lf ? static_cast<size_t>(lf - p) : available;
        budget->bytes += run + (lf ? 1 : 0);
        if (budget->bytes > kMaxHeaderBytes) return Line::kTooLarge;
        // One character more than the limit may be the CR of the line end.
        if (n + run > limit + 1) {
            memcpy(line + n, p, limit + 1 - n);
            *length = limit + 1;
            return Line::kTooLong;
        }
        memcpy(line + n, p, run);
        n += run;
        *length = n;
        s->io_position += run + (lf ? 1 : 0);
        if (!lf) continue;
        if (++budget->lines > kMaxHeaderLines) return Line::kTooLarge;
        if (n && line[n - 1] == '\r') n--;
        if (n > limit) return Line::kTooLong;
        if (n > checked && (memchr(line + checked, '\r', n - checked) ||
                            memchr(line + checked, '\0', n - checked)))
            return Line::kMalformed;
        checked = n;
        line[n] = '\0';
        if (!n) break;
        int next = io_peek_byte(s);
        if (next != ' ' && next != '\t') break;
    }
    *length = n;
    return Line::kRead;
}

inline bool is_request(const struct soap *s) { return strncmp(s->message_buffer, "HTTP/", 5) != 0; }

// Refuses a header that cannot be read safely. The connection cannot be
// reused: where this message ends is not known. A request gets the HTTP
// status a server answers it with (a client's fault); an answer gets
// STATUS_HTTP_ERROR.
int refuse(struct soap *s, const char *detail, int request_status = 400) {
    s->keep_alive_state = 0;
    if (is_request(s)) return soap_set_sender_error(s, "HTTP error", detail, request_status);
    return soap_set_receiver_error(s, "HTTP error", detail, STATUS_HTTP_ERROR);
}

int refuse_line(struct soap *s, Line result, bool first) {
    switch (result) {
        case Line::kTooLong:
            return first ? refuse(s, "HTTP request line too long", 414)
                         : refuse(s, "HTTP header line too long");
        case Line::kTooLarge: return refuse(s, "HTTP header too large");
        default: return refuse(s, "HTTP header line holds a CR or NUL");
    }
}

// Reads the request or status line into message_buffer.
int read_first_line(struct soap *s, char *line, Budget *budget) {
    size_t n;
    Line r = read_line(s, line, kFirstLineLimit, budget, &n);
    if (r == Line::kEnd) return s->status = STATUS_EOF;
    if (r != Line::kRead) {
        // For the fault detail, and to tell a request from an answer: only
        // the bytes read, never what the line buffer held before.
        if (n > kFirstLineLimit) n = kFirstLineLimit;
        memcpy(s->message_buffer, line, n);
        s->message_buffer[n] = '\0';
        return refuse_line(s, r, true);
    }
    memcpy(s->message_buffer, line, n + 1);
    return STATUS_OK;
}

// The decimal digits of a Content-Length value, or false for anything else
// (a sign, blanks inside, a list, a number beyond 64 bits or size_t).
bool read_length(const char *value, uint64_t *length) {
    uint64_t v = 0;
    const char *p = value;
    for (; *p >= '0' && *p <= '9'; p++) {
        uint64_t d = static_cast<uint64_t>(*p - '0');
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    if (p == value || *p || v > SIZE_MAX) return false;
    *length = v;
    return true;
}

// Checks a header that frames the body before anyone acts on it: a length
// that is not a number, two lengths that differ, a transfer coding other
// than chunked or given twice. The combination of a length with a transfer
// coding is refused once the whole header is read.
int check_framing(struct soap *s, Framing *f, const char *key, const char *value) {
    if (http_name_is(key, "Content-Length")) {
        uint64_t length;
        if (!read_length(value, &length)) return refuse(s, "malformed Content-Length");
        if (f->has_length && f->length != length) return refuse(s, "conflicting Content-Length");
        f->has_length = true;
        f->length = length;
    } else if (http_name_is(key, "Transfer-Encoding")) {
        if (f->has_transfer_coding) return refuse(s, "repeated Transfer-Encoding");
        if (!http_name_is(value, "chunked")) return refuse(s, "unsupported Transfer-Encoding", 501);
        f->has_transfer_coding = true;
    }
    return STATUS_OK;
}

// The status number of the first line: the digits after its first blank
// (leading blanks skipped), kept when a blank, a control character or the
// end follows them; 0 otherwise. Only its low 16 bits count.
int status_number(const char *line) {
    const char *p = strchr(line, ' ');
    if (!p) return 0;
    while (*p == ' ') p++;
    if (*p < '0' || *p > '9') return 0;
    unsigned v = 0;
    for (; *p >= '0' && *p <= '9'; p++) v = (v * 10 + static_cast<unsigned>(*p - '0')) & 0xFFFF;
    return static_cast<unsigned char>(*p) <= ' ' ? static_cast<int>(v) : 0;
}

// Reads the header lines up to the empty line (or the end of input) and hands
// each to http_parse_header_hook. *deferred receives a result of 1000 or
// more that the hook gave.
int read_header_lines(struct soap *s, char *line, Budget *budget, Framing *framing, int *deferred) {
    for (;;) {
        size_t n;
        Line r = read_line(s, line, kHeaderLineSize, budget, &n);
        if (r == Line::kEnd) return s->status = STATUS_OK;
        if (r != Line::kRead) return refuse_line(s, r, false);
        if (!n) return STATUS_OK;
        char *colon = static_cast<char *>(memchr(line, ':', n));
        if (!colon) continue;
        *colon = '\0';
        // A blank inside or around the name would let this reader and a proxy
        // in front of it take the line for different headers.
        if (colon == line || memchr(line, ' ', colon - line) || memchr(line, '\t', colon - line))
            return refuse(s, "malformed HTTP header name");
        char *value = colon + 1;
        while ((*value >= 1 && *value <= ' ') || (*value & 0x80)) value++;
        char *end = line + n;
        while (end > value && (end[-1] == ' ' || end[-1] == '\t')) end--;
        *end = '\0';
        if (check_framing(s, framing, line, value)) return s->status;
        int h = s->http_parse_header_hook(s, line, value);
        s->status = h;
        if (h) {
            if (h < STATUS_STOP) return h;
            *deferred = h;
            s->status = STATUS_OK;
        }
    }
}

// The request target of a GET or POST line into url_path and behind the
// Host in endpoint_text.
void take_target(struct soap *s, const char *method_end, const char *version) {
    const char *begin = method_end;
    const char *end = version > begin ? version - 1 : begin;
    size_t n = static_cast<size_t>(end - begin);
    if (n > kFirstLineLimit) n = kFirstLineLimit;
    memcpy(s->url_path, begin, n);
    s->url_path[n] = '\0';
    size_t used = strlen(s->endpoint_text);
    size_t room = kFirstLineLimit - used;
    if (n > room) n = room;
    memcpy(s->endpoint_text + used, begin, n);
    s->endpoint_text[used + n] = '\0';
}

// Bounds the body by its announced length, so that the reader sees exactly
// the body and a kept-alive connection goes on behind it. A chunked body is
// framed by the message layer. A body without either ends with the input:
// nothing can follow it on the connection. A request without a body and an
// answer that has none by its status are not framed at all.
int frame_body(struct soap *s, const Framing &framing, int code) {
    if (framing.has_length) {
        if (!http_body_push(s, static_cast<size_t>(framing.length))) return s->status;
    } else if (!framing.has_transfer_coding &&
               transfer_kind(s->active_mode) != MODE_XFER_CHUNKED &&
               strncmp(s->message_buffer, "GET ", 4) && code != 204 && code != 304) {
        s->keep_alive_state = 0;
    }
    return STATUS_OK;
}

}  // namespace

int http_default_parse(struct soap *s) {
    s->endpoint_text[0] = '\0';
    s->content_length = 0;
    s->http_user = nullptr;
    s->http_password = nullptr;
    s->soap_action = nullptr;
    s->auth_realm = nullptr;
    int deferred = 0;
    Budget budget;
    Framing framing;
    char line[kHeaderLineSize + 2];
    if (read_first_line(s, line, &budget)) return s->status;
    int code;
    for (;;) {
        if (read_header_lines(s, line, &budget, &framing, &deferred)) return s->status;
        code = status_number(s->message_buffer);
        if (code != 100) break;
        // An interim answer: its header block is skipped.
        if (read_first_line(s, line, &budget)) return s->status;
    }
    if (framing.has_length && framing.has_transfer_coding)
        return refuse(s, "both Content-Length and Transfer-Encoding");
    const char *version = strstr(s->message_buffer, "HTTP/");
    if (version && (strlen(version) < 8 || version[7] != '1')) {
        // HTTP/1.0: no keep-alive unless asked for, no chunked answer.
        if (s->keep_alive_state == 1) s->keep_alive_state = 0;
        if (code == 0 && transfer_kind(s->output_mode) == MODE_XFER_CHUNKED) {
            s->input_mode |= MODE_XFER_CHUNKED;
            s->output_mode =
                (s->output_mode & ~static_cast<uint32_t>(MODE_XFER_MASK)) | MODE_XFER_STORED;
        }
    }
    if (s->keep_alive_state < 0) s->keep_alive_state = 1;
    if (frame_body(s, framing, code)) return s->status;
    if (version) {
        bool post = !strncmp(s->message_buffer, "POST ", 5);
        if (post || !strncmp(s->message_buffer, "GET ", 4)) {
            take_target(s, s->message_buffer + (post ? 5 : 4), version);
            if (post) return s->status = deferred;
            // A GET is answered from its header: a body it carries is never
            // read, so nothing after it can be told from that body.
            if ((framing.has_length && framing.length) || framing.has_transfer_coding ||
                transfer_kind(s->active_mode) == MODE_XFER_CHUNKED)
                s->keep_alive_state = 0;
            int r = s->http_get_hook(s);
            return s->status = r ? r : STATUS_STOP;
        }
    }
    if (code == 0 || code == 200 || code == 400 || code == 500) return s->status = STATUS_OK;
    if (code > 200 && code < 300 &&
        (transfer_kind(s->active_mode) == MODE_XFER_CHUNKED || s->content_length))
        return s->status = STATUS_OK;
    return soap_set_receiver_error(s, "HTTP error", s->message_buffer, code);
}

}  // namespace quillon
