// The header attribute decoders: soap_get_header_attribute for a key, and
// soap_decode_key/soap_decode_val walked over a whole value into a buffer of
// the size the input picks (allocated to that size, so a write or a read
// past either end shows). After the read-size byte (unused here), one byte
// is the buffer size; the rest is the key, a line feed, and the value.
#include "http_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Source in{};
    if (!fuzz::take_step(data, size, &in) || size < 1) return 0;
    size_t capacity = data[0];
    char *text = fuzz::text_of(data + 1, size - 1);
    if (!text) return 0;
    const char *key = text;
    const char *value = "";
    if (char *lf = strchr(text, '\n')) {
        *lf = '\0';
        value = lf + 1;
    }
    // Keys are the caller's patterns, never a peer's text: the time of the
    // pattern comparison grows with the number of stars in them, which is
    // the caller's choice. The peer's text is the value.
    size_t stars = 0;
    for (const char *k = key; *k; k++) stars += *k == '*';
    if (stars > 2) {
        free(text);
        return 0;
    }
    struct soap *s = fuzz::open(&in, 0, fuzz::namespaces());
    if (s) {
        const char *found = soap_get_header_attribute(s, value, key);
        if (found && strlen(found) >= sizeof s->scratch_buffer) __builtin_trap();
        char *buffer = static_cast<char *>(malloc(capacity ? capacity : 1));
        if (buffer) {
            // Every round moves on in the text: a walk longer than the text
            // is a decoder that got stuck.
            size_t rounds = 0, length = strlen(value);
            for (const char *p = value; *p; rounds++) {
                if (rounds > length) __builtin_trap();
                p = soap_decode_key(buffer, capacity, p);
                if (capacity && strlen(buffer) >= capacity) __builtin_trap();
                p = soap_decode_val(buffer, capacity, p);
                if (capacity && strlen(buffer) >= capacity) __builtin_trap();
            }
            free(buffer);
        }
        fuzz::close(s);
    }
    free(text);
    return 0;
}
