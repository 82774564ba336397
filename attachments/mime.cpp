// MIME attachments: queuing parts, the boundary, and writing the parts after
// the envelope.
#include <string.h>

#include "attachments/attachments_internal.h"
#include "attachments/stream.h"

namespace quillon {
namespace {

const char kBoundaryAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Shortest application boundary that is rewritten in place when it must be
// replaced; a shorter one gives way to a new one of the default length.
constexpr size_t kMinRewrittenBoundary = 16;

const char *const kDefaultStart = "<SOAP-ENV:Envelope>";

// Fills p[0..n) with "==", random characters of the alphabet and "==".
void fill_boundary(char *p, size_t n) {
    p[0] = p[1] = '=';
    for (size_t i = 2; i + 2 < n; i++) p[i] = kBoundaryAlphabet[soap_rand() & 63];
    p[n - 2] = p[n - 1] = '=';
    p[n] = '\0';
}

// An application text kept for the message: a managed copy, or null.
inline char *keep(struct soap *s, const char *text) {
    return text ? soap_strdup(s, text) : nullptr;
}

// Overwrites the boundary with a random one of its length, or makes a new
// one of the default length when it is short or missing; false when memory
// ran out (the boundary is then null).
bool replace_boundary(struct soap *s) {
    size_t n = s->mime_boundary ? strlen(s->mime_boundary) : 0;
    if (n < kMinRewrittenBoundary) {
        n = kDefaultBoundaryLength;
        char *b = static_cast<char *>(soap_malloc(s, n + 1));
        if (!(s->mime_boundary = b)) return false;
    }
    fill_boundary(s->mime_boundary, n);
    return true;
}

// The watch of a counted root part lives in the context's private block:
// 1 while it looks, 2 once the delimiter was seen.
enum { kWatchOff = 0, kWatchOn = 1, kWatchSeen = 2 };

// The counted bytes of the root part: looks for "\r\n--" and the boundary.
// A CR occurs only at the start of the delimiter, so a failed match starts
// over at the byte that broke it.
int watch_bytes(struct soap *s, const char *bytes, size_t n) {
    struct soap_private_block &w = s->library_private;
    if (w.mime_watch == kWatchOn && s->mime_boundary) {
        const char *b = s->mime_boundary;
        size_t length = 4 + strlen(b);
        const char *p = bytes, *end = bytes + n;
        while (p < end && w.mime_watch == kWatchOn) {
            if (!w.mime_watch_matched) {
                p = static_cast<const char *>(memchr(p, '\r', static_cast<size_t>(end - p)));
                if (!p) break;
            }
            size_t m = w.mime_watch_matched;
            char want = m < 4 ? "\r\n--"[m] : b[m - 4];
            if (*p == want) {
                if (++w.mime_watch_matched == length) w.mime_watch = kWatchSeen;
                p++;
            } else {
                w.mime_watch_matched = 0;
                if (*p != '\r') p++;
            }
        }
    }
    soap_send_fn next = w.mime_watch != kWatchOff ? w.mime_watch_next : nullptr;
    return next ? next(s, bytes, n) : STATUS_OK;
}

// The watch is on only while its hook is installed.
inline bool watching(struct soap *s) {
    return s->library_private.mime_watch != kWatchOff && s->send_data_hook == watch_bytes;
}

}  // namespace

void mime_watch_begin(struct soap *s) {
    if (watching(s)) return;
    struct soap_private_block &w = s->library_private;
    w.mime_watch = kWatchOn;
    w.mime_watch_matched = 0;
    w.mime_watch_next = s->send_data_hook;
    s->send_data_hook = watch_bytes;
}

void mime_watch_end(struct soap *s) {
    if (!watching(s)) return;
    struct soap_private_block &w = s->library_private;
    s->send_data_hook = w.mime_watch_next;
    bool seen = w.mime_watch == kWatchSeen;
    w.mime_watch = kWatchOff;
    w.mime_watch_matched = 0;
    w.mime_watch_next = nullptr;
    if (!seen || !s->mime_boundary) return;
    size_t before = strlen(s->mime_boundary);
    do {
        if (!replace_boundary(s)) return;
    } while (boundary_in_attachments(s));
    s->byte_count += strlen(s->mime_boundary) - before;
}

const char *transfer_encoding_name(int code) {
    switch (code) {
        case 1: return "7bit";
        case 2: return "8bit";
        case 3: return "binary";
        case 4: return "quoted-printable";
        case 5: return "base64";
        case 6: return "ietf-token";
        case 7: return "x-token";
        default: return nullptr;
    }
}

int boundary_in_attachments(struct soap *s) {
    if (s->mime_send_read_hook) return 0;
    const char *b = s->mime_boundary;
    size_t n = strlen(b);
    if (!n) return -1;
    for (struct attachment_record *a = s->mime_first; a; a = a->next) {
        if (!a->data || a->size < n) continue;
        const char *p = a->data, *end = a->data + a->size - n + 1;
        while ((p = static_cast<const char *>(memchr(p, b[0], static_cast<size_t>(end - p))))) {
            if (!memcmp(p, b, n)) return -1;
            p++;
        }
    }
    return 0;
}

void choose_mime_boundary(struct soap *s) {
    // A watch left from a counting pass that was not ended goes first.
    mime_watch_end(s);
    while (!s->mime_boundary || boundary_in_attachments(s))
        if (!replace_boundary(s)) return;
    if (!s->mime_start) s->mime_start = const_cast<char *>(kDefaultStart);
}

}  // namespace quillon

using namespace quillon;

extern "C" {

void soap_set_mime(struct soap *s, const char *boundary, const char *start) {
    s->output_mode |= MODE_MIME;
    s->mime_first = nullptr;
    s->mime_last = nullptr;
    s->mime_boundary = keep(s, boundary);
    s->mime_start = keep(s, start);
    if ((boundary && !s->mime_boundary) || (start && !s->mime_start))
        s->status = STATUS_OUT_OF_MEMORY;
}

int soap_clr_mime(struct soap *s) {
    if (!s) return STATUS_OK;
    s->output_mode &= ~static_cast<uint32_t>(MODE_MIME);
    s->mime_boundary = nullptr;
    s->mime_start = nullptr;
    s->mime_first = nullptr;
    s->mime_last = nullptr;
    return STATUS_OK;
}

int soap_set_mime_attachment(struct soap *s, char *data, size_t size, int transfer_encoding,
                             const char *content_type, const char *content_id,
                             const char *content_location, const char *content_description) {
    int status = s->status;
    struct attachment_record *a = add_attachment(s, &s->mime_first, &s->mime_last, data, size);
    if (!a) {
        s->status = status;
        return STATUS_OUT_OF_MEMORY;
    }
    a->transfer_encoding = transfer_encoding;
    a->content_type = keep(s, content_type);
    a->content_id = keep(s, content_id);
    a->content_location = keep(s, content_location);
    a->content_description = keep(s, content_description);
    bool lost = (content_type && !a->content_type) || (content_id && !a->content_id) ||
                (content_location && !a->content_location) ||
                (content_description && !a->content_description);
    s->status = status;
    return lost ? STATUS_OUT_OF_MEMORY : STATUS_OK;
}

int soap_putmimehdr(struct soap *s, struct attachment_record *a) {
    if (soap_send3(s, "\r\n--", s->mime_boundary, "\r\n")) return s->status;
    if (a->content_type && soap_send3(s, "Content-Type: ", a->content_type, "\r\n"))
        return s->status;
    const char *encoding = transfer_encoding_name(a->transfer_encoding);
    if (encoding && soap_send3(s, "Content-Transfer-Encoding: ", encoding, "\r\n"))
        return s->status;
    if (a->content_id && soap_send3(s, "Content-ID: ", a->content_id, "\r\n")) return s->status;
    if (a->content_location && soap_send3(s, "Content-Location: ", a->content_location, "\r\n"))
        return s->status;
    if (a->content_description &&
        soap_send3(s, "Content-Description: ", a->content_description, "\r\n"))
        return s->status;
    return soap_send_raw(s, "\r\n", 2);
}

int soap_putmime(struct soap *s) {
    if (!(s->active_mode & MODE_MIME) || !s->mime_boundary) return STATUS_OK;
    for (struct attachment_record *a = s->mime_first; a; a = a->next) {
        void *handle = nullptr;
        if (s->mime_send_open_hook) {
            handle = s->mime_send_open_hook(s, a->data, a->content_id, a->content_type,
                                            a->content_description);
            if (!handle && s->status) return s->status;
        }
        if (soap_putmimehdr(s, a)) {
            if (handle && s->mime_send_close_hook) s->mime_send_close_hook(s, handle);
            return s->status;
        }
        if (!handle) {
            if (soap_send_raw(s, a->data, a->size)) return s->status;
            continue;
        }
        if (a->size)
            send_streamed(s, s->mime_send_read_hook, handle, a->size);
        else if (stream_without_length(s))
            send_streamed_to_end(s, s->mime_send_read_hook, handle);
        if (s->mime_send_close_hook) s->mime_send_close_hook(s, handle);
        if (s->status) return s->status;
    }
    return soap_send3(s, "\r\n--", s->mime_boundary, "--");
}

}  // extern "C"
