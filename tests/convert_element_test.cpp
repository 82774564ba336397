// Simple types written and read as whole elements; QNames written with the
// prefixes they need; encoded array start tags.
#include <float.h>
#include <string.h>

#include <string>

#include "convert_fixture.h"
#include "xml_input_fixture.h"

namespace {

using ConvertOut = OutputContext;

// Values at the limits of their types show that nothing is cut off or changes sign on the way to
// text. Each case runs one writer as a message of its own while the table is being built, and the
// loop afterwards only compares.
TEST_F(ConvertOut, NumbersWritten) {
    // dateTime is written as local time with its offset, so the expected +00:00 holds only in this
    // zone.
    ScopedTimeZone tz("UTC0");
    int8_t b = -128;
    int16_t sh = 32767;
    int32_t i = -5;
    int64_t l = INT64_MIN;
    uint8_t ub = 255;
    uint16_t us = 65535;
    uint32_t ui = 4294967295u;
    uint64_t ul = UINT64_MAX;
    // The largest finite float is written as INF, not as digits.
    float f = FLT_MAX;
    double d = 0.5;
    int64_t t = 978307200;
    struct out_case {
        std::string xml;
        const char *expect;
    };
    // soap_outlong and soap_outunsignedLong are given the 32-bit variables; 64-bit values go
    // through the LONG64 and ULONG64 writers.
    const out_case cases[] = {
        {written([&] { return soap_outbyte(&s, "v", 0, &b, nullptr, 0); }), "<v>-128</v>"},
        {written([&] { return soap_outshort(&s, "v", 0, &sh, nullptr, 0); }), "<v>32767</v>"},
        {written([&] { return soap_outint(&s, "v", 0, &i, "xsd:int", 0); }),
         "<v xsi:type=\"xsd:int\">-5</v>"},
        {written([&] { return soap_outlong(&s, "v", 0, &i, nullptr, 0); }), "<v>-5</v>"},
        {written([&] { return soap_outLONG64(&s, "v", 0, &l, nullptr, 0); }),
         "<v>-9223372036854775808</v>"},
        {written([&] { return soap_outunsignedByte(&s, "v", 0, &ub, nullptr, 0); }), "<v>255</v>"},
        {written([&] { return soap_outunsignedShort(&s, "v", 0, &us, nullptr, 0); }),
         "<v>65535</v>"},
        {written([&] { return soap_outunsignedInt(&s, "v", 0, &ui, nullptr, 0); }),
         "<v>4294967295</v>"},
        {written([&] { return soap_outunsignedLong(&s, "v", 0, &ui, nullptr, 0); }),
         "<v>4294967295</v>"},
        {written([&] { return soap_outULONG64(&s, "v", 0, &ul, nullptr, 0); }),
         "<v>18446744073709551615</v>"},
        {written([&] { return soap_outfloat(&s, "v", 0, &f, nullptr, 0); }), "<v>INF</v>"},
        {written([&] { return soap_outdouble(&s, "v", 0, &d, nullptr, 0); }), "<v>0.5</v>"},
        {written([&] { return soap_outdateTime(&s, "v", 0, &t, nullptr, 0); }),
         "<v>2001-01-01T00:00:00+00:00</v>"},
    };
    for (const out_case &c : cases) EXPECT_EQ(c.xml, c.expect);
}

// The string writers take the address of the pointer, not the text itself, so that a null text can
// be told from an empty one.
TEST_F(ConvertOut, StringsWrittenEscapedOrNil) {
    char text[] = "a<b&c";
    char *p = text;
    EXPECT_EQ(written([&] { return soap_outstring(&s, "v", 0, &p, nullptr, 0); }),
              "<v>a&lt;b&amp;c</v>");
    // A character outside ASCII leaves as a decimal reference: 0xE9 is 233, hence &#233;.
    wchar_t wtext[] = {L'x', (wchar_t)0xE9, 0};
    wchar_t *w = wtext;
    EXPECT_EQ(written([&] { return soap_outwstring(&s, "v", 0, &w, nullptr, 0); }),
              "<v>x&#233;</v>");
    char empty[] = "";
    p = empty;
    EXPECT_EQ(written([&] { return soap_outstring(&s, "v", 0, &p, nullptr, 0); }), "<v></v>");
    // An empty text as nil, and a null text: omitted in a literal message,
    // written with xsi:nil in an encoded one.
    s.output_mode |= MODE_EMPTY_AS_NIL;
    // Leaving the element out is a successful result, which is why the status is checked along
    // with the empty output.
    EXPECT_EQ(written([&] { return soap_outstring(&s, "v", 0, &p, nullptr, 0); }), "");
    EXPECT_EQ(last_status, STATUS_OK);
    p = nullptr;
    EXPECT_EQ(written([&] { return soap_outstring(&s, "v", 0, &p, nullptr, 0); }), "");
    EXPECT_EQ(last_status, STATUS_OK);
    s.output_mode |= MODE_NIL_ELEMENTS;
    EXPECT_EQ(written([&] { return soap_outstring(&s, "v", 0, &p, nullptr, 0); }),
              "<v xsi:nil=\"true\"/>");
}

// A quoted URI in front of the name is replaced by a prefix: the one from the namespace table if
// the URI is known there, otherwise a generated one that is declared on the open element. A name
// that already has a prefix, such as m:z, passes through unchanged.
TEST_F(ConvertOut, QNamesDeclareTheNamespacesTheyNeed) {
    soap_set_namespaces(&s, kTestNamespaces);
    std::string text;
    std::string xml = written([&] {
        s.namespaces_emitted = 1;  // not the first element: no table declarations
        // This leaves the start tag open. The names must be converted before
        // soap_element_start_end_out closes it, since a generated prefix adds its xmlns attribute
        // to this very tag; the text can be sent only after that.
        if (soap_element(&s, "v", 0, nullptr)) return s.status;
        const char *known = soap_QName2s(&s, "\"urn:a\":x");
        const char *unknown = soap_QName2s(&s, "\"urn:u\":y");
        const char *plain = soap_QName2s(&s, "m:z");
        if (!known || !unknown || !plain) return s.status;
        // Copying the three results into one string keeps them independent of later calls on the
        // context.
        text = std::string(known) + " " + unknown + " " + plain;
        if (soap_element_start_end_out(&s, nullptr) || soap_send(&s, text.c_str())) return s.status;
        return soap_element_end_out(&s, "v");
    });
    // The generated prefix is an underscore and the counter's value, and only one was generated,
    // so the counter still holds its number. With a counter of 1 the text is "ns:x _1:y m:z" and
    // the tag declares xmlns:_1.
    int n = s.id_counter;
    EXPECT_EQ(text, "ns:x _" + std::to_string(n) + ":y m:z");
    EXPECT_EQ(xml, "<v xmlns:_" + std::to_string(n) + "=\"urn:u\">" + text + "</v>");
    EXPECT_EQ(soap_QName2s(&s, nullptr), nullptr);
    // A URI matched by an entry's pattern takes that entry's prefix.
    EXPECT_STREQ(soap_QName2s(&s, "\"urn:a-2\":w"), "ns:w");
}

// SOAP 1.1 puts item type and sizes into one arrayType attribute, "xsd:int[2,3]", while 1.2 splits
// them into itemType and arraySize, "2 3". The offset appears only in the 1.1 form; the version 2
// case passes one and expects none.
TEST_F(ConvertOut, ArrayStartTags) {
    soap_set_namespaces(&s, kTestNamespaces);
    int sizes[] = {2, 3};
    struct array_case {
        int version;
        const char *offset;
        bool typed;
        const char *xml;
    };
    static const array_case cases[] = {
        {1, nullptr, true,
         "<a xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:int[2,3]\"></a>"},
        {1, "[1]", true,
         "<a xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:offset=\"[1]\" "
         "SOAP-ENC:arrayType=\"xsd:int[2,3]\"></a>"},
        {1, nullptr, false, "<a xsi:type=\"SOAP-ENC:Array\"></a>"},
        {2, "[1]", true,
         "<a xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:itemType=\"xsd:int\" "
         "SOAP-ENC:arraySize=\"2 3\"></a>"},
    };
    for (const array_case &c : cases) {
        // The version must be set before the tag is written, because it selects the attributes.
        s.soap_version = (int16_t)c.version;
        std::string xml = written([&] {
            // Marking the namespaces as already written keeps the table's declarations out of the
            // tag, so the expected text can stay short.
            s.namespaces_emitted = 1;
            // Without a type the array tag carries xsi:type alone, with neither item type nor
            // sizes.
            const char *type = c.typed ? soap_putsizes(&s, "xsd:int", sizes, 2) : nullptr;
            if (soap_array_begin_out(&s, "a", 0, type, c.offset)) return s.status;
            return soap_element_end_out(&s, "a");
        });
        EXPECT_EQ(xml, c.xml) << c.version;
        EXPECT_EQ(last_status, STATUS_OK);
    }
}

// Reading: whole, one byte and seven bytes per receive (groups of base64
// and pairs of hex digits split across refills).
class ConvertIn : public CutInput {
protected:
    // Opens text inside a wrapper that declares the schema namespaces.
    void open_element(const std::string &inner, uint32_t mode = 0, int version = 1) {
        // The xsi:type values in the cases rely on these prefixes. q stands for urn:a, which the
        // local namespace table knows as ns, so a match on q has to go through the URI and not the
        // prefix.
        open(
            "<w xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:q=\"urn:a\">" +
                inner + "</w>",
            step(), mode, version);
        // Taking the wrapper's start tag here puts each test in front of its first own element;
        // the tests that read to the end close w themselves. A failed ASSERT leaves only this
        // helper, and the calling test goes on.
        ASSERT_EQ(soap_element_begin_in(s, "w", 0, nullptr), STATUS_OK);
    }
};
INSTANTIATE_CUTS(ConvertIn);

// A reader accepts an element without xsi:type, with its own type name, or with certain other
// names. For int these include short and byte but not long, whose values might not fit.
TEST_P(ConvertIn, NumbersAndTheirTypeNames) {
    struct in_case {
        const char *xml;
        bool ok;
        long long value;
    };
    static const in_case ints[] = {
        {"<v>42</v>", true, 42},
        {"<v> 42 </v>", true, 42},  // the element text is trimmed
        {"<v xsi:type=\"xsd:int\">-7</v>", true, -7},
        {"<v xsi:type=\"xsd:short\">5</v>", true, 5},
        {"<v xsi:type=\"q:byte\">5</v>", true, 5},  // any prefix for the also-accepted names
        {"<v xsi:type=\"xsd:long\">5</v>", false, 0},
        {"<v>12x</v>", false, 0},
        {"<v>99999999999</v>", false, 0},
        {"<v/>", true, 0},
    };
    for (const in_case &c : ints) {
        // A fresh message for each case, since a refused one is left half read.
        open_element(c.xml);
        // No case expects -1, so a reader that reported success without storing a value would be
        // noticed; the empty <v/> has to turn it into 0.
        int32_t v = -1;
        int32_t *r = soap_inint(s, "v", &v, "xsd:int", TYPE_int);
        if (c.ok) {
            // On success the result is the caller's own variable, not a copy in managed memory.
            EXPECT_EQ(r, &v) << c.xml;
            EXPECT_EQ(v, c.value) << c.xml;
            // Reading the wrapper's end proves that the number's reader also consumed its own end
            // tag.
            EXPECT_EQ(soap_element_end_in(s, "w"), STATUS_OK) << c.xml;
        } else {
            EXPECT_EQ(r, nullptr) << c.xml;
            EXPECT_EQ(s->status, STATUS_TYPE_MISMATCH) << c.xml;
        }
    }
    // unsignedInt is refused although its values would fit into 64 bits: the accepted names are a
    // fixed choice and do not follow from the ranges.
    static const in_case longs[] = {
        {"<v xsi:type=\"xsd:nonNegativeInteger\">9223372036854775807</v>", true, INT64_MAX},
        {"<v xsi:type=\"xsd:unsignedInt\">1</v>", false, 0},
    };
    for (const in_case &c : longs) {
        open_element(c.xml);
        int64_t v = -1;
        int64_t *r = soap_inLONG64(s, "v", &v, "xsd:long", 0);
        EXPECT_EQ(r != nullptr, c.ok) << c.xml;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.xml;
        }
    }
    open_element("<v xsi:type=\"xsd:decimal\">2.5</v>");
    double *d = soap_indouble(s, "v", nullptr, "xsd:double", 0);
    ASSERT_NE(d, nullptr);  // allocated in managed memory
    EXPECT_EQ(*d, 2.5);
    // One more than the largest unsigned byte: it must be refused and not wrap to 0.
    open_element("<v>256</v>");
    uint8_t ub;
    EXPECT_EQ(soap_inunsignedByte(s, "v", &ub, "xsd:unsignedByte", 0), nullptr);
    EXPECT_EQ(s->status, STATUS_TYPE_MISMATCH);
    // Strict mode refuses an empty number.
    open_element("<v></v>", MODE_STRICT);
    int32_t i;
    // In the default mode the empty element above was read as 0.
    EXPECT_EQ(soap_inint(s, "v", &i, "xsd:int", 0), nullptr);
    EXPECT_EQ(s->status, STATUS_TYPE_MISMATCH);
}

TEST_P(ConvertIn, RefusedTypeLeavesTheElementPending) {
    open_element("<v xsi:type=\"xsd:string\">5</v>");
    int32_t v = 0;
    // The type is checked before the content is taken, so the refusal consumes nothing of the
    // element.
    EXPECT_EQ(soap_inint(s, "v", &v, "xsd:int", 0), nullptr);
    EXPECT_EQ(s->status, STATUS_TYPE_MISMATCH);
    // Another reader takes it.
    s->status = STATUS_OK;
    // The input holds just one v, so this call can succeed only on the start tag that the int
    // reader gave back. The status had to be cleared first, as the mismatch would otherwise remain
    // set.
    char **text = soap_instring(s, "v", nullptr, "xsd:string", TYPE_string, 1, -1, -1);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(*text, "5");
    EXPECT_EQ(soap_element_end_in(s, "w"), STATUS_OK);
}

TEST_P(ConvertIn, ReferencesAreFilledWhereverTheTargetComes) {
    // v points forward to an element not yet read, z points back to one already read; both
    // directions must work.
    open_element("<v href=\"#r1\"/><x id=\"r1\">7</x><y id=\"r2\">9</y><z href=\"#r2\"/>");
    int32_t v = 0, x = 0, y = 0, z = 0;
    // A non-null result for v means only that the reference was accepted. Its value is not known
    // yet, so it is not looked at before soap_resolve.
    ASSERT_NE(soap_inint(s, "v", &v, "xsd:int", TYPE_int), nullptr);
    ASSERT_NE(soap_inint(s, "x", &x, "xsd:int", TYPE_int), nullptr);
    ASSERT_NE(soap_inint(s, "y", &y, "xsd:int", TYPE_int), nullptr);
    ASSERT_NE(soap_inint(s, "z", &z, "xsd:int", TYPE_int), nullptr);
    ASSERT_EQ(soap_element_end_in(s, "w"), STATUS_OK);
    // Resolving comes after the last element, when the targets have been seen and their values can
    // be copied to the places that wait for them.
    ASSERT_EQ(soap_resolve(s), STATUS_OK);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(z, 9);
}

TEST_P(ConvertIn, StringsNilEmptyAndShared) {
    open_element("<a>x &amp; y</a><b/><c xsi:nil=\"true\"/><d href=\"#t\"/><e id=\"t\">shared</e>");
    // c starts as a non-null pointer, so the test can see that xsi:nil really stores null.
    char *a = nullptr, *b = nullptr, *c = (char *)"unset", *d = nullptr, *e = nullptr;
    ASSERT_NE(soap_instring(s, "a", &a, nullptr, TYPE_string, 1, -1, -1), nullptr);
    EXPECT_STREQ(a, "x & y");
    ASSERT_NE(soap_instring(s, "b", &b, nullptr, TYPE_string, 1, -1, -1), nullptr);
    EXPECT_STREQ(b, "");
    // The result is the address of c and therefore not null, although c itself becomes null: nil
    // is a value and not a failure.
    ASSERT_NE(soap_instring(s, "c", &c, nullptr, TYPE_string, 1, -1, -1), nullptr);
    EXPECT_EQ(c, nullptr);
    ASSERT_NE(soap_instring(s, "d", &d, nullptr, TYPE_string, 1, -1, -1), nullptr);
    ASSERT_NE(soap_instring(s, "e", &e, nullptr, TYPE_string, 1, -1, -1), nullptr);
    ASSERT_EQ(soap_element_end_in(s, "w"), STATUS_OK);
    ASSERT_EQ(soap_resolve(s), STATUS_OK);
    // The reference points at the very text of its target.
    EXPECT_EQ(d, e);
    EXPECT_STREQ(d, "shared");
}

TEST_P(ConvertIn, DashTagReadsTheCurrentElementsText) {
    open_element("<v>hello</v>");
    ASSERT_EQ(soap_element_begin_in(s, "v", 0, nullptr), STATUS_OK);
    // The tag "-" makes the reader take the text of the element whose start tag was already read.
    // It leaves the end tag alone, so the test closes v itself, which it must not do after reading
    // by name.
    char **text = soap_instring(s, "-", nullptr, nullptr, 0, 1, -1, -1);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(*text, "hello");
    EXPECT_EQ(soap_element_end_in(s, "v"), STATUS_OK);
    EXPECT_EQ(soap_element_end_in(s, "w"), STATUS_OK);
}

TEST_P(ConvertIn, WideStringsAndDateTimes) {
    ScopedTimeZone tz("UTC0");
    open_element(
        "<a>\xC3\xA9t\xC3\xA9</a><t>2001-01-01T01:00:00+01:00</t>"
        "<u xsi:type=\"xsd:string\">2001-01-01T00:00:00Z</u>");
    wchar_t **a = soap_inwstring(s, "a", nullptr, nullptr, 0, -1, -1);
    ASSERT_NE(a, nullptr);
    // Each UTF-8 pair C3 A9 becomes the one character 0xE9, so five bytes give three wide
    // characters, also when a receive ends between the two bytes of a pair.
    EXPECT_EQ(std::wstring(*a), (std::wstring{(wchar_t)0xE9, L't', (wchar_t)0xE9}));
    int64_t t = 0;
    ASSERT_NE(soap_indateTime(s, "t", &t, "xsd:dateTime", 0), nullptr);
    EXPECT_EQ(t, 978307200);
    // The text is a valid dateTime, so only the declared xsd:string can be the cause of the
    // refusal.
    EXPECT_EQ(soap_indateTime(s, "u", &t, "xsd:dateTime", 0), nullptr);
    EXPECT_EQ(s->status, STATUS_TYPE_MISMATCH);
}

TEST_P(ConvertIn, Base64ContentStreamed) {
    struct b64_case {
        const char *content;
        std::string bytes;
    };
    // In the last case, expanding &#74; to J would give YWJj and thus abc. The expected a is what
    // YW alone decodes to.
    const b64_case cases[] = {
        {"YWJj", "abc"},
        {"YWJj\nZGVm\r\n", "abcdef"},
        {" YW Jj ", "abc"},
        {"YQ==", "a"},
        {"YQ", "a"},
        {"YWI=", "ab"},
        {"YQ== trailing", "a"},  // dropped up to the end tag
        {"", ""},
        {"YW&#74;j", "a"},  // a reference ends the data
    };
    for (const b64_case &c : cases) {
        open_element(std::string("<v>") + c.content + "</v>");
        ASSERT_EQ(soap_element_begin_in(s, "v", 0, nullptr), STATUS_OK);
        int n = -1;
        // The decoder reads only the content. Start and end tag belong to the caller, and closing
        // both elements below shows that whatever followed the data was skipped correctly.
        unsigned char *p = soap_getbase64(s, &n);
        ASSERT_NE(p, nullptr) << c.content;
        EXPECT_EQ(std::string((char *)p, n), c.bytes) << c.content;
        EXPECT_EQ(soap_element_end_in(s, "v"), STATUS_OK) << c.content;
        EXPECT_EQ(soap_element_end_in(s, "w"), STATUS_OK) << c.content;
    }
}

TEST_P(ConvertIn, HexContentStreamed) {
    struct hex_case {
        const char *content;
        bool ok;
        std::string bytes;
    };
    // The streamed reader is stricter than soap_hex2s: an odd digit or a character that is no hex
    // digit is an error here, not dropped or converted. A blank ends the data, so in "0a F" the F
    // is ignored and does not count as half a pair.
    const hex_case cases[] = {
        {"0aFF", true, "\x0a\xff"}, {"", true, ""},    {"AB01", true, "\xab\x01"},
        {"0aF", false, ""},         {"0g", false, ""}, {"0a F", true, "\x0a"},
    };
    for (const hex_case &c : cases) {
        open_element(std::string("<v>") + c.content + "</v>");
        ASSERT_EQ(soap_element_begin_in(s, "v", 0, nullptr), STATUS_OK);
        int n = -1;
        unsigned char *p = soap_gethex(s, &n);
        if (!c.ok) {
            EXPECT_EQ(p, nullptr) << c.content;
            EXPECT_EQ(s->status, STATUS_TYPE_MISMATCH) << c.content;
            // The rest of a refused message stays unread; the next case opens a new one.
            continue;
        }
        ASSERT_NE(p, nullptr) << c.content;
        EXPECT_EQ(std::string((char *)p, n), c.bytes) << c.content;
        EXPECT_EQ(soap_element_end_in(s, "v"), STATUS_OK) << c.content;
    }
}

TEST_P(ConvertIn, SoapTwelveResultIsSkipped) {
    open_element("<r:result xmlns:r=\"http://www.w3.org/2003/05/soap-rpc\">q:x</r:result><v>3</v>",
                 0, 2);
    // The wrapper has no encodingStyle attribute, so the style that a SOAP 1.2 message would
    // declare is set directly.
    s->encoding_style = "http://www.w3.org/2003/05/soap-encoding";
    // The element is called r:result, not "ignored", and is skipped all the same. That v can be
    // read next shows that exactly this one element was consumed.
    soap_check_result(s, "ignored");
    EXPECT_EQ(s->status, STATUS_OK);
    int32_t v = 0;
    ASSERT_NE(soap_inint(s, "v", &v, nullptr, 0), nullptr);
    EXPECT_EQ(v, 3);
}

}  // namespace

namespace {

// Every type written by its writer and read back by its reader.
TEST_P(ConvertIn, WrittenValuesReadBack) {
    // The time below falls in summer, so it is written as 2001-07-01T02:00:00+02:00 and reads back
    // correctly only if the offset is applied.
    ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
    int8_t b = -128, b2 = 0;
    int16_t sh = -32768, sh2 = 0;
    int32_t i = INT32_MIN, i2 = 0;
    int64_t l = INT64_MIN, l2 = 0;
    uint8_t ub = 255, ub2 = 0;
    uint16_t us = 65535, us2 = 0;
    uint32_t ui = UINT32_MAX, ui2 = 0;
    uint64_t ul = UINT64_MAX, ul2 = 0;
    float f = -FLT_MAX, f2 = 0;
    double d = 0.1, d2 = 0;
    int64_t t = 993945600, t2 = 0;
    // The five characters that XML can require to be escaped, in element text or in attribute
    // values.
    char text[] = "<&>\"'";
    char *str = text, *str2 = nullptr;
    wire::Wire out;
    // The same context first writes into out and later reads the collected text as its input.
    out.attach(s);
    s->output_mode = MODE_XFER_BUFFERED;
    // 17 significant digits identify a double uniquely; 0.1 is written as 0.10000000000000001,
    // which reads back as the same value. Fewer digits could break the exact comparison of d2 with
    // d.
    s->double_text_format = "%.17lG";
    ASSERT_EQ(soap_begin_send(s), STATUS_OK);
    // No xsi or xsd declarations are written here; the wrapper added by open_element supplies them
    // when the text is read.
    s->namespaces_emitted = 1;
    // Each writer returns 0 on success, so the chain stops at the first failure and yields 0 only
    // if all of them succeeded.
    ASSERT_EQ(soap_outbyte(s, "b", 0, &b, "xsd:byte", 0) ||
                  soap_outshort(s, "sh", 0, &sh, "xsd:short", 0) ||
                  soap_outint(s, "i", 0, &i, "xsd:int", 0) ||
                  soap_outLONG64(s, "l", 0, &l, "xsd:long", 0) ||
                  soap_outunsignedByte(s, "ub", 0, &ub, "xsd:unsignedByte", 0) ||
                  soap_outunsignedShort(s, "us", 0, &us, "xsd:unsignedShort", 0) ||
                  soap_outunsignedInt(s, "ui", 0, &ui, "xsd:unsignedInt", 0) ||
                  soap_outULONG64(s, "ul", 0, &ul, "xsd:unsignedLong", 0) ||
                  soap_outfloat(s, "f", 0, &f, "xsd:float", 0) ||
                  soap_outdouble(s, "d", 0, &d, "xsd:double", 0) ||
                  soap_outdateTime(s, "t", 0, &t, "xsd:dateTime", 0) ||
                  soap_outstring(s, "str", 0, &str, "xsd:string", 0),
              0);
    // Output is buffered, so out.sent can be relied on only after the message has been ended.
    ASSERT_EQ(soap_end_send(s), STATUS_OK);
    open_element(out.sent);
    // The readers follow the order of the writers, and each reads into a second variable whose
    // start value differs from the one expected.
    EXPECT_NE(soap_inbyte(s, "b", &b2, "xsd:byte", 0), nullptr);
    EXPECT_NE(soap_inshort(s, "sh", &sh2, "xsd:short", 0), nullptr);
    EXPECT_NE(soap_inint(s, "i", &i2, "xsd:int", 0), nullptr);
    EXPECT_NE(soap_inLONG64(s, "l", &l2, "xsd:long", 0), nullptr);
    EXPECT_NE(soap_inunsignedByte(s, "ub", &ub2, "xsd:unsignedByte", 0), nullptr);
    EXPECT_NE(soap_inunsignedShort(s, "us", &us2, "xsd:unsignedShort", 0), nullptr);
    EXPECT_NE(soap_inunsignedInt(s, "ui", &ui2, "xsd:unsignedInt", 0), nullptr);
    EXPECT_NE(soap_inULONG64(s, "ul", &ul2, "xsd:unsignedLong", 0), nullptr);
    EXPECT_NE(soap_infloat(s, "f", &f2, "xsd:float", 0), nullptr);
    EXPECT_NE(soap_indouble(s, "d", &d2, "xsd:double", 0), nullptr);
    EXPECT_NE(soap_indateTime(s, "t", &t2, "xsd:dateTime", 0), nullptr);
    EXPECT_NE(soap_instring(s, "str", &str2, "xsd:string", 0, 1, -1, -1), nullptr);
    EXPECT_EQ(soap_element_end_in(s, "w"), STATUS_OK);
    EXPECT_EQ(b2, b);
    EXPECT_EQ(sh2, sh);
    EXPECT_EQ(i2, i);
    EXPECT_EQ(l2, l);
    EXPECT_EQ(ub2, ub);
    EXPECT_EQ(us2, us);
    EXPECT_EQ(ui2, ui);
    EXPECT_EQ(ul2, ul);
    EXPECT_EQ(f2, f);
    EXPECT_EQ(d2, d);
    EXPECT_EQ(t2, t);
    EXPECT_STREQ(str2, text);
}

TEST_P(ConvertIn, ManyMegabytesOfBase64WithLineBreaks) {
    // Byte-at-a-time input gets a smaller value: the point there is the
    // splits, not the size.
    const int len = whole_reads() ? 12 << 20 : 300000;
    std::string data(len, '\0');
    // The shift leaves nine bits, of which the cast keeps the lower eight: k = 1 gives 0x13C and
    // so 0x3C.
    for (int k = 0; k < len; k++) data[k] = (char)(k * 2654435761u >> 23);
    struct soap *w = soap_new();
    // The text is copied into a std::string before soap_end releases what the encoder allocated in
    // w.
    std::string text = soap_s2base64(w, (const unsigned char *)data.data(), nullptr, len);
    soap_end(w);
    soap_done(w);
    soap_del(w);
    std::string wrapped;
    // 76 is a multiple of 4, so a line break falls between two groups and never inside one. The
    // 300000 bytes become 400000 characters on 5264 lines, the last one shorter.
    for (size_t k = 0; k < text.size(); k += 76) wrapped += text.substr(k, 76) + "\r\n";
    open_element("<v>" + wrapped + "</v>");
    ASSERT_EQ(soap_element_begin_in(s, "v", 0, nullptr), STATUS_OK);
    int n = 0;
    unsigned char *p = soap_getbase64(s, &n);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(n, len);
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data.
    EXPECT_TRUE(std::string((char *)p, n) == data);
    EXPECT_EQ(soap_element_end_in(s, "v"), STATUS_OK);
    EXPECT_EQ(soap_element_end_in(s, "w"), STATUS_OK);
}

TEST_P(ConvertIn, ReceivedArrayItemType) {
    // The element v is not read. The message is opened so that the wrapper's prefixes are in scope
    // when the received names are compared.
    open_element("<v/>");
    struct match_case {
        const char *received;
        const char *expected;
        int result;
    };
    // An empty received type and the two general schema types match whatever is expected. q:int
    // fails although the local name is the same, because q is bound to another namespace than xsd.
    static const match_case cases[] = {
        {"", "xsd:int", STATUS_OK},
        {"xsd:int", "xsd:int", STATUS_OK},
        {"q:item", "ns:item", STATUS_OK},  // q is bound to the namespace of ns
        {"xsd:anyType", "xsd:int", STATUS_OK},
        {"xsd:ur-type", "xsd:int", STATUS_OK},
        {"xsd:string", "xsd:int", STATUS_TAG_MISMATCH},
        {"q:int", "xsd:int", STATUS_TAG_MISMATCH},
    };
    for (const match_case &c : cases) {
        // Stands in for an array type taken from a start tag, which is where the comparison looks
        // for the received name.
        strcpy(s->array_type_buffer, c.received);
        s->status = STATUS_OK;
        EXPECT_EQ(soap_match_array(s, c.expected), c.result) << c.received;
        // A mismatch is only returned; the context's status stays untouched, so the caller decides
        // whether it is an error.
        EXPECT_EQ(s->status, STATUS_OK) << c.received;
    }
}

TEST_P(ConvertIn, AllocationFailuresLeaveACleanStatus) {
    // The nth allocation after the message was opened fails.
    for_each_allocation_failure([&](long n) {
        // Failures are switched off while the message is opened, so n counts only the allocations
        // made by the readers.
        tarn_fail_after(0, 0);
        open_element("<a>12</a><b>text</b><c>YWJjZGVm</c><d>0a0b</d>");
        tarn_fail_after(n, 0);
        // Null targets make the readers allocate the values themselves, which adds places that can
        // fail. The length pointers may be null as well. The chain stops at the first failure, so
        // the status below is the one left by that call.
        bool ok = soap_inint(s, "a", nullptr, nullptr, 0) &&
                  soap_instring(s, "b", nullptr, nullptr, 0, 1, -1, -1) &&
                  soap_element_begin_in(s, "c", 0, nullptr) == STATUS_OK &&
                  soap_getbase64(s, nullptr) && soap_element_end_in(s, "c") == STATUS_OK &&
                  soap_element_begin_in(s, "d", 0, nullptr) == STATUS_OK && soap_gethex(s, nullptr);
        if (!ok) {
            EXPECT_EQ(s->status, STATUS_OUT_OF_MEMORY);
        }
        soap_end(s);
        soap_free(s);
        // Tells the helper whether this pass ran into a failure; a pass in which everything
        // succeeded returns false.
        return !ok;
    });
}

}  // namespace
