// The context's fault record in the form that fits the SOAP version: the
// slot accessors create the record and its SOAP 1.2 parts on first use.
#include <string.h>

#include "envelope/envelope_internal.h"

namespace {

// Handed out when the record cannot be allocated, so that a caller's store
// lands somewhere harmless; cleared each time it is handed out.
const char **discard_slot(struct soap *s) {
    s->library_private.discard_slot = nullptr;
    return &s->library_private.discard_slot;
}

template <typename T>
T *new_record(struct soap *s) {
    T *p = static_cast<T *>(soap_malloc(s, sizeof(T)));
    if (p) memset(p, 0, sizeof(T));
    return p;
}

// The fault record, with its SOAP 1.2 code and reason under version 2; null
// when memory ran out.
SOAP_ENV__Fault *fault_record(struct soap *s) {
    soap_fault(s);
    SOAP_ENV__Fault *f = s->fault_record;
    if (!f) return nullptr;
    if (s->soap_version == 2 && (!f->SOAP_ENV__Code || !f->SOAP_ENV__Reason)) return nullptr;
    return f;
}

const char **text_slot(char **slot) { return const_cast<const char **>(slot); }

}  // namespace

extern "C" {

void soap_fault(struct soap *s) {
    if (!s->fault_record) {
        s->fault_record = new_record<SOAP_ENV__Fault>(s);
        if (!s->fault_record) return;
    }
    if (s->soap_version == 2) {
        SOAP_ENV__Fault *f = s->fault_record;
        if (!f->SOAP_ENV__Code) f->SOAP_ENV__Code = new_record<SOAP_ENV__Code>(s);
        if (!f->SOAP_ENV__Reason) f->SOAP_ENV__Reason = new_record<SOAP_ENV__Reason>(s);
    }
}

const char **soap_faultcode(struct soap *s) {
    SOAP_ENV__Fault *f = fault_record(s);
    if (!f) return discard_slot(s);
    if (s->soap_version == 2) return text_slot(&f->SOAP_ENV__Code->SOAP_ENV__Value);
    return text_slot(&f->faultcode);
}

const char **soap_faultsubcode(struct soap *s) {
    SOAP_ENV__Fault *f = fault_record(s);
    if (!f) return discard_slot(s);
    if (s->soap_version != 2) return text_slot(&f->faultcode);
    SOAP_ENV__Code *code = f->SOAP_ENV__Code;
    if (!code->SOAP_ENV__Subcode) {
        code->SOAP_ENV__Subcode = new_record<SOAP_ENV__Code>(s);
        if (!code->SOAP_ENV__Subcode) return discard_slot(s);
    }
    return text_slot(&code->SOAP_ENV__Subcode->SOAP_ENV__Value);
}

const char **soap_faultstring(struct soap *s) {
    SOAP_ENV__Fault *f = fault_record(s);
    if (!f) return discard_slot(s);
    if (s->soap_version == 2) return text_slot(&f->SOAP_ENV__Reason->SOAP_ENV__Text);
    return text_slot(&f->faultstring);
}

const char **soap_faultlang(struct soap *s) {
    SOAP_ENV__Fault *f = fault_record(s);
    if (!f || s->soap_version != 2) return discard_slot(s);
    return text_slot(&f->SOAP_ENV__Reason->xml__lang);
}

const char **soap_faultdetail(struct soap *s) {
    SOAP_ENV__Fault *f = fault_record(s);
    if (!f) return discard_slot(s);
    // The SOAP 1.1 detail only for version 1: plain XML (version 0) takes the
    // SOAP 1.2 form.
    SOAP_ENV__Detail **detail = s->soap_version == 1 ? &f->detail : &f->SOAP_ENV__Detail;
    if (!*detail) {
        *detail = new_record<SOAP_ENV__Detail>(s);
        if (!*detail) return discard_slot(s);
    }
    return text_slot(&(*detail)->any);
}

void soap_serializefault(struct soap *s) {
    if (s->fault_record) soap_serialize_SOAP_ENV__Fault(s, s->fault_record);
}

int soap_putfault(struct soap *s) {
    if (!s->fault_record) return STATUS_OK;
    if (s->soap_version != 2)
        return soap_put_SOAP_ENV__Fault(s, s->fault_record, "SOAP-ENV:Fault", nullptr);
    // A SOAP 1.2 Fault carries no encoding style, which the writer would put
    // on a body element of an encoded message.
    const char *style = s->encoding_style;
    s->encoding_style = nullptr;
    int r = soap_put_SOAP_ENV__Fault(s, s->fault_record, "SOAP-ENV:Fault", nullptr);
    s->encoding_style = style;
    return r;
}

int soap_getfault(struct soap *s) {
    s->fault_record = soap_get_SOAP_ENV__Fault(s, nullptr, "SOAP-ENV:Fault", nullptr);
    return s->fault_record == nullptr;
}

}  // extern "C"
