// The attachment list, body values sent as attachments, and the pending
// references that tie body elements to attachments read later.
#include <stdio.h>
#include <string.h>

#include "attachments/attachments_internal.h"
#include "context/memory.h"

namespace quillon {
namespace {

// Smallest piece a received attachment grows by: a stream of tiny chunks
// then costs a few pieces, not one per chunk.
constexpr size_t kMinPiece = 4096;

// Gives -1 for anything that is not a hex digit, the terminating NUL included, which lets
// decode_token notice an escape cut short by the end of the text.
inline int hex_digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A reference written as a header token, decoded into buffer (capacity
// bytes, NUL included): blanks skipped, a quoted text taken as it stands,
// otherwise %XX escapes decoded. Cut at the capacity.
void decode_token(const char *p, char *buffer, size_t capacity) {
    size_t n = 0;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '"') {
        // The test n + 1 < capacity keeps one byte free for the NUL written at the end.
        for (p++; *p && *p != '"' && n + 1 < capacity; p++) buffer[n++] = *p;
    } else {
        for (; *p && *p > ' ' && n + 1 < capacity; p++) {
            int hi, lo;
            // p[2] is read only once p[1] proved to be a hex digit, so a text ending in "%" or
            // "%4" is not read past its NUL; its characters are then copied as they stand.
            if (*p == '%' && (hi = hex_digit(p[1])) >= 0 && (lo = hex_digit(p[2])) >= 0) {
                // "%3C" gives hi 3 and lo 12, so 3 * 16 + 12 = 60, the character "<". The loop's
                // own p++ steps over the third character.
                buffer[n++] = static_cast<char>(hi << 4 | lo);
                p += 2;
            } else {
                buffer[n++] = *p;
            }
        }
    }
    buffer[n] = '\0';
}

// The reference (without "cid:") names exactly the n characters of id.
inline bool names(const char *reference, const char *id, size_t n) {
    // The length test rejects a reference that merely starts with the id: "part10" agrees with
    // "part1" in its first 5 characters but is 6 long.
    return !strncmp(reference, id, n) && strlen(reference) == n;
}

}  // namespace

// Appends a record in managed memory to the list held by *first and *last. The data pointer is
// stored, not copied, so the bytes must outlive the record.
struct attachment_record *add_attachment(struct soap *s, struct attachment_record **first,
                                         struct attachment_record **last, char *data,
                                         size_t size) {
    struct attachment_record *a =
        static_cast<struct attachment_record *>(soap_malloc(s, sizeof *a));
    if (!a) {
        s->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    // Zeroing makes next null, which ends the list, and leaves the descriptive fields null until
    // the caller sets them.
    memset(a, 0, sizeof *a);
    a->data = data;
    a->size = size;
    if (*last)
        (*last)->next = a;
    else
        *first = a;
    *last = a;
    return a;
}

// Fills the slots of the references that name this attachment and drops them from the list.
// Walking by the address of the link lets an entry be unlinked at the head or in the middle alike,
// and the walk goes on after a match because several elements may refer to one attachment.
void resolve_pending_references(struct soap *s, struct attachment_record *a) {
    if (!a->content_id) return;
    struct pending_reference **link = &s->xop_list;
    while (struct pending_reference *x = *link) {
        // Nonzero means no match, as with strcmp, so the entry stays for a later attachment.
        if (soap_match_cid(s, x->id, a->content_id)) {
            link = &x->next;
            continue;
        }
        *link = x->next;
        *x->data_slot = a->data;
        *x->size_slot = static_cast<int32_t>(a->size);
        *x->type_slot = const_cast<char *>(a->content_type);
        *x->options_slot =
            const_cast<char *>(a->dime_options ? a->dime_options : a->content_description);
        // Only the entry itself came from mem_alloc; its id is a managed string and is not freed
        // here.
        mem_free(x);
    }
}

// Fills the current piece before opening another. With 1000 bytes of room and n = 5000, 1000 go to
// the old piece and 4000 to a new one of 4096, leaving room 96.
int BlockAppender::append(struct soap *s, const char *bytes, size_t n) {
    while (n) {
        if (!room) {
            finish(s);
            size_t size = n > kMinPiece ? n : kMinPiece;
            piece = static_cast<char *>(soap_push_block(s, size));
            if (!piece) return s->status = STATUS_OUT_OF_MEMORY;
            room = size;
            used = 0;
        }
        size_t k = n < room ? n : room;
        memcpy(piece + used, bytes, k);
        used += k;
        room -= k;
        bytes += k;
        n -= k;
    }
    return STATUS_OK;
}

// Keeps size <= capacity, so the subtraction cannot wrap. A large announced length is not
// allocated until a sixteenth of it has arrived: with expected 160000 and appends of 1000 bytes,
// capacity goes 1000, 4000, 10000 and then straight to 160000.
int GrowingContent::append(struct soap *s, const char *bytes, size_t n) {
    if (n > capacity - size) {
        size_t need = size + n, next;
        if (need > expected) {
            // More than announced: the caller's limit decides, doubling.
            next = capacity * 2 > need ? capacity * 2 : need;
        } else if (need >= expected / 16) {
            next = expected;
        } else {
            next = capacity ? capacity * 4 : need;
            if (next > expected / 16) next = expected / 16;
            if (next < need) next = need;
        }
        // The extra byte is not counted in capacity; finish needs it for the NUL when the content
        // fills the allocation exactly.
        char *p = static_cast<char *>(soap_malloc(s, next + 1));
        if (!p) return s->status = STATUS_OUT_OF_MEMORY;
        if (size) memcpy(p, data, size);
        if (data) soap_dealloc(s, data);
        data = p;
        capacity = next;
    }
    memcpy(data + size, bytes, n);
    size += n;
    return STATUS_OK;
}

// Empty content still gets a one-byte allocation, so null from here means that memory ran out and
// not that the part was empty.
char *GrowingContent::finish(struct soap *s) {
    if (!data && !(data = static_cast<char *>(soap_malloc(s, 1)))) {
        s->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    data[size] = '\0';
    return data;
}

// Trims the last piece to the bytes used. Clearing room makes a second call do nothing and makes a
// later append open a new piece.
void BlockAppender::finish(struct soap *s) {
    if (piece && room) soap_size_block(s, used);
    room = 0;
}

}  // namespace quillon

using namespace quillon;

extern "C" {

struct attachment_record *soap_next_multipart(struct attachment_record *a) {
    return a ? a->next : nullptr;
}

// Returns 0 for a match and 1 otherwise. "cid:a%40b" matches "<a@b>": the prefix is dropped, the
// brackets leave 3 characters, the plain comparison fails, and the decoded "a@b" agrees.
int soap_match_cid(struct soap *s, const char *reference, const char *content_id) {
    if (!reference) return 1;
    if (content_id && !strcmp(reference, content_id)) return 0;
    if (!content_id) return 1;
    if (!strncmp(reference, "cid:", 4)) reference += 4;
    const char *id = content_id;
    size_t n = strlen(id);
    if (*id == '<') {
        // "<id>": the characters between the brackets. A lone "<" leaves
        // nothing to compare.
        id++;
        n = n >= 2 ? n - 2 : 0;
    }
    if (names(reference, id, n)) return 0;
    // Overwrites scratch_buffer, so a caller must not keep text there across this call.
    decode_token(reference, s->scratch_buffer, sizeof s->scratch_buffer);
    return names(s->scratch_buffer, id, n) ? 0 : 1;
}

// Queues the caller's slots under the id in href_buffer; resolve_pending_references fills them
// once a matching attachment is read. Until then the slots must stay valid, or be moved through
// attachments_relocate.
int soap_dime_forward(struct soap *s, unsigned char **data, int *size, char **id, char **type,
                      char **options) {
    *data = nullptr;
    *size = 0;
    *id = soap_strdup(s, s->href_buffer);
    *type = nullptr;
    *options = nullptr;
    if (!*id) return s->status = STATUS_OUT_OF_MEMORY;
    struct pending_reference *x =
        static_cast<struct pending_reference *>(mem_alloc(sizeof *x));
    if (!x) return s->status = STATUS_OUT_OF_MEMORY;
    x->next = s->xop_list;
    x->data_slot = reinterpret_cast<char **>(data);
    x->size_slot = reinterpret_cast<int32_t *>(size);
    x->id = *id;
    x->type_slot = type;
    x->options_slot = options;
    s->xop_list = x;
    return STATUS_OK;
}

int soap_xop_forward(struct soap *s, unsigned char **data, int *size, char **id, char **type,
                     char **options) {
    int16_t in_body = s->in_body;
    if (!soap_peek_element(s)) {
        // An empty href_buffer queues nothing, and the output slots are then not written.
        if (!soap_element_begin_in(s, "xop:Include", 0, nullptr) && s->href_buffer[0] &&
            soap_dime_forward(s, data, size, id, type, options))
            return s->status;
        if (s->in_body && soap_element_end_in(s, nullptr)) return s->status;
    }
    s->in_body = in_body;
    return STATUS_OK;
}

// Writes a reference in place of the content and lists the array as an attachment. Without data,
// or with neither id nor type, it falls back to an ordinary element. -1 comes back after success
// and also when memory ran out, so status tells them apart.
int soap_attachment(struct soap *s, const char *tag, int id, const void *object,
                    const struct array_record *array, const char *content_id,
                    const char *content_type, const char *options, int dimensions,
                    const char *type, int type_number) {
    if (!object || !array || !array->data || (!content_id && !content_type))
        return soap_element_id(s, tag, id, object, array, dimensions, type, type_number);
    struct pointer_entry *entry;
    int number = soap_array_pointer_lookup(s, object, array, dimensions, type_number, &entry);
    if (!number) number = soap_pointer_enter(s, object, array, dimensions, type_number, &entry);
    if (!number) {
        s->status = STATUS_OUT_OF_MEMORY;
        return -1;
    }
    if (id <= 0) id = number;
    if (!content_id) {
        snprintf(s->scratch_buffer, sizeof s->scratch_buffer, s->attachment_id_format, id);
        // The record keeps this pointer, while scratch_buffer is reused, hence the managed copy.
        content_id = soap_strdup(s, s->scratch_buffer);
        if (!content_id) {
            s->status = STATUS_OUT_OF_MEMORY;
            return -1;
        }
    }
    bool mtom = (s->active_mode & MODE_MTOM) != 0;
    if (mtom && strcmp(tag, "xop:Include")) {
        if (soap_element_begin_out(s, tag, 0, type) ||
            soap_element_href(s, "xop:Include", 0, "href", content_id) ||
            soap_element_end_out(s, tag))
            return s->status;
    } else if (soap_element_href(s, tag, 0, "href", content_id)) {
        return s->status;
    }
    if (s->active_mode & MODE_COUNTING) {
        // The mark belongs to the object's pointer entry, so a second reference to the same array
        // writes its href but adds no second attachment.
        if (entry->count_mark != MARK_ATTACHED) {
            struct attachment_record *a =
                mtom ? add_attachment(s, &s->mime_first, &s->mime_last, static_cast<char *>(array->data),
                                      static_cast<size_t>(array->size[0]))
                     : add_attachment(s, &s->dime_first, &s->dime_last, static_cast<char *>(array->data),
                                      static_cast<size_t>(array->size[0]));
            if (!a) return -1;
            if (!strncmp(content_id, "cid:", 4)) {
                if (mtom) {
                    size_t n = strlen(content_id + 4);
                    // Two brackets and the NUL: "cid:a1" has n = 2 and becomes "<a1>" in 5 bytes.
                    char *bracketed = static_cast<char *>(soap_malloc(s, n + 3));
                    if (bracketed) {
                        bracketed[0] = '<';
                        memcpy(bracketed + 1, content_id + 4, n);
                        bracketed[n + 1] = '>';
                        bracketed[n + 2] = '\0';
                    }
                    a->content_id = bracketed;
                } else {
                    a->content_id = content_id + 4;
                }
            } else {
                a->content_id = content_id;
            }
            a->content_type = content_type;
            a->dime_options = options;
            a->transfer_encoding = 3;
            entry->count_mark = MARK_ATTACHED;
        }
    } else {
        // The list is filled only while counting; here just the mark is set.
        entry->send_mark = MARK_ATTACHED;
    }
    return -1;
}

}  // extern "C"
