// The envelope records in the per-type family form: header, fault, and the
// SOAP 1.2 code, reason and detail, with the pointer families that reach
// them. The shapes shared by every record are templates below.
#include <stdint.h>
#include <string.h>

#include <new>

#include "envelope/envelope_internal.h"

namespace {

// Reads, writes, creates and frees the header, fault, code, reason and detail records. Templates
// hold the steps common to the records, record_traits supplies their type codes and tags, and two
// macros near the end stamp out the C functions. Writing goes from a put function through the
// record's out function to its members. Reading opens the element, offers each child to the member
// readers in turn and closes the element, with s->status carrying the outcome from one step to the
// next. Records inside records go through the pointer functions, which handle references and count
// the nesting depth.
template <typename T>
struct record_traits;
// Has no pointer_type, like the fault, because neither gets a pointer family below. Only
// put_pointer uses that constant, so adding a family for either means adding it here.
template <>
struct record_traits<SOAP_ENV__Header> {
    static constexpr int type = TYPE_SOAP_ENV__Header;
    static constexpr const char *tag = "SOAP-ENV:Header";
};
template <>
struct record_traits<SOAP_ENV__Code> {
    static constexpr int type = TYPE_SOAP_ENV__Code;
    static constexpr int pointer_type = TYPE_PointerToSOAP_ENV__Code;
    static constexpr const char *tag = "SOAP-ENV:Code";
};
template <>
struct record_traits<SOAP_ENV__Detail> {
    static constexpr int type = TYPE_SOAP_ENV__Detail;
    static constexpr int pointer_type = TYPE_PointerToSOAP_ENV__Detail;
    static constexpr const char *tag = "SOAP-ENV:Detail";
};
template <>
struct record_traits<SOAP_ENV__Reason> {
    static constexpr int type = TYPE_SOAP_ENV__Reason;
    static constexpr int pointer_type = TYPE_PointerToSOAP_ENV__Reason;
    static constexpr const char *tag = "SOAP-ENV:Reason";
};
template <>
struct record_traits<SOAP_ENV__Fault> {
    static constexpr int type = TYPE_SOAP_ENV__Fault;
    static constexpr const char *tag = "SOAP-ENV:Fault";
};

// The shape of the soap_out_ functions, and below it that of the soap_in_ functions. The templates
// receive the record's own function through these types, so a changed signature has to change here
// too.
template <typename T>
using out_fn = int (*)(struct soap *, const char *, int, const T *, const char *);
template <typename T>
using in_fn = T *(*)(struct soap *, const char *, T *, const char *);

// Deepest nesting of records read through pointers (subcodes inside
// subcodes): each level costs stack, and a hostile message could nest them
// without end.
constexpr int kMaxRecordNesting = 64;

// Counts one level of record nesting in the context for its lifetime.
struct nesting_guard {
    // A reference to the counter in the context, so guards alive at the same time in nested calls
    // count together. It is declared before ok because members are initialised in declaration
    // order and ok is computed from it.
    int32_t &depth;
    bool ok;
    // The level is counted even when it is refused. At 63 the count becomes 64 and ok is true; at
    // 64 it becomes 65 and ok is false. The destructor takes the level back in both cases, so an
    // early return keeps the count balanced.
    explicit nesting_guard(struct soap *s)
        : depth(s->library_private.record_nesting), ok(++depth <= kMaxRecordNesting) {}
    ~nesting_guard() { --depth; }
};

// The written form of a qualified name, copied out of the scratch buffer
// (the element writer may reuse that buffer before the member is written)
// and never an address the pointer table knows.
const char *written_qname(struct soap *s, const char *name, char (&copy)[SOAP_TEXT_BUFFER_SIZE]) {
    const char *text = soap_QName2s(s, name);
    if (!text) return nullptr;
    size_t n = strlen(text);
    // The buffer holds sizeof copy - 1 characters and the terminator. A longer text is not cut:
    // the pointer from soap_QName2s is returned as it is.
    if (n >= sizeof copy) return text;
    memcpy(copy, text, n + 1);
    return copy;
}

// The id must be known before the element is written, since the out function puts it on the start
// tag. The record's standard tag replaces a null one only for the element; soap_embed sees the tag
// as given.
template <typename T>
int put_record(struct soap *s, const T *a, const char *tag, const char *type, out_fn<T> out) {
    int id = soap_embed(s, a, nullptr, 0, tag, record_traits<T>::type);
    if (out(s, tag ? tag : record_traits<T>::tag, id, a, type)) return s->status;
    return soap_putindependent(s);
}

// Unlike put_record, this passes a null tag on to the reader without putting the record's standard
// tag in its place.
template <typename T>
T *get_record(struct soap *s, T *a, const char *tag, const char *type, in_fn<T> in) {
    if ((a = in(s, tag, a, type))) soap_getindependent(s);
    return a;
}

// Begins reading a record element: registers it under its id and sets it to
// defaults. *members tells whether the members follow; otherwise the element
// was a reference (already ended) and the result is the forwarded record.
template <typename T>
T *begin_record_in(struct soap *s, const char *tag, T *a, const char *type, bool defaults,
                   bool *members) {
    *members = false;
    if (soap_element_begin_in(s, tag, 0, type)) return nullptr;
    // The result replaces a, which may have been null: in_pointer passes null and relies on the
    // storage returned here.
    a = static_cast<T *>(soap_id_enter(s, s->id_buffer, a, record_traits<T>::type, sizeof(T), 0,
                                       nullptr, nullptr, nullptr));
    if (!a) return nullptr;
    // Zero bytes equal what the soap_default_ functions of code, detail, reason and fault set. A
    // member with another default would need more than this memset.
    if (defaults) memset(a, 0, sizeof(T));
    // Members are read only from an element that has content and no href. An empty element also
    // falls through to the code below, with an empty href, and its caller gets the record back
    // without entering the member loop.
    if (s->in_body && !*s->href_buffer) {
        *members = true;
        return a;
    }
    a = static_cast<T *>(
        soap_id_forward(s, s->href_buffer, a, 0, record_traits<T>::type, 0, sizeof(T), 0, nullptr));
    // The caller returns at once when *members is false and never reaches end_record_in, so an end
    // tag that is still due has to be consumed here.
    if (s->in_body && soap_element_end_in(s, tag)) return nullptr;
    return a;
}

// One turn of a member loop. A text member is offered the child while the
// last reader saw another tag or no tag; a record member only on another tag.
bool offer_text(const struct soap *s, bool taken) {
    // Any status other than these two, such as a syntax error inside a member, makes both offer
    // functions refuse. The rest of the turn is then passed over and next_member reports the
    // failure.
    return !taken && (s->status == STATUS_TAG_MISMATCH || s->status == STATUS_NO_TAG);
}
bool offer_record(const struct soap *s, bool taken) {
    return !taken && s->status == STATUS_TAG_MISMATCH;
}

// After no member took the child: skips or refuses it. 1 goes on, 0 is the
// end of the members, -1 a failure.
int next_member(struct soap *s) {
    // The status of soap_ignore_element decides the result: a skipped child leaves STATUS_OK and
    // gives 1, no further child leaves STATUS_NO_TAG and gives 0, and a refused child leaves its
    // error and gives -1.
    if (s->status == STATUS_TAG_MISMATCH) s->status = soap_ignore_element(s);
    if (s->status == STATUS_NO_TAG) return 0;
    return s->status ? -1 : 1;
}

// A failed end tag turns the whole read into a null result, even though the members have already
// been stored in the record.
template <typename T>
T *end_record_in(struct soap *s, const char *tag, T *a) {
    return soap_element_end_in(s, tag) ? nullptr : a;
}

template <typename T>
T *instantiate_record(struct soap *s, int n, size_t *size) {
    // The list entry is made before the object, so if linking fails there is nothing to free. The
    // count goes in as given, because its sign later tells release_record how the object was
    // created.
    struct soap_clist *c = soap_link(s, nullptr, record_traits<T>::type, n, soap_fdelete);
    if (!c) return nullptr;
    T *p;
    size_t bytes;
    // A negative n asks for one object and any other n for an array; n = 1 is therefore an array
    // of one and n = 0 an array of none. The plain new does not clear pointer or integer members,
    // so a caller who needs defaults sets them.
    if (n < 0) {
        p = new (std::nothrow) T;
        bytes = sizeof(T);
    } else if (static_cast<size_t>(n) > SIZE_MAX / 2 / sizeof(T)) {
        // Too large a count is handled like an exhausted heap. With an 8-byte T and a 32-bit
        // size_t the limit is 2147483647 / 8, so n = 268435455 is still tried and 268435456 is
        // refused.
        p = nullptr;
        bytes = 0;
    } else {
        p = new (std::nothrow) T[n];
        bytes = static_cast<size_t>(n) * sizeof(T);
    }
    // A failed creation leaves the entry without an object, which its
    // delete callback ignores.
    c->object = p;
    if (!p) {
        s->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    // Written only on success; a caller that does not want the byte count passes null, as the
    // soap_new_ functions do.
    if (size) *size = bytes;
    return p;
}

template <typename T>
void release_record(struct soap_clist *c) {
    // Must mirror instantiate_record: an object from new needs delete and an array from new[]
    // needs delete[]. Mixing them is undefined behaviour.
    if (c->size < 0)
        delete static_cast<T *>(c->object);
    else
        delete[] static_cast<T *>(c->object);
}

template <typename T>
void copy_record(void *destination, const void *source) {
    // Copies one record and only its own bytes. After copying a code record, source and
    // destination point to the same value text and the same subcode.
    memcpy(destination, source, sizeof(T));
}

template <typename T>
void serialize_pointer(struct soap *s, T *const *a, void (*serialize)(struct soap *, const T *)) {
    // The record is walked only when soap_reference returns zero. A chain of subcodes ends through
    // a nonzero result, because soap_serialize_SOAP_ENV__Code reads its argument without testing
    // it for null.
    if (!soap_reference(s, *a, record_traits<T>::type)) serialize(s, *a);
}

template <typename T>
int out_pointer(struct soap *s, const char *tag, int id, T *const *a, const char *type,
                out_fn<T> out) {
    // A negative id means the record is not to be written here, and s->status says whether that is
    // a failure. The check has to come before the call to out, since the out functions read the
    // record without a null test.
    id = soap_element_id(s, tag, id, *a, nullptr, 0, type, record_traits<T>::type);
    if (id < 0) return s->status;
    return out(s, tag, id, *a, type);
}

template <typename T>
int put_pointer(struct soap *s, T *const *a, const char *tag, const char *type, out_fn<T> out) {
    // Embeds the address of the pointer under the pointer's type code; out_pointer then identifies
    // the record it points to under the record's own code.
    int id = soap_embed(s, a, nullptr, 0, tag, record_traits<T>::pointer_type);
    if (out_pointer(s, tag ? tag : record_traits<T>::tag, id, a, type, out)) return s->status;
    return soap_putindependent(s);
}

template <typename T>
T **in_pointer(struct soap *s, const char *tag, T **a, const char *type, in_fn<T> in) {
    // Stays alive until this function returns, so it spans the call to in. For a subcode that call
    // comes back here one level deeper.
    nesting_guard guard(s);
    // Checked before the start tag is read, so at the limit the attempt alone fails, whether or
    // not such an element follows. STATUS_OCCURS is neither of the statuses that let a member loop
    // go on, so the enclosing records fail as well.
    if (!guard.ok) {
        s->status = STATUS_OCCURS;
        return nullptr;
    }
    if (soap_element_begin_in(s, tag, 1, nullptr)) return nullptr;
    // Storage for the pointer is taken only after the start tag matched, so an attempt on another
    // tag allocates nothing.
    if (!a && !(a = static_cast<T **>(soap_malloc(s, sizeof(T *))))) return nullptr;
    *a = nullptr;
    // A nil element or a reference within the message has no record content to read. The pointer,
    // already null, goes to soap_id_lookup with the href, and the end tag is consumed here because
    // in is not called.
    if (s->element_is_nil || s->href_buffer[0] == '#') {
        a = reinterpret_cast<T **>(soap_id_lookup(s, s->href_buffer, reinterpret_cast<void **>(a),
                                                  record_traits<T>::type, sizeof(T), 0));
        if (s->in_body && soap_element_end_in(s, tag)) return nullptr;
        return a;
    }
    // The start tag was read only to look for nil and href. The record reader begins the same
    // element itself, so the tag must be handed back first.
    soap_revert(s);
    if (!(*a = in(s, tag, nullptr, type))) return nullptr;
    return a;
}

template <typename T>
T **get_pointer(struct soap *s, T **a, const char *tag, const char *type, in_fn<T> in) {
    if ((a = in_pointer(s, tag, a, type, in))) soap_getindependent(s);
    return a;
}

}  // namespace

extern "C" {

/* ---- SOAP_ENV__Header: no members ---- */

void soap_default_SOAP_ENV__Header(struct soap *, struct SOAP_ENV__Header *) {}

void soap_serialize_SOAP_ENV__Header(struct soap *, const struct SOAP_ENV__Header *) {}

int soap_out_SOAP_ENV__Header(struct soap *s, const char *tag, int id,
                              const struct SOAP_ENV__Header *a, const char *type) {
    soap_element_begin_out(s, tag, soap_embedded_id(s, id, a, TYPE_SOAP_ENV__Header), type);
    soap_element_end_out(s, tag);
    return STATUS_OK;
}

struct SOAP_ENV__Header *soap_in_SOAP_ENV__Header(struct soap *s, const char *tag,
                                                  struct SOAP_ENV__Header *a, const char *type) {
    bool members;
    // Passes false because the header has no members to set to defaults.
    a = begin_record_in(s, tag, a, type, false, &members);
    if (!members) return a;
    // Every entry is skipped, or refused when it must be understood here.
    for (;;) {
        s->status = STATUS_TAG_MISMATCH;
        int r = next_member(s);
        if (r < 0) return nullptr;
        if (r == 0) break;
    }
    return end_record_in(s, tag, a);
}

/* ---- SOAP_ENV__Code ---- */

void soap_default_SOAP_ENV__Code(struct soap *, struct SOAP_ENV__Code *a) {
    a->SOAP_ENV__Value = nullptr;
    a->SOAP_ENV__Subcode = nullptr;
}

// Reaches the whole subcode chain, since the pointer function calls back here for the next code
// record.
void soap_serialize_SOAP_ENV__Code(struct soap *s, const struct SOAP_ENV__Code *a) {
    soap_serialize__QName(s, &a->SOAP_ENV__Value);
    soap_serialize_PointerToSOAP_ENV__Code(s, &a->SOAP_ENV__Subcode);
}

int soap_out_SOAP_ENV__Code(struct soap *s, const char *tag, int id, const struct SOAP_ENV__Code *a,
                            const char *type) {
    char copy[SOAP_TEXT_BUFFER_SIZE];
    // Converted before the start tag is written, for the reason given in soap_out_SOAP_ENV__Fault.
    // The buffer stays in use while the subcode is written, so each level of a chain holds its own
    // on the stack.
    char *value = const_cast<char *>(written_qname(s, a->SOAP_ENV__Value, copy));
    soap_element_begin_out(s, tag, soap_embedded_id(s, id, a, TYPE_SOAP_ENV__Code), type);
    soap_out__QName(s, "SOAP-ENV:Value", -1, &value, "");
    soap_out_PointerToSOAP_ENV__Code(s, "SOAP-ENV:Subcode", -1, &a->SOAP_ENV__Subcode, "");
    soap_element_end_out(s, tag);
    return STATUS_OK;
}

struct SOAP_ENV__Code *soap_in_SOAP_ENV__Code(struct soap *s, const char *tag,
                                              struct SOAP_ENV__Code *a, const char *type) {
    bool members;
    a = begin_record_in(s, tag, a, type, true, &members);
    if (!members) return a;
    // These flags let each member be stored once. A second Value is no longer offered to its
    // reader and ends in next_member, which skips or refuses it.
    bool value = false, subcode = false;
    for (;;) {
        // Each turn must start from a mismatch. After a member was read the status is STATUS_OK,
        // with which no member would be offered and next_member would return 1 without consuming
        // anything, so the loop would never end.
        s->status = STATUS_TAG_MISMATCH;
        if (offer_text(s, value) && soap_in__QName(s, "SOAP-ENV:Value", &a->SOAP_ENV__Value, "")) {
            value = true;
            continue;
        }
        if (offer_record(s, subcode) &&
            soap_in_PointerToSOAP_ENV__Code(s, "SOAP-ENV:Subcode", &a->SOAP_ENV__Subcode, "")) {
            subcode = true;
            continue;
        }
        // For a code holding Value and Subcode, the first turn takes Value, the second takes
        // Subcode, and the third finds neither on offer and comes here. No child is left, so the
        // result is 0 and the loop ends.
        int r = next_member(s);
        if (r < 0) return nullptr;
        if (r == 0) break;
    }
    return end_record_in(s, tag, a);
}

/* ---- SOAP_ENV__Detail ---- */

void soap_default_SOAP_ENV__Detail(struct soap *, struct SOAP_ENV__Detail *a) {
    a->fault_type = 0;
    a->fault = nullptr;
    a->any = nullptr;
}

void soap_serialize_SOAP_ENV__Detail(struct soap *s, const struct SOAP_ENV__Detail *a) {
    // The fault object is untyped, so fault_type alone tells how to walk it; the two must be set
    // together. The literal XML in any is not registered.
    soap_markelement(s, a->fault, a->fault_type);
}

int soap_out_SOAP_ENV__Detail(struct soap *s, const char *tag, int id,
                              const struct SOAP_ENV__Detail *a, const char *type) {
    soap_element_begin_out(s, tag, soap_embedded_id(s, id, a, TYPE_SOAP_ENV__Detail), type);
    // The typed value goes out before the literal XML, the order in which the reader looks for
    // them.
    soap_putelement(s, a->fault, "fault", -1, a->fault_type);
    soap_outliteral(s, "-any", &a->any, nullptr);
    soap_element_end_out(s, tag);
    return STATUS_OK;
}

struct SOAP_ENV__Detail *soap_in_SOAP_ENV__Detail(struct soap *s, const char *tag,
                                                  struct SOAP_ENV__Detail *a, const char *type) {
    bool members;
    a = begin_record_in(s, tag, a, type, true, &members);
    if (!members) return a;
    bool any = false;
    for (;;) {
        s->status = STATUS_TAG_MISMATCH;
        // The first child of a built-in type is kept as a value; the rest of
        // the content (or all of it) as literal XML.
        if (!a->fault) {
            int t = 0;
            // The type code goes through a local and is stored only with a value, so after a
            // failed attempt fault is null and fault_type still 0.
            if ((a->fault = soap_getelement(s, &t))) {
                a->fault_type = t;
                continue;
            }
        }
        // Offered on STATUS_NO_TAG too, so a detail that holds only character data can still be
        // kept as literal text.
        if (offer_text(s, any) && soap_inliteral(s, "-any", &a->any)) {
            any = true;
            continue;
        }
        int r = next_member(s);
        if (r < 0) return nullptr;
        if (r == 0) break;
    }
    return end_record_in(s, tag, a);
}

/* ---- SOAP_ENV__Reason ---- */

void soap_default_SOAP_ENV__Reason(struct soap *, struct SOAP_ENV__Reason *a) {
    a->SOAP_ENV__Text = nullptr;
    a->xml__lang = nullptr;
}

void soap_serialize_SOAP_ENV__Reason(struct soap *s, const struct SOAP_ENV__Reason *a) {
    // Only the text is registered. The language is written as an attribute, never as an element
    // that could be shared.
    soap_serialize_string(s, &a->SOAP_ENV__Text);
}

// The language a reason text is written in when none is given.
static const char kDefaultLanguage[] = "en";

int soap_out_SOAP_ENV__Reason(struct soap *s, const char *tag, int id,
                              const struct SOAP_ENV__Reason *a, const char *type) {
    // The start tag has to be out before the language is queued; otherwise xml:lang would land on
    // the Reason and not on its Text.
    soap_element_begin_out(s, tag, soap_embedded_id(s, id, a, TYPE_SOAP_ENV__Reason), type);
    // Every text carries its language; a null text writes no element, and
    // then no attribute may be left queued for the next one.
    if (a->SOAP_ENV__Text)
        soap_set_attr(s, "xml:lang", a->xml__lang && *a->xml__lang ? a->xml__lang : kDefaultLanguage);
    soap_out_string(s, "SOAP-ENV:Text", -1, &a->SOAP_ENV__Text, "");
    soap_element_end_out(s, tag);
    return STATUS_OK;
}

struct SOAP_ENV__Reason *soap_in_SOAP_ENV__Reason(struct soap *s, const char *tag,
                                                  struct SOAP_ENV__Reason *a, const char *type) {
    bool members;
    a = begin_record_in(s, tag, a, type, true, &members);
    if (!members) return a;
    bool text = false;
    for (;;) {
        s->status = STATUS_TAG_MISMATCH;
        if (offer_text(s, text) &&
            soap_in_string(s, "SOAP-ENV:Text", &a->SOAP_ENV__Text, "xsd:string")) {
            // The attributes of the text element stay listed until the next
            // start tag is read.
            if (const char *lang = soap_attr_value(s, "xml:lang", 0))
                a->xml__lang = soap_strdup(s, lang);
            text = true;
            continue;
        }
        // The same reason in further languages: the first text is kept.
        char *other = nullptr;
        // Reads a further Text into a local that is then dropped. With an English text followed by
        // a German one, the record keeps the English text and its language. A child that is not a
        // Text goes on to next_member.
        if (text && soap_in_string(s, "SOAP-ENV:Text", &other, "xsd:string")) continue;
        int r = next_member(s);
        if (r < 0) return nullptr;
        if (r == 0) break;
    }
    return end_record_in(s, tag, a);
}

/* ---- SOAP_ENV__Fault: the members of both versions ---- */

void soap_default_SOAP_ENV__Fault(struct soap *, struct SOAP_ENV__Fault *a) {
    memset(a, 0, sizeof *a);
}

void soap_serialize_SOAP_ENV__Fault(struct soap *s, const struct SOAP_ENV__Fault *a) {
    soap_serialize__QName(s, &a->faultcode);
    soap_serialize_string(s, &a->faultstring);
    soap_serialize_string(s, &a->faultactor);
    soap_serialize_PointerToSOAP_ENV__Detail(s, &a->detail);
    soap_serialize_PointerToSOAP_ENV__Code(s, &a->SOAP_ENV__Code);
    soap_serialize_PointerToSOAP_ENV__Reason(s, &a->SOAP_ENV__Reason);
    soap_serialize_string(s, &a->SOAP_ENV__Node);
    soap_serialize_string(s, &a->SOAP_ENV__Role);
    soap_serialize_PointerToSOAP_ENV__Detail(s, &a->SOAP_ENV__Detail);
}

int soap_out_SOAP_ENV__Fault(struct soap *s, const char *tag, int id,
                             const struct SOAP_ENV__Fault *a, const char *type) {
    // Converted first: the conversion may add namespace declarations, which
    // belong on the fault element itself.
    char copy[SOAP_TEXT_BUFFER_SIZE];
    char *code = const_cast<char *>(written_qname(s, a->faultcode, copy));
    soap_element_begin_out(s, tag, soap_embedded_id(s, id, a, TYPE_SOAP_ENV__Fault), type);
    // The members of both versions are written in turn, and those left null add nothing. Under
    // version 2 soap_faultcode fills SOAP_ENV__Code and leaves faultcode null, so the 1.2 form
    // comes out; under version 1 it is the other way round.
    soap_out__QName(s, "faultcode", -1, &code, "");
    soap_out_string(s, "faultstring", -1, &a->faultstring, "");
    soap_out_string(s, "faultactor", -1, &a->faultactor, "");
    soap_out_PointerToSOAP_ENV__Detail(s, "detail", -1, &a->detail, "");
    soap_out_PointerToSOAP_ENV__Code(s, "SOAP-ENV:Code", -1, &a->SOAP_ENV__Code, "");
    soap_out_PointerToSOAP_ENV__Reason(s, "SOAP-ENV:Reason", -1, &a->SOAP_ENV__Reason, "");
    soap_out_string(s, "SOAP-ENV:Node", -1, &a->SOAP_ENV__Node, "");
    soap_out_string(s, "SOAP-ENV:Role", -1, &a->SOAP_ENV__Role, "");
    soap_out_PointerToSOAP_ENV__Detail(s, "SOAP-ENV:Detail", -1, &a->SOAP_ENV__Detail, "");
    soap_element_end_out(s, tag);
    return STATUS_OK;
}

struct SOAP_ENV__Fault *soap_in_SOAP_ENV__Fault(struct soap *s, const char *tag,
                                                struct SOAP_ENV__Fault *a, const char *type) {
    bool members;
    a = begin_record_in(s, tag, a, type, true, &members);
    if (!members) return a;
    // Members may come in any order, each once.
    bool code = false, string = false, actor = false, detail = false, code12 = false,
         reason = false, node = false, role = false, detail12 = false;
    // Each child is tried against the members not yet taken, in the order below. A SOAP-ENV:Code,
    // for example, is turned down by the three text readers and by detail, each leaving a
    // mismatch, until the fifth attempt takes it and starts a new turn.
    for (;;) {
        s->status = STATUS_TAG_MISMATCH;
        if (offer_text(s, code) && soap_in__QName(s, "faultcode", &a->faultcode, "")) {
            code = true;
            continue;
        }
        if (offer_text(s, string) &&
            soap_in_string(s, "faultstring", &a->faultstring, "xsd:string")) {
            string = true;
            continue;
        }
        if (offer_text(s, actor) && soap_in_string(s, "faultactor", &a->faultactor, "xsd:string")) {
            actor = true;
            continue;
        }
        if (offer_record(s, detail) &&
            soap_in_PointerToSOAP_ENV__Detail(s, "detail", &a->detail, "")) {
            detail = true;
            continue;
        }
        if (offer_record(s, code12) &&
            soap_in_PointerToSOAP_ENV__Code(s, "SOAP-ENV:Code", &a->SOAP_ENV__Code, "")) {
            code12 = true;
            continue;
        }
        if (offer_record(s, reason) &&
            soap_in_PointerToSOAP_ENV__Reason(s, "SOAP-ENV:Reason", &a->SOAP_ENV__Reason, "")) {
            reason = true;
            continue;
        }
        if (offer_text(s, node) &&
            soap_in_string(s, "SOAP-ENV:Node", &a->SOAP_ENV__Node, "xsd:string")) {
            node = true;
            continue;
        }
        if (offer_text(s, role) &&
            soap_in_string(s, "SOAP-ENV:Role", &a->SOAP_ENV__Role, "xsd:string")) {
            role = true;
            continue;
        }
        if (offer_record(s, detail12) &&
            soap_in_PointerToSOAP_ENV__Detail(s, "SOAP-ENV:Detail", &a->SOAP_ENV__Detail, "")) {
            detail12 = true;
            continue;
        }
        // Reached when no reader took the child. An unknown or repeated member is skipped and the
        // loop goes on, while an error from a member reader makes the whole fault null.
        int r = next_member(s);
        if (r < 0) return nullptr;
        if (r == 0) break;
    }
    return end_record_in(s, tag, a);
}

/* ---- The parts every record shares ---- */

#define QUILLON_RECORD_COMMON(X)                                                             \
    int soap_put_##X(struct soap *s, const struct X *a, const char *tag, const char *type) { \
        return put_record(s, a, tag, type, soap_out_##X);                                    \
    }                                                                                        \
    struct X *soap_get_##X(struct soap *s, struct X *a, const char *tag, const char *type) { \
        return get_record(s, a, tag, type, soap_in_##X);                                     \
    }                                                                                        \
    struct X *soap_new_##X(struct soap *s, int n) {                                          \
        return soap_instantiate_##X(s, n, nullptr, nullptr, nullptr);                        \
    }                                                                                        \
    struct X *soap_instantiate_##X(struct soap *s, int n, const char *, const char *,        \
                                   size_t *size) {                                           \
        return instantiate_record<struct X>(s, n, size);                                     \
    }                                                                                        \
    void soap_delete_##X(struct soap *s, struct X *p) { soap_delete(s, p); }                 \
    void soap_copy_##X(struct soap *, int, int, void *p, size_t, const void *q, size_t) {    \
        copy_record<struct X>(p, q);                                                         \
    }
// Defines the put, get, new, instantiate, delete and copy functions for each record. A new record
// type needs its record_traits first, and a case in soap_fdelete as well, or its objects stay
// allocated.
QUILLON_RECORD_COMMON(SOAP_ENV__Header)
QUILLON_RECORD_COMMON(SOAP_ENV__Code)
QUILLON_RECORD_COMMON(SOAP_ENV__Detail)
QUILLON_RECORD_COMMON(SOAP_ENV__Reason)
QUILLON_RECORD_COMMON(SOAP_ENV__Fault)
#undef QUILLON_RECORD_COMMON

#define QUILLON_POINTER_FAMILY(X)                                                          \
    void soap_serialize_PointerTo##X(struct soap *s, struct X *const *a) {                 \
        serialize_pointer(s, a, soap_serialize_##X);                                       \
    }                                                                                      \
    int soap_out_PointerTo##X(struct soap *s, const char *tag, int id, struct X *const *a, \
                              const char *type) {                                          \
        return out_pointer(s, tag, id, a, type, soap_out_##X);                             \
    }                                                                                      \
    int soap_put_PointerTo##X(struct soap *s, struct X *const *a, const char *tag,         \
                              const char *type) {                                          \
        return put_pointer(s, a, tag, type, soap_out_##X);                                 \
    }                                                                                      \
    struct X **soap_in_PointerTo##X(struct soap *s, const char *tag, struct X **a,         \
                                    const char *type) {                                    \
        return in_pointer(s, tag, a, type, soap_in_##X);                                   \
    }                                                                                      \
    struct X **soap_get_PointerTo##X(struct soap *s, struct X **a, const char *tag,        \
                                     const char *type) {                                   \
        return get_pointer(s, a, tag, type, soap_in_##X);                                  \
    }
QUILLON_POINTER_FAMILY(SOAP_ENV__Code)
QUILLON_POINTER_FAMILY(SOAP_ENV__Detail)
QUILLON_POINTER_FAMILY(SOAP_ENV__Reason)
#undef QUILLON_POINTER_FAMILY

void *soap_instantiate(struct soap *, int, const char *, const char *, size_t *) { return nullptr; }

// Frees what instantiate_record created. The entry holds an untyped pointer, so its type code has
// to select the record type before delete can be applied; the entry itself is not freed here.
void soap_fdelete(struct soap_clist *c) {
    switch (c->type) {
        case TYPE_SOAP_ENV__Header: release_record<SOAP_ENV__Header>(c); break;
        case TYPE_SOAP_ENV__Code: release_record<SOAP_ENV__Code>(c); break;
        case TYPE_SOAP_ENV__Detail: release_record<SOAP_ENV__Detail>(c); break;
        case TYPE_SOAP_ENV__Reason: release_record<SOAP_ENV__Reason>(c); break;
        case TYPE_SOAP_ENV__Fault: release_record<SOAP_ENV__Fault>(c); break;
        // Other type codes are left alone: only the five records above are created with this
        // callback in instantiate_record.
        default: break;
    }
}

void *soap_class_id_enter(struct soap *s, const char *id, void *target, int type, size_t size,
                          const char *type_name, const char *array_type) {
    // The same registration as in begin_record_in, but with the type names and with
    // soap_instantiate as creator, which returns null for every type.
    return soap_id_enter(s, id, target, type, size, 0, type_name, array_type, soap_instantiate);
}

}  // extern "C"
