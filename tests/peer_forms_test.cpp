// Forms other SOAP stacks write and expect: nil with an end tag, dotted
// SOAP 1.1 fault codes, nil in literal messages, numbers that survive the
// exchange, line ends, contexts without a namespace table, canonical
// attribute order and the SOAP 1.2 multi-reference attributes. Readers run
// over the whole input and one byte per read.
#include <float.h>
#include <math.h>

#include <string>

#include "envelope_test_support.h"
#include "writer_fixture.h"

namespace {

using namespace envelope_test;
using PeerForms = LeakCheck;

// The leading space lets this follow a tag name directly, as in <w + kNs + >. Without these
// declarations the xsi:nil attributes in the fragments would have an undeclared prefix.
const char kNs[] =
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";

// A context reading a bare XML fragment <w ...>inner</w>, positioned inside w.
struct Fragment {
    WiredContext c;
    // The wrapper w lets a test put several sibling elements in one input and read them one after
    // another. The checks are EXPECT because gtest's ASSERT macros return from the function, which
    // a constructor does not allow; a failure here is recorded and the test goes on. No test reads
    // the end of w.
    Fragment(const std::string &inner, const wire::Feed &feed) {
        c.feed(std::string("<w") + kNs + ">" + inner + "</w>", feed);
        EXPECT_EQ(soap_begin_recv(&c.s), STATUS_OK);
        EXPECT_EQ(soap_element_begin_in(&c.s, "w", 0, nullptr), STATUS_OK);
    }
};

// Null and the empty string are different results: a true xsi:nil ("true" or "1") gives null
// whatever the element holds, while nil="false", an empty pair and an empty-element tag all give
// "".
TEST_F(PeerForms, NilIsNullWithOrWithoutEndTag) {
    struct Case {
        const char *element;
        const char *text;  // null: the value is null
    } cases[] = {
        {"<s xsi:nil=\"true\"/>", nullptr},
        {"<s xsi:nil=\"true\"></s>", nullptr},
        {"<s xsi:nil=\"1\">  </s>", nullptr},
        {"<s xsi:nil=\"true\">ignored<i/></s>", nullptr},
        {"<s xsi:nil=\"false\"></s>", ""},
        {"<s></s>", ""},
        {"<s/>", ""},
        {"<s>t</s>", "t"},
    };
    for (const Case &k : cases) {
        for (const wire::Feed &feed : wire::whole_and_bytewise()) {
            SCOPED_TRACE(std::string(k.element) + ", " + feed.name);
            // Narrow, wide and literal readers alike; the next element is
            // read after each, so the nil one was ended in place.
            Fragment f(std::string(k.element) + k.element + k.element + "<n>1</n>", feed);
            // The pointers start at a non-null marker, so a reader that returns success without
            // storing null fails the checks for nil.
            char *narrow = const_cast<char *>("unset");
            ASSERT_NE(soap_in_string(&f.c.s, "s", &narrow, nullptr), nullptr);
            wchar_t *wide = const_cast<wchar_t *>(L"unset");
            ASSERT_NE(soap_inwstring(&f.c.s, "s", &wide, nullptr, 0, -1, -1), nullptr);
            char *literal = const_cast<char *>("unset");
            // The return value and the stored value say different things: a non-null return means
            // that the element was read, even when the string it stored is null.
            ASSERT_NE(soap_inliteral(&f.c.s, "s", &literal), nullptr);
            if (!k.text) {
                EXPECT_EQ(narrow, nullptr);
                EXPECT_EQ(wide, nullptr);
                EXPECT_EQ(literal, nullptr);
            } else {
                ASSERT_NE(narrow, nullptr);
                EXPECT_STREQ(narrow, k.text);
                ASSERT_NE(wide, nullptr);
                // Only the length of the wide text is compared. The texts are ASCII, so one char
                // matches one wchar_t: "t" gives 1 and "" gives 0.
                EXPECT_EQ(std::wstring(wide).size(), strlen(k.text));
                ASSERT_NE(literal, nullptr);
            }
            // The 1 is found only if all three readers consumed their whole element. For the nil
            // element holding ignored<i/>, that includes skipping the text and the child up to
            // </s>.
            int32_t n = 0;
            ASSERT_NE(soap_inint(&f.c.s, "n", &n, nullptr, TYPE_int), nullptr);
            EXPECT_EQ(n, 1);
        }
    }
}

// The part before the first dot decides the class, so Server.Database.Timeout is still a server
// fault. It has to match as a whole: ClientAuthentication has no dot, .Client has an empty first
// part and Other.Client names the class too late, so these three stay plain STATUS_FAULT. The ex
// prefix makes even Client.Authentication a plain fault, while a code without a prefix is
// accepted, and so is the SOAP 1.2 name Sender.
TEST_F(PeerForms, DottedFaultCodesKeepTheirClass) {
    struct Case {
        const char *code;
        int status;
    } cases[] = {
        {"e:Client.Authentication", STATUS_CLIENT_FAULT},
        {"e:Server.Database", STATUS_SERVER_FAULT},
        {"e:Server.Database.Timeout", STATUS_SERVER_FAULT},
        {"e:MustUnderstand.Header", STATUS_MUST_UNDERSTAND},
        {"e:VersionMismatch.Old", STATUS_VERSION_MISMATCH},
        {"e:Client", STATUS_CLIENT_FAULT},
        {"e:ClientAuthentication", STATUS_FAULT},
        {"e:.Client", STATUS_FAULT},
        {"ex:Client.Authentication", STATUS_FAULT},
        {"Client.Authentication", STATUS_CLIENT_FAULT},
        {"Server", STATUS_SERVER_FAULT},
        {"Sender.Detail", STATUS_CLIENT_FAULT},
        {"Other.Client", STATUS_FAULT},
    };
    for (const Case &k : cases) {
        for (const wire::Feed &feed : wire::whole_and_bytewise()) {
            SCOPED_TRACE(std::string(k.code) + ", " + feed.name);
            WiredContext c;
            c.feed(envelope(kEnv11, std::string("<e:Fault><faultcode>") + k.code +
                                        "</faultcode><faultstring>why</faultstring></e:Fault>"),
                   feed);
            struct ex__storeResponse response = {};
            // The class of the fault comes back as the return value of the receive call. The fault
            // string has to be there for every code, also for those that map to no class.
            EXPECT_EQ(example::recv_store_response(&c.s, &response), k.status);
            EXPECT_STREQ(*soap_faultstring(&c.s), "why");
        }
    }
}

// Whether a null string shows up in the output depends on three things: the writer called, the
// encoding style and MODE_NIL_ELEMENTS. A literal message gets xsi:nil only where the element is
// nillable; with the mode set, a literal element that is not nillable is written empty instead.
TEST_F(PeerForms, NilInLiteralMessages) {
    struct Case {
        const char *name;
        // Null makes the message literal, any other pointer makes it encoded.
        const char *encoding_style;
        // Chooses the call: true writes the nil element directly through soap_element_nil, false
        // hands a null string to soap_out_string, which decides for itself what to write.
        bool nillable;
        uint32_t mode;
        const char *expected;
    } cases[] = {
        {"literal, nillable", nullptr, true, 0, "<a xsi:nil=\"true\"/>"},
        {"encoded, nillable", "", true, 0, "<a xsi:nil=\"true\"/>"},
        {"literal, not nillable: left out", nullptr, false, 0, ""},
        {"literal, not nillable, nil elements: empty", nullptr, false, MODE_NIL_ELEMENTS,
         "<a/>"},
        {"encoded, not nillable, nil elements", "", false, MODE_NIL_ELEMENTS,
         "<a xsi:nil=\"true\"/>"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CapturedOutput o(k.mode);
        o.begin();
        o.s.encoding_style = k.encoding_style;
        // Marks the namespace declarations as written already, so that the element comes out
        // without xmlns attributes and can be compared as a whole.
        o.s.namespaces_emitted = 1;
        char *value = nullptr;
        if (k.nillable) {
            EXPECT_EQ(soap_element_nil(&o.s, "a", 0, nullptr), STATUS_OK);
        } else {
            // Leaving the element out is a success too: the status is STATUS_OK while the expected
            // output is empty.
            EXPECT_EQ(soap_out_string(&o.s, "a", -1, &value, nullptr), STATUS_OK);
        }
        EXPECT_EQ(o.end(), k.expected);
    }
    // What a literal reader makes of it: null.
    for (const wire::Feed &feed : wire::whole_and_bytewise()) {
        Fragment f("<a xsi:nil=\"true\"/>", feed);
        char *t = const_cast<char *>("unset");
        ASSERT_NE(soap_in_string(&f.c.s, "a", &t, nullptr), nullptr);
        EXPECT_EQ(t, nullptr);
    }
}

TEST_F(PeerForms, DefaultNumberFormatsRoundTrip) {
    struct Case {
        // Held as a double also for the float cases and cast when used. 16777217 is 2^24 + 1,
        // which a float cannot hold, so the cast gives 16777216 and the text is 1.6777216E+07.
        double value;
        bool single;
        const char *text;
    } cases[] = {
        {3.14159274, true, "3.1415927"},
        {266833.53549439867, false, "266833.5354943987"},
        {0.1, false, "0.1"},
        {0.1, true, "0.1"},
        {1.0 / 3, false, "0.3333333333333333"},
        {1.0 / 3, true, "0.33333334"},
        {1e20, false, "1E+20"},
        {-2.5e-7, false, "-2.5E-07"},
        {123456.0, false, "123456"},
        {123456789012.0, false, "1.23456789012E+11"},
        {5e-324, false, "4.9406564584124654E-324"},
        {FLT_MIN, true, "1.1754944E-38"},
        {-0.0, false, "-0"},
        {16777217.0, true, "1.6777216E+07"},
    };
    struct soap s;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        const char *t = k.single ? soap_float2s(&s, static_cast<float>(k.value))
                                 : soap_double2s(&s, k.value);
        // Kept as a copy, so that the text does not depend on what the parsing calls below do with
        // the same context.
        std::string text = t;
        // Shortest text that reads back: exactly as expected for the
        // values with a known shortest form, and the same value in all.
        if (strcmp(k.text, "4.9406564584124654E-324")) {
            // Reached by every case but the smallest subnormal double. Many texts read back to
            // that one, 5E-324 among them, so it is checked only by the value it gives.
            EXPECT_EQ(text, k.text);
        }
        if (k.single) {
            float back = 0;
            EXPECT_EQ(soap_s2float(&s, text.c_str(), &back), STATUS_OK);
            EXPECT_EQ(back, static_cast<float>(k.value));
            // The sign is compared separately because -0.0 == 0.0 holds: without this check, a
            // lost minus sign on "-0" would pass.
            EXPECT_EQ(signbit(back), signbit(k.value));
        } else {
            double back = 0;
            EXPECT_EQ(soap_s2double(&s, text.c_str(), &back), STATUS_OK);
            EXPECT_EQ(back, k.value);
            EXPECT_EQ(signbit(back), signbit(k.value));
        }
    }
    // A format the application sets is used as it is.
    s.float_text_format = "%G";
    // %G without a precision keeps six significant digits, so 266833.535... is rounded to 266834.
    // The text no longer reads back to the same value, which shows that the application's format
    // wins over the shortest form.
    s.double_text_format = "%lG";
    EXPECT_STREQ(soap_float2s(&s, 3.14159274f), "3.14159");
    EXPECT_STREQ(soap_double2s(&s, 266833.53549439867), "266834");
    s.double_text_format = "%.17lG";
    // Seventeen digits are more than 0.1 needs, so the rounding of the binary value becomes
    // visible; the default form stops at "0.1".
    EXPECT_STREQ(soap_double2s(&s, 0.1), "0.10000000000000001");
    // A copy of the context writes as its source does.
    struct soap fresh;
    // Taken from a new context because s has its formats replaced by now, and the copy is to show
    // the default ones.
    struct soap *copy = soap_copy(&fresh);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(soap_double2s(copy, 0.1), "0.1");
    // The copy belongs to the test, which cleans it up with soap_done first and gives up the
    // context itself with soap_del after that.
    soap_done(copy);
    soap_del(copy);
}

// Carries a double through a complete request, so that the number format is tested as the
// generated service code uses it and not just through soap_double2s.
TEST_F(PeerForms, NumbersSurviveAWholeExchange) {
    struct ex__Record r = {const_cast<char *>("n"), 1, 266833.53549439867, 0, nullptr};
    struct ex__Record *items[] = {&r};
    struct ex__store request = {{items, 1}, nullptr};
    WiredContext w;
    ASSERT_EQ(example::send_store(&w.s, nullptr, &request), STATUS_OK);
    // Looking at the text on the wire as well shows that the shortest form was sent; the
    // comparison after reading would also pass with a longer one.
    EXPECT_NE(w.wire.sent.find("<weight>266833.5354943987</weight>"), std::string::npos)
        << w.wire.sent;
    for (const wire::Feed &feed : wire::whole_and_bytewise()) {
        WiredContext c;
        c.feed(w.wire.sent, feed);
        struct ex__Session *session = nullptr;
        struct ex__store got = {};
        ASSERT_EQ(example::recv_store(&c.s, &session, &got), STATUS_OK);
        ASSERT_EQ(got.records.__size, 1);
        // Exact equality is meant here: no digit that matters may be lost between sender and
        // receiver.
        EXPECT_EQ(got.records.__ptr[0]->weight, r.weight);
    }
}

// A CR LF pair and a lone CR each become one line feed, in text, CDATA and attributes. In \r\r\n\n
// the reader sees CR, CR LF and LF, which makes three line feeds. Characters written as references
// (&#13; or &#xD;) are data and stay carriage returns. A CR just before </s> needs a look at the
// next character without losing the '<'.
TEST_F(PeerForms, LineEndsReadAsLineFeeds) {
    struct Case {
        std::string element;
        std::string text;
        std::string attribute;
    } cases[] = {
        {"<s a=\"x\r\ny\">a\r\nb</s>", "a\nb", "x\ny"},
        {"<s a=\"x\ry\">a\rb</s>", "a\nb", "x\ny"},
        {"<s a=\"\r\r\n\">\r\r\n\n</s>", "\n\n\n", "\n\n"},
        {"<s a='x&#13;y'>a&#13;b</s>", "a\rb", "x\ry"},
        {"<s a=\"&#xD;&#xA;\">&#xD;&#xA;</s>", "\r\n", "\r\n"},
        {"<s a=\"x\">a\r</s>", "a\n", "x"},
        {"<s a=\"x\"><![CDATA[c\r\nd\re]]></s>", "c\nd\ne", "x"},
        {"<s a=\"x\">" + std::string(40, 'p') + "\r\n" + std::string(40, 'q') + "</s>",
         std::string(40, 'p') + "\n" + std::string(40, 'q'), "x"},
    };
    for (const Case &k : cases) {
        for (const wire::Feed &feed : wire::whole_and_bytewise()) {
            // PrintToString escapes the control characters, so the trace shows \r and \n instead
            // of breaking the line.
            SCOPED_TRACE(::testing::PrintToString(k.element) + ", " + feed.name);
            // The element is there twice: the first is read by its parts with the narrow calls,
            // the second as a whole by the wide reader. When fed one byte per read, CR and LF
            // arrive in separate reads, so the reader has to remember the CR between them.
            Fragment f(k.element + k.element, feed);
            ASSERT_EQ(soap_element_begin_in(&f.c.s, "s", 0, nullptr), STATUS_OK);
            const char *a = soap_attr_value(&f.c.s, "a", 0);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(std::string(a), k.attribute);
            char *t = soap_string_in(&f.c.s, 1, -1, -1);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(std::string(t), k.text);
            // The end tag has to be consumed here, or the wide reader below would not find the
            // second s.
            ASSERT_EQ(soap_element_end_in(&f.c.s, "s"), STATUS_OK);
            wchar_t *w = nullptr;
            ASSERT_NE(soap_inwstring(&f.c.s, "s", &w, nullptr, 0, -1, -1), nullptr);
            ASSERT_NE(w, nullptr);
            // Building the wide string char by char works because the expected texts are plain
            // ASCII.
            EXPECT_EQ(std::wstring(w), std::wstring(k.text.begin(), k.text.end()));
        }
    }
}

// A raw CR in the output would come back as a line feed, so the writer has to send it as a
// character reference. That holds for attribute values and for text.
TEST_F(PeerForms, CarriageReturnsSurviveWritingAndReading) {
    const char *texts[] = {"a\r\nb", "a\rb", "\r", "x\r\r\ny"};
    for (const char *text : texts) {
        SCOPED_TRACE(::testing::PrintToString(std::string(text)));
        CapturedOutput o;
        o.begin();
        o.s.namespaces_emitted = 1;
        // The calls have to follow the order of the markup: attributes go between soap_element and
        // soap_element_start_end_out, the text after that, and the end tag last.
        ASSERT_EQ(soap_element(&o.s, "s", 0, nullptr), STATUS_OK);
        ASSERT_EQ(soap_attribute(&o.s, "a", text), STATUS_OK);
        ASSERT_EQ(soap_element_start_end_out(&o.s, nullptr), STATUS_OK);
        ASSERT_EQ(soap_string_out(&o.s, text, 0), STATUS_OK);
        ASSERT_EQ(soap_element_end_out(&o.s, "s"), STATUS_OK);
        std::string written = o.end();
        // Checks the writer by itself: the round trip below covers the values, this the rule that
        // no raw CR leaves the library.
        EXPECT_EQ(written.find('\r'), std::string::npos) << written;
        for (const wire::Feed &feed : wire::whole_and_bytewise()) {
            Fragment f(written, feed);
            ASSERT_EQ(soap_element_begin_in(&f.c.s, "s", 0, nullptr), STATUS_OK);
            EXPECT_STREQ(soap_attr_value(&f.c.s, "a", 0), text);
            EXPECT_STREQ(soap_string_in(&f.c.s, 1, -1, -1), text);
        }
    }
}

TEST_F(PeerForms, ContextWithoutNamespaceTable) {
    // The standard table of the context's SOAP version is taken, so that
    // every prefix the library writes is declared.
    struct Case {
        // 0 means that no version is known yet, and the SOAP 1.1 table is taken; 2 asks for the
        // SOAP 1.2 table.
        int16_t version;
        const char *envelope;
    } cases[] = {
        {0, "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"},
        {2, "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
            "xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.version);
        WiredContext c(nullptr);
        c.s.soap_version = k.version;
        soap_sender_fault(&c.s, "no table", nullptr);
        // Sending a fault returns the fault's status, not STATUS_OK, even when the message went
        // out; the checks on the sent text follow for that reason.
        EXPECT_EQ(soap_send_fault(&c.s), STATUS_FAULT);
        const std::string &sent = c.wire.sent;
        EXPECT_NE(sent.find(k.envelope), std::string::npos) << sent;
        // What was sent is read by a context without a table too.
        for (const wire::Feed &feed : wire::whole_and_bytewise()) {
            WiredContext r(nullptr);
            r.feed(sent, feed);
            struct ex__storeResponse response = {};
            EXPECT_EQ(example::recv_store_response(&r.s, &response), STATUS_CLIENT_FAULT);
            EXPECT_STREQ(*soap_faultstring(&r.s), "no table");
            // The reader starts without a version and takes it from the namespace of the envelope.
            // The sender that left it at 0 wrote a SOAP 1.1 envelope, so 1 is expected there.
            EXPECT_EQ(r.s.soap_version, k.version ? k.version : 1);
        }
    }
}

TEST_F(PeerForms, FaultSetBeforeTheVersionIsKnownTakesTheFormOfTheAnswer) {
    // A fresh context whose table is of SOAP 1.2 sets its fault before any
    // message told it a version: the answer is SOAP 1.2 in form and code.
    struct Case {
        bool receiver;
        // XML that goes into the message as markup, not escaped. Null leaves out the Detail
        // element altogether.
        const char *detail;
        const char *fault;  // expected inside SOAP-ENV:Body
    } cases[] = {
        {false, nullptr,
         "<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value>"
         "</SOAP-ENV:Code><SOAP-ENV:Reason><SOAP-ENV:Text xml:lang=\"en\">bad</SOAP-ENV:Text>"
         "</SOAP-ENV:Reason></SOAP-ENV:Fault>"},
        {true, "<ex:why>full</ex:why>",
         "<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Receiver</SOAP-ENV:Value>"
         "</SOAP-ENV:Code><SOAP-ENV:Reason><SOAP-ENV:Text xml:lang=\"en\">bad</SOAP-ENV:Text>"
         "</SOAP-ENV:Reason><SOAP-ENV:Detail><ex:why>full</ex:why></SOAP-ENV:Detail>"
         "</SOAP-ENV:Fault>"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.receiver ? "receiver" : "sender");
        // Only the namespace table points to SOAP 1.2; soap_version is not set, unlike in the test
        // before.
        WiredContext c(example::namespaces_soap12());
        if (k.receiver)
            soap_receiver_fault(&c.s, "bad", k.detail);
        else
            soap_sender_fault(&c.s, "bad", k.detail);
        EXPECT_EQ(soap_send_fault(&c.s), STATUS_FAULT);
        EXPECT_NE(c.wire.sent.find(k.fault), std::string::npos) << c.wire.sent;
        // faultcode is a child of the SOAP 1.1 fault, so finding it would mean that the two forms
        // were mixed.
        EXPECT_EQ(c.wire.sent.find("faultcode"), std::string::npos) << c.wire.sent;
        // And the library itself reads it so.
        for (const wire::Feed &feed : wire::whole_and_bytewise()) {
            WiredContext r(example::namespaces_soap12());
            r.feed(c.wire.sent, feed);
            struct ex__storeResponse response = {};
            EXPECT_EQ(example::recv_store_response(&r.s, &response),
                      k.receiver ? STATUS_SERVER_FAULT : STATUS_CLIENT_FAULT);
            EXPECT_STREQ(*soap_faultstring(&r.s), "bad");
        }
    }
}

// Canonical order puts the declarations first, sorted by prefix, then the attributes without a
// namespace, then the others by namespace URI and only then by local name. The names are chosen so
// that prefixes would mislead: q stands for urn:a and p for urn:b, so q:z comes before p:c
// although both p and c sort first.
TEST_F(PeerForms, CanonicalAttributesSortByTheNamespaceOfTheirList) {
    // Declarations stored in the same attribute list give the qualified
    // attributes their namespace, whichever way and order they were set.
    struct Case {
        const char *name;
        bool direct;  // soap_set_attr instead of soap_attribute
        bool declarations_first;
    } cases[] = {
        {"declared through soap_attribute, first", false, true},
        {"declared through soap_attribute, after", false, false},
        {"declared in the list, first", true, true},
        {"declared in the list, after", true, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CapturedOutput o(MODE_CANONICAL);
        o.begin();
        ASSERT_EQ(soap_element(&o.s, "r", 0, nullptr), STATUS_OK);
        auto set = [&](const char *n, const char *v) {
            return k.direct ? soap_set_attr(&o.s, n, v) : soap_attribute(&o.s, n, v);
        };
        auto declare = [&] {
            EXPECT_EQ(set("xmlns:q", "urn:a"), STATUS_OK);
            EXPECT_EQ(set("xmlns:p", "urn:b"), STATUS_OK);
        };
        if (k.declarations_first) declare();
        EXPECT_EQ(set("p:c", "1"), STATUS_OK);
        EXPECT_EQ(set("b", "3"), STATUS_OK);
        EXPECT_EQ(set("q:z", "2"), STATUS_OK);
        EXPECT_EQ(set("a", "4"), STATUS_OK);
        // Declaring last means that p:c and q:z were stored while their prefixes had no namespace
        // yet. The order can therefore be settled only when the start tag is completed.
        if (!k.declarations_first) declare();
        // With the tag name given, this call also closes the element, so no soap_element_end_out
        // follows. The expected text shows the pair <r ...></r>, as canonical XML has no
        // empty-element tags.
        ASSERT_EQ(soap_element_start_end_out(&o.s, "r"), STATUS_OK);
        EXPECT_EQ(o.end(),
                  "<r xmlns:p=\"urn:b\" xmlns:q=\"urn:a\" a=\"4\" b=\"3\" q:z=\"2\" p:c=\"1\"></r>");
    }
}

TEST_F(PeerForms, SoapTwelveSharedValuesInTheEncodingNamespace) {
    // A SOAP 1.2 encoded request as a peer writes it: enc:id on the shared
    // item and enc:ref with a leading '#' on the others.
    std::string body =
        "<ex:store xmlns:enc=\"" + std::string(kEnc12) +
        "\"><records enc:itemType=\"ex:Record\" enc:arraySize=\"3\">"
        "<item enc:id=\"ref1\"><name>shared</name><count>5</count></item>"
        "<item enc:ref=\"#ref1\"/><item enc:ref=\"ref1\"/></records></ex:store>";
    // Both spellings, #ref1 and ref1, have to lead to the item with that id. The pointers are
    // compared, not the names, because a copy of the record would have the same name.
    for (const wire::Feed &feed : wire::whole_and_bytewise()) {
        WiredContext c(example::namespaces_soap12());
        c.feed(envelope(kEnv12, body), feed);
        struct ex__Session *session = nullptr;
        struct ex__store got = {};
        ASSERT_EQ(example::recv_store(&c.s, &session, &got), STATUS_OK);
        ASSERT_EQ(got.records.__size, 3);
        ASSERT_NE(got.records.__ptr[0], nullptr);
        EXPECT_STREQ(got.records.__ptr[0]->name, "shared");
        EXPECT_EQ(got.records.__ptr[1], got.records.__ptr[0]);
        EXPECT_EQ(got.records.__ptr[2], got.records.__ptr[0]);
    }
    // The library's own SOAP 1.2 encoded request: qualified, and read back.
    struct ex__Record r = {const_cast<char *>("s"), 1, 0, 0, nullptr};
    // The same address twice is what makes the record shared: the writer gives its first use an id
    // and writes the second as a reference.
    struct ex__Record *items[] = {&r, &r};
    struct ex__store request = {{items, 2}, nullptr};
    WiredContext w(example::namespaces_soap12());
    ASSERT_EQ(example::send_store(&w.s, nullptr, &request), STATUS_OK);
    EXPECT_NE(w.wire.sent.find("<item SOAP-ENC:id=\"_1\" xsi:type=\"ex:Record\">"), std::string::npos) << w.wire.sent;
    // The library writes its references without the '#', the second of the two spellings read
    // above.
    EXPECT_NE(w.wire.sent.find("<item SOAP-ENC:ref=\"_1\"/>"), std::string::npos) << w.wire.sent;
    WiredContext c(example::namespaces_soap12());
    c.feed(w.wire.sent);
    struct ex__Session *session = nullptr;
    struct ex__store got = {};
    ASSERT_EQ(example::recv_store(&c.s, &session, &got), STATUS_OK);
    ASSERT_EQ(got.records.__size, 2);
    // The sharing survives the exchange: one record in memory with two pointers to it, as in the
    // request.
    EXPECT_EQ(got.records.__ptr[0], got.records.__ptr[1]);
}

}  // namespace
