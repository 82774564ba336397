// The cookie store: "Cookie" and "Set-Cookie" values parsed into it (the
// latter as the answer of a host, which may set cookies only for itself),
// then both header writers, the look-ups, a copy and the escaping encoder.
// After the read-size byte (unused here), one byte picks: bits 0-1 the host
// and path the value came from, bit 2 a "Set-Cookie" value rather than
// "Cookie", bit 3 a secure connection, bit 4 default domain and path, bits
// 5-7 the encoder's buffer size. The rest is the header value; a line feed
// in it separates several values of one message.
#include "http_fuzz.h"
#include "http/http_internal.h"

namespace {

struct Origin {
    const char *host, *path;
};
const Origin kOrigins[] = {{"www.example.com", "/app/x"},
                           {"example.com", "/"},
                           {"a.b.c.example.org", "/deep/er/path/"},
                           {"127.0.0.1", ""}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Source in{};
    if (!fuzz::take_step(data, size, &in) || size < 1) return 0;
    unsigned how = data[0];
    char *text = fuzz::text_of(data + 1, size - 1);
    if (!text) return 0;
    struct soap *s = fuzz::open(&in, 0, fuzz::namespaces());
    if (!s) {
        free(text);
        return 0;
    }
    fuzz::send_nowhere(s, true);
    const Origin &origin = kOrigins[how & 3];
    if (how & 16) {
        s->cookie_domain = "example.com";
        s->cookie_path = "/app";
    }
    for (char *value = text; value;) {
        char *next = strchr(value, '\n');
        if (next) *next++ = '\0';
        if (how & 4)
            quillon::http_store_cookies(s, value, origin.host, origin.path);
        else
            soap_getcookies(s, value);
        value = next;
    }
    soap_putcookies(s, origin.host, origin.path, (how & 8) != 0);
    soap_putsetcookies(s);
    size_t capacity = (how >> 5) * 3;
    char *encoded = static_cast<char *>(malloc(capacity ? capacity : 1));
    for (struct cookie_record *c = s->cookie_list; c; c = c->link) {
        if (encoded) soap_encode_cookie(c->name_text, encoded, capacity);
        if (c->value_text && encoded) soap_encode_cookie(c->value_text, encoded, capacity);
        if (c->domain_text && c->path_text)
            (void)soap_cookie_value(s, c->name_text, c->domain_text, c->path_text);
    }
    free(encoded);
    struct cookie_record *copy = soap_copy_cookies(s, s);
    struct cookie_record *kept = s->cookie_list;
    s->cookie_list = copy;
    soap_free_cookies(s);
    s->cookie_list = kept;
    if (kept && kept->domain_text && kept->path_text)
        soap_clr_cookie(s, kept->name_text, kept->domain_text, kept->path_text);
    fuzz::close_http(s);
    free(text);
    return 0;
}
