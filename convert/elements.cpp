// Built-in simple types read and written as whole elements: the xsi:type
// check, multi-reference ids and references, nil and empty strings.
#include <string.h>

#include "convert/convert_internal.h"
#include "xml/reader_internal.h"
#include "xml/writer_internal.h"

namespace quillon {
namespace {

template <typename T>
using text_to_value = int (*)(struct soap *, const char *, T *);
template <typename T>
using value_to_text = const char *(*)(struct soap *, T);
// The length of the text of a value without writing it, or 0 when it is not
// known so.
template <typename T>
using text_length_of = size_t (*)(struct soap *, T);

template <typename T>
size_t integer_length(struct soap *, T v) {
    return static_cast<size_t>(v < 0) + static_cast<size_t>(digit_count(magnitude_of(v)));
}

// The type names a reader accepts besides the caller's own, each compared
// as ":name" (any prefix): a run of kNumberTypes, or a list of its own.
struct type_names {
    const char *const *names;
    int count;
};
const char *const kNumberTypes[] = {":float",
                                    ":double",
                                    ":decimal",
                                    ":integer",
                                    ":positiveInteger",
                                    ":negativeInteger",
                                    ":nonPositiveInteger",
                                    ":nonNegativeInteger",
                                    ":long",
                                    ":int",
                                    ":short",
                                    ":byte",
                                    ":unsignedLong",
                                    ":unsignedInt",
                                    ":unsignedShort",
                                    ":unsignedByte"};
const char *const kUnsignedLong64Names[] = {":positiveInteger", ":nonNegativeInteger",
                                            ":unsignedLong",    ":unsignedInt",
                                            ":unsignedShort",   ":unsignedByte"};
const char *const kDateTimeNames[] = {":dateTime"};
constexpr type_names kRealTypes{kNumberTypes, 16};
constexpr type_names kLong64Types{kNumberTypes + 3, 9};
constexpr type_names kIntTypes{kNumberTypes + 9, 3};
constexpr type_names kShortTypes{kNumberTypes + 10, 2};
constexpr type_names kByteTypes{kNumberTypes + 11, 1};
constexpr type_names kUnsignedIntTypes{kNumberTypes + 13, 3};
constexpr type_names kUnsignedShortTypes{kNumberTypes + 14, 2};
constexpr type_names kUnsignedByteTypes{kNumberTypes + 15, 1};
constexpr type_names kUnsignedLong64Types{kUnsignedLong64Names, 6};
constexpr type_names kDateTimeTypes{kDateTimeNames, 1};
const char *const kBooleanNames[] = {":boolean"};
const char *const kBase64Names[] = {":base64Binary", ":base64"};
const char *const kHexNames[] = {":hexBinary"};
constexpr type_names kBooleanTypes{kBooleanNames, 1};
constexpr type_names kDecimalTypes{kNumberTypes + 2, 14};
constexpr type_names kBase64Types{kBase64Names, 2};
constexpr type_names kHexTypes{kHexNames, 1};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True for the text of an xsd:decimal: an optional sign, digits with at most
// one point among or around them, at least one digit.
bool is_decimal(const char *p, const char *e) {
    if (p < e && (*p == '+' || *p == '-')) p++;
    bool digits = false, point = false;
    for (; p < e; p++) {
        if (*p >= '0' && *p <= '9') {
            digits = true;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

// True when the element just begun carries no xsi:type, or one the reader
// takes.
bool type_accepted(struct soap *s, const char *type, const type_names &accepted) {
    if (!*s->type_buffer || !soap_match_tag(s, s->type_buffer, type)) return true;
    for (int i = 0; i < accepted.count; i++)
        if (!soap_match_tag(s, s->type_buffer, accepted.names[i])) return true;
    return false;
}

// Reads one element holding a value of T, its content read by
// read_content(p) (a status): null on failure, with the status of the
// failing step (STATUS_TYPE_MISMATCH for an unacceptable xsi:type, the
// element then staying pending).
template <typename T, typename Read>
T *in_element(struct soap *s, const char *tag, T *p, const char *type, int type_id,
              const type_names &accepted, int nillable, Read read_content) {
    if (soap_element_begin_in(s, tag, nillable, nullptr)) return nullptr;
    if (!type_accepted(s, type, accepted)) {
        s->status = STATUS_TYPE_MISMATCH;
        soap_revert(s);
        return nullptr;
    }
    p = static_cast<T *>(
        soap_id_enter(s, s->id_buffer, p, type_id, sizeof(T), 0, nullptr, nullptr, nullptr));
    if (!p) return nullptr;
    if (*s->href_buffer) {
        p = static_cast<T *>(
            soap_id_forward(s, s->href_buffer, p, 0, type_id, type_id, sizeof(T), 0, nullptr));
        if (!p) return nullptr;
    } else if (read_content(p)) {
        return nullptr;
    }
    if (s->in_body && soap_element_end_in(s, tag)) return nullptr;
    return p;
}

template <typename T>
T *in_value(struct soap *s, const char *tag, T *p, const char *type, int type_id,
            const type_names &accepted, text_to_value<T> convert) {
    return in_element(s, tag, p, type, type_id, accepted, 0,
                      [&](T *v) { return convert(s, soap_value(s), v); });
}

// Writes one element holding the text of *p. Numbers need no escaping.
template <typename T>
int out_value(struct soap *s, const char *tag, int id, const T *p, const char *type, int type_id,
              value_to_text<T> format, text_length_of<T> length = nullptr) {
    // A tree has no ids: the id given stays.
    if (!(s->active_mode & MODE_TREE)) id = soap_embedded_id(s, id, p, type_id);
    // The text is formatted before the tag is written only when neither the
    // tag nor a type can be in the scratch buffer it is formatted in.
    const char *scratch = s->scratch_buffer;
    if ((!type || !*type) &&
        !(tag >= scratch && tag < scratch + sizeof s->scratch_buffer)) {
        // A count needs only the length, when it is known without the text.
        if (length && only_counted(s) && !no_element(tag) && id <= 0 && plain_start(s))
            if (size_t n = length(s, *p)) return count_simple_element(s, tag, n);
        const char *text = format(s, *p);
        return simple_element_out(s, tag, id, nullptr, text, strlen(text));
    }
    if (soap_element_begin_out(s, tag, id, type) || out(s, format(s, *p)) ||
        soap_element_end_out(s, tag))
        return s->status;
    return STATUS_OK;
}

// Reads a string element into *slot (allocated when null is given). The id
// of the element names the text itself, so a reference to it makes the
// referring slot point at the same text.
template <typename C, typename Read>
C **in_text(struct soap *s, const char *tag, C **p, int type_id, Read read_text) {
    if (soap_element_begin_in(s, tag, 1, nullptr)) return nullptr;
    if (!p) {
        p = static_cast<C **>(soap_malloc(s, sizeof(C *)));
        if (!p) return nullptr;
    }
    // A nil element is null whether it is written with an end tag or not;
    // whatever it holds is skipped with its end.
    if (s->element_is_nil) {
        *p = nullptr;
    } else if (s->in_body) {
        if (!(*p = read_text())) return nullptr;
        if (!soap_id_enter(s, s->id_buffer, *p, type_id, sizeof(C *), 0, nullptr, nullptr, nullptr))
            return nullptr;
    } else {
        *p = static_cast<C *>(soap_malloc(s, sizeof(C)));
        if (!*p) return nullptr;
        **p = 0;
    }
    if (*s->href_buffer) {
        p = reinterpret_cast<C **>(soap_id_lookup(s, s->href_buffer, reinterpret_cast<void **>(p),
                                                  type_id, sizeof(C *), 0));
        if (!p) return nullptr;
    }
    if (s->in_body && soap_element_end_in(s, tag)) return nullptr;
    return p;
}

template <typename C, typename Write>
int out_text(struct soap *s, const char *tag, int id, C *const *p, const char *type, int type_id,
             Write write_element) {
    // A text in a tree has no id.
    if (*p && (s->active_mode & MODE_TREE)) {
        id = 0;
    } else {
        id = soap_element_id(s, tag, id, *p, nullptr, 0, type, type_id);
        if (id < 0) return s->status;
    }
    if (!*p || (!**p && (s->active_mode & MODE_EMPTY_AS_NIL)))
        return soap_element_null(s, tag, id, type);
    return write_element(id, *p);
}

// Reads the content of a binary element with get (soap_getbase64 or
// soap_gethex); white space around the data is allowed, anything else
// after it is STATUS_TYPE_MISMATCH.
int read_binary(struct soap *s, struct binary_data *p,
                unsigned char *(*get)(struct soap *, int *)) {
    p->__size = 0;
    if (s->element_is_nil) {
        p->__ptr = nullptr;
        return STATUS_OK;
    }
    if (!s->in_body) {
        p->__ptr = static_cast<unsigned char *>(soap_malloc(s, 1));
        return p->__ptr ? STATUS_OK : s->status;
    }
    int32_t c;
    do c = soap_get(s);
    while (c >= 0 && c <= 255 && is_space(static_cast<char>(c)));
    s->lookahead = c;
    if (!(p->__ptr = get(s, &p->__size))) return s->status;
    do c = soap_get(s);
    while (c >= 0 && c <= 255 && is_space(static_cast<char>(c)));
    s->lookahead = c;
    if (c != TOKEN_END_TAG) return s->status = STATUS_TYPE_MISMATCH;
    return STATUS_OK;
}

int out_binary(struct soap *s, const char *tag, int id, const struct binary_data *p,
               const char *type, int type_id, int (*put)(struct soap *, const unsigned char *, int)) {
    if (!p->__ptr || p->__size < 0) {
        if (p->__ptr) return s->status = STATUS_TYPE_MISMATCH;
        return soap_element_null(s, tag, soap_embedded_id(s, id, p, type_id), type);
    }
    id = soap_embedded_id(s, id, p, type_id);
    if (soap_element_begin_out(s, tag, id, type) || put(s, p->__ptr, p->__size) ||
        soap_element_end_out(s, tag))
        return s->status;
    return STATUS_OK;
}

}  // namespace
}  // namespace quillon

using namespace quillon;

extern "C" {

#define QUILLON_VALUE_ELEMENT_LENGTH(name, T, accepted, length)                               \
    T *soap_in##name(struct soap *s, const char *tag, T *p, const char *type, int type_id) {  \
        return in_value<T>(s, tag, p, type, type_id, accepted, soap_s2##name);                \
    }                                                                                         \
    int soap_out##name(struct soap *s, const char *tag, int id, const T *p, const char *type, \
                       int type_id) {                                                         \
        return out_value<T>(s, tag, id, p, type, type_id, soap_##name##2s, length);           \
    }
#define QUILLON_VALUE_ELEMENT(name, T, accepted) \
    QUILLON_VALUE_ELEMENT_LENGTH(name, T, accepted, nullptr)

QUILLON_VALUE_ELEMENT_LENGTH(byte, int8_t, kByteTypes, integer_length<int8_t>)
QUILLON_VALUE_ELEMENT_LENGTH(short, int16_t, kShortTypes, integer_length<int16_t>)
QUILLON_VALUE_ELEMENT_LENGTH(int, int32_t, kIntTypes, integer_length<int32_t>)
QUILLON_VALUE_ELEMENT_LENGTH(long, int32_t, kIntTypes, integer_length<int32_t>)
QUILLON_VALUE_ELEMENT_LENGTH(LONG64, int64_t, kLong64Types, integer_length<int64_t>)
QUILLON_VALUE_ELEMENT_LENGTH(unsignedByte, uint8_t, kUnsignedByteTypes, integer_length<uint8_t>)
QUILLON_VALUE_ELEMENT_LENGTH(unsignedShort, uint16_t, kUnsignedShortTypes, integer_length<uint16_t>)
QUILLON_VALUE_ELEMENT_LENGTH(unsignedInt, uint32_t, kUnsignedIntTypes, integer_length<uint32_t>)
QUILLON_VALUE_ELEMENT_LENGTH(unsignedLong, uint32_t, kUnsignedIntTypes, integer_length<uint32_t>)
QUILLON_VALUE_ELEMENT_LENGTH(ULONG64, uint64_t, kUnsignedLong64Types, integer_length<uint64_t>)
QUILLON_VALUE_ELEMENT(float, float, kRealTypes)
QUILLON_VALUE_ELEMENT(double, double, kRealTypes)
QUILLON_VALUE_ELEMENT_LENGTH(dateTime, int64_t, kDateTimeTypes, date_time_length)

QUILLON_VALUE_ELEMENT(boolean, bool, kBooleanTypes)

#undef QUILLON_VALUE_ELEMENT
#undef QUILLON_VALUE_ELEMENT_LENGTH

int soap_s2boolean(struct soap *s, const char *text, bool *p) {
    if (!text) return s->status = STATUS_OK;
    int b = boolean_value(text);
    if (b < 0) return s->status = STATUS_TYPE_MISMATCH;
    *p = b == 1;
    return s->status = STATUS_OK;
}

const char *soap_boolean2s(struct soap *, bool v) { return v ? "true" : "false"; }

int soap_s2decimal(struct soap *s, const char *text, char **p) {
    if (!text) {
        *p = nullptr;
        return s->status = STATUS_OK;
    }
    const char *e = text + strlen(text);
    while (text < e && is_space(*text)) text++;
    while (e > text && is_space(e[-1])) e--;
    if (!is_decimal(text, e)) return s->status = STATUS_TYPE_MISMATCH;
    size_t n = static_cast<size_t>(e - text);
    char *copy = static_cast<char *>(soap_malloc(s, n + 1));
    if (!copy) return s->status = STATUS_OUT_OF_MEMORY;
    memcpy(copy, text, n);
    copy[n] = '\0';
    *p = copy;
    return s->status = STATUS_OK;
}

char **soap_indecimal(struct soap *s, const char *tag, char **p, const char *type, int type_id) {
    return in_element(s, tag, p, type, type_id, kDecimalTypes, 1, [&](char **v) -> int {
        if (s->element_is_nil) {
            *v = nullptr;
            return STATUS_OK;
        }
        // Read whole (a decimal may be longer than the value buffer), then
        // checked and trimmed.
        const char *text = s->in_body ? soap_string_in(s, 1, -1, -1) : "";
        return text ? soap_s2decimal(s, text, v) : s->status;
    });
}

int soap_outdecimal(struct soap *s, const char *tag, int id, char *const *p, const char *type,
                    int type_id) {
    id = soap_element_id(s, tag, id, *p, nullptr, 0, type, type_id);
    if (id < 0) return s->status;
    if (!*p) return soap_element_null(s, tag, id, type);
    if (!is_decimal(*p, *p + strlen(*p))) return s->status = STATUS_TYPE_MISMATCH;
    if (soap_element_begin_out(s, tag, id, type) || soap_send(s, *p) ||
        soap_element_end_out(s, tag))
        return s->status;
    return STATUS_OK;
}

struct binary_data *soap_inbase64Binary(struct soap *s, const char *tag, struct binary_data *p,
                                        const char *type, int type_id) {
    return in_element(s, tag, p, type, type_id, kBase64Types, 1,
                      [s](struct binary_data *v) { return read_binary(s, v, soap_getbase64); });
}

int soap_outbase64Binary(struct soap *s, const char *tag, int id, const struct binary_data *p,
                         const char *type, int type_id) {
    return out_binary(s, tag, id, p, type, type_id, soap_putbase64);
}

struct binary_data *soap_inhexBinary(struct soap *s, const char *tag, struct binary_data *p,
                                     const char *type, int type_id) {
    return in_element(s, tag, p, type, type_id, kHexTypes, 1,
                      [s](struct binary_data *v) { return read_binary(s, v, soap_gethex); });
}

int soap_outhexBinary(struct soap *s, const char *tag, int id, const struct binary_data *p,
                      const char *type, int type_id) {
    return out_binary(s, tag, id, p, type, type_id, soap_puthex);
}

char **soap_instring(struct soap *s, const char *tag, char **p, const char *, int type_id,
                     int text_mode, int32_t min_length, int32_t max_length) {
    return in_text(s, tag, p, type_id,
                   [&] { return soap_string_in(s, text_mode, min_length, max_length); });
}

wchar_t **soap_inwstring(struct soap *s, const char *tag, wchar_t **p, const char *, int type_id,
                         int32_t min_length, int32_t max_length) {
    return in_text(s, tag, p, type_id,
                   [&] { return soap_wstring_in(s, 1, min_length, max_length); });
}

int soap_outstring(struct soap *s, const char *tag, int id, char *const *p, const char *type,
                   int type_id) {
    return out_text(s, tag, id, p, type, type_id, [=](int i, const char *text) {
        return text_element_out(s, tag, i, type, text);
    });
}

int soap_outwstring(struct soap *s, const char *tag, int id, wchar_t *const *p, const char *type,
                    int type_id) {
    return out_text(s, tag, id, p, type, type_id, [=](int i, const wchar_t *text) {
        if (soap_element_begin_out(s, tag, i, type) || soap_wstring_out(s, text, 0) ||
            soap_element_end_out(s, tag))
            return s->status;
        return static_cast<int>(STATUS_OK);
    });
}

void soap_check_result(struct soap *s, const char *) {
    if (s->soap_version == 2 && s->encoding_style)
        soap_instring(s, ":result", nullptr, nullptr, 0, 2, -1, -1);
}

}  // extern "C"
