// Start tags and their attributes: peeking, taking and ending elements, the
// SOAP encoding attributes, and the attribute list shared with the writer.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "context/memory.h"
#include "io/frame.h"
#include "platform/platform.h"
#include "xml/keyed_hash.h"
#include "xml/reader_internal.h"

namespace quillon {

namespace {

constexpr size_t kTextLimit = SOAP_TEXT_BUFFER_SIZE - 1;
// A value buffer is never smaller than this, so short values reuse it.
constexpr size_t kMinValueCapacity = 64;
// Entries not used by the element being read that the list keeps for reuse.
// Without a bound, a message with many distinct attribute names would make
// every later start tag walk all of them.
constexpr size_t kIdleAttributeEntries = 64;
// Up to this many attributes on one element are found by walking the list;
// beyond it a hash index keeps the cost per attribute constant (an element
// with a million attributes must not cost a million squared comparisons).
constexpr size_t kLinearAttributes = 16;

const char kNextActor11[] = "http://schemas.xmlsoap.org/soap/actor/next";
const char kNextRole12[] = "http://www.w3.org/2003/05/soap-envelope/role/next";
const char kNoneRole12[] = "http://www.w3.org/2003/05/soap-envelope/role/none";
const char kUltimateReceiverRole12[] =
    "http://www.w3.org/2003/05/soap-envelope/role/ultimateReceiver";

// The key of a context's attribute index, drawn when the first index is
// built. Should the system give no randomness, the key still differs
// between contexts and runs.
const uint64_t *attribute_key(struct soap *s) {
    uint64_t *key = s->library_private.attribute_key;
    if (key[0] | key[1]) return key;
    if (!platform::random_bytes(key, 2 * sizeof *key)) {
        key[0] = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(s)) ^ 0x9e3779b97f4a7c15ull;
        key[1] = static_cast<uint64_t>(time(nullptr)) ^ static_cast<uint64_t>(clock());
    }
    if (!(key[0] | key[1])) key[0] = 1;
    return key;
}

// Open-addressing index of the attribute entries of one large start tag,
// by a keyed hash of the names: linear probing stays short whatever names
// the peer sends.
struct attribute_index {
    struct attribute_entry **slots = nullptr;
    size_t mask = 0;
    size_t used = 0;
    const uint64_t *key = nullptr;
    ~attribute_index() {
        if (slots) mem_free(slots);
    }

    size_t home(const char *name) const {
        return static_cast<size_t>(keyed_hash(key, name, strlen(name))) & mask;
    }
    bool grow() {
        size_t capacity = slots ? (mask + 1) * 2 : 256;
        struct attribute_entry **fresh = static_cast<struct attribute_entry **>(
            mem_alloc(capacity * sizeof(struct attribute_entry *)));
        if (!fresh) return false;
        memset(fresh, 0, capacity * sizeof(struct attribute_entry *));
        struct attribute_entry **old = slots;
        size_t old_capacity = slots ? mask + 1 : 0;
        slots = fresh;
        mask = capacity - 1;
        for (size_t i = 0; i < old_capacity; i++)
            if (old[i]) place(old[i]);
        mem_free(old);
        return true;
    }
    void place(struct attribute_entry *a) {
        size_t i = home(a->name);
        while (slots[i]) i = (i + 1) & mask;
        slots[i] = a;
    }
    bool insert(struct attribute_entry *a) {
        if ((used + 1) * 2 > (slots ? mask + 1 : 0) && !grow()) return false;
        place(a);
        used++;
        return true;
    }
    struct attribute_entry *find(const char *name) const {
        for (size_t i = home(name); slots[i]; i = (i + 1) & mask)
            if (!strcmp(slots[i]->name, name)) return slots[i];
        return nullptr;
    }
};

inline bool same_text(const char *a, const char *b) {
    for (; *a == *b; a++, b++)
        if (!*a) return true;
    return false;
}

struct attribute_entry *find_attribute(struct soap *s, const char *name) {
    for (struct attribute_entry *a = s->attribute_list; a; a = a->next)
        if (same_text(a->name, name)) return a;
    return nullptr;
}

// Copies at most limit bytes of text behind prefix (when given) into a
// record buffer of SOAP_TEXT_BUFFER_SIZE.
void set_text(char *buf, char prefix, const char *text, size_t limit) {
    size_t i = 0;
    if (prefix) buf[i++] = prefix;
    size_t n = strnlen(text, limit);
    memcpy(buf + i, text, n);
    buf[i + n] = '\0';
}

// href_buffer from a ref value: an IDREF, though some peers write it as a
// local URI reference with a leading '#'; both name the same id.
void set_ref(struct soap *s, const char *v) {
    if (*v == '#') v++;
    set_text(s->href_buffer, '#', v, kTextLimit - 1);
}

inline bool is_true(const char *v) { return !strcmp(v, "1") || !strcmp(v, "true"); }

inline bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }


// A SOAP 1.2 array size whose first size is "*".
bool size_not_given(const char *v) {
    while (is_blank(*v)) v++;
    return *v == '*' && (!v[1] || is_blank(v[1]));
}

// Whether a header block with this role (SOAP 1.2) or actor (SOAP 1.1) is
// addressed to someone else. A node plays its own role, "next", and, being
// the endpoint of the message, the SOAP 1.2 ultimate receiver; nobody plays
// the SOAP 1.2 role "none".
bool addressed_elsewhere(const struct soap *s, const char *v, bool v12) {
    if (v12 && !strcmp(v, kNoneRole12)) return true;
    if (s->actor_uri && !strcmp(v, s->actor_uri)) return false;
    if (!strcmp(v, kNextActor11) || !strcmp(v, kNextRole12)) return false;
    return !(v12 && !strcmp(v, kUltimateReceiverRole12));
}

// Reads the name of a tag or attribute with raw byte reads, c being its
// first byte (or -1): bytes until one of class end, keeping the first
// kTextLimit in buf. Returns the byte that ended the name (consumed) or -1.
int read_name(struct soap *s, int c, char *buf, size_t *length, uint8_t end) {
    size_t n = 0;
    if (c >= 0 && !is_class(static_cast<unsigned char>(c), end)) {
        buf[n++] = static_cast<char>(c);
        for (;;) {
            const char *p = s->io_buffer + s->io_position;
            const char *e = s->io_buffer + s->io_length;
            const char *q = scan_name_end(p, e, end);
            size_t run = static_cast<size_t>(q - p);
            size_t keep = run < kTextLimit - n ? run : kTextLimit - n;
            memcpy(buf + n, p, keep);
            n += keep;
            s->io_position += run;
            if (q < e) {
                c = static_cast<unsigned char>(*q);
                s->io_position++;
                break;
            }
            if (soap_recv(s)) {
                c = -1;
                break;
            }
        }
    }
    buf[n] = '\0';
    *length = n;
    return c;
}

// Copies the n bytes of a name at p (within the input buffer, which ends at
// e) into buf (of SOAP_TEXT_BUFFER_SIZE) with its terminator. Short names
// are moved in one fixed-size step when the buffer has the bytes.
inline void copy_name(char *buf, const char *p, const char *e, size_t n) {
    if (n <= 16 && e - p >= 16)
        memcpy(buf, p, 16);
    else
        memcpy(buf, p, n);
    buf[n] = '\0';
}

// What the byte after white space and '<' in the buffer begins: the name of
// a start tag, an end tag, or something the lexer has to read.
enum class markup { start_tag, end_tag, other };

// The usual markup of a peek, read straight from the buffer with nothing
// pushed back: white space, then "</" or '<' and a name whose end is in the
// buffer. A start tag's name (at most kTextLimit bytes) goes to tag_buffer
// and *after gets the byte that ended it (consumed); "</" is consumed. For
// anything else (markup the lexer skips, a name at a buffer edge) nothing
// is consumed.
markup direct_markup(struct soap *s, int *after) {
    if (s->lookahead || s->in_cdata) return markup::other;
    const char *base = s->io_buffer;
    const char *p = base + s->io_position, *e = base + s->io_length;
    while (p < e && static_cast<unsigned char>(*p) <= 32) p++;
    if (e - p < 2 || p[0] != '<') return markup::other;
    unsigned char f = static_cast<unsigned char>(p[1]);
    if (f == '/') {
        s->io_position = static_cast<size_t>(p + 2 - base);
        return markup::end_tag;
    }
    if (is_class(f, CT_TAG_END) || f == '!' || f == '?' || f == '%') return markup::other;
    const char *q = scan_name_end(p + 2, e, CT_TAG_END);
    size_t n = static_cast<size_t>(q - (p + 1));
    if (q == e || n > kTextLimit) return markup::other;
    copy_name(s->tag_buffer, p + 1, e, n);
    s->io_position = static_cast<size_t>(q + 1 - base);
    *after = static_cast<unsigned char>(*q);
    return markup::start_tag;
}

// The local part of a qualified name: what follows its first ':'.
inline const char *local_part(const char *name) {
    for (const char *q = name; *q; q++)
        if (*q == ':') return q + 1;
    return name;
}

// Whether l is the local part of tag, in one pass over both for a tag
// without a prefix.
inline bool is_local_part(const char *l, const char *tag) {
    for (size_t i = 0;; i++) {
        char c = tag[i];
        if (c == ':') return same_text(l, tag + i + 1);
        if (c != l[i]) {
            for (; tag[i]; i++)
                if (tag[i] == ':') return same_text(l, tag + i + 1);
            return false;
        }
        if (!c) return true;
    }
}

// The check of an end tag just read into tag_buffer against the tag of its
// element: the local names must be the same.
// local is the local part of the end tag in tag_buffer.
inline int end_tag_check(struct soap *s, const char *tag, const char *local) {
    if (!tag || !*tag) return STATUS_OK;
    if (!is_local_part(local, tag)) return s->status = STATUS_SYNTAX_ERROR;
    return STATUS_OK;
}

inline int skip_space(struct soap *s, int c) {
    while (c >= 0 && c <= 32) c = io_next_byte(s);
    return c;
}

// Copies a value of n bytes into the entry's buffer, which grows to fit.
int store_value(struct soap *s, struct attribute_entry *a, const char *v, size_t n) {
    if (a->capacity <= n) {
        drop_value(s, a);
        size_t capacity = n + 1 > kMinValueCapacity ? n + 1 : kMinValueCapacity;
        if (!give_value(s, a, capacity)) return s->status = STATUS_OUT_OF_MEMORY;
    }
    if (n) memcpy(a->value, v, n);
    a->value[n] = '\0';
    return STATUS_OK;
}

// Reads an attribute value into the entry's buffer: the bytes as they came,
// references as the byte of their code, or, with MODE_UTF8_STRINGS, as
// UTF-8 when they are above 127 (a single byte would not be UTF-8). quote
// is the quote token that ends the value, or 0 for an unquoted value, which
// white space, '/' or the '>' token end (pushed back into lookahead).
int read_attribute_value(struct soap *s, int32_t quote, struct attribute_entry *a) {
    s->label_index = 0;
    const char quote_char = quote == TOKEN_DOUBLE_QUOTE ? '"' : '\'';
    const bool utf8 = (s->active_mode & MODE_UTF8_STRINGS) != 0;
    const uint8_t stop = CT_LEXICAL | CT_CR;
    for (;;) {
        if (quote && !s->lookahead && !s->in_cdata) {
            const char *p = s->io_buffer + s->io_position;
            const char *e = s->io_buffer + s->io_length;
            const char *q = p;
            q = scan_until(q, e, stop);
            bool closed = q < e && *q == quote_char;  // as the lexer would give it
            if (closed && !s->label_index) {
                // The whole value is in the buffer: no detour.
                s->io_position += static_cast<size_t>(q - p) + 1;
                return store_value(s, a, p, static_cast<size_t>(q - p));
            }
            if (q > p) {
                if (soap_append_lab(s, p, static_cast<size_t>(q - p))) return s->status;
                s->io_position += static_cast<size_t>(q - p);
            }
            if (closed) {
                s->io_position++;
                return store_value(s, a, s->label_buffer, s->label_index);
            }
        }
        int32_t c = soap_get(s);
        if (c == quote && quote) return store_value(s, a, s->label_buffer, s->label_index);
        int r;
        switch (c) {
            case TOKEN_END_OF_INPUT: return input_end_status(s);
            case TOKEN_START_TAG: r = append_byte(s, '<'); break;
            case TOKEN_END_TAG:
                r = append_byte(s, '<');
                s->lookahead = '/';
                break;
            case TOKEN_DOUBLE_QUOTE: r = append_byte(s, '"'); break;
            case TOKEN_SINGLE_QUOTE: r = append_byte(s, '\''); break;
            case TOKEN_TAG_CLOSE:
                if (!quote) {
                    s->lookahead = c;
                    return store_value(s, a, s->label_buffer, s->label_index);
                }
                r = append_byte(s, '>');
                break;
            case '\t':
            case '\n':
            case '\r':
            case ' ':
            case '/':
                if (!quote) {
                    s->lookahead = c;
                    return store_value(s, a, s->label_buffer, s->label_index);
                }
                if (c == '\r') {
                    // A line end, alone or before a line feed, reads as a
                    // line feed.
                    r = append_byte(s, '\n');
                    skip_line_feed(s);
                    break;
                }
                r = append_byte(s, static_cast<char>(c));
                break;
            default:
                r = c < 0 && utf8 && (c & 0x7FFFFFFF) >= 128
                        ? append_utf8(s, static_cast<uint32_t>(c & 0x7FFFFFFF))
                        : append_narrow(s, c);
        }
        if (r) return s->status = r;
    }
}

// Resets the element state of the context and the attribute list; entries
// beyond the idle bound are released.
void reset_element_state(struct soap *s) {
    s->id_buffer[0] = '\0';
    s->href_buffer[0] = '\0';
    s->type_buffer[0] = '\0';
    s->array_type_buffer[0] = '\0';
    s->array_size_buffer[0] = '\0';
    s->array_offset_buffer[0] = '\0';
    s->root_flag = -1;
    s->other_actor = 0;
    s->position_count = 0;
    s->element_is_nil = 0;
    s->must_understand = 0;
    size_t kept = 0;
    struct attribute_entry **pp = &s->attribute_list;
    while (struct attribute_entry *a = *pp) {
        if (kept < kIdleAttributeEntries) {
            a->state = ATTRIBUTE_ABSENT;
            kept++;
            pp = &a->next;
        } else {
            *pp = a->next;
            release_attribute(s, a);
        }
    }
}

// First letters of the local names of the qualified attributes the element
// state takes: a look at it settles most attributes.
struct letter_set {
    bool has[256];
    constexpr explicit letter_set(const char *letters) : has() {
        for (; *letters; letters++) has[static_cast<unsigned char>(*letters)] = true;
    }
    constexpr bool operator[](unsigned char c) const { return has[c]; }
};
constexpr letter_set is_special_local("taioprmn");

// Copies the SOAP encoding and envelope attributes of the start tag just
// read into the record's buffers and flags. Fails only for a SOAP 1.2 header
// block whose mustUnderstand is no boolean.
int take_special_attributes(struct soap *s) {
    for (struct attribute_entry *a = s->attribute_list; a; a = a->next) {
        if (a->state == ATTRIBUTE_ABSENT || !a->value) continue;
        const char *n = a->name;
        const char *v = a->value;
        if (n[0] == 'i' && n[1] == 'd' && !n[2]) {
            set_text(s->id_buffer, '#', v, kTextLimit - 1);
            continue;
        }
        if (n[0] == 'h' && same_text(n, "href")) {
            set_text(s->href_buffer, 0, v, kTextLimit);
            continue;
        }
        if (n[0] == 'r' && same_text(n, "ref") &&
            (s->soap_version == 2 || (s->active_mode & MODE_GRAPH))) {
            set_ref(s, v);
            continue;
        }
        // The rest are qualified: compare the local name first, which a
        // namespace-aware match requires anyway.
        const char *l = local_part(n);
        if (!is_special_local[static_cast<unsigned char>(*l)]) continue;
        bool v11 = s->soap_version == 1, v12 = s->soap_version == 2;
        // With the local names equal, what soap_match_tag has left to
        // compare is the namespace.
        auto is = [&](const char *local, const char *tag) {
            return same_text(l, local) &&
                   !soap_match_namespace(s, n, tag, l == n ? 0 : static_cast<int32_t>(l - 1 - n),
                                         static_cast<int32_t>(strchr(tag, ':') - tag));
        };
        // SOAP 1.2 encoding puts id and ref in its own namespace.
        if (v12 && is("id", "SOAP-ENC:id")) {
            set_text(s->id_buffer, '#', v, kTextLimit - 1);
        } else if (v12 && is("ref", "SOAP-ENC:ref")) {
            set_ref(s, v);
        } else if (is("type", "xsi:type")) {
            set_text(s->type_buffer, 0, v, kTextLimit);
        } else if (v11 && is("arrayType", "SOAP-ENC:arrayType")) {
            size_t m = strnlen(v, SOAP_TEXT_BUFFER_SIZE);
            const char *bracket = nullptr;
            for (size_t i = m; i-- > 0;)
                if (v[i] == '[') {
                    bracket = v + i;
                    break;
                }
            if (bracket) {
                size_t k = static_cast<size_t>(bracket - v);
                memcpy(s->array_type_buffer, v, k);
                s->array_type_buffer[k] = '\0';
                // An empty last bracket gives no size: the array is read as
                // one of no declared size.
                if (bracket[1] != ']') set_text(s->array_size_buffer, 0, bracket, kTextLimit);
            } else {
                set_text(s->array_type_buffer, 0, v, kTextLimit);
            }
        } else if (v12 && is("itemType", "SOAP-ENC:itemType")) {
            set_text(s->array_type_buffer, 0, v, kTextLimit);
        } else if (v12 && is("arraySize", "SOAP-ENC:arraySize")) {
            // A first size of "*" is one not given: the array is read as one
            // of no declared size, its items counted as they come.
            if (!size_not_given(v)) set_text(s->array_size_buffer, 0, v, kTextLimit);
        } else if (v11 && is("offset", "SOAP-ENC:offset")) {
            set_text(s->array_offset_buffer, 0, v, kTextLimit);
        } else if (v11 && is("position", "SOAP-ENC:position")) {
            int k = soap_getposition(v, s->positions);
            s->position_count = static_cast<int16_t>(k > 0 ? k : 0);
        } else if (v11 && is("root", "SOAP-ENC:root")) {
            s->root_flag = is_true(v) ? 1 : 0;
        } else if ((v11 && is("actor", "SOAP-ENV:actor")) || (v12 && is("role", "SOAP-ENV:role"))) {
            s->other_actor = addressed_elsewhere(s, v, v12);
        } else if (is("mustUnderstand", "SOAP-ENV:mustUnderstand")) {
            if (!v12) {
                s->must_understand = is_true(v);
                continue;
            }
            int b = boolean_value(v);
            if (b < 0 && at_header_block(s))
                return soap_set_sender_error(s, "Invalid SOAP mustUnderstand value", nullptr,
                                             STATUS_TYPE_MISMATCH);
            s->must_understand = b == 1;
        } else if (is("null", "xsi:null") || is("nil", "xsi:nil")) {
            s->element_is_nil = is_true(v);
        }
    }
    return STATUS_OK;
}

// Skips a byte order mark after soap_get returned its first byte 0xEF, as
// soap_getutf8 would. When it is not one, the bytes are put back so that
// every reader decodes them by its own rules. Returns true for a mark.
bool skip_byte_order_mark(struct soap *s) {
    int d = io_next_byte(s);
    if (d < 128 || (d & 0x3F) != 0x3B) {
        if (d >= 0) s->io_position--;
        s->lookahead = 0xEF;
        return false;
    }
    // A third byte below 128 is not part of the sequence: soap_getutf8
    // counts it as missing, which makes EF BB a mark, and leaves it unread.
    if (s->io_position < s->io_length) {
        int e = static_cast<unsigned char>(s->io_buffer[s->io_position]);
        if (e < 128) return true;
        s->io_position++;
        if ((e & 0x3F) == 0x3F) return true;
        s->io_position -= 2;
        s->lookahead = 0xEF;
        return false;
    }
    // The third byte is beyond a refill: keep the decoded character.
    int e = io_next_byte(s);
    if (e < 0) return true;
    if (e < 128) {
        s->io_position--;
        return true;
    }
    if ((e & 0x3F) == 0x3F) return true;
    s->lookahead = (0xF << 12) | ((d & 0x3F) << 6) | (e & 0x3F);
    return false;
}

}  // namespace

int boolean_value(const char *v) {
    auto xml_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (xml_space(*v)) v++;
    size_t n = strlen(v);
    while (n && xml_space(v[n - 1])) n--;
    auto is = [&](const char *word) { return n == strlen(word) && !strncmp(v, word, n); };
    if (is("true") || is("1")) return 1;
    if (is("false") || is("0")) return 0;
    return -1;
}

namespace {

// The rest of a peek after direct_markup gave m (and, for a start tag, the
// byte b after its name): markup the lexer reads, and the attributes.
__attribute__((noinline)) int peek_rest(struct soap *s, markup m, int b) {
    size_t n;
    if (m == markup::other) {
        int32_t c;
        for (;;) {
            c = lex_get(s);
            if (c >= 0 && c <= 32) continue;
            if (c == 0xEF && !(s->active_mode & MODE_LATIN1)) {
                if (skip_byte_order_mark(s)) continue;
                c = s->lookahead;
                s->lookahead = 0;
            }
            break;
        }
        if (c != TOKEN_START_TAG) {
            s->tag_buffer[0] = '\0';
            if (c == TOKEN_END_OF_INPUT) return input_end_status(s);
            s->lookahead = c;
            return s->status = STATUS_NO_TAG;
        }
        b = read_name(s, skip_space(s, io_next_byte(s)), s->tag_buffer, &n, CT_TAG_END);
    }
    b = skip_space(s, b);
    reset_element_state(s);

    attribute_index index;
    size_t count = 0;
    for (;;) {
        if (b < 0) return input_end_status(s);
        if (b == '>' || b == '/') break;
        char *name = s->scratch_buffer;
        b = read_name(s, b, name, &n, CT_NAME_END);
        if (n == 0) return s->status = STATUS_SYNTAX_ERROR;
        // "xmlns:p" declarations share one entry named "xmlns"; the prefix
        // stays in the name buffer behind the cut.
        const char *prefix = nullptr;
        if (n >= 5 && !memcmp(name, "xmlns", 5) && (name[5] == '\0' || name[5] == ':')) {
            prefix = name[5] ? name + 6 : "";
            name[5] = '\0';
        }
        struct attribute_entry *a = index.slots ? index.find(name) : find_attribute(s, name);
        if (!a) {
            a = new_attribute(s, name, strlen(name));
            if (!a) return s->status = STATUS_OUT_OF_MEMORY;
            a->next = s->attribute_list;
            s->attribute_list = a;
            if (index.slots && !index.insert(a)) return s->status = STATUS_OUT_OF_MEMORY;
        }
        if (++count == kLinearAttributes && !index.slots) {
            index.key = attribute_key(s);
            for (struct attribute_entry *e = s->attribute_list; e; e = e->next)
                if (!index.insert(e)) return s->status = STATUS_OUT_OF_MEMORY;
        }
        b = skip_space(s, b);
        if (b == '=') {
            int32_t v;
            do {
                // The usual opening quote, as the lexer would give it.
                if (!s->lookahead && !s->in_cdata && s->io_position < s->io_length) {
                    char q = s->io_buffer[s->io_position];
                    if (q == '"' || q == '\'') {
                        s->io_position++;
                        v = q == '"' ? TOKEN_DOUBLE_QUOTE : TOKEN_SINGLE_QUOTE;
                        break;
                    }
                }
                v = lex_get(s);
            } while (v >= 0 && v <= 32);
            int32_t quote = 0;
            if (v == TOKEN_DOUBLE_QUOTE || v == TOKEN_SINGLE_QUOTE)
                quote = v;
            else
                s->lookahead = v;
            if (read_attribute_value(s, quote, a)) return s->status;
            if (quote) {
                b = io_next_byte(s);
            } else {
                // The byte that ended an unquoted value acts here.
                int32_t t = s->lookahead;
                s->lookahead = 0;
                b = t == TOKEN_TAG_CLOSE ? '>' : t;
                if (t == TOKEN_END_OF_INPUT) b = -1;
            }
            b = skip_space(s, b);
            a->state = ATTRIBUTE_VALUE;
            if (prefix) {
                if (soap_push_namespace(s, prefix, a->value)) return s->status;
                a->state = ATTRIBUTE_ABSENT;
            }
        } else {
            a->state = ATTRIBUTE_NO_VALUE;
        }
    }
    if (b == '>') {
        s->in_body = 1;
    } else {
        s->in_body = 0;
        do b = io_next_byte(s);
        while (b >= 0 && b <= 32);
    }
    // Without attributes the element state stays as reset.
    if (count)
        if (int r = take_special_attributes(s)) return r;
    return s->status = STATUS_OK;
}

// The usual peek inline: a start tag without attributes or an end tag,
// straight from the buffer.
inline int peek(struct soap *s) {
    if (s->element_peeked) {
        if (s->tag_buffer[0]) return STATUS_OK;
        return s->status = STATUS_NO_TAG;
    }
    s->element_peeked = 1;
    int b = -1;
    markup m = direct_markup(s, &b);
    if (m == markup::end_tag) {
        s->tag_buffer[0] = '\0';
        s->lookahead = TOKEN_END_TAG;
        return s->status = STATUS_NO_TAG;
    }
    if (m == markup::start_tag && b == '>') {
        reset_element_state(s);
        s->in_body = 1;
        return s->status = STATUS_OK;
    }
    return peek_rest(s, m, b);
}

}  // namespace
}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_peek_element(struct soap *s) { return peek(s); }

int soap_element_begin_in(struct soap *s, const char *tag, int nillable, const char *type) {
    if (peek(s)) {
        if (s->status == STATUS_NO_TAG && tag && *tag == '-') s->status = STATUS_OK;
        return s->status;
    }
    // A header block addressed to another role is never taken; elsewhere
    // the role means nothing.
    if (s->other_actor && at_header_block(s)) return s->status = STATUS_TAG_MISMATCH;
    if (tag && *tag == '-') return STATUS_OK;
    s->status = soap_match_tag(s, s->tag_buffer, tag);
    if (s->status) return s->status;
    s->element_peeked = 0;
    if (s->in_body) s->nesting_level++;
    if (!nillable && s->element_is_nil && (s->active_mode & MODE_STRICT))
        return s->status = STATUS_NIL_NOT_ALLOWED;
    if (type && *s->type_buffer && soap_match_tag(s, s->type_buffer, type))
        return s->status = STATUS_TYPE_MISMATCH;
    return STATUS_OK;
}

int soap_element_end_in(struct soap *s, const char *tag) {
    if (tag && *tag == '-') return STATUS_OK;
    if (s->nesting_level) s->nesting_level--;
    // Most elements declare nothing: their end has no binding to pop.
    if (s->namespace_bindings && s->namespace_bindings->level >= s->nesting_level)
        soap_pop_namespace(s);
    size_t open = 0;
    if (s->element_peeked) {
        s->element_peeked = 0;
        if (s->status == STATUS_NO_TAG) s->status = STATUS_OK;
        // A pending child written as <x/> is complete: only a child with
        // content leaves an end tag to skip.
        if (s->tag_buffer[0] && s->in_body) open = 1;
    }
    // The usual end tag: "</", a name and '>' in the buffer, right after
    // the content or already announced by the lexer's token.
    if (!open && !s->in_cdata && (!s->lookahead || s->lookahead == TOKEN_END_TAG)) {
        const char *base = s->io_buffer;
        const char *p = base + s->io_position, *e = base + s->io_length;
        bool at_name = s->lookahead == TOKEN_END_TAG;
        if (!at_name) {
            p = scan_until(p, e, CT_SKIP);
            s->io_position = static_cast<size_t>(p - base);
            if (e - p >= 2 && p[0] == '<' && p[1] == '/') {
                p += 2;
                at_name = true;
            }
        }
        if (at_name) {
            const char *colon = nullptr;
            const char *q = scan_name_end(p, e, CT_SPACE | CT_LEXICAL | CT_COLON);
            while (q < e && *q == ':') {
                if (!colon) colon = q;
                q = scan_name_end(q + 1, e, CT_SPACE | CT_LEXICAL | CT_COLON);
            }
            if (q < e && *q == '>') {
                size_t n = static_cast<size_t>(q - p);
                if (n > kTextLimit) n = kTextLimit;
                copy_name(s->tag_buffer, p, e, n);
                s->lookahead = 0;
                s->io_position = static_cast<size_t>(q + 1 - base);
                size_t local = colon && static_cast<size_t>(colon - p) < n ? static_cast<size_t>(colon + 1 - p) : 0;
                return end_tag_check(s, tag, s->tag_buffer + local);
            }
        }
    }
    for (;;) {
        if (!s->lookahead && !s->in_cdata) {
            const char *p = s->io_buffer + s->io_position;
            const char *e = s->io_buffer + s->io_length;
            p = scan_until(p, e, CT_SKIP);
            s->io_position = static_cast<size_t>(p - s->io_buffer);
            // The usual "</" of the end tag, as the lexer would give it.
            if (!open && e - p >= 2 && p[0] == '<' && p[1] == '/') {
                s->io_position += 2;
                break;
            }
        }
        int32_t c = soap_get(s);
        if (c == TOKEN_START_TAG) {
            open++;
        } else if (c == TOKEN_END_TAG) {
            if (!open) break;
            open--;
        } else if (c == '/') {
            int32_t d = soap_get(s);
            if (d == TOKEN_TAG_CLOSE) {
                if (open) open--;
            } else {
                s->lookahead = d;
            }
        } else if (c == TOKEN_END_OF_INPUT) {
            return input_end_status(s);
        }
    }
    size_t n = 0;
    int32_t c;
    for (;;) {
        // Name bytes are plain lexer values: copy them from the buffer.
        if (!s->lookahead && !s->in_cdata) {
            const char *p = s->io_buffer + s->io_position;
            const char *e = s->io_buffer + s->io_length;
            const char *q = p;
            q = scan_until(q, e, CT_SPACE | CT_LEXICAL);
            size_t run = static_cast<size_t>(q - p);
            size_t keep = run < kTextLimit - n ? run : kTextLimit - n;
            memcpy(s->tag_buffer + n, p, keep);
            n += keep;
            s->io_position += run;
            if (q < e && *q == '>') {
                s->io_position++;
                c = TOKEN_TAG_CLOSE;
                break;
            }
        }
        c = soap_get(s);
        if (c <= 32) break;
        if (n < kTextLimit) s->tag_buffer[n++] = static_cast<char>(c);
    }
    s->tag_buffer[n] = '\0';
    if (c == TOKEN_END_OF_INPUT) return input_end_status(s);
    while (c >= 0 && c <= 32) c = soap_get(s);
    if (c == TOKEN_END_OF_INPUT) return input_end_status(s);
    if (c != TOKEN_TAG_CLOSE) return s->status = STATUS_SYNTAX_ERROR;
    return end_tag_check(s, tag, local_part(s->tag_buffer));
}

const char *soap_attr_value(struct soap *s, const char *name, int requirement) {
    for (struct attribute_entry *a = s->attribute_list; a; a = a->next) {
        if (a->state != ATTRIBUTE_ABSENT && !soap_match_tag(s, a->name, name)) {
            if (requirement == 2 && (s->active_mode & MODE_STRICT)) {
                s->status = STATUS_PROHIBITED;
                return nullptr;
            }
            return a->value;
        }
    }
    if (requirement == 1 && (s->active_mode & MODE_STRICT)) s->status = STATUS_REQUIRED;
    return nullptr;
}

int soap_set_attr(struct soap *s, const char *name, const char *value) {
    struct attribute_entry *a = find_attribute(s, name);
    size_t length = value ? strlen(value) : 0;
    if (a) {
        if (a->state != ATTRIBUTE_ABSENT) return STATUS_OK;
        if (!value) {
            a->state = ATTRIBUTE_NO_VALUE;
            return STATUS_OK;
        }
    } else {
        a = new_attribute(s, name, strlen(name));
        if (!a) return s->status = STATUS_OUT_OF_MEMORY;
        struct attribute_entry **pp = &s->attribute_list;
        if (s->active_mode & MODE_CANONICAL) {
            auto declares = [](const char *n) { return !strncmp(n, "xmlns", 5); };
            const char *colon = strchr(name, ':');
            if (declares(name)) {
                while (*pp && declares((*pp)->name) && strcmp((*pp)->name + 5, name + 5) <= 0)
                    pp = &(*pp)->next;
            } else if (colon) {
                size_t k = static_cast<size_t>(colon - name);
                for (; *pp; pp = &(*pp)->next) {
                    struct attribute_entry *e = *pp;
                    if (declares(e->name)) {
                        if (e->name[5] == ':' && !strncmp(e->name + 6, name, k) &&
                            e->name[6 + k] == '\0')
                            a->namespace_uri = e->value;
                        continue;
                    }
                    if (!e->namespace_uri || !a->namespace_uri) continue;
                    int c = strcmp(e->namespace_uri, a->namespace_uri);
                    if (c > 0 || (c == 0 && strcmp(e->name, name) > 0)) break;
                }
            } else {
                for (; *pp; pp = &(*pp)->next) {
                    struct attribute_entry *e = *pp;
                    if (declares(e->name)) continue;
                    if (e->namespace_uri || strcmp(e->name, name) > 0) break;
                }
            }
        }
        a->next = *pp;
        *pp = a;
    }
    if (!value) {
        a->state = ATTRIBUTE_NO_VALUE;
        return STATUS_OK;
    }
    // A reused entry may hold a buffer too small for this value.
    if (a->value && a->capacity <= length) drop_value(s, a);
    if (!a->value && !give_value(s, a, length + 1)) return s->status = STATUS_OUT_OF_MEMORY;
    memcpy(a->value, value, length + 1);
    if (!strncmp(name, "xmlns:", 6)) a->namespace_uri = a->value;
    a->state = ATTRIBUTE_VALUE;
    if (!strcmp(name, "wsu:Id")) {
        set_text(s->id_buffer, 0, value, kTextLimit);
        s->message_phase = PHASE_WSU_ID;
    }
    return STATUS_OK;
}

void soap_clr_attr(struct soap *s) {
    if (s->active_mode & MODE_CANONICAL) {
        while (struct attribute_entry *a = s->attribute_list) {
            s->attribute_list = a->next;
            release_attribute(s, a);
        }
        return;
    }
    for (struct attribute_entry *a = s->attribute_list; a; a = a->next) a->state = ATTRIBUTE_ABSENT;
}

void soap_retry(struct soap *s) {
    s->status = STATUS_OK;
    soap_revert(s);
}

int soap_move(struct soap *s, int32_t count) {
    while (count > 0 && s->lookahead) {
        if (soap_getchar(s) < 0) return input_end_status(s);
        count--;
    }
    while (count > 0) {
        if (s->io_position >= s->io_length && soap_recv(s)) return input_end_status(s);
        size_t avail = s->io_length - s->io_position;
        size_t step = avail < static_cast<size_t>(count) ? avail : static_cast<size_t>(count);
        s->io_position += step;
        count -= static_cast<int32_t>(step);
    }
    return STATUS_OK;
}

uint64_t soap_tell(struct soap *s) {
    return s->byte_count - (s->io_length - s->io_position) - (s->lookahead ? 1 : 0);
}

int soap_getposition(const char *text, int32_t *positions) {
    if (!text || !*text) return -1;
    int n = 0;
    const char *p = text + 1;
    while (n < SOAP_MAX_POSITIONS) {
        long v = strtol(p, nullptr, 10);
        positions[n++] = v > INT32_MAX   ? INT32_MAX
                         : v < INT32_MIN ? INT32_MIN
                                         : static_cast<int32_t>(v);
        while (*p && *p != ',' && *p != ']') p++;
        if (*p != ',') break;
        p++;
    }
    return n;
}

}  // extern "C"
