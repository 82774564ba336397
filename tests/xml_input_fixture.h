// A context that reads a message from a string through its recv_hook, whole
// or a few bytes per call, for the XML reader tests.
#ifndef QUILLON_TESTS_XML_INPUT_FIXTURE_H
#define QUILLON_TESTS_XML_INPUT_FIXTURE_H

#include <string.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "xml/reader_internal.h"

// Envelope, encoding, schema namespaces plus "ns" (urn:a, accepting urn:a*)
// and "m" (urn:m).
inline const struct namespace_entry kTestNamespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope",
     nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding",
     nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance",
     nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"ns", "urn:a", "urn:a*", nullptr},
    {"m", "urn:m", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};

class XmlInput : public LeakCheck {
protected:
    struct soap *s = nullptr;
    std::string data_;
    size_t position_ = 0;
    size_t step_ = 0;  // bytes per recv_hook call; 0 = as many as fit

    static size_t feed(struct soap *s, char *buffer, size_t capacity) {
        XmlInput *in = static_cast<XmlInput *>(s->user_data);
        size_t n = in->data_.size() - in->position_;
        if (n > capacity) n = capacity;
        if (in->step_ && n > in->step_) n = in->step_;
        memcpy(buffer, in->data_.data() + in->position_, n);
        in->position_ += n;
        return n;
    }

    void SetUp() override {
        LeakCheck::SetUp();
        s = soap_new();
        s->namespace_table = kTestNamespaces;
    }
    void TearDown() override {
        soap_end(s);
        soap_done(s);
        soap_del(s);
        LeakCheck::TearDown();
    }

    // Starts reading text as a new message (without HTTP header) in mode.
    void open(const std::string &text, size_t step = 0, uint32_t mode = 0, int version = 1) {
        soap_free(s);
        data_ = text;
        position_ = 0;
        step_ = step;
        s->recv_hook = feed;
        s->user_data = this;
        s->io_position = s->io_length = 0;
        s->byte_count = 0;
        s->lookahead = 0;
        s->in_cdata = 0;
        s->in_body = 0;
        s->element_peeked = 0;
        s->nesting_level = 0;
        s->status = STATUS_OK;
        s->active_mode = mode;
        soap_set_local_namespaces(s);
        s->soap_version = static_cast<int16_t>(version);
    }

    // Every lexer value up to the end of input.
    std::vector<int32_t> lex(bool utf8) {
        std::vector<int32_t> v;
        for (int i = 0; i < 100000; i++) {
            int32_t c = utf8 ? soap_getutf8(s) : soap_get(s);
            if (c == TOKEN_END_OF_INPUT) break;
            v.push_back(c);
        }
        return v;
    }
};

// Steps the table tests run with: whole buffers and one byte per call.
inline const size_t kSteps[] = {0, 1};

#endif
