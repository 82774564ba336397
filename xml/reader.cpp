// Start tags, attributes, element text and literal XML.
#include "xml/reader_internal.h"

using namespace quillon;

extern "C" {

int soap_peek_element(struct soap *s) { return s->status = STATUS_EOF; }
int soap_element_begin_in(struct soap *s, const char *, int, const char *) {
    return s->status = STATUS_EOF;
}
int soap_element_end_in(struct soap *s, const char *) { return s->status = STATUS_EOF; }
const char *soap_attr_value(struct soap *, const char *, int) { return nullptr; }
int soap_set_attr(struct soap *s, const char *, const char *) {
    return s->status = STATUS_OUT_OF_MEMORY;
}
void soap_clr_attr(struct soap *) {}
const char *soap_value(struct soap *s) {
    s->scratch_buffer[0] = '\0';
    return s->scratch_buffer;
}
char *soap_string_in(struct soap *s, int, int32_t, int32_t) {
    s->status = STATUS_EOF;
    return nullptr;
}
wchar_t *soap_wstring_in(struct soap *s, int, int32_t, int32_t) {
    s->status = STATUS_EOF;
    return nullptr;
}
char **soap_inliteral(struct soap *s, const char *, char **) {
    s->status = STATUS_EOF;
    return nullptr;
}
wchar_t **soap_inwliteral(struct soap *s, const char *, wchar_t **) {
    s->status = STATUS_EOF;
    return nullptr;
}
void soap_retry(struct soap *s) { s->status = STATUS_OK; }
int soap_move(struct soap *, int32_t) { return STATUS_EOF; }
uint64_t soap_tell(struct soap *) { return 0; }
int soap_getposition(const char *, int32_t *) { return -1; }

}  // extern "C"
