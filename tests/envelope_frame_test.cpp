// The Envelope/Header/Body frame: writing it in both versions, recognising
// the version of a message read, the header and body edge forms, and the
// start of a server answer.
#include <string>

#include "envelope_test_support.h"

namespace {

using namespace envelope_test;
using EnvelopeFrameTest = LeakCheck;

// Writes an empty message and returns it.
std::string write_frame(WiredContext &c, bool with_header) {
    struct SOAP_ENV__Header header;
    if (with_header) c.s.header_record = &header;
    EXPECT_EQ(soap_begin_send(&c.s), STATUS_OK);
    EXPECT_EQ(soap_envelope_begin_out(&c.s), STATUS_OK);
    // The phase number follows the writing: 2 with the envelope open, 4 once a header has been
    // written, 7 after the body is closed and 8 after the envelope is closed. Without a header
    // record the phase after soap_putheader is left unchecked, as there is nothing to write.
    EXPECT_EQ(c.s.message_phase, 2);
    EXPECT_EQ(soap_putheader(&c.s), STATUS_OK);
    if (with_header) {
        EXPECT_EQ(c.s.message_phase, 4);
    }
    EXPECT_EQ(soap_body_begin_out(&c.s), STATUS_OK);
    EXPECT_EQ(soap_body_end_out(&c.s), STATUS_OK);
    EXPECT_EQ(c.s.message_phase, 7);
    EXPECT_EQ(soap_envelope_end_out(&c.s), STATUS_OK);
    EXPECT_EQ(c.s.message_phase, 8);
    EXPECT_EQ(soap_end_send(&c.s), STATUS_OK);
    // The record is a local of this function, so the context must give up its pointer before the
    // return; a later write through the same context would otherwise follow it into a dead stack
    // frame.
    c.s.header_record = nullptr;
    return c.wire.sent;
}

TEST_F(EnvelopeFrameTest, SoapElevenFrameCarriesTheEncodingStyleOnTheBody) {
    WiredContext c;
    std::string out = write_frame(c, true);
    EXPECT_NE(out.find("<SOAP-ENV:Envelope"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("xmlns:SOAP-ENV=\"") + kEnv11 + "\""), std::string::npos);
    EXPECT_NE(out.find("<SOAP-ENV:Header></SOAP-ENV:Header>"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"") + kEnc11 + "\">"),
              std::string::npos)
        << out;
    // find returns npos, the largest size_t, for a missing tag, so a lost body would pass this
    // comparison. It proves the order only together with the two presence checks above.
    EXPECT_LT(out.find("<SOAP-ENV:Header>"), out.find("<SOAP-ENV:Body"));
    EXPECT_NE(out.find("</SOAP-ENV:Body></SOAP-ENV:Envelope>"), std::string::npos) << out;
}

// Two separate causes leave the attribute out: version 1.2 with the encoded style "", and version
// 1.1 with the null style that stands for literal. Searching for the tag with its closing bracket,
// "<SOAP-ENV:Body>", proves that no attribute at all was written.
TEST_F(EnvelopeFrameTest, SoapTwelveAndLiteralBodiesCarryNoEncodingStyle) {
    WiredContext twelve(example::namespaces_soap12(), "");
    std::string out = write_frame(twelve, false);
    EXPECT_NE(out.find(std::string("xmlns:SOAP-ENV=\"") + kEnv12 + "\""), std::string::npos);
    EXPECT_NE(out.find("<SOAP-ENV:Body>"), std::string::npos) << out;
    // The bare word is searched so that a start tag, an end tag or another prefix would all be
    // found.
    EXPECT_EQ(out.find("Header"), std::string::npos) << "no header record, no header";

    WiredContext literal(example::namespaces_soap11(), nullptr);
    out = write_frame(literal, false);
    EXPECT_NE(out.find("<SOAP-ENV:Body>"), std::string::npos) << out;
}

TEST_F(EnvelopeFrameTest, BodyCanCarryAWsuId) {
    WiredContext c(example::namespaces_soap12(), nullptr);
    // The flag is added to the mode bits already there and has to be set before write_frame starts
    // the send. The style is null, so the id is the sole attribute expected on the body.
    c.s.output_mode |= MODE_BODY_WSU_ID;
    std::string out = write_frame(c, false);
    EXPECT_NE(out.find("<SOAP-ENV:Body wsu:Id=\"Body\">"), std::string::npos) << out;
}

// Acceptance depends on the namespace URI, not on the prefix: envelope() writes the prefix e,
// which the context's own table does not use. A document that is no envelope, an empty one and one
// cut inside the start tag all end in the same version mismatch, with the version left at 0.
TEST_F(EnvelopeFrameTest, VersionIsRecognisedFromTheEnvelopeNamespace) {
    struct Case {
        const char *name;
        std::string input;
        int status;
        int version;
        const char *encoding;  // entry 1's current URI afterwards, or null
    } cases[] = {
        {"SOAP 1.1", envelope(kEnv11, ""), STATUS_OK, 1, kEnc11},
        {"SOAP 1.2", envelope(kEnv12, ""), STATUS_OK, 2, kEnc12},
        {"neither version", envelope("urn:not-soap", ""), STATUS_VERSION_MISMATCH, 0, nullptr},
        {"not an envelope", "<ex:store xmlns:ex=\"urn:quillon:example\"/>", STATUS_VERSION_MISMATCH,
         0, nullptr},
        {"no input", "", STATUS_VERSION_MISMATCH, 0, nullptr},
        {"input ends in the start tag", "<e:Envelope xmlns:e=\"", STATUS_VERSION_MISMATCH, 0,
         nullptr},
    };
    for (const Case &k : cases) {
        // The same bytes are read again under each feed made for their length, so the verdict must
        // not depend on how the input arrives.
        for (const wire::Feed &f : wire::feeds_for(k.input.size())) {
            SCOPED_TRACE(std::string(k.name) + ", " + f.name);
            WiredContext c;
            c.feed(k.input, f);
            // An empty input already ends the receive start; the envelope
            // start then still reports the version mismatch.
            soap_begin_recv(&c.s);
            EXPECT_EQ(soap_envelope_begin_in(&c.s), k.status);
            // The status is both returned and kept in the context; callers that chain calls with
            // || rely on the kept one, so the two must agree.
            EXPECT_EQ(c.s.status, k.status);
            EXPECT_EQ(c.s.soap_version, k.version);
            // Asserted rather than expected, because the next line indexes the table and a null
            // one would crash the run instead of failing the case.
            ASSERT_NE(c.s.local_namespace_table, nullptr);
            const char *current = c.s.local_namespace_table[1].current_uri;
            if (k.encoding) {
                EXPECT_STREQ(current, k.encoding);
            }
        }
    }
}

// The context starts with the SOAP 1.1 table, and reading a 1.2 envelope switches it to version 2.
// The answer written through the same context must then declare the 1.2 encoding URI, although
// nobody set it by hand.
TEST_F(EnvelopeFrameTest, AnswerToASoapTwelveMessageDeclaresItsEncoding) {
    WiredContext c;
    c.feed(envelope(kEnv12, ""));
    ASSERT_EQ(soap_begin_recv(&c.s), STATUS_OK);
    ASSERT_EQ(soap_envelope_begin_in(&c.s), STATUS_OK);
    ASSERT_EQ(c.s.soap_version, 2);
    std::string out = write_frame(c, false);
    EXPECT_NE(out.find(std::string("xmlns:SOAP-ENC=\"") + kEnc12 + "\""), std::string::npos) << out;
}

TEST_F(EnvelopeFrameTest, EmptyBodyIsNotReadTwice) {
    std::string text = envelope(kEnv11, "");
    // 17 is the length of "<e:Body></e:Body>", 8 characters for the start tag and 9 for the end
    // tag. If envelope() ever wrote an empty body differently, find would give npos and replace
    // would throw out_of_range.
    text.replace(text.find("<e:Body></e:Body>"), 17, "<e:Body/>");
    for (const wire::Feed &f : wire::feeds_for(text.size())) {
        SCOPED_TRACE(f.name);
        WiredContext c;
        c.feed(text, f);
        ASSERT_EQ(soap_begin_recv(&c.s), STATUS_OK);
        ASSERT_EQ(soap_envelope_begin_in(&c.s), STATUS_OK);
        EXPECT_EQ(soap_recv_header(&c.s), STATUS_OK);
        EXPECT_EQ(soap_body_begin_in(&c.s), STATUS_OK);
        // A self-closing body has no end tag to read. soap_body_end_in therefore has to leave the
        // input alone, with the phase still 5 after it; if it consumed a tag, that would be
        // </e:Envelope>, and soap_envelope_end_in below would fail.
        EXPECT_EQ(c.s.message_phase, 5);
        EXPECT_EQ(soap_body_end_in(&c.s), STATUS_OK);
        EXPECT_EQ(c.s.message_phase, 5);
        EXPECT_EQ(soap_envelope_end_in(&c.s), STATUS_OK);
        EXPECT_EQ(soap_end_recv(&c.s), STATUS_OK);
    }
}

int g_header_hook_calls;
// The error is returned on purpose: it comes back as the status of soap_recv_header, so a case
// that expects STATUS_USER_ERROR proves that the hook ran and that its verdict was passed on.
int header_hook(struct soap *) {
    g_header_hook_calls++;
    return STATUS_USER_ERROR;
}

// The hook is reached only after the entries have passed. A must-understand entry meant for this
// node, either without an actor or with the "next" actor, stops the reading first, so the hook
// count stays 0 and header_record stays null. The same entry addressed to another actor is skipped
// like an ordinary one.
TEST_F(EnvelopeFrameTest, HeaderReading) {
    const std::string mu = "<ex:Lock e:mustUnderstand=\"1\">x</ex:Lock>";
    struct Case {
        const char *name;
        std::string header;  // empty: no header element at all
        int status;
        bool header_read;
        int hook_calls;
    } cases[] = {
        {"no header", "", STATUS_OK, false, 0},
        {"entries skipped, hook decides", "<ex:Note>n<ex:Deep><ex:Deeper/></ex:Deep></ex:Note>",
         STATUS_USER_ERROR, true, 1},
        {"must-understand entry for this node", mu, STATUS_MUST_UNDERSTAND, false, 0},
        {"must-understand entry for another actor",
         "<ex:Lock e:actor=\"urn:elsewhere\" e:mustUnderstand=\"1\">x</ex:Lock>", STATUS_USER_ERROR,
         true, 1},
        {"must-understand entry for the next actor",
         "<ex:Lock e:actor=\"http://schemas.xmlsoap.org/soap/actor/next\" "
         "e:mustUnderstand=\"true\"/>",
         STATUS_MUST_UNDERSTAND, false, 0},
        {"envelope-namespace entry", "<e:Body/>", STATUS_TAG_MISMATCH, false, 0},
    };
    for (const Case &k : cases) {
        std::string text = envelope(kEnv11, "<ex:m/>");
        // Replacing zero characters inserts the header just before the body. An empty string thus
        // means no header element at all, not an empty one.
        if (!k.header.empty())
            text.replace(text.find("<e:Body>"), 0, "<e:Header>" + k.header + "</e:Header>");
        for (const wire::Feed &f : wire::feeds_for(text.size())) {
            SCOPED_TRACE(std::string(k.name) + ", " + f.name);
            WiredContext c;
            c.feed(text, f);
            c.s.header_done_hook = header_hook;
            g_header_hook_calls = 0;
            ASSERT_EQ(soap_begin_recv(&c.s), STATUS_OK);
            ASSERT_EQ(soap_envelope_begin_in(&c.s), STATUS_OK);
            EXPECT_EQ(soap_recv_header(&c.s), k.status);
            EXPECT_EQ(c.s.header_record != nullptr, k.header_read);
            EXPECT_EQ(g_header_hook_calls, k.hook_calls);
            // Just the case without a header gets here. Looking for a header must not have used up
            // the body's start tag, or this call would fail.
            if (k.status == STATUS_OK) {
                EXPECT_EQ(soap_body_begin_in(&c.s), STATUS_OK);
            }
        }
    }
}

// A message read in the receiving order; the body's element is skipped.
int read_message(WiredContext &c) {
    // The chain stops at the first nonzero status, so the steps after a failure never run and
    // c.s.status still holds the code of the call that failed.
    if (soap_begin_recv(&c.s) || soap_envelope_begin_in(&c.s) || soap_recv_header(&c.s) ||
        soap_body_begin_in(&c.s) || soap_ignore_element(&c.s) || soap_body_end_in(&c.s) ||
        soap_envelope_end_in(&c.s) || soap_end_recv(&c.s))
        return c.s.status;
    return STATUS_OK;
}

TEST_F(EnvelopeFrameTest, NothingOfTheEnvelopeNamespaceFollowsTheBody) {
    // The late header carries a must-understand entry, yet the expected status is the tag
    // mismatch: the element is refused for its namespace and place before its entries count. A
    // trailing element of another namespace is let through.
    const std::string hdr = "<e:Header><ex:Lock e:mustUnderstand=\"1\"/></e:Header>";
    struct Case {
        const char *name;
        std::string input;
        int status;
    } cases[] = {
        {"well formed", envelope(kEnv11, "<ex:m/>", "<ex:h/>"), STATUS_OK},
        {"header after the body",
         "<e:Envelope xmlns:e=\"" + std::string(kEnv11) +
             "\" xmlns:ex=\"urn:x\"><e:Body><ex:m/></e:Body>" + hdr + "</e:Envelope>",
         STATUS_TAG_MISMATCH},
        {"two bodies",
         "<e:Envelope xmlns:e=\"" + std::string(kEnv11) +
             "\" xmlns:ex=\"urn:x\"><e:Body><ex:m/></e:Body><e:Body><ex:n/></e:Body>"
             "</e:Envelope>",
         STATUS_TAG_MISMATCH},
        {"other element after the body",
         "<e:Envelope xmlns:e=\"" + std::string(kEnv11) +
             "\" xmlns:ex=\"urn:x\"><e:Body><ex:m/></e:Body><ex:trailer/></e:Envelope>",
         STATUS_OK},
        {"ends inside the body",
         "<e:Envelope xmlns:e=\"" + std::string(kEnv11) +
             "\" xmlns:ex=\"urn:x\"><e:Body><ex:m>text",
         STATUS_EOF},
    };
    for (const Case &k : cases) {
        for (const wire::Feed &f : wire::feeds_for(k.input.size())) {
            SCOPED_TRACE(std::string(k.name) + ", " + f.name);
            WiredContext c;
            c.feed(k.input, f);
            EXPECT_EQ(read_message(c), k.status);
        }
    }
}

struct ResponseProbe {
    int calls = 0;
    int code = -1;
    size_t count = 0;
    uint32_t mode_seen = 0;
};
// The hook's signature has no room for a user pointer, so its findings go through this object,
// which each case resets before the call.
thread_local ResponseProbe g_probe;

int probe_response(struct soap *s, int code, size_t count) {
    g_probe.calls++;
    g_probe.code = code;
    g_probe.count = count;
    // Taken while soap_response is still running, since the mode during the hook differs from the
    // one the test can see afterwards.
    g_probe.mode_seen = s->active_mode;
    return soap_send(s, "HTTP/1.1 200 OK\r\n\r\n");
}

// An HTML or file answer changes the transfer kind to stored, and the hook is not called during
// soap_response. With MODE_NO_HTTP the hook is left out as well, but the kind stays as it was.
TEST_F(EnvelopeFrameTest, ServerAnswerStart) {
    struct Case {
        const char *name;
        uint32_t output_mode;
        int code;
        int hook_calls;
        uint32_t kind_after;  // transfer kind of output_mode afterwards
    } cases[] = {
        {"buffered SOAP answer", MODE_XFER_BUFFERED, 0, 1, MODE_XFER_BUFFERED},
        {"HTML answer is stored first", MODE_XFER_BUFFERED, ANSWER_HTML, 0, MODE_XFER_STORED},
        {"file answer is stored first", MODE_XFER_DIRECT, ANSWER_FILE, 0, MODE_XFER_STORED},
        {"without HTTP", MODE_XFER_BUFFERED | MODE_NO_HTTP, 0, 0, MODE_XFER_BUFFERED},
        {"chunked", MODE_XFER_CHUNKED, 200, 1, MODE_XFER_CHUNKED},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        WiredContext c;
        c.s.output_mode = k.output_mode;
        c.s.http_response_hook = probe_response;
        // An arbitrary count set beforehand, which the hook must receive unchanged as its count
        // argument.
        c.s.byte_count = 321;
        g_probe = ResponseProbe();
        EXPECT_EQ(soap_response(&c.s, k.code), STATUS_OK);
        EXPECT_EQ(c.s.http_code, k.code);
        EXPECT_EQ(g_probe.calls, k.hook_calls);
        EXPECT_EQ(c.s.output_mode & MODE_XFER_MASK, k.kind_after);
        if (k.hook_calls) {
            EXPECT_EQ(g_probe.count, 321u);
            EXPECT_EQ(g_probe.code, k.code);
            // The header goes out plainly, neither chunked nor compressed.
            EXPECT_NE(g_probe.mode_seen & MODE_XFER_MASK, (uint32_t)MODE_XFER_CHUNKED);
            // The plain mode lasts for the HTTP header alone; afterwards the active mode has the
            // requested kind again, so a chunked body really goes out in chunks.
            EXPECT_EQ(c.s.active_mode & MODE_XFER_MASK, k.output_mode & MODE_XFER_MASK);
        }
        if (k.output_mode == MODE_XFER_CHUNKED) {
            EXPECT_EQ(c.wire.sent, "HTTP/1.1 200 OK\r\n\r\n") << "flushed before the first chunk";
        }
        // Kept after the check of the wire, because ending the send would also push out a header
        // that was still waiting in the buffer and so hide a missing flush.
        soap_end_send(&c.s);
    }
}

}  // namespace
