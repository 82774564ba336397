// The primitive types of the envelope records: byte, int, string and
// qualified name, in the per-type family form.
#include "envelope/envelope_internal.h"

extern "C" {

void soap_default_byte(struct soap *, int8_t *p) { *p = 0; }
int soap_out_byte(struct soap *s, const char *, int, const int8_t *, const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
int soap_put_byte(struct soap *s, const int8_t *, const char *, const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
int8_t *soap_in_byte(struct soap *s, const char *, int8_t *, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}
int8_t *soap_get_byte(struct soap *s, int8_t *, const char *, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}

void soap_default_int(struct soap *, int32_t *p) { *p = 0; }
int soap_out_int(struct soap *s, const char *, int, const int32_t *, const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
int soap_put_int(struct soap *s, const int32_t *, const char *, const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
int32_t *soap_in_int(struct soap *s, const char *, int32_t *, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}
int32_t *soap_get_int(struct soap *s, int32_t *, const char *, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}

void soap_default_string(struct soap *, char **p) { *p = nullptr; }
void soap_serialize_string(struct soap *, char *const *) {}
int soap_out_string(struct soap *s, const char *, int, char *const *, const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
int soap_put_string(struct soap *s, char *const *, const char *, const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
char **soap_in_string(struct soap *s, const char *, char **, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}
char **soap_get_string(struct soap *s, char **, const char *, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}

void soap_default__QName(struct soap *, char **p) { *p = nullptr; }
void soap_serialize__QName(struct soap *, char *const *) {}
int soap_out__QName(struct soap *s, const char *, int, char *const *, const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
int soap_put__QName(struct soap *s, char *const *, const char *, const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
char **soap_in__QName(struct soap *s, const char *, char **, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}
char **soap_get__QName(struct soap *s, char **, const char *, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}

}  // extern "C"
