// The conversions: every text-to-value reader on the fuzz text, the binary
// decoders into managed memory and into a small buffer, the encoders on the
// fuzz bytes, and the array size, offset and position readers. Each value
// read is written back, so that the writers see whatever the readers let in.
#include <stdlib.h>

#include "fuzz_input.h"

namespace {

const struct code_map kCodes[] = {{1, "one"}, {2, "two"}, {4, "four"}, {0, nullptr}};

void numbers(struct soap *s, const char *t) {
    int8_t b;
    int16_t h;
    int32_t i;
    int64_t l;
    uint8_t ub;
    uint16_t uh;
    uint32_t ui;
    uint64_t ul;
    float f;
    double d;
    if (!soap_s2byte(s, t, &b)) soap_byte2s(s, b);
    if (!soap_s2short(s, t, &h)) soap_short2s(s, h);
    if (!soap_s2int(s, t, &i)) soap_int2s(s, i);
    if (!soap_s2long(s, t, &i)) soap_long2s(s, i);
    if (!soap_s2LONG64(s, t, &l)) soap_LONG642s(s, l);
    if (!soap_s2unsignedByte(s, t, &ub)) soap_unsignedByte2s(s, ub);
    if (!soap_s2unsignedShort(s, t, &uh)) soap_unsignedShort2s(s, uh);
    if (!soap_s2unsignedInt(s, t, &ui)) soap_unsignedInt2s(s, ui);
    if (!soap_s2unsignedLong(s, t, &ui)) soap_unsignedLong2s(s, ui);
    if (!soap_s2ULONG64(s, t, &ul)) soap_ULONG642s(s, ul);
    if (!soap_s2float(s, t, &f)) soap_float2s(s, f);
    if (!soap_s2double(s, t, &d)) soap_double2s(s, d);
    if (!soap_s2dateTime(s, t, &l)) soap_dateTime2s(s, l);
    s->status = STATUS_OK;
}

void texts(struct soap *s, const char *t) {
    char *c = nullptr;
    wchar_t *w = nullptr;
    soap_s2string(s, t, &c);
    if (!soap_s2wchar(s, t, &w) && w) soap_wchar2s(s, w);
    if (!soap_s2QName(s, t, &c) && c) soap_QName2s(s, c);
    soap_code_bits(kCodes, t);
    soap_code_int(kCodes, t, -1);
    s->status = STATUS_OK;
}

void binary(struct soap *s, const char *t, const uint8_t *bytes, size_t size) {
    int n = 0;
    char small[7];
    soap_base642s(s, t, nullptr, 0, &n);
    soap_base642s(s, t, small, sizeof small, &n);
    soap_hex2s(s, t, nullptr, 0, &n);
    soap_hex2s(s, t, small, sizeof small, &n);
    int length = static_cast<int>(size > 4096 ? 4096 : size);
    soap_s2base64(s, bytes, nullptr, length);
    soap_s2hex(s, bytes, nullptr, length);
    s->status = STATUS_OK;
}

void arrays(const char *t) {
    int offset = 0;
    soap_getsize(t, nullptr, &offset);
    soap_getsize(t, t, &offset);
    int sizes[4] = {0, 0, 0, 0};
    int offsets[4];
    for (int dimensions = 1; dimensions <= 4; dimensions++)
        if (soap_getsizes(t, sizes, dimensions) >= 0)
            soap_getoffsets(t, sizes, offsets, dimensions);
    int32_t positions[SOAP_MAX_POSITIONS];
    soap_getposition(t, positions);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char *text = static_cast<char *>(malloc(size + 1));
    if (!text) return 0;
    if (size) memcpy(text, data, size);
    text[size] = '\0';
    // The low bits of the first byte pick how narrow strings are kept.
    static const int kModes[] = {0, MODE_UTF8_STRINGS, MODE_MULTIBYTE_STRINGS, MODE_LATIN1};
    struct soap *s = soap_new1(size ? kModes[data[0] & 3] : 0);
    if (s) {
        s->namespace_table = fuzz::namespaces();
        soap_set_local_namespaces(s);
        soap_push_namespace(s, "p", "urn:p");
        numbers(s, text);
        texts(s, text);
        binary(s, text, data, size);
        arrays(text);
        fuzz::close(s);
    }
    free(text);
    return 0;
}
