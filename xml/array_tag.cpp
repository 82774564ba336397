// The start tag of a SOAP-encoded array element: its array type (SOAP 1.1)
// or item type and size (SOAP 1.2), and its offset.
#include <string.h>

#include "xml/reader_internal.h"

using namespace quillon;

extern "C" {

int soap_array_begin_out(struct soap *s, const char *tag, int id, const char *type,
                         const char *offset) {
    if (soap_element(s, tag, id, "SOAP-ENC:Array")) return s->status;
    if (s->soap_version == 2) {
        // "xsd:int[2 3" gives the item type "xsd:int" and the size "2 3".
        const char *bracket = type ? strrchr(type, '[') : nullptr;
        size_t n = bracket ? static_cast<size_t>(bracket - type) : type ? strlen(type) : 0;
        // An item type too long for the buffer is cut to fit rather than
        // leaving the buffer's old text in its place.
        if (n >= SOAP_TEXT_BUFFER_SIZE) n = SOAP_TEXT_BUFFER_SIZE - 1;
        if (n) memcpy(s->scratch_buffer, type, n);
        s->scratch_buffer[n] = '\0';
        if (type && *type && soap_attribute(s, "SOAP-ENC:itemType", s->scratch_buffer))
            return s->status;
        if (bracket && soap_attribute(s, "SOAP-ENC:arraySize", bracket + 1)) return s->status;
    } else {
        if (offset && soap_attribute(s, "SOAP-ENC:offset", offset)) return s->status;
        if (!type) return soap_element_start_end_out(s, nullptr);
        if (*type && soap_attribute(s, "SOAP-ENC:arrayType", type)) return s->status;
    }
    if ((s->active_mode & MODE_CANONICAL) && type && *type) {
        if (const char *colon = strchr(type, ':'))
            use_prefix(s, type, static_cast<size_t>(colon - type));
    }
    return soap_element_start_end_out(s, nullptr);
}

}  // extern "C"
