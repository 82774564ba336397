// Fixtures of the envelope, fault and exchange tests: a context that sends
// into a string and reads from one (whole or one byte per call), and the
// namespace tables of the two SOAP versions.
#ifndef QUILLON_ENVELOPE_TEST_SUPPORT_H
#define QUILLON_ENVELOPE_TEST_SUPPORT_H

#include <string.h>

#include <string>

#include "examples/vocabulary.h"
#include "test_support.h"

namespace envelope_test {

struct Wire {
    std::string sent;
    std::string input;
    size_t position = 0;
    bool byte_at_a_time = false;
};

inline int wire_send(struct soap *s, const char *bytes, size_t count) {
    static_cast<Wire *>(s->user_data)->sent.append(bytes, count);
    return STATUS_OK;
}

inline size_t wire_recv(struct soap *s, char *buffer, size_t capacity) {
    Wire *w = static_cast<Wire *>(s->user_data);
    size_t n = w->input.size() - w->position;
    if (n > capacity) n = capacity;
    if (w->byte_at_a_time && n > 1) n = 1;
    memcpy(buffer, w->input.data() + w->position, n);
    w->position += n;
    return n;
}

// A context on a wire, without HTTP, speaking the given table's version.
struct WiredContext {
    Wire wire;
    struct soap s;
    explicit WiredContext(const struct namespace_entry *table = example::namespaces_soap11(),
                          const char *encoding_style = "") {
        s.input_mode = s.output_mode = MODE_NO_HTTP;
        s.namespace_table = table;
        s.encoding_style = encoding_style;
        s.user_data = &wire;
        s.send_hook = wire_send;
        s.recv_hook = wire_recv;
    }
    ~WiredContext() { soap_end(&s); }
    void feed(const std::string &text, bool byte_at_a_time = false) {
        wire.input = text;
        wire.position = 0;
        wire.byte_at_a_time = byte_at_a_time;
    }
};

constexpr const char *kEnv11 = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char *kEnc11 = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr const char *kEnv12 = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char *kEnc12 = "http://www.w3.org/2003/05/soap-encoding";

// An envelope of the given namespace around a body text (and a header text
// when given).
inline std::string envelope(const char *env_uri, const std::string &body,
                            const std::string &header = "") {
    std::string text = "<?xml version=\"1.0\"?>\n<e:Envelope xmlns:e=\"";
    text += env_uri;
    text +=
        "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ex=\"urn:quillon:example\">";
    if (!header.empty()) text += "<e:Header>" + header + "</e:Header>";
    text += "<e:Body>" + body + "</e:Body></e:Envelope>";
    return text;
}

}  // namespace envelope_test

#endif
