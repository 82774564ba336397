// The primitive types of the envelope records: byte, int, string and
// qualified name, in the per-type family form.
#include "envelope/envelope_internal.h"

extern "C" {

// Gives byte, int, string and qualified name the same set of functions, each a thin layer that
// adds a type code to a shared reader or writer. A put function takes an id from soap_embed,
// writes the element under it and then calls soap_putindependent. A get function reads the element
// and calls soap_getindependent only when a value came back. Numbers are identified by the address
// of the variable, texts by the address of their characters.
void soap_default_byte(struct soap *, int8_t *p) { *p = 0; }

int soap_out_byte(struct soap *s, const char *tag, int id, const int8_t *p, const char *type) {
    return soap_outbyte(s, tag, id, p, type, TYPE_byte);
}

// The fallback name serves the element only: soap_embed still gets the caller's tag, even a null
// one. A failed write returns s->status at once, and soap_putindependent is not reached.
int soap_put_byte(struct soap *s, const int8_t *p, const char *tag, const char *type) {
    int id = soap_embed(s, p, nullptr, 0, tag, TYPE_byte);
    if (soap_out_byte(s, tag ? tag : "byte", id, p, type)) return s->status;
    return soap_putindependent(s);
}

int8_t *soap_in_byte(struct soap *s, const char *tag, int8_t *p, const char *type) {
    return soap_inbyte(s, tag, p, type, TYPE_byte);
}

// The parameter is overwritten with the reader's result, so a null return means the read failed,
// whatever pointer the caller passed in.
int8_t *soap_get_byte(struct soap *s, int8_t *p, const char *tag, const char *type) {
    if ((p = soap_in_byte(s, tag, p, type))) soap_getindependent(s);
    return p;
}

void soap_default_int(struct soap *, int32_t *p) { *p = 0; }

int soap_out_int(struct soap *s, const char *tag, int id, const int32_t *p, const char *type) {
    return soap_outint(s, tag, id, p, type, TYPE_int);
}

int soap_put_int(struct soap *s, const int32_t *p, const char *tag, const char *type) {
    int id = soap_embed(s, p, nullptr, 0, tag, TYPE_int);
    if (soap_out_int(s, tag ? tag : "int", id, p, type)) return s->status;
    return soap_putindependent(s);
}

int32_t *soap_in_int(struct soap *s, const char *tag, int32_t *p, const char *type) {
    return soap_inint(s, tag, p, type, TYPE_int);
}

int32_t *soap_get_int(struct soap *s, int32_t *p, const char *tag, const char *type) {
    if ((p = soap_in_int(s, tag, p, type))) soap_getindependent(s);
    return p;
}

// Texts are tracked in the pointer table by their own address, so a text
// shared by two records is written once; a qualified name counts as a text.
void soap_default_string(struct soap *, char **p) { *p = nullptr; }

void soap_serialize_string(struct soap *s, char *const *p) { soap_reference(s, *p, TYPE_string); }

int soap_out_string(struct soap *s, const char *tag, int id, char *const *p, const char *type) {
    return soap_outstring(s, tag, id, p, type, TYPE_string);
}

// Embeds *p, the text itself, where the byte and int forms embed p. This matches
// soap_serialize_string, which registers the same address.
int soap_put_string(struct soap *s, char *const *p, const char *tag, const char *type) {
    int id = soap_embed(s, *p, nullptr, 0, tag, TYPE_string);
    if (soap_out_string(s, tag ? tag : "string", id, p, type)) return s->status;
    return soap_putindependent(s);
}

char **soap_in_string(struct soap *s, const char *tag, char **p, const char *type) {
    return soap_instring(s, tag, p, type, TYPE_string, 1, -1, -1);
}

char **soap_get_string(struct soap *s, char **p, const char *tag, const char *type) {
    if ((p = soap_in_string(s, tag, p, type))) soap_getindependent(s);
    return p;
}

void soap_default__QName(struct soap *, char **p) { *p = nullptr; }

void soap_serialize__QName(struct soap *s, char *const *p) { soap_serialize_string(s, p); }

int soap_out__QName(struct soap *s, const char *tag, int id, char *const *p, const char *type) {
    return soap_outstring(s, tag, id, p, type, TYPE__QName);
}

int soap_put__QName(struct soap *s, char *const *p, const char *tag, const char *type) {
    int id = soap_embed(s, *p, nullptr, 0, tag, TYPE__QName);
    if (soap_out__QName(s, tag ? tag : "QName", id, p, type)) return s->status;
    return soap_putindependent(s);
}

// Differs from soap_in_string in the type code and in the argument after it, 2 here and 1 there;
// keep the two readers apart for that reason.
char **soap_in__QName(struct soap *s, const char *tag, char **p, const char *type) {
    return soap_instring(s, tag, p, type, TYPE__QName, 2, -1, -1);
}

char **soap_get__QName(struct soap *s, char **p, const char *tag, const char *type) {
    if ((p = soap_in__QName(s, tag, p, type))) soap_getindependent(s);
    return p;
}

}  // extern "C"
