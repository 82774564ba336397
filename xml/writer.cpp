// The XML writer: elements, attributes and the SOAP encoding forms
// (references, nil elements, the RPC result element).
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "context/memory.h"
#include "context/decimal.h"
#include "graph/graph_internal.h"
#include "xml/namespace_index.h"
#include "xml/reader_internal.h"
#include "xml/writer_internal.h"

namespace quillon {
namespace {

// A newline and up to nine tabs: the indentation of depth n is its first
// min(n, 10) bytes.
constexpr char kIndent[] = "\n\t\t\t\t\t\t\t\t\t";
// sizeof also counts the closing NUL, so one less gives 10: the newline and nine tabs.
constexpr uint32_t kMaxIndent = sizeof kIndent - 1;

constexpr char kDefaultProlog[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr char kSoap12RpcUri[] = "http://www.w3.org/2003/05/soap-rpc";

inline bool canonical(const struct soap *s) { return s->active_mode & MODE_CANONICAL; }

// Level 0 writes nothing, level 1 a bare newline, level 3 a newline and two tabs. From level 10 on
// the indentation stays the same, which keeps the read inside kIndent.
int indent(struct soap *s) {
    uint32_t n = s->nesting_level < kMaxIndent ? s->nesting_level : kMaxIndent;
    return out(s, kIndent, n);
}

// Marks the prefix of a qualified name used (canonical output). Returns
// STATUS_OK, or STATUS_OUT_OF_MEMORY when its binding could not be pushed.
int use_prefix_of(struct soap *s, const char *name) {
    const char *colon = strchr(name, ':');
    if (!colon) return STATUS_OK;
    // The status is compared with its value from before the call, so an out-of-memory status left
    // by earlier work is not reported as a failure of this prefix. Other statuses that use_prefix
    // may set are passed over.
    int before = s->status;
    use_prefix(s, name, static_cast<size_t>(colon - name));
    if (s->status == STATUS_OUT_OF_MEMORY && before != STATUS_OUT_OF_MEMORY) return s->status;
    return STATUS_OK;
}

// Writes ' name="value"' (or ' name' for a null value) at once.
int write_attribute(struct soap *s, const char *name, const char *value) {
    size_t n = strlen(name);
    // The n + 3 bytes are the space, the name, the equals sign and the opening quote: five for
    // "id". The value is left out of the sum because its escaped length is not known yet.
    if (char *room = out_room(s, n + 3)) {
        room[0] = ' ';
        memcpy(room + 1, name, n);
        if (!value) {
            // Asking for room reserves nothing. Moving io_position is what commits the bytes, so a
            // name without a value takes n + 1 of the n + 3 asked for.
            s->io_position += n + 1;
            return STATUS_OK;
        }
        room[n + 1] = '=';
        room[n + 2] = '"';
        s->io_position += n + 3;
    } else {
        if (int r = out(s, " ", 1)) return r;
        if (int r = out(s, name, n)) return r;
        if (!value) return STATUS_OK;
        if (int r = out(s, "=\"", 2)) return r;
    }
    // Both branches meet here with the opening quote written. The last argument selects attribute
    // escaping, which also replaces quotes, tabs and line breaks that would otherwise end or alter
    // the value.
    if (int r = soap_string_out(s, value, 1)) return r;
    return out(s, "\"", 1);
}

// Canonical attribute order: namespace declarations by prefix (the default
// one first), then attributes without prefix by name, then qualified ones
// by namespace URI and local name.
struct canonical_attribute {
    // The sort key of one list entry. Rank is 0 for the default declaration, 1 for a prefixed
    // declaration, 2 for a name without prefix and 3 for a qualified name. The strings are
    // borrowed from the entry, the attribute list or a binding, so a key must not outlive them.
    struct attribute_entry *entry;
    int rank;
    const char *uri;
    const char *local;
};

canonical_attribute canonical_key(struct soap *s, struct attribute_entry *a,
                                  bool list_declares) {
    const char *name = a->name;
    // The test of the sixth character keeps a name such as "xmlnsx" from passing as a declaration.
    // Prefixed declarations use their whole name as the local part; all share "xmlns:", so
    // comparing them comes down to comparing prefixes.
    if (!strncmp(name, "xmlns", 5) && (!name[5] || name[5] == ':'))
        return {a, name[5] ? 1 : 0, "", name};
    const char *colon = strchr(name, ':');
    if (!colon) return {a, 2, "", name};
    size_t k = static_cast<size_t>(colon - name);
    // A declaration in the same attribute list is the innermost one; the
    // bindings written before come next.
    for (const struct attribute_entry *e = list_declares ? s->attribute_list : nullptr; e;
         e = e->next)
        if (e->state == ATTRIBUTE_VALUE && !strncmp(e->name, "xmlns:", 6) &&
            !strncmp(e->name + 6, name, k) && e->name[6 + k] == '\0')
            return {a, 3, e->value, colon + 1};
    // A prefix without a known binding gets an empty URI and so sorts ahead of the qualified names
    // whose namespace is known.
    struct namespace_binding *b = find_binding(s, name, k);
    return {a, 3, b && b->uri ? b->uri : "", colon + 1};
}

// A strict ordering for std::sort, which is not stable. The full name comes last as a tie-breaker:
// two prefixes bound to the same URI with the same local name would otherwise compare equal and
// could come out in either order.
bool canonical_before(const canonical_attribute &x, const canonical_attribute &y) {
    if (x.rank != y.rank) return x.rank < y.rank;
    if (int c = strcmp(x.uri, y.uri)) return c < 0;
    if (int c = strcmp(x.local, y.local)) return c < 0;
    return strcmp(x.entry->name, y.entry->name) < 0;
}

// Writes the pending attributes of the list in canonical order. The list
// keeps its order: an attribute set before the declaration of its prefix
// was stored without knowing its namespace.
int write_canonical_attributes(struct soap *s) {
    // Up to 32 pending attributes are sorted on the stack; the heap is used from 33 on.
    constexpr size_t kLocal = 32;
    canonical_attribute local[kLocal];
    canonical_attribute *keys = local;
    size_t n = 0;
    for (struct attribute_entry *a = s->attribute_list; a; a = a->next)
        if (a->state != ATTRIBUTE_ABSENT) n++;
    // This happens before anything is written or marked, so when memory runs out the attributes
    // are all still pending.
    if (n > kLocal) {
        keys = static_cast<canonical_attribute *>(mem_alloc(n * sizeof(canonical_attribute)));
        if (!keys) return s->status = STATUS_OUT_OF_MEMORY;
    }
    // Declarations stored in the list itself (soap_set_attr) are looked at
    // only when there are any.
    bool list_declares = false;
    for (struct attribute_entry *a = s->attribute_list; a && !list_declares; a = a->next)
        list_declares = a->state == ATTRIBUTE_VALUE && !strncmp(a->name, "xmlns:", 6);
    n = 0;
    for (struct attribute_entry *a = s->attribute_list; a; a = a->next)
        if (a->state != ATTRIBUTE_ABSENT) keys[n++] = canonical_key(s, a, list_declares);
    std::sort(keys, keys + n, canonical_before);
    int r = STATUS_OK;
    // The loop stops at the first failure, and entries not reached stay pending. An entry is
    // marked absent but kept in the list, so it does not show up again on the next element.
    for (size_t i = 0; i < n && !r; i++) {
        struct attribute_entry *a = keys[i].entry;
        r = write_attribute(s, a->name, a->state == ATTRIBUTE_VALUE ? a->value : nullptr);
        a->state = ATTRIBUTE_ABSENT;
    }
    // Reached after a failed write too, so a heap array is released on either path.
    if (keys != local) mem_free(keys);
    return r;
}

// "<prefix>:<name>" for attribute names built from a prefix; a longer name
// than fits the local buffer goes to the heap. Null when memory runs out.
class joined_name {
public:
    joined_name(const char *head, const char *tail) {
        size_t a = strlen(head), b = strlen(tail);
        // A joined text of up to 127 characters fits the local buffer with its NUL. The strict
        // comparison leaves room for that last byte.
        text_ = a + b < sizeof local_ ? local_ : static_cast<char *>(mem_alloc(a + b + 1));
        if (!text_) return;
        memcpy(text_, head, a);
        // Copying b + 1 bytes brings the NUL of the tail along and so terminates the joined name.
        memcpy(text_ + a, tail, b + 1);
    }
    ~joined_name() {
        if (text_ != local_) mem_free(text_);
    }
    // Copying is ruled out because text_ may point into the object's own local_, and a heap text
    // would be freed twice.
    joined_name(const joined_name &) = delete;
    joined_name &operator=(const joined_name &) = delete;
    const char *get() const { return text_; }

private:
    char local_[128];
    char *text_;
};

// "[3,0]" from the positions of a sparse array element.
int position_attribute(struct soap *s) {
    // Twelve bytes cover one position at its longest: a separator, a minus sign and ten digits.
    // The two extra bytes hold the closing bracket and the NUL.
    char buf[SOAP_MAX_POSITIONS * 12 + 2];
    char *p = buf;
    // The count is capped at the size the buffer was made for. It must be above zero, as the
    // caller checks, because the opening bracket is written along with the first position.
    int n = s->position_count < SOAP_MAX_POSITIONS ? s->position_count : SOAP_MAX_POSITIONS;
    for (int i = 0; i < n; i++) {
        *p++ = i ? ',' : '[';
        int32_t v = s->positions[i];
        if (v < 0) *p++ = '-';
        char digits[20];
        char *end = digits + sizeof digits;
        // Negating in unsigned arithmetic also works for the smallest int32_t, -2147483648, whose
        // magnitude does not fit an int32_t.
        char *d = format_decimal_backwards(end, v < 0 ? 0u - static_cast<uint32_t>(v) : v);
        memcpy(p, d, static_cast<size_t>(end - d));
        p += end - d;
    }
    *p++ = ']';
    *p = '\0';
    return soap_attribute(s, "SOAP-ENC:position", buf);
}

// SOAP 1.2 encoding puts its id and ref attributes in its own namespace;
// literal messages keep the plain names.
inline bool soap12_encoded(const struct soap *s) {
    return s->soap_version == 2 && s->encoding_style;
}

// Builds the value backwards from the end of the buffer, so id 7 becomes "_7". The underscore is
// needed because an XML ID may not begin with a digit. soap_element_ref builds its target the same
// way, and the two forms must match.
int id_attribute(struct soap *s, int id) {
    char buf[24];
    char *end = buf + sizeof buf;
    *--end = '\0';
    char *p = format_decimal_backwards(end, static_cast<uint32_t>(id));
    *--p = '_';
    return soap_attribute(s, soap12_encoded(s) ? "SOAP-ENC:id" : "id", p);
}

// Bytes of an attribute value that need no escaping in any string mode:
// printable ASCII but & < ".
struct plain_value_bytes {
    bool plain[256];
    // Control bytes and everything from 128 up stay false, so a type holding a tab or a non-ASCII
    // byte takes the escaping path.
    constexpr plain_value_bytes() : plain() {
        for (int c = 0x20; c < 0x80; c++) plain[c] = c != '&' && c != '<' && c != '"';
    }
};
constexpr plain_value_bytes kPlainValue;

inline bool plain_value(const char *text, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (!kPlainValue.plain[static_cast<unsigned char>(text[i])]) return false;
    return true;
}

// Writes "<tag", then ' xsi:type="type"' when a type is given, then tail, at
// once into the buffer (or counts them): true when done so, false when
// nothing is written (the output goes elsewhere, there is no room, or the
// type needs escaping).
bool put_start_tag(struct soap *s, const char *tag, const char *type, const char *tail,
                   size_t tail_length) {
    constexpr char kType[] = " xsi:type=\"";
    constexpr size_t kTypeLength = sizeof kType - 1;
    const size_t n = strlen(tag);
    const size_t k = type ? strlen(type) : 0;
    // For tag "a", type "xsd:int" and tail ">" this is 1 + 1 + (11 + 7 + 1) + 1 = 22 bytes.
    const size_t total = 1 + n + (type ? kTypeLength + k + 1 : 0) + tail_length;
    // Must come before the counting branch: escaping would make the type longer than the k bytes
    // in the total.
    if (type && !plain_value(type, k)) return false;
    if (only_counted(s)) {
        s->byte_count += total;
        return true;
    }
    char *e = out_room(s, total);
    // Nothing has been committed at this point, so the caller can write the same tag again piece
    // by piece.
    if (!e) return false;
    *e++ = '<';
    copy_bytes(e, tag, n);
    e += n;
    if (type) {
        memcpy(e, kType, kTypeLength);
        e += kTypeLength;
        copy_bytes(e, type, k);
        e += k;
        *e++ = '"';
    }
    copy_bytes(e, tail, tail_length);
    s->io_position += total;
    return true;
}

}  // namespace
}  // namespace quillon

using namespace quillon;

extern "C" {

// Writes the start tag up to but not including its closing ">". Further soap_attribute calls may
// follow, and soap_element_start_end_out must then finish the tag.
int soap_element(struct soap *s, const char *tag, int id, const char *type) {
    if (no_element(tag)) return STATUS_OK;
    // Raised before the rest because the indentation, and the search for due declarations in
    // soap_element_start_end_out, go by the level of the element itself.
    s->nesting_level++;
    if (s->namespaces_emitted) {
        if (s->active_mode & MODE_INDENT) {
            if (int r = indent(s)) return r;
            // Tells soap_element_end_out that no child has ended since this start tag, so the end
            // tag of an element holding just text stays on the same line.
            s->in_body = 1;
        }
    } else if (!canonical(s)) {
        if (int r = out(s, s->xml_prolog ? s->xml_prolog : kDefaultProlog)) return r;
    }
    if (!put_start_tag(s, tag, nullptr, "", 0)) {
        size_t n = strlen(tag);
        if (int r = out(s, "<", 1)) return r;
        if (int r = out(s, tag, n)) return r;
    }
    // The first element carries the namespace declarations. They go inside the still open tag, and
    // the flag is set once they are written, so later elements skip both them and the prolog.
    if (!s->namespaces_emitted) {
        if (int r = write_namespace_declarations(s)) return r;
        s->namespaces_emitted = 1;
    }
    if (canonical(s))
        if (int r = use_prefix_of(s, tag)) return r;
    if (id > 0)
        if (int r = id_attribute(s, id)) return r;
    if (type && *type) {
        if (int r = soap_attribute(s, "xsi:type", type)) return r;
        // The value of xsi:type is itself a qualified name. Its prefix has to be marked as used as
        // well, although it appears in no element or attribute name.
        if (canonical(s))
            if (int r = use_prefix_of(s, type)) return r;
    }
    // plain_start tests the same pair of fields to keep such an element off the fast path, so the
    // two conditions have to change together.
    if (s->element_is_nil && s->position_count > 0)
        if (int r = position_attribute(s)) return r;
    // SOAP 1.2 calls the actor a role and writes the flag as "true" where 1.1 writes "1". The flag
    // is cleared once the attributes are out, so it marks a single element.
    if (s->must_understand) {
        if (s->actor_uri && *s->actor_uri)
            if (int r = soap_attribute(s, s->soap_version == 2 ? "SOAP-ENV:role" : "SOAP-ENV:actor",
                                       s->actor_uri))
                return r;
        if (int r =
                soap_attribute(s, "SOAP-ENV:mustUnderstand", s->soap_version == 2 ? "true" : "1"))
            return r;
        s->must_understand = 0;
    }
    if (s->encoding_style_pending) {
        s->encoding_style_pending = 0;
        if (s->encoding_style && s->local_namespace_table) {
            // An empty style stands for the encoding namespace of row 1.
            const struct namespace_entry *t = s->local_namespace_table;
            // A null prefix ends the table, so row 0 is checked before row 1 is looked at. A
            // current_uri, when set, takes precedence over the uri of the row.
            if (!*s->encoding_style && t[0].prefix && t[1].prefix) {
                const char *uri = t[1].current_uri ? t[1].current_uri : t[1].uri;
                if (uri) s->encoding_style = uri;
            }
            if (s->encoding_style)
                if (int r = soap_attribute(s, "SOAP-ENV:encodingStyle", s->encoding_style))
                    return r;
        }
    }
    // Both fields describe one element. The fast paths that bypass this function reset them too.
    s->element_is_nil = 0;
    s->position_count = 0;
    return STATUS_OK;
}

// Outside canonical mode the attribute is written at once, so the call must fall between
// soap_element and soap_element_start_end_out. In canonical mode nothing is written yet: a
// prefixed declaration becomes a binding marked unused and anything else, a plain "xmlns"
// included, goes into the attribute list to be sorted later.
int soap_attribute(struct soap *s, const char *name, const char *value) {
    if (!name) return STATUS_OK;
    if (canonical(s)) {
        if (!strncmp(name, "xmlns:", 6)) {
            int before = s->status;
            if (!push_output_binding(s, name + 6, value, DECLARATION_UNUSED) &&
                s->status == STATUS_OUT_OF_MEMORY && before != STATUS_OUT_OF_MEMORY)
                return s->status;
            return STATUS_OK;
        }
        return soap_set_attr(s, name, value);
    }
    return write_attribute(s, name, value);
}

// A null tag ends the start tag with ">" and leaves the element open. A given tag closes it as an
// empty element, and the caller must not write an end tag.
int soap_element_start_end_out(struct soap *s, const char *tag) {
    if (tag && *tag == '-') return STATUS_OK;
    // The order of the three steps matters: marking the prefixes of pending attributes can push
    // bindings, due bindings then join the list as attributes, and the list is sorted and written
    // last.
    if (canonical(s)) {
        for (struct attribute_entry *a = s->attribute_list; a; a = a->next)
            if (a->state != ATTRIBUTE_ABSENT && strncmp(a->name, "xmlns", 5))
                if (int r = use_prefix_of(s, a->name)) return r;
        // Declarations due on this element were pushed at its depth.
        for (struct namespace_binding *b = s->namespace_bindings; b && b->level >= s->nesting_level;
             b = b->next) {
            if (b->declaration != DECLARATION_DUE || !b->uri) continue;
            joined_name name("xmlns:", b->prefix);
            if (!name.get()) return s->status = STATUS_OUT_OF_MEMORY;
            if (int r = soap_set_attr(s, name.get(), b->uri)) return r;
            // Keeps a declaration from being added a second time.
            b->declaration = DECLARATION_WRITTEN;
        }
        if (int r = write_canonical_attributes(s)) return r;
    } else {
        // Outside canonical mode, pending attributes keep their list order and follow those
        // soap_attribute has already written.
        for (struct attribute_entry *a = s->attribute_list; a; a = a->next) {
            if (a->state == ATTRIBUTE_ABSENT) continue;
            const char *value = a->state == ATTRIBUTE_VALUE ? a->value : nullptr;
            if (int r = write_attribute(s, a->name, value)) return r;
            a->state = ATTRIBUTE_ABSENT;
        }
    }
    if (!tag) return out(s, ">", 1);
    // Canonical XML has no short form for empty elements, so "<a/>" is written as "<a></a>".
    // soap_element_end_out lowers the level there, while the short form below has to do it itself.
    if (canonical(s)) {
        if (int r = out(s, ">", 1)) return r;
        return soap_element_end_out(s, tag);
    }
    s->nesting_level--;
    return out(s, "/>", 2);
}

int soap_element_begin_out(struct soap *s, const char *tag, int id, const char *type) {
    if (no_element(tag)) return STATUS_OK;
    // plain_start rules out canonical and indented output, so the tag and its type can go out in
    // one piece with no prefix to mark and no attribute to sort.
    if (id <= 0 && plain_start(s)) {
        if (put_start_tag(s, tag, type && *type ? type : nullptr, ">", 1)) {
            // Raised after the tag is written, since on failure soap_element below raises the
            // level itself.
            s->nesting_level++;
            s->element_is_nil = 0;
            s->position_count = 0;
            return STATUS_OK;
        }
    }
    if (int r = soap_element(s, tag, id, type)) return r;
    return soap_element_start_end_out(s, nullptr);
}

int soap_element_end_out(struct soap *s, const char *tag) {
    if (no_element(tag)) return STATUS_OK;
    if (canonical(s)) soap_pop_namespace(s);
    if (s->active_mode & MODE_INDENT) {
        // A start tag sets in_body and an end tag clears it. In "<a><b>x</b></a>" the end of b
        // follows its text directly, while the end of a finds the flag cleared and gets its own
        // line.
        if (!s->in_body)
            if (int r = indent(s)) return r;
        s->in_body = 0;
    }
    size_t n = strlen(tag);
    // Lowered after the indentation, so the end tag lines up with its start tag. The test keeps
    // the level from dropping below zero.
    if (s->nesting_level) s->nesting_level--;
    if (only_counted(s)) {
        s->byte_count += n + 3;
        return STATUS_OK;
    }
    if (char *room = out_room(s, n + 3)) {
        room[0] = '<';
        room[1] = '/';
        copy_bytes(room + 2, tag, n);
        room[n + 2] = '>';
        s->io_position += n + 3;
        return STATUS_OK;
    }
    if (int r = out(s, "</", 2)) return r;
    if (int r = out(s, tag, n)) return r;
    return out(s, ">", 1);
}

int soap_element_href(struct soap *s, const char *tag, int id, const char *name,
                      const char *value) {
    if (no_element(tag)) return STATUS_OK;
    if (int r = soap_element(s, tag, id, nullptr)) return r;
    if (int r = soap_attribute(s, name, value)) return r;
    return soap_element_start_end_out(s, tag);
}

// Writes an empty element that points to the one with the given id. For target 12 the buffer ends
// up holding "#_12".
int soap_element_ref(struct soap *s, const char *tag, int id, int target) {
    char *end = s->href_buffer + 24;
    *--end = '\0';
    char *p = format_decimal_backwards(end, static_cast<uint32_t>(target));
    *--p = '_';
    *--p = '#';
    // A ten-digit target starts at offset 11 and takes 13 bytes with its NUL, so source and
    // destination overlap and memcpy would not do.
    memmove(s->href_buffer, p, static_cast<size_t>(end - p) + 1);
    // SOAP 1.2 references name the id without the "#", so the value starts one byte further on:
    // "_12", just as id_attribute wrote it.
    if (s->soap_version == 2)
        return soap_element_href(s, tag, id, soap12_encoded(s) ? "SOAP-ENC:ref" : "ref",
                                 s->href_buffer + 1);
    return soap_element_href(s, tag, id, "href", s->href_buffer);
}

// Leaves a null value out of the output unless something has to be carried by an element: a
// pending attribute, a SOAP 1.2 array position, an id, or the mode that asks for nil elements.
int soap_element_null(struct soap *s, const char *tag, int id, const char *type) {
    bool pending = false;
    for (struct attribute_entry *a = s->attribute_list; a && !pending; a = a->next)
        pending = a->state != ATTRIBUTE_ABSENT;
    if (pending || (s->soap_version == 2 && s->position_count > 0) || id > 0 ||
        (s->active_mode & MODE_NIL_ELEMENTS)) {
        if (no_element(tag)) return STATUS_OK;
        if (int r = soap_element(s, tag, id, type)) return r;
        // Header blocks and messages without an encoding style get an empty element with no
        // xsi:nil.
        if (s->message_phase != PHASE_HEADER && s->encoding_style)
            if (int r = soap_attribute(s, "xsi:nil", "true")) return r;
        return soap_element_start_end_out(s, tag);
    }
    // Nothing is written, so the position and the mustUnderstand flag meant for this element are
    // dropped here; they would otherwise end up on the next one.
    s->element_is_nil = 1;
    s->position_count = 0;
    s->must_understand = 0;
    return STATUS_OK;
}

int soap_element_nil(struct soap *s, const char *tag, int id, const char *type) {
    if (no_element(tag)) return STATUS_OK;
    if (int r = soap_element(s, tag, id, type)) return r;
    if (int r = soap_attribute(s, "xsi:nil", "true")) return r;
    return soap_element_start_end_out(s, tag);
}

// Decides how a pointed-to value is written. -1 means that a null or reference element was handled
// here and the caller has no content to write. 0 means an element without id, and a positive
// result is the id to put on the element.
int soap_element_id(struct soap *s, const char *tag, int id, const void *p,
                    const struct array_record *a, int n, const char *type, int t) {
    if (!p || (a && !a->data)) {
        soap_element_null(s, tag, id, type);
        return -1;
    }
    // Tree output has no references, so shared data is written out in full at each place, without
    // an id.
    if (s->active_mode & MODE_TREE) return 0;
    if (id < 0) {
        struct pointer_entry *e;
        // A negative id asks for a lookup by address and type. A result of 0 means that no id is
        // known, and the value is written without one.
        id = a ? soap_array_pointer_lookup(s, p, a, n, t, &e) : soap_pointer_lookup(s, p, t, &e);
        if (id) {
            if (soap_is_embedded(s, e)) {
                soap_element_ref(s, tag, 0, id);
                return -1;
            }
            if (soap_is_single(s, e)) return 0;
            // The first occurrence of a shared value is written in place with its id. Marking it
            // here makes later calls for the same pointer take the reference branch above.
            soap_set_embedded(s, e);
        }
    }
    return id;
}

int soap_element_result(struct soap *s, const char *tag) {
    if (s->soap_version != 2 || !s->encoding_style) return STATUS_OK;
    if (int r = soap_element(s, "SOAP-RPC:result", 0, nullptr)) return r;
    // The declaration sits on the very element whose name uses the prefix, which XML allows
    // because a declaration covers its own element. It has to be added before the start tag is
    // finished.
    if (int r = soap_attribute(s, "xmlns:SOAP-RPC", kSoap12RpcUri)) return r;
    if (int r = soap_element_start_end_out(s, nullptr)) return r;
    // The content of the element is the name of the result element, escaped as text.
    if (int r = soap_string_out(s, tag, 0)) return r;
    return soap_element_end_out(s, "SOAP-RPC:result");
}

}  // extern "C"

namespace quillon {

int simple_element_slow(struct soap *s, const char *tag, int id, const char *type,
                        const char *text, size_t n) {
    // The chain stops at the first failure and yields just true, so the code returned comes from
    // the status. With a tag that stands for no element, the text is still written by itself.
    if (soap_element_begin_out(s, tag, id, type) || out(s, text, n) || soap_element_end_out(s, tag))
        return s->status;
    return STATUS_OK;
}

namespace {

// Opens the element of a literal: a prefixed tag is written under its local
// name with the prefix's namespace as the default one. Leaves in *written
// the tag to close, or null when no element is written.
int literal_begin(struct soap *s, const char *tag, const char *type, const char **written) {
    *written = nullptr;
    if (no_element(tag)) return STATUS_OK;
    const char *colon = strchr(tag, ':');
    if (colon && s->local_namespace_table) {
        size_t n = static_cast<size_t>(colon - tag);
        const char *uri = nullptr;
        for (const struct namespace_entry *e = s->local_namespace_table; e->prefix; e++) {
            // Testing for the NUL at n demands the whole prefix: tag "ab:x" does not match a row
            // with prefix "abc".
            if (!strncmp(e->prefix, tag, n) && !e->prefix[n]) {
                uri = e->uri;
                break;
            }
        }
        *written = colon + 1;
        // With "ns" in the table, "ns:item" becomes an item element whose xmlns attribute holds
        // the URI of that row. The parts are written one by one because the declaration has to go
        // in before the tag is closed. An unknown prefix gets an empty xmlns.
        if (int r = soap_element(s, *written, 0, type)) return r;
        if (int r = soap_attribute(s, "xmlns", uri ? uri : "")) return r;
        return soap_element_start_end_out(s, nullptr);
    }
    *written = tag;
    // Without a prefix, or without a table to look it up in, the tag is written as given.
    return soap_element_begin_out(s, tag, 0, type);
}

}  // namespace
}  // namespace quillon

extern "C" {

// The text is copied without escaping, so it must already be well-formed XML. A tag that stands
// for no element writes the text alone, and a null text gives an empty element.
int soap_outliteral(struct soap *s, const char *tag, char *const *text, const char *type) {
    const char *written;
    if (int r = literal_begin(s, tag, type, &written)) return r;
    if (text && *text)
        if (int r = out(s, *text)) return r;
    return written ? soap_element_end_out(s, written) : STATUS_OK;
}

int soap_outwliteral(struct soap *s, const char *tag, wchar_t *const *text, const char *type) {
    const char *written;
    if (int r = literal_begin(s, tag, type, &written)) return r;
    // Characters below 128, markup included, pass through unescaped. Others become UTF-8 in
    // canonical mode and numeric references otherwise: U+00E9 is written as two bytes or as
    // "&#233;".
    if (text && *text)
        for (const wchar_t *p = *text; *p; p++)
            if (int r = soap_pututf8(s, static_cast<uint32_t>(*p))) return r;
    return written ? soap_element_end_out(s, written) : STATUS_OK;
}

}  // extern "C"
