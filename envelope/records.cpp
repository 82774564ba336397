// The envelope records in the per-type family form.
#include <string.h>

#include <new>

#include "envelope/envelope_internal.h"

extern "C" {

void soap_default_SOAP_ENV__Header(struct soap *, struct SOAP_ENV__Header *p) {
    memset(p, 0, sizeof *p);
}
void soap_serialize_SOAP_ENV__Header(struct soap *, const struct SOAP_ENV__Header *) {}
int soap_out_SOAP_ENV__Header(struct soap *s, const char *, int, const struct SOAP_ENV__Header *,
                              const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
int soap_put_SOAP_ENV__Header(struct soap *s, const struct SOAP_ENV__Header *, const char *,
                              const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
struct SOAP_ENV__Header *soap_in_SOAP_ENV__Header(struct soap *s, const char *,
                                                  struct SOAP_ENV__Header *, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}
struct SOAP_ENV__Header *soap_get_SOAP_ENV__Header(struct soap *s, struct SOAP_ENV__Header *,
                                                   const char *, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}
struct SOAP_ENV__Header *soap_new_SOAP_ENV__Header(struct soap *, int) {
    return nullptr;
}
struct SOAP_ENV__Header *soap_instantiate_SOAP_ENV__Header(struct soap *, int, const char *,
                                                           const char *, size_t *) {
    return nullptr;
}
void soap_delete_SOAP_ENV__Header(struct soap *s, struct SOAP_ENV__Header *p) { soap_delete(s, p); }
void soap_copy_SOAP_ENV__Header(struct soap *, int, int, void *, size_t, const void *, size_t) {}

void soap_default_SOAP_ENV__Code(struct soap *, struct SOAP_ENV__Code *p) {
    memset(p, 0, sizeof *p);
}
void soap_serialize_SOAP_ENV__Code(struct soap *, const struct SOAP_ENV__Code *) {}
int soap_out_SOAP_ENV__Code(struct soap *s, const char *, int, const struct SOAP_ENV__Code *,
                            const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
int soap_put_SOAP_ENV__Code(struct soap *s, const struct SOAP_ENV__Code *, const char *,
                            const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
struct SOAP_ENV__Code *soap_in_SOAP_ENV__Code(struct soap *s, const char *, struct SOAP_ENV__Code *,
                                              const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}
struct SOAP_ENV__Code *soap_get_SOAP_ENV__Code(struct soap *s, struct SOAP_ENV__Code *,
                                               const char *, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}
struct SOAP_ENV__Code *soap_new_SOAP_ENV__Code(struct soap *, int) {
    return nullptr;
}
struct SOAP_ENV__Code *soap_instantiate_SOAP_ENV__Code(struct soap *, int, const char *,
                                                       const char *, size_t *) {
    return nullptr;
}
void soap_delete_SOAP_ENV__Code(struct soap *s, struct SOAP_ENV__Code *p) { soap_delete(s, p); }
void soap_copy_SOAP_ENV__Code(struct soap *, int, int, void *, size_t, const void *, size_t) {}

void soap_default_SOAP_ENV__Detail(struct soap *, struct SOAP_ENV__Detail *p) {
    memset(p, 0, sizeof *p);
}
void soap_serialize_SOAP_ENV__Detail(struct soap *, const struct SOAP_ENV__Detail *) {}
int soap_out_SOAP_ENV__Detail(struct soap *s, const char *, int, const struct SOAP_ENV__Detail *,
                              const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
int soap_put_SOAP_ENV__Detail(struct soap *s, const struct SOAP_ENV__Detail *, const char *,
                              const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
struct SOAP_ENV__Detail *soap_in_SOAP_ENV__Detail(struct soap *s, const char *,
                                                  struct SOAP_ENV__Detail *, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}
struct SOAP_ENV__Detail *soap_get_SOAP_ENV__Detail(struct soap *s, struct SOAP_ENV__Detail *,
                                                   const char *, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}
struct SOAP_ENV__Detail *soap_new_SOAP_ENV__Detail(struct soap *, int) {
    return nullptr;
}
struct SOAP_ENV__Detail *soap_instantiate_SOAP_ENV__Detail(struct soap *, int, const char *,
                                                           const char *, size_t *) {
    return nullptr;
}
void soap_delete_SOAP_ENV__Detail(struct soap *s, struct SOAP_ENV__Detail *p) { soap_delete(s, p); }
void soap_copy_SOAP_ENV__Detail(struct soap *, int, int, void *, size_t, const void *, size_t) {}

void soap_default_SOAP_ENV__Reason(struct soap *, struct SOAP_ENV__Reason *p) {
    memset(p, 0, sizeof *p);
}
void soap_serialize_SOAP_ENV__Reason(struct soap *, const struct SOAP_ENV__Reason *) {}
int soap_out_SOAP_ENV__Reason(struct soap *s, const char *, int, const struct SOAP_ENV__Reason *,
                              const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
int soap_put_SOAP_ENV__Reason(struct soap *s, const struct SOAP_ENV__Reason *, const char *,
                              const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
struct SOAP_ENV__Reason *soap_in_SOAP_ENV__Reason(struct soap *s, const char *,
                                                  struct SOAP_ENV__Reason *, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}
struct SOAP_ENV__Reason *soap_get_SOAP_ENV__Reason(struct soap *s, struct SOAP_ENV__Reason *,
                                                   const char *, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}
struct SOAP_ENV__Reason *soap_new_SOAP_ENV__Reason(struct soap *, int) {
    return nullptr;
}
struct SOAP_ENV__Reason *soap_instantiate_SOAP_ENV__Reason(struct soap *, int, const char *,
                                                           const char *, size_t *) {
    return nullptr;
}
void soap_delete_SOAP_ENV__Reason(struct soap *s, struct SOAP_ENV__Reason *p) { soap_delete(s, p); }
void soap_copy_SOAP_ENV__Reason(struct soap *, int, int, void *, size_t, const void *, size_t) {}

void soap_default_SOAP_ENV__Fault(struct soap *, struct SOAP_ENV__Fault *p) {
    memset(p, 0, sizeof *p);
}
void soap_serialize_SOAP_ENV__Fault(struct soap *, const struct SOAP_ENV__Fault *) {}
int soap_out_SOAP_ENV__Fault(struct soap *s, const char *, int, const struct SOAP_ENV__Fault *,
                             const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
int soap_put_SOAP_ENV__Fault(struct soap *s, const struct SOAP_ENV__Fault *, const char *,
                             const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
struct SOAP_ENV__Fault *soap_in_SOAP_ENV__Fault(struct soap *s, const char *,
                                                struct SOAP_ENV__Fault *, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}
struct SOAP_ENV__Fault *soap_get_SOAP_ENV__Fault(struct soap *s, struct SOAP_ENV__Fault *,
                                                 const char *, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}
struct SOAP_ENV__Fault *soap_new_SOAP_ENV__Fault(struct soap *, int) {
    return nullptr;
}
struct SOAP_ENV__Fault *soap_instantiate_SOAP_ENV__Fault(struct soap *, int, const char *,
                                                         const char *, size_t *) {
    return nullptr;
}
void soap_delete_SOAP_ENV__Fault(struct soap *s, struct SOAP_ENV__Fault *p) { soap_delete(s, p); }
void soap_copy_SOAP_ENV__Fault(struct soap *, int, int, void *, size_t, const void *, size_t) {}

void soap_serialize_PointerToSOAP_ENV__Code(struct soap *, struct SOAP_ENV__Code *const *) {}
int soap_out_PointerToSOAP_ENV__Code(struct soap *s, const char *, int,
                                     struct SOAP_ENV__Code *const *, const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
int soap_put_PointerToSOAP_ENV__Code(struct soap *s, struct SOAP_ENV__Code *const *, const char *,
                                     const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
struct SOAP_ENV__Code **soap_in_PointerToSOAP_ENV__Code(struct soap *s, const char *,
                                                        struct SOAP_ENV__Code **, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}
struct SOAP_ENV__Code **soap_get_PointerToSOAP_ENV__Code(struct soap *s, struct SOAP_ENV__Code **,
                                                         const char *, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}

void soap_serialize_PointerToSOAP_ENV__Detail(struct soap *, struct SOAP_ENV__Detail *const *) {}
int soap_out_PointerToSOAP_ENV__Detail(struct soap *s, const char *, int,
                                       struct SOAP_ENV__Detail *const *, const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
int soap_put_PointerToSOAP_ENV__Detail(struct soap *s, struct SOAP_ENV__Detail *const *,
                                       const char *, const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
struct SOAP_ENV__Detail **soap_in_PointerToSOAP_ENV__Detail(struct soap *s, const char *,
                                                            struct SOAP_ENV__Detail **,
                                                            const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}
struct SOAP_ENV__Detail **soap_get_PointerToSOAP_ENV__Detail(struct soap *s,
                                                             struct SOAP_ENV__Detail **,
                                                             const char *, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}

void soap_serialize_PointerToSOAP_ENV__Reason(struct soap *, struct SOAP_ENV__Reason *const *) {}
int soap_out_PointerToSOAP_ENV__Reason(struct soap *s, const char *, int,
                                       struct SOAP_ENV__Reason *const *, const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
int soap_put_PointerToSOAP_ENV__Reason(struct soap *s, struct SOAP_ENV__Reason *const *,
                                       const char *, const char *) {
    return s->status = STATUS_FATAL_ERROR;
}
struct SOAP_ENV__Reason **soap_in_PointerToSOAP_ENV__Reason(struct soap *s, const char *,
                                                            struct SOAP_ENV__Reason **,
                                                            const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}
struct SOAP_ENV__Reason **soap_get_PointerToSOAP_ENV__Reason(struct soap *s,
                                                             struct SOAP_ENV__Reason **,
                                                             const char *, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}

void *soap_getelement(struct soap *s, int *type) {
    *type = 0;
    s->status = STATUS_TAG_MISMATCH;
    return nullptr;
}
int soap_putelement(struct soap *, const void *, const char *, int, int) { return STATUS_OK; }
void soap_markelement(struct soap *, const void *, int) {}
int soap_ignore_element(struct soap *s) { return s->status = STATUS_FATAL_ERROR; }
int soap_getindependent(struct soap *) { return STATUS_OK; }
int soap_putindependent(struct soap *) { return STATUS_OK; }
void *soap_instantiate(struct soap *, int, const char *, const char *, size_t *) { return nullptr; }
void soap_fdelete(struct soap_clist *) {}
void *soap_class_id_enter(struct soap *s, const char *, void *, int, size_t, const char *,
                          const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}

}  // extern "C"
