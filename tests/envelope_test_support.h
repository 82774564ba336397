// Fixtures of the envelope, fault and exchange tests: a context on a wire
// (sends into a string, reads from one cut as a test says), and the
// namespace tables of the two SOAP versions.
#ifndef QUILLON_ENVELOPE_TEST_SUPPORT_H
#define QUILLON_ENVELOPE_TEST_SUPPORT_H

#include <string.h>

#include <string>

#include "examples/vocabulary.h"
#include "test_support.h"
#include "wire.h"

namespace envelope_test {

// A context on a wire, without HTTP, speaking the given table's version.
struct WiredContext {
    wire::Wire wire;
    struct soap s;
    explicit WiredContext(const struct namespace_entry *table = example::namespaces_soap11(),
                          const char *encoding_style = "") {
        s.input_mode = s.output_mode = MODE_NO_HTTP;
        s.namespace_table = table;
        s.encoding_style = encoding_style;
        wire.attach(&s);
    }
    ~WiredContext() { soap_end(&s); }
    void feed(const std::string &text, const wire::Feed &how = wire::whole()) {
        wire.load(text, how);
    }
    void feed(const std::string &text, bool bytewise) {
        feed(text, bytewise ? wire::bytewise() : wire::whole());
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
