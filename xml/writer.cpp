// The XML writer: elements, attributes, escaped text and the SOAP encoding
// forms (references, nil elements, the RPC result element).
#include "quillon.h"

namespace {
int not_ready(struct soap *s) { return s->status = STATUS_FATAL_ERROR; }
}  // namespace

extern "C" {

int soap_element(struct soap *s, const char *, int, const char *) { return not_ready(s); }
int soap_element_start_end_out(struct soap *s, const char *) { return not_ready(s); }
int soap_element_begin_out(struct soap *s, const char *, int, const char *) { return not_ready(s); }
int soap_element_end_out(struct soap *s, const char *) { return not_ready(s); }
int soap_attribute(struct soap *s, const char *, const char *) { return not_ready(s); }
int soap_element_href(struct soap *s, const char *, int, const char *, const char *) {
    return not_ready(s);
}
int soap_element_ref(struct soap *s, const char *, int, int) { return not_ready(s); }
int soap_element_id(struct soap *s, const char *, int, const void *, const struct array_record *,
                    int, const char *, int) {
    not_ready(s);
    return -1;
}
int soap_element_null(struct soap *s, const char *, int, const char *) { return not_ready(s); }
int soap_element_result(struct soap *s, const char *) { return not_ready(s); }
int soap_string_out(struct soap *s, const char *, int) { return not_ready(s); }
int soap_wstring_out(struct soap *s, const wchar_t *, int) { return not_ready(s); }
int soap_pututf8(struct soap *s, uint32_t) { return not_ready(s); }
int soap_outliteral(struct soap *s, const char *, char *const *, const char *) {
    return not_ready(s);
}
int soap_outwliteral(struct soap *s, const char *, wchar_t *const *, const char *) {
    return not_ready(s);
}

}  // extern "C"
