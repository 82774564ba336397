// MIME attachments: reading part headers and part contents.
#include <string.h>

#include "attachments/attachments_internal.h"
#include "attachments/stream.h"
#include "http/http_internal.h"

namespace quillon {
namespace {

// Characters of the boundary matched in a delimiter: the "\r\n--" and the
// boundary together fit a 1024-byte buffer.
constexpr size_t kMaxMatchedBoundary = 1020;

inline bool blank(char c) { return c >= 1 && c <= 32; }

inline bool same_name(const char *a, const char *b) { return http_name_is(a, b, strlen(b)); }

// Where the content of the current part goes: the application's sink, or a
// block that becomes the part's data.
struct PartSink {
    struct soap *s;
    void *handle;  // null: in memory
    // In memory: one growing allocation when the rest of the message has a
    // known length (the part cannot be longer), else block pieces joined
    // at the end.
    GrowingContent content;
    BlockAppender block;
    size_t total = 0;
    size_t limit;

    // STATUS_OK or the failure (also in status): the part outgrew the
    // context's limit, memory ran out, or the sink refused the bytes.
    int put(const char *bytes, size_t n) {
        if (!n) return STATUS_OK;
        if (n > limit - total) return too_large(s);
        total += n;
        if (!handle)
            return content.expected ? content.append(s, bytes, n) : block.append(s, bytes, n);
        int r = s->mime_recv_write_hook(s, handle, bytes, n);
        if (r) s->status = r;
        return r;
    }
};

// Copies the content of the current part to the sink up to the delimiter
// "\r\n--" boundary, which is consumed. STATUS_OK, or the failure.
int copy_part(struct soap *s, PartSink *sink) {
    char delimiter[4 + kMaxMatchedBoundary];
    size_t b = strlen(s->mime_boundary);
    if (b > kMaxMatchedBoundary) b = kMaxMatchedBoundary;
    memcpy(delimiter, "\r\n--", 4);
    memcpy(delimiter + 4, s->mime_boundary, b);
    const size_t length = 4 + b;
    size_t matched = 0;  // bytes of the delimiter seen and not yet taken as content
    InputRun run;
    for (;;) {
        if (!input_run(s, &run)) return input_ended(s);
        const char *p = run.p, *end = run.p + run.n;
        if (!matched) {
            // Content up to a CR that may begin the delimiter goes as one
            // run: a CR followed by anything else is content as it stands.
            const char *q = p, *cr;
            size_t seen = 0;
            while ((cr = static_cast<const char *>(
                        memchr(q, '\r', static_cast<size_t>(end - q))))) {
                size_t rest = static_cast<size_t>(end - cr);
                seen = rest < length ? rest : length;
                if (!memcmp(cr, delimiter, seen)) break;
                q = cr + 1;
            }
            const char *stop = cr ? cr : end;
            if (sink->put(p, static_cast<size_t>(stop - p))) return s->status;
            if (!cr) {
                input_take(s, &run, run.n);
                continue;
            }
            // The delimiter, or as much of it as this run holds.
            input_take(s, &run, static_cast<size_t>(cr - p) + seen);
            if (seen == length) return STATUS_OK;
            matched = seen;
            continue;
        }
        while (p < end && matched < length) {
            if (*p == delimiter[matched]) {
                matched++;
                p++;
                continue;
            }
            // What matched is content after all; a CR starts a new match.
            if (sink->put(delimiter, matched)) return s->status;
            if (*p == '\r') {
                matched = 1;
                p++;
            } else {
                matched = 0;
                break;
            }
        }
        input_take(s, &run, static_cast<size_t>(p - run.p));
        if (matched == length) return STATUS_OK;
    }
}

// After a delimiter: "--" ends the message (true in *closing); otherwise
// blanks and then CR LF end the line. STATUS_OK or the failure.
int finish_delimiter_line(struct soap *s, bool *closing) {
    int c = io_getchar(s);
    *closing = false;
    if (c == '-') {
        if (io_getchar(s) == '-') {
            *closing = true;
            return STATUS_OK;
        }
        return s->status = STATUS_MIME_ERROR;
    }
    while (c >= 0 && c <= 32 && c != '\r') c = io_getchar(s);
    if (c == -1) return input_ended(s);
    if (c != '\r' || io_getchar(s) != '\n') return s->status = STATUS_MIME_ERROR;
    return STATUS_OK;
}

// Stores a managed copy of value in *field; false when memory ran out.
bool copy_value(struct soap *s, const char **field, const char *value) {
    char *copy = soap_strdup(s, value);
    if (!copy) return false;
    *field = copy;
    return true;
}

}  // namespace

int transfer_encoding_code(const char *name) {
    for (int code = 1; code <= 7; code++)
        if (same_name(name, transfer_encoding_name(code))) return code;
    return 0;
}

}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_getmimehdr(struct soap *s) {
    char *line = s->message_buffer;
    const size_t size = sizeof s->message_buffer;
    // Before the first delimiter come at most a preamble and empty lines,
    // which are skipped. After a delimiter an empty line ends a part that
    // has no headers.
    const bool at_start = !s->mime_last;
    do {
        if (soap_getline(s, line, size)) return s->status;
    } while (at_start && !(line[0] == '-' && line[1] == '-'));
    if (line[0] == '-' && line[1] == '-') {
        size_t n = strlen(line);
        while (n > 2 && blank(line[n - 1])) line[--n] = '\0';
        if (s->mime_boundary) {
            if (strcmp(line + 2, s->mime_boundary)) return s->status = STATUS_MIME_ERROR;
        } else if (!(s->mime_boundary = soap_strdup(s, line + 2))) {
            return s->status = STATUS_OUT_OF_MEMORY;
        }
        if (soap_getline(s, line, size)) return s->status;
    }
    struct attachment_record *a = add_attachment(s, &s->mime_first, &s->mime_last, nullptr, 0);
    if (!a) return s->status = STATUS_OUT_OF_MEMORY;
    while (*line) {
        char *colon = strchr(line, ':');
        if (colon) {
            *colon = '\0';
            char *value = colon + 1;
            while (blank(*value)) value++;
            bool kept = true;
            if (same_name(line, "Content-ID")) {
                kept = copy_value(s, &a->content_id, value);
            } else if (same_name(line, "Content-Location")) {
                kept = copy_value(s, &a->content_location, value);
            } else if (same_name(line, "Content-Disposition")) {
                const char *name = soap_get_header_attribute(s, value, "name");
                if (name) kept = copy_value(s, &a->content_id, name);
            } else if (same_name(line, "Content-Type")) {
                kept = copy_value(s, &a->content_type, value);
            } else if (same_name(line, "Content-Description")) {
                kept = copy_value(s, &a->content_description, value);
            } else if (same_name(line, "Content-Transfer-Encoding")) {
                a->transfer_encoding = transfer_encoding_code(value);
            }
            if (!kept) return s->status = STATUS_OUT_OF_MEMORY;
        }
        if (soap_getline(s, line, size)) return s->status;
    }
    return STATUS_OK;
}

struct attachment_record *soap_get_mime_attachment(struct soap *s, void *handle) {
    if (!(s->active_mode & MODE_MIME)) return nullptr;
    struct attachment_record *r = s->mime_last;
    if (!r) {
        if (soap_getmimehdr(s)) return nullptr;
        r = s->mime_last;
    } else if (r != s->mime_first && s->mime_recv_open_hook) {
        r->data = static_cast<char *>(s->mime_recv_open_hook(
            s, handle, r->content_id, r->content_type, r->content_description,
            r->transfer_encoding));
        if (!r->data && s->status) return nullptr;
    }
    if (!s->mime_boundary) {
        s->status = STATUS_MIME_ERROR;
        return nullptr;
    }
    PartSink sink{s, r->data, {}, {}, 0, inbound_limit(s)};
    if (!sink.handle) sink.content.expected = input_left(s);
    if (!sink.handle && !sink.content.expected && soap_new_block(s)) {
        s->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    int failed = copy_part(s, &sink);
    if (sink.handle) {
        if (s->mime_recv_close_hook) s->mime_recv_close_hook(s, sink.handle);
        if (failed) return nullptr;
    } else if (sink.content.expected) {
        if (failed) return nullptr;
        r->size = sink.total;
        if (!(r->data = sink.content.finish(s))) return nullptr;
    } else {
        if (!failed) failed = sink.block.append(s, "", 1);
        if (failed) {
            soap_end_block(s);
            return nullptr;
        }
        sink.block.finish(s);
        r->size = sink.total;
        r->data = soap_save_block(s, nullptr, 0);
        if (!r->data) return nullptr;
    }
    resolve_pending_references(s, r);
    bool closing;
    if (finish_delimiter_line(s, &closing)) return nullptr;
    if (closing) {
        s->active_mode &= ~static_cast<uint32_t>(MODE_MIME);
        if ((s->active_mode & MODE_MIME_LATER) && soap_end_recv(s)) return nullptr;
        return r;
    }
    if (soap_getmimehdr(s)) return nullptr;
    return r;
}

int soap_getmime(struct soap *s) {
    while (soap_get_mime_attachment(s, nullptr)) {
    }
    return s->status;
}

void soap_post_check_mime_attachments(struct soap *s) { s->input_mode |= MODE_MIME_LATER; }

int soap_check_mime_attachments(struct soap *s) {
    if (!(s->active_mode & MODE_MIME_LATER)) return 0;
    return soap_get_mime_attachment(s, nullptr) ? 1 : 0;
}

}  // extern "C"
