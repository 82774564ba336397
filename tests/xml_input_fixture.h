// A context that reads a message from a wire, whole or cut into reads, for
// the XML reader tests.
#ifndef QUILLON_TESTS_XML_INPUT_FIXTURE_H
#define QUILLON_TESTS_XML_INPUT_FIXTURE_H

#include <string.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "wire.h"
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
    wire::Wire wire_;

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

    // Starts reading text as a new message (without HTTP header) in mode,
    // step bytes per read (0: as many as fit).
    void open(const std::string &text, size_t step = 0, uint32_t mode = 0, int version = 1) {
        open(text, step ? wire::chunks_of(step) : wire::whole(), mode, version);
    }
    void open(const std::string &text, const wire::Feed &feed, uint32_t mode = 0,
              int version = 1) {
        soap_free(s);
        wire_.load(text, feed);
        wire_.attach(s);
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

// How the parameterised reader tests cut their input: each test runs whole,
// one byte per read, and split: table cases then run under every split of
// their message into two reads (and a few chunk sizes), single messages in
// reads of seven bytes.
enum class Cuts { kWhole, kBytewise, kSplit };
inline const Cuts kCuts[] = {Cuts::kWhole, Cuts::kBytewise, Cuts::kSplit};

inline std::string cuts_name(const ::testing::TestParamInfo<Cuts> &info) {
    switch (info.param) {
        case Cuts::kWhole: return "Whole";
        case Cuts::kBytewise: return "Bytewise";
        case Cuts::kSplit: return "Split";
    }
    return "Unknown";
}

class CutInput : public XmlInput, public ::testing::WithParamInterface<Cuts> {
protected:
    // The feed of a test on one message.
    wire::Feed step() const {
        switch (GetParam()) {
            case Cuts::kWhole: return wire::whole();
            case Cuts::kBytewise: return wire::bytewise();
            case Cuts::kSplit: return wire::chunks_of(7);
        }
        return wire::whole();
    }
    bool whole_reads() const { return GetParam() == Cuts::kWhole; }
    // The feeds a table case runs under (every split of messages up to
    // 4 KB, a sample of splits of longer ones: see wire::feeds_for).
    std::vector<wire::Feed> feeds(const std::string &text) const {
        if (GetParam() != Cuts::kSplit) return {step()};
        if (text.size() <= 4096) return wire::every_split(text.size());
        return wire::feeds_for(text.size());
    }
};

#define INSTANTIATE_CUTS(suite) \
    INSTANTIATE_TEST_SUITE_P(Cuts, suite, ::testing::ValuesIn(kCuts), cuts_name)

#endif
