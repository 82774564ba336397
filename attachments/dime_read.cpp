// DIME attachments: reading record headers and attachment records.
#include <string.h>

#include "attachments/attachments_internal.h"
#include "attachments/dime_internal.h"
#include "attachments/stream.h"

namespace quillon {
namespace {

// A field or record up to this long is given its whole allocation at once;
// a longer one grows with the bytes that arrive, so that an announced length
// costs little before its bytes are there.
constexpr size_t kReservedAtOnce = 4096;

inline size_t get16(const unsigned char *p) { return static_cast<size_t>(p[0]) << 8 | p[1]; }


// The record fields that the chunks after the first do not repeat.
struct SavedFields {
    char *id, *type, *options;
    explicit SavedFields(struct soap *s)
        : id(s->dime_id), type(s->dime_type), options(s->dime_options) {}
    void restore(struct soap *s) const {
        s->dime_id = id;
        s->dime_type = type;
        s->dime_options = options;
    }
};

// Appends the data of the current chunk (dime_size bytes) and its padding
// to the block. STATUS_OK or the failure.
int append_chunk(struct soap *s, BlockAppender *block, size_t *total, size_t limit) {
    size_t n = s->dime_size;
    if (n > limit - *total) return too_large(s);
    *total += n;
    InputRun run;
    while (n) {
        if (!input_run(s, &run)) return input_ended(s);
        size_t k = run.n < n ? run.n : n;
        if (block->append(s, run.p, k)) return s->status;
        input_take(s, &run, k);
        n -= k;
    }
    return skip_input(s, (0 - s->dime_size) & 3);
}

// Hands the data of the current chunk to the application's sink and skips
// its padding. A refusal of the sink stops the handing: its status stays.
int stream_chunk(struct soap *s, void *handle) {
    size_t n = s->dime_size;
    InputRun run;
    while (n) {
        if (!input_run(s, &run)) return input_ended(s);
        size_t k = run.n < n ? run.n : n;
        int r = s->dime_recv_write_hook(s, handle, run.p, k);
        input_take(s, &run, k);
        n -= k;
        if (r) return s->status = r;
    }
    return skip_input(s, (0 - s->dime_size) & 3);
}

// The next chunk header of a chunked record, checked to be one.
int next_chunk(struct soap *s) {
    if (soap_getdimehdr(s)) return s->status == STATUS_DIME_END ? s->status = STATUS_EOF : s->status;
    return STATUS_OK;
}

}  // namespace

char *read_dime_field(struct soap *s, size_t n) {
    if (!n) return nullptr;
    if (n <= kReservedAtOnce) {
        char *p = static_cast<char *>(soap_malloc(s, n + 1));
        if (!p || read_input(s, p, n)) return nullptr;
        p[n] = '\0';
        if (skip_input(s, (0 - n) & 3)) return nullptr;
        return p;
    }
    GrowingContent content;
    content.expected = n;
    InputRun run;
    size_t left = n;
    while (left) {
        if (!input_run(s, &run)) {
            input_ended(s);
            return nullptr;
        }
        size_t k = run.n < left ? run.n : left;
        if (content.append(s, run.p, k)) return nullptr;
        input_take(s, &run, k);
        left -= k;
    }
    char *p = content.finish(s);
    if (!p || skip_input(s, (0 - n) & 3)) return nullptr;
    return p;
}

}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_getdimehdr(struct soap *s) {
    if (!(s->active_mode & MODE_DIME)) return s->status = STATUS_DIME_END;
    if (s->dime_saved_length || s->dime_chunk_remaining) {
        // Inside the chunks of the SOAP record: move to the next one.
        uint64_t told = soap_tell(s);
        if (told > s->dime_size) return s->status = STATUS_DIME_MISMATCH;
        if (skip_input(s, s->dime_size - told)) return s->status;
        s->lookahead = soap_getchar(s);
        return STATUS_OK;
    }
    unsigned char h[kDimeHeaderSize];
    if (read_input(s, reinterpret_cast<char *>(h), sizeof h)) return s->status;
    if ((h[0] & 0xF8) != 0x08) return s->status = STATUS_DIME_MISMATCH;
    s->dime_flags = static_cast<unsigned char>((h[0] & 7) | (h[1] & 0xF0));
    s->dime_size = dime_data_length(h);
    s->dime_options = nullptr;
    s->dime_id = nullptr;
    s->dime_type = nullptr;
    s->status = STATUS_OK;
    size_t options = get16(h + 2), id = get16(h + 4), type = get16(h + 6);
    if ((!(s->dime_options = read_dime_field(s, options)) && s->status) ||
        (!(s->dime_id = read_dime_field(s, id)) && s->status) ||
        (!(s->dime_type = read_dime_field(s, type)) && s->status))
        return s->status;
    // The options are read (and written again) by the length of their own
    // header: a field too short for it, or one that announces more than it
    // holds, would take bytes from beyond it.
    if (options && (options < 4 || dime_options_length(s->dime_options) > options))
        return s->status = STATUS_DIME_MISMATCH;
    if (s->dime_flags & kDimeME) s->active_mode &= ~static_cast<uint32_t>(MODE_DIME);
    return STATUS_OK;
}

int soap_getdime(struct soap *s) {
    // The rest of the SOAP record: its further chunks, then its padding.
    while (s->dime_flags & kDimeCF) {
        if (next_chunk(s)) return s->status;
        if (skip_input(s, s->dime_size)) return s->status;
    }
    uint64_t told = soap_tell(s);
    if (told > padded4(s->dime_size)) return s->status = STATUS_DIME_MISMATCH;
    if (skip_input(s, padded4(s->dime_size) - told)) return s->status;
    s->dime_chunk_remaining = 0;
    s->dime_saved_length = 0;
    const size_t limit = inbound_limit(s);
    while (!soap_getdimehdr(s)) {
        s->dime_data = nullptr;
        size_t size = s->dime_size;
        void *handle = nullptr;
        if (s->dime_recv_open_hook) {
            handle = s->dime_recv_open_hook(s, s->dime_id, s->dime_type, s->dime_options);
            if (!handle && s->status) return s->status;
        }
        if (handle) {
            SavedFields fields(s);
            while (!stream_chunk(s, handle) && (s->dime_flags & kDimeCF) && !next_chunk(s)) {
            }
            if (s->dime_recv_close_hook) s->dime_recv_close_hook(s, handle);
            fields.restore(s);
            s->dime_data = static_cast<char *>(handle);
            size = 0;
        } else if (s->dime_flags & kDimeCF) {
            SavedFields fields(s);
            if (soap_new_block(s)) return s->status = STATUS_OUT_OF_MEMORY;
            BlockAppender block;
            size = 0;
            while (!append_chunk(s, &block, &size, limit) && (s->dime_flags & kDimeCF) &&
                   !next_chunk(s)) {
            }
            if (s->status || block.append(s, "", 1)) {
                soap_end_block(s);
                return s->status;
            }
            block.finish(s);
            fields.restore(s);
            if (!(s->dime_data = soap_save_block(s, nullptr, 0))) return s->status;
        } else {
            if (size > limit) return too_large(s);
            s->dime_data = read_dime_field(s, size);
            if (s->status) return s->status;
        }
        int status = s->status;
        struct attachment_record *a =
            add_attachment(s, &s->dime_first, &s->dime_last, s->dime_data, size);
        if (!a) return s->status = STATUS_OUT_OF_MEMORY;
        s->status = status;
        a->content_id = s->dime_id;
        a->content_type = s->dime_type;
        a->dime_options = s->dime_options;
        if (s->status) return s->status;
        resolve_pending_references(s, a);
    }
    if (s->status == STATUS_DIME_END) return s->status = STATUS_OK;
    return s->status;
}

}  // extern "C"
