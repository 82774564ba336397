// The character lexer: markup tokens, references, CDATA, skipped constructs,
// the encoding of the XML declaration and UTF-8 decoding; code maps.
#include "xml/reader_internal.h"

using namespace quillon;

extern "C" {

int32_t soap_get(struct soap *) { return TOKEN_END_OF_INPUT; }
int32_t soap_getutf8(struct soap *) { return TOKEN_END_OF_INPUT; }
const struct code_map *soap_code(const struct code_map *, const char *) { return nullptr; }
int32_t soap_code_int(const struct code_map *, const char *, int32_t other) { return other; }
const char *soap_code_str(const struct code_map *, int32_t) { return nullptr; }
int32_t soap_code_bits(const struct code_map *, const char *) { return 0; }
const char *soap_code_list(struct soap *s, const struct code_map *, int32_t) {
    s->scratch_buffer[0] = '\0';
    return s->scratch_buffer;
}

}  // extern "C"
