// Endpoints: the host, port and path of a URL.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "http/http_internal.h"

namespace quillon {
namespace {

constexpr size_t kTextLimit = SOAP_TEXT_BUFFER_SIZE - 1;

// The decimal number at text, as atol reads it, held to the int range.
int32_t read_port(const char *text) {
    char *end;
    long v = strtol(text, &end, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

inline void copy_cut(char *buffer, const char *text, size_t n) {
    if (n > kTextLimit) n = kTextLimit;
    memcpy(buffer, text, n);
    buffer[n] = '\0';
}

}  // namespace
}  // namespace quillon

using namespace quillon;

extern "C" {

void soap_set_endpoint(struct soap *s, const char *url) {
    s->endpoint_text[0] = '\0';
    s->url_host[0] = '\0';
    s->url_path[0] = '/';
    s->url_path[1] = '\0';
    s->url_port = 80;
    if (!url || !*url) return;
    if (!soap_tag_cmp(url, "https:*")) s->url_port = 443;
    size_t length = strlen(url);
    copy_cut(s->endpoint_text, url, length);
    const char *host = url;
    const char *colon = strchr(url, ':');
    if (colon && colon[1] == '/' && colon[2] == '/') host = colon + 3;
    size_t n = strlen(host);
    if (n > kTextLimit) n = kTextLimit;
    // An IPv6 literal stands in brackets, which the host keeps (as the
    // Host header wants it); its colons are no port.
    size_t i = 0;
    if (host[0] == '[') {
        size_t close = strcspn(host, "]/");
        if (host[close] == ']') i = close + 1;
    }
    i += strcspn(host + i, "/:");
    if (i > n) i = n;
    copy_cut(s->url_host, host, i);
    const char *rest = host + i;
    if (i < n && *rest == ':') {
        s->url_port = read_port(rest + 1);
        rest = strchr(rest, '/');
        if (!rest) rest = host + strlen(host);
    }
    if (*rest) copy_cut(s->url_path, rest, strlen(rest));
}

}  // extern "C"
