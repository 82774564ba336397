// Byte and wide strings: copies into managed memory, UTF-8 and Latin-1
// decoding into wide units, and UTF-8 encoding of wide units.
#include <string.h>

#include "convert/convert_internal.h"

extern "C" {

int soap_s2string(struct soap *s, const char *text, char **p) {
    *p = nullptr;
    if (!text) return s->status;
    *p = soap_strdup(s, text);
    if (!*p) {
        s->status = STATUS_OUT_OF_MEMORY;
        return STATUS_OUT_OF_MEMORY;
    }
    return s->status;
}

int soap_s2wchar(struct soap *s, const char *text, wchar_t **p) {
    *p = nullptr;
    if (!text) return STATUS_OK;
    size_t n = strlen(text);
    wchar_t *out = static_cast<wchar_t *>(soap_malloc(s, (n + 1) * sizeof(wchar_t)));
    if (!out) {
        s->status = STATUS_OUT_OF_MEMORY;
        return STATUS_OUT_OF_MEMORY;
    }
    *p = out;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    if (s->active_mode & MODE_LATIN1) {
        while (*t) *out++ = *t++;
        *out = 0;
        return STATUS_OK;
    }
    for (;;) {
        uint32_t c = *t++;
        if (!c) break;
        if (c >= 0x80) {
            // The lead byte says how many continuation bytes follow; each
            // gives its low 6 bits. A sequence cut by the end of the text
            // ends the conversion.
            int more = c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF8 ? 3 : c < 0xFC ? 4 : 5;
            c &= 0x3Fu >> more;
            for (; more > 0; more--) {
                uint32_t d = *t;
                if (!d) break;
                t++;
                c = (c << 6) | (d & 0x3F);
            }
            if (more) break;
            c &= 0xFFFF;
        }
        *out++ = static_cast<wchar_t>(c);
    }
    *out = 0;
    return STATUS_OK;
}

char *soap_wchar2s(struct soap *s, const wchar_t *text) {
    if (!text) return nullptr;
    // Units above 0xFFFF exist only where wchar_t is 32 bits wide; they get
    // their 4-byte form.
    size_t n = 1;
    for (const wchar_t *w = text; *w; w++) {
        uint32_t c = static_cast<uint32_t>(*w);
        n += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    char *out = static_cast<char *>(soap_malloc(s, n));
    if (!out) {
        s->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    unsigned char *o = reinterpret_cast<unsigned char *>(out);
    for (const wchar_t *w = text; *w; w++) {
        uint32_t c = static_cast<uint32_t>(*w);
        if (c < 0x80) {
            *o++ = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            *o++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<unsigned char>(0xF0 | ((c >> 18) & 0x07));
            *o++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    *o = 0;
    return out;
}

}  // extern "C"
