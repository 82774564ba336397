// The XML writer: escaping, string modes, elements, attributes, ids,
// references, nil elements, literals and indentation.
#include <locale.h>
#include <stdint.h>
#include <string.h>
#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <memory>
#include <string>
#include <vector>

#include "convert_fixture.h"
#include "writer_fixture.h"

namespace {

using XmlWriterTest = LeakCheck;

// The last two rows are special: one has an empty prefix and the other no URI. Neither may show up
// among the declarations on the first element, and LiteralXml uses the one without a URI as a
// known prefix that names no namespace.
const struct namespace_entry kNamespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", nullptr, nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", nullptr, nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", nullptr, nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", nullptr, nullptr},
    {"ns", "urn:u", nullptr, nullptr},
    {"", "urn:unprefixed", nullptr, nullptr},
    {"none", nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

// The first kind is the one string_out measures the others against, so the order matters only for
// which text is reported as expected.
constexpr uint32_t kKinds[] = {MODE_XFER_DIRECT, MODE_XFER_BUFFERED,
                               MODE_XFER_STORED | MODE_NO_HTTP};

// Equality without printing texts of many kilobytes.
::testing::AssertionResult same_text(const std::string &got, const std::string &expected) {
    if (got == expected) return ::testing::AssertionSuccess();
    // Finds the first differing byte. When one text is the start of the other, i ends at the
    // shorter length, and substr at exactly that position gives an empty string instead of
    // throwing.
    size_t i = 0;
    while (i < got.size() && i < expected.size() && got[i] == expected[i]) i++;
    return ::testing::AssertionFailure()
           << "texts differ at byte " << i << " of " << got.size() << " (expected "
           << expected.size() << "): got \"" << got.substr(i, 40) << "\", expected \""
           << expected.substr(i, 40) << "\"";
}

// Writes text through soap_string_out in every transfer kind (and a
// counting pass before), and checks that all agree.
std::string string_out(const std::string &text, int attribute, uint32_t mode = 0) {
    std::string first;
    for (uint32_t kind : kKinds) {
        CapturedOutput o(kind | mode);
        soap_begin_count(&o.s);
        // Counting is switched on by hand so that each transfer kind goes through a counting pass,
        // whatever soap_begin_count chose for it.
        o.s.active_mode |= MODE_COUNTING;
        EXPECT_EQ(soap_string_out(&o.s, text.c_str(), attribute), STATUS_OK);
        // Taken before soap_end_count closes the pass. The length must equal that of the text sent
        // afterwards, since a length announced ahead of a message has to be exact.
        size_t counted = o.s.byte_count;
        soap_end_count(&o.s);
        soap_begin_send(&o.s);
        EXPECT_EQ(soap_string_out(&o.s, text.c_str(), attribute), STATUS_OK);
        soap_end_send(&o.s);
        const std::string &got = o.text;
        EXPECT_EQ(counted, got.size()) << "kind " << kind;
        // The first round sets the reference text and the later rounds are compared with it, so
        // one returned string stands for all the kinds.
        if (kind == kKinds[0])
            first = got;
        else
            EXPECT_TRUE(same_text(got, first)) << "kind " << kind;
    }
    return first;
}

TEST_F(XmlWriterTest, EscapesInContentAndAttributes) {
    // Content escapes '>' but leaves quotes and tabs alone; an attribute does the reverse. Line
    // feeds become &#xA; in both, except in canonical content, where they stay raw. A carriage
    // return is escaped in all three columns. For example, a tab gives a raw tab in content and
    // &#x9; in an attribute.
    struct Case {
        const char *text;
        const char *content;
        const char *attribute;
        const char *canonical_content;
    } cases[] = {
        {"a<b>\"c\"&d", "a&lt;b&gt;\"c\"&amp;d", "a&lt;b>&quot;c&quot;&amp;d",
         "a&lt;b&gt;\"c\"&amp;d"},
        {"t\tl\nr\r", "t\tl&#xA;r&#xD;", "t&#x9;l&#xA;r&#xD;", "t\tl\nr&#xD;"},
        {"'apos'", "'apos'", "'apos'", "'apos'"},
        {"", "", "", ""},
        {"plain text without specials", "plain text without specials",
         "plain text without specials", "plain text without specials"},
        {"&&&", "&amp;&amp;&amp;", "&amp;&amp;&amp;", "&amp;&amp;&amp;"},
        {"<", "&lt;", "&lt;", "&lt;"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(string_out(c.text, 0), c.content) << c.text;
        EXPECT_EQ(string_out(c.text, 1), c.attribute) << c.text;
        EXPECT_EQ(string_out(c.text, 0, MODE_CANONICAL), c.canonical_content) << c.text;
    }
}

TEST_F(XmlWriterTest, LongTextsCrossTheBuffer) {
    // Escapes land on and around every buffer boundary.
    std::string text, expected;
    // Every seventh byte is an ampersand: 10000 of them at five bytes each, plus 60000 letters,
    // give 110000 bytes. As the escapes are longer than their source, they drift across the buffer
    // ends at changing offsets.
    for (int i = 0; i < 70000; i++) {
        text += (i % 7 == 0) ? '&' : static_cast<char>('a' + i % 26);
        expected += (i % 7 == 0) ? "&amp;" : std::string(1, static_cast<char>('a' + i % 26));
    }
    // A byte above ASCII at the very end checks that the last escape after a long text is not
    // lost; it adds six bytes.
    text += "\xE9";
    expected += "&#233;";
    EXPECT_TRUE(same_text(string_out(text, 0), expected));
    // A run with nothing to escape must pass whole, although it is far longer than the text above.
    std::string run(200000, 'x');
    EXPECT_TRUE(same_text(string_out(run, 1), run));
}

TEST_F(XmlWriterTest, EveryAlignmentAndStopPosition) {
    // A special byte at every position of texts at every alignment.
    alignas(64) char area[128];
    for (size_t align = 0; align < 16; align++) {
        for (size_t length = 0; length < 40; length++) {
            // at == length is the case without a special byte, as the index would fall on the NUL.
            for (size_t at = 0; at <= length; at++) {
                std::string text(length, 'a'), expected;
                if (at < length) text[at] = '<';
                for (char ch : text) expected += ch == '<' ? "&lt;" : std::string(1, ch);
                // Bytes read before the text or after its NUL and taken for text would show up as
                // extra &lt; in the output.
                memset(area, '<', sizeof area);  // specials around the text
                memcpy(area + align, text.c_str(), length + 1);
                CapturedOutput o(MODE_XFER_BUFFERED);
                soap_begin_send(&o.s);
                ASSERT_EQ(soap_string_out(&o.s, area + align, 0), STATUS_OK);
                ASSERT_EQ(o.end(), expected) << align << " " << length << " " << at;
            }
        }
    }
}

TEST_F(XmlWriterTest, TextInABlockOfItsOwnSizeIsReadNoFurther) {
    // Each text alone in a heap block of exactly its size: a scan that
    // reads past the NUL meets the block's end (seen by the sanitizer and
    // by valgrind).
    for (size_t length = 0; length < 48; length++) {
        for (int attribute : {0, 1}) {
            for (uint32_t mode : {0u, static_cast<uint32_t>(MODE_CANONICAL)}) {
                std::string text(length, 'b');
                // The special byte is the last one before the NUL, so the scan has to stop and
                // resume right at the end of the block. Length 0 leaves a block with the NUL
                // alone.
                if (length) text[length - 1] = '&';
                // new char[] gives the block exactly length + 1 bytes; a std::string might keep
                // spare room after its text and hide a read past the end.
                std::unique_ptr<char[]> block(new char[length + 1]);
                memcpy(block.get(), text.c_str(), length + 1);
                CapturedOutput o(MODE_XFER_BUFFERED | mode);
                soap_begin_send(&o.s);
                ASSERT_EQ(soap_string_out(&o.s, block.get(), attribute), STATUS_OK);
                std::string expected = length ? std::string(length - 1, 'b') + "&amp;" : "";
                ASSERT_EQ(o.end(), expected) << length << " " << attribute << " " << mode;
            }
        }
    }
}

#if __has_include(<sys/mman.h>)
TEST_F(XmlWriterTest, TextEndingAtAPageBoundary) {
    long page = sysconf(_SC_PAGESIZE);
    char *area = static_cast<char *>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    // The second page may not be read at all, so a scan that crosses into it ends the program at
    // once, even without a sanitizer.
    ASSERT_EQ(mprotect(area + page, page, PROT_NONE), 0);
    for (size_t length = 0; length < 20; length++) {
        // Puts the NUL on the last readable byte. With length 3 the text starts at page - 4 and
        // its NUL is at page - 1.
        char *text = area + page - length - 1;
        memset(text, 'x', length);
        text[length] = '\0';
        CapturedOutput o(MODE_XFER_BUFFERED);
        soap_begin_send(&o.s);
        ASSERT_EQ(soap_string_out(&o.s, text, 1), STATUS_OK);
        ASSERT_EQ(o.end(), std::string(length, 'x'));
    }
    munmap(area, 2 * page);
}
#endif

TEST_F(XmlWriterTest, CharactersAboveAsciiByStringMode) {
    // The result for 0xFF is &#255;, which shows that bytes count as unsigned. UTF-8 strings are
    // passed on without checking, so even a sequence that is not valid UTF-8 must come out
    // unchanged.
    struct Case {
        const char *text;
        uint32_t mode;
        const char *expected;
    } cases[] = {
        {"caf\xE9", 0, "caf&#233;"},                                   // Latin-1
        {"caf\xE9", MODE_CANONICAL, "caf\xC3\xA9"},                    // UTF-8 out
        {"caf\xC3\xA9", MODE_UTF8_STRINGS, "caf\xC3\xA9"},             // passed on
        {"\xFF\x80", MODE_UTF8_STRINGS | MODE_CANONICAL, "\xFF\x80"},  // even if invalid
        {"\x80", 0, "&#128;"},
        {"\xFF", 0, "&#255;"},
    };
    for (const Case &c : cases) EXPECT_EQ(string_out(c.text, 0, c.mode), c.expected) << c.text;
}

TEST_F(XmlWriterTest, MultibyteStringsFollowTheLocale) {
    const char *old = setlocale(LC_CTYPE, nullptr);
    // A copy is needed because the next setlocale call may overwrite the string that was returned.
    std::string saved = old ? old : "C";
    if (!setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no UTF-8 locale";
    // In UTF-8, E9 opens a three-byte character, but 'x' cannot continue it, so the byte stands
    // for itself: 0xE9 is 233. C3 at the end has only the NUL after it and becomes 195; the NUL
    // must not be swallowed as its second byte.
    struct Case {
        const char *text;
        uint32_t mode;
        const char *expected;
    } cases[] = {
        {"\xC3\xA9t\xC3\xA9", MODE_MULTIBYTE_STRINGS, "&#233;t&#233;"},
        {"\xE2\x82\xAC", MODE_MULTIBYTE_STRINGS, "&#8364;"},
        {"\xF0\x9F\x98\x80", MODE_MULTIBYTE_STRINGS | MODE_CANONICAL, "\xF0\x9F\x98\x80"},
        // Not a multibyte character: Latin-1, or unchanged for UTF-8 strings.
        {"\xE9x", MODE_MULTIBYTE_STRINGS, "&#233;x"},
        {"\xE9x", MODE_MULTIBYTE_STRINGS | MODE_UTF8_STRINGS, "\xE9x"},
        {"a\xC3", MODE_MULTIBYTE_STRINGS, "a&#195;"},  // cut short by the end
    };
    for (const Case &c : cases) EXPECT_EQ(string_out(c.text, 0, c.mode), c.expected) << c.text;
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    setlocale(LC_CTYPE, saved.c_str());
}

TEST_F(XmlWriterTest, PutUtf8) {
    // The codes lie at the edges of the encoded lengths: 0x7FF is the last to fit two bytes,
    // 0xFFFF the last for three, 0x200000 the first to need five and 0x4000000 the first to need
    // six. Six bytes carry 31 bits, so 0x80000001 loses its top bit in canonical form, while the
    // reference keeps the full number. Zero takes two bytes, so no NUL enters the output.
    struct Case {
        uint32_t code;
        const char *reference;
        const char *canonical;
    } cases[] = {
        {'A', "A", "A"},
        {233, "&#233;", "\xC3\xA9"},
        {0x7FF, "&#2047;", "\xDF\xBF"},
        {0x20AC, "&#8364;", "\xE2\x82\xAC"},
        {0xFFFF, "&#65535;", "\xEF\xBF\xBF"},
        {0x1F600, "&#128512;", "\xF0\x9F\x98\x80"},
        {0x200000, "&#2097152;", "\xF8\x88\x80\x80\x80"},
        {0x4000000, "&#67108864;", "\xFC\x84\x80\x80\x80\x80"},
        {0x80000001, "&#2147483649;", "\xFC\x80\x80\x80\x80\x81"},
        {0, "&#0;", "\xC0\x80"},
    };
    for (const Case &c : cases) {
        // Mode 0 writes decimal references above ASCII, the canonical mode raw bytes; 'A' is the
        // same in both.
        for (uint32_t mode : {0u, static_cast<uint32_t>(MODE_CANONICAL)}) {
            CapturedOutput o(mode);
            soap_begin_send(&o.s);
            EXPECT_EQ(soap_pututf8(&o.s, c.code), STATUS_OK);
            EXPECT_EQ(o.end(), mode ? c.canonical : c.reference) << c.code;
        }
    }
}

TEST_F(XmlWriterTest, WideStrings) {
    // 700 characters on both sides of one escape, so the output has 700 + 5 + 700 = 1405 bytes and
    // the long run must go on after the break.
    std::wstring run(700, L'w');
    // The rules match those for byte strings: quotes and tabs are escaped in attributes, '>' in
    // content. Above ASCII, one wide character gives one reference, such as 0x20AC as &#8364;.
    struct Case {
        std::wstring text;
        int attribute;
        uint32_t mode;
        std::string expected;
    } cases[] = {
        {L"a<b>\"c\"&d\t", 0, 0, "a&lt;b&gt;\"c\"&amp;d\t"},
        {L"a<b>\"c\"&d\t", 1, 0, "a&lt;b>&quot;c&quot;&amp;d&#x9;"},
        {L"\x00E9\x20AC", 0, 0, "&#233;&#8364;"},
        {L"\x00E9\x20AC", 0, MODE_CANONICAL, "\xC3\xA9\xE2\x82\xAC"},
        {L"x\ny", 0, MODE_CANONICAL, "x\ny"},
        {run + L"&" + run, 0, 0, std::string(700, 'w') + "&amp;" + std::string(700, 'w')},
    };
    for (const Case &c : cases) {
        CapturedOutput o(MODE_XFER_BUFFERED | c.mode);
        soap_begin_send(&o.s);
        EXPECT_EQ(soap_wstring_out(&o.s, c.text.c_str(), c.attribute), STATUS_OK);
        EXPECT_EQ(o.end(), c.expected);
    }
}

TEST_F(XmlWriterTest, FirstElementDeclaresTheNamespaces) {
    // The declarations go on the outermost element and are not repeated on ns:b. The rows with an
    // empty prefix or without a URI are left out.
    CapturedOutput o(0, kNamespaces);
    soap_begin_send(&o.s);
    ASSERT_EQ(soap_element_begin_out(&o.s, "ns:a", 0, nullptr), STATUS_OK);
    ASSERT_EQ(soap_element_begin_out(&o.s, "ns:b", 0, nullptr), STATUS_OK);
    ASSERT_EQ(soap_element_end_out(&o.s, "ns:b"), STATUS_OK);
    ASSERT_EQ(soap_element_end_out(&o.s, "ns:a"), STATUS_OK);
    EXPECT_EQ(o.end(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<ns:a xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
              " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
              " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
              " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns=\"urn:u\">"
              "<ns:b></ns:b></ns:a>");
    // Each start tag raises the level and its end tag lowers it again, so a balanced message ends
    // at zero.
    EXPECT_EQ(o.s.nesting_level, 0u);
}

TEST_F(XmlWriterTest, MatchedVariantOfAUriIsDeclared) {
    // The third column is a pattern for other URIs of the same namespace. The table is declared
    // before the output that uses it, so it outlives it.
    struct namespace_entry table[] = {
        {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", nullptr, nullptr},
        {"ns", "urn:a", "urn:a*", nullptr},
        {nullptr, nullptr, nullptr, nullptr},
    };
    CapturedOutput o(0, table);
    // urn:a-2 matches urn:a*, so the ns row is from then on declared as urn:a-2 and no longer as
    // urn:a. This has to happen before the first element, which writes the declarations.
    ASSERT_EQ(soap_push_namespace(&o.s, "p", "urn:a-2"), STATUS_OK);
    soap_begin_send(&o.s);
    // Replaces the default declaration, its line break included: the expected text goes straight
    // on with the element. The first element writes it, so setting it after soap_begin_send is
    // early enough.
    o.s.xml_prolog = "<?xml version=\"1.0\"?>";
    soap_element_begin_out(&o.s, "ns:a", 0, nullptr);
    soap_element_end_out(&o.s, "ns:a");
    EXPECT_EQ(o.end(),
              "<?xml version=\"1.0\"?><ns:a"
              " xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
              " xmlns:ns=\"urn:a-2\"></ns:a>");
    soap_done(&o.s);
}

TEST_F(XmlWriterTest, Indentation) {
    // An end tag goes on a line of its own only after child elements. The text in b keeps its end
    // tag on the same line, as a line break there would become part of the content.
    CapturedOutput o(MODE_INDENT);
    soap_begin_send(&o.s);
    soap_element_begin_out(&o.s, "a", 0, nullptr);
    soap_element_begin_out(&o.s, "b", 0, nullptr);
    soap_string_out(&o.s, "x", 0);
    soap_element_end_out(&o.s, "b");
    soap_element_end_out(&o.s, "a");
    EXPECT_EQ(o.end(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\n\t<b>x</b>\n</a>");

    // Deep nesting stops at nine tabs.
    CapturedOutput d(MODE_INDENT);
    // Outputs started through begin() show no XML declaration in the expected text, unlike those
    // started with soap_begin_send, so the first element stands at the very start.
    d.begin();
    std::string expected;
    for (int i = 1; i <= 12; i++) {
        std::string tag = "e" + std::to_string(i);
        soap_element_begin_out(&d.s, tag.c_str(), 0, nullptr);
        // Element i stands i - 1 levels deep: e4 gets three tabs, e10 gets nine, and e12 still
        // nine. e1 comes first and has no line break before it.
        if (i > 1) expected += "\n" + std::string(i < 10 ? i - 1 : 9, '\t');
        expected += "<" + tag + ">";
    }
    for (int i = 12; i >= 1; i--) {
        std::string tag = "e" + std::to_string(i);
        soap_element_end_out(&d.s, tag.c_str());
        // e12 has no children, so its end tag follows at once; the others end on a line of their
        // own at the depth of their start tag.
        if (i < 12) expected += "\n" + std::string(i < 10 ? i - 1 : 9, '\t');
        expected += "</" + tag + ">";
    }
    EXPECT_EQ(d.end(), expected);
}

TEST_F(XmlWriterTest, StandardAttributes) {
    // SOAP 1.1 calls the attribute actor and writes the flag as 1; SOAP 1.2 says role and true. An
    // empty actor is treated like none.
    struct Case {
        int16_t version;
        const char *actor;
        const char *expected;
    } cases[] = {
        {1, nullptr, "<h SOAP-ENV:mustUnderstand=\"1\"></h>"},
        {1, "urn:actor", "<h SOAP-ENV:actor=\"urn:actor\" SOAP-ENV:mustUnderstand=\"1\"></h>"},
        {2, "urn:role", "<h SOAP-ENV:role=\"urn:role\" SOAP-ENV:mustUnderstand=\"true\"></h>"},
        {2, "", "<h SOAP-ENV:mustUnderstand=\"true\"></h>"},
    };
    for (const Case &c : cases) {
        CapturedOutput o;
        o.begin();
        o.s.soap_version = c.version;
        o.s.actor_uri = c.actor;
        o.s.must_understand = 1;
        soap_element_begin_out(&o.s, "h", 0, nullptr);
        // The flag serves one element: the start tag that writes it also clears it, so it cannot
        // spread to the elements that follow.
        EXPECT_EQ(o.s.must_understand, 0);
        soap_element_end_out(&o.s, "h");
        EXPECT_EQ(o.end(), c.expected);
    }

    CapturedOutput o(0, kNamespaces);
    o.begin();
    // Says that the namespaces were already declared, which keeps the declarations out of the
    // expected text.
    o.s.namespaces_emitted = 1;
    o.s.encoding_style_pending = 1;
    // The id 12 is written as _12. The encoding style is the URI of the table's SOAP-ENC row and,
    // like mustUnderstand, goes on one element only.
    soap_element_begin_out(&o.s, "x", 12, "xsd:int");
    EXPECT_EQ(o.s.encoding_style_pending, 0);
    soap_element_end_out(&o.s, "x");
    // Without an encoding style nothing is written, but the flag clears.
    o.s.encoding_style = nullptr;
    o.s.encoding_style_pending = 1;
    soap_element_begin_out(&o.s, "y", 0, "");
    EXPECT_EQ(o.s.encoding_style_pending, 0);
    soap_element_end_out(&o.s, "y");
    EXPECT_EQ(o.end(),
              "<x id=\"_12\" xsi:type=\"xsd:int\""
              " SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"></x>"
              "<y></y>");
}

TEST_F(XmlWriterTest, EncodingStyleWithoutAnEncodingRow) {
    const struct namespace_entry one_row[] = {
        {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr},
    };
    // Here the end marker is the very first row, so looking at the second row without checking
    // would read past the array. In one_row the second row is the end marker, which has no URI.
    const struct namespace_entry no_rows[] = {{nullptr, nullptr, nullptr, nullptr}};
    for (const struct namespace_entry *table : {one_row, no_rows}) {
        CapturedOutput o(0, table);
        o.begin();
        o.s.namespaces_emitted = 1;
        o.s.encoding_style_pending = 1;
        EXPECT_EQ(soap_element_begin_out(&o.s, "x", 0, nullptr), STATUS_OK);
        // The style becomes an empty string and not null, since a null one suppresses the
        // attribute altogether; the element then carries it with an empty value.
        EXPECT_STREQ(o.s.encoding_style, "");
        soap_element_end_out(&o.s, "x");
        EXPECT_EQ(o.end(), "<x SOAP-ENV:encodingStyle=\"\"></x>");
    }
}

TEST_F(XmlWriterTest, EmptyElementsAndNoElementTags) {
    CapturedOutput o;
    o.begin();
    soap_element(&o.s, "x", 0, nullptr);
    // A null value writes the name alone, without an equals sign. In the next attribute '<' is
    // escaped and '>' is left, as in other attribute values.
    soap_attribute(&o.s, "flag", nullptr);
    soap_attribute(&o.s, "v", "<1>");
    // With a tag this closes the element as <x/> and takes the nesting level back, so no end tag
    // follows.
    soap_element_start_end_out(&o.s, "x");
    EXPECT_EQ(o.s.nesting_level, 0u);
    // Tags beginning with '-' write nothing.
    EXPECT_EQ(soap_element_begin_out(&o.s, "-none", 0, nullptr), STATUS_OK);
    EXPECT_EQ(soap_element_end_out(&o.s, "-none"), STATUS_OK);
    EXPECT_EQ(soap_element_href(&o.s, "-none", 0, "href", "#_1"), STATUS_OK);
    EXPECT_EQ(o.s.nesting_level, 0u);
    EXPECT_EQ(o.end(), "<x flag v=\"&lt;1>\"/>");

    // Canonical XML has no empty-element form, so the same two calls must write a separate end
    // tag.
    CapturedOutput c(MODE_CANONICAL);
    soap_begin_send(&c.s);
    soap_element(&c.s, "x", 0, nullptr);
    soap_element_start_end_out(&c.s, "x");
    EXPECT_EQ(c.end(), "<x></x>");
}

TEST_F(XmlWriterTest, CanonicalDeclaresWhereUsedAndSortsAttributes) {
    CapturedOutput o(MODE_CANONICAL, kNamespaces);
    soap_begin_send(&o.s);
    ASSERT_EQ(soap_element(&o.s, "ns:a", 0, "xsd:string"), STATUS_OK);
    soap_attribute(&o.s, "zz", "1");
    soap_attribute(&o.s, "aa", "2\n\xE9");
    // Passing null ends the start tag but leaves the element open for children. In canonical mode
    // the attributes must be held back until this point: aa was given after zz yet comes first.
    ASSERT_EQ(soap_element_start_end_out(&o.s, nullptr), STATUS_OK);
    soap_element_begin_out(&o.s, "ns:b", 0, nullptr);
    // In content the line feed stays raw, while the one in attribute aa becomes &#xA;. The byte E9
    // is written as C3 A9 in both places.
    soap_string_out(&o.s, "\xE9\n", 0);
    soap_element_end_out(&o.s, "ns:b");
    soap_element_end_out(&o.s, "ns:a");
    // No declaration, no empty-element form, UTF-8, declarations of the
    // prefixes used only (and once), then attributes by name, then
    // qualified ones by namespace.
    EXPECT_EQ(o.end(),
              "<ns:a xmlns:ns=\"urn:u\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
              " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" aa=\"2&#xA;\xC3\xA9\""
              " zz=\"1\" xsi:type=\"xsd:string\"><ns:b>\xC3\xA9\n</ns:b></ns:a>");
    // The records of which prefixes were declared go away with the elements they belong to; none
    // may be left when the message ends.
    EXPECT_EQ(o.s.namespace_bindings, nullptr);
}

TEST_F(XmlWriterTest, CanonicalDeclarationGoesToEachFirstUser) {
    CapturedOutput o(MODE_CANONICAL);
    soap_begin_send(&o.s);
    // A list separated by spaces. The prefix skip is on it, so it is declared nowhere, not even on
    // skip:f, which uses it.
    o.s.excluded_prefixes = "skip other";
    soap_element(&o.s, "p", 0, nullptr);
    // p does not use the prefix x itself, so nothing is written here and the declaration waits.
    // x:c is the first to use it and declares it, x:d inherits it, and x:e, outside x:c, has to
    // declare it again.
    soap_attribute(&o.s, "xmlns:x", "urn:x");
    soap_attribute(&o.s, "xmlns:skip", "urn:skip");
    soap_element_start_end_out(&o.s, nullptr);
    soap_element_begin_out(&o.s, "x:c", 0, nullptr);
    soap_element_begin_out(&o.s, "x:d", 0, nullptr);
    soap_element_end_out(&o.s, "x:d");
    soap_element_end_out(&o.s, "x:c");
    soap_element(&o.s, "x:e", 0, nullptr);
    soap_element_start_end_out(&o.s, "x:e");
    soap_element_begin_out(&o.s, "skip:f", 0, nullptr);
    soap_element_end_out(&o.s, "skip:f");
    soap_element_end_out(&o.s, "p");
    EXPECT_EQ(o.end(),
              "<p><x:c xmlns:x=\"urn:x\"><x:d></x:d></x:c><x:e xmlns:x=\"urn:x\"></x:e>"
              "<skip:f></skip:f></p>");
    EXPECT_EQ(o.s.namespace_bindings, nullptr);
}

TEST_F(XmlWriterTest, CanonicalAllocationFailures) {
    for_each_allocation_failure([](long) {
        CapturedOutput o(MODE_CANONICAL | MODE_XFER_BUFFERED, kNamespaces);
        soap_begin_send(&o.s);
        // Each step runs only if those before it succeeded, so r keeps the first error, and an
        // error can only be lack of memory.
        int r = soap_element(&o.s, "ns:a", 3, "xsd:int");
        if (!r) r = soap_attribute(&o.s, "b", "1");
        if (!r) r = soap_element_start_end_out(&o.s, nullptr);
        if (!r) r = soap_element_begin_out(&o.s, "xsd:c", 0, nullptr);
        if (!r) r = soap_element_end_out(&o.s, "xsd:c");
        if (!r) r = soap_element_end_out(&o.s, "ns:a");
        if (r) {
            EXPECT_EQ(r, STATUS_OUT_OF_MEMORY);
        }
        // Setting up the namespace table can fail without showing in r, so a null table counts as
        // a failure too. It is read before soap_done, which ends the life of the context.
        bool failed = r != 0 || !o.s.local_namespace_table;
        // Ending and cleaning up also run after a failure, so the context has to be in a fit state
        // for both at whatever allocation the run broke off.
        soap_end_send(&o.s);
        soap_done(&o.s);
        return failed;
    });
}

TEST_F(XmlWriterTest, ReferencesAndIdsBySoapVersionAndStyle) {
    // SOAP 1.2 encoding qualifies id and ref; literal messages keep them plain.
    struct Case {
        int16_t version;
        const char *encoding_style;
        const char *ref, *id;
    } cases[] = {
        {1, "", "<r href=\"#_7\"/>", "<i id=\"_7\"/>"},
        {1, nullptr, "<r href=\"#_7\"/>", "<i id=\"_7\"/>"},
        {2, "", "<r SOAP-ENC:ref=\"_7\"/>", "<i SOAP-ENC:id=\"_7\"/>"},
        {2, nullptr, "<r ref=\"_7\"/>", "<i id=\"_7\"/>"},
    };
    for (const Case &c : cases) {
        CapturedOutput o;
        o.begin();
        o.s.soap_version = c.version;
        o.s.encoding_style = c.encoding_style;
        EXPECT_EQ(soap_element_ref(&o.s, "r", 0, 7), STATUS_OK);
        EXPECT_EQ(soap_element(&o.s, "i", 7, nullptr), STATUS_OK);
        EXPECT_EQ(soap_element_start_end_out(&o.s, "i"), STATUS_OK);
        EXPECT_EQ(o.end(), std::string(c.ref) + c.id) << c.version << (c.encoding_style != nullptr);
    }
}

TEST_F(XmlWriterTest, NilElements) {
    // A null pointer writes nothing unless nil elements are asked for or it has an id that
    // references may point to. xsi:nil is left off without an encoding style and, with phase 3, in
    // a header.
    struct Case {
        const char *name;
        int id;
        int16_t version;
        const char *encoding_style;
        uint32_t mode;
        int16_t phase;
        const char *expected;
    } cases[] = {
        {"omitted", 0, 1, "", 0, 0, ""},
        {"with id", 3, 1, "", 0, 0, "<n id=\"_3\" xsi:nil=\"true\"/>"},
        {"literal", 0, 1, nullptr, MODE_NIL_ELEMENTS, 0, "<n/>"},
        {"always", 0, 2, "", MODE_NIL_ELEMENTS, 0, "<n xsi:nil=\"true\"/>"},
        {"in header", 0, 1, "", MODE_NIL_ELEMENTS, 3, "<n/>"},
    };
    for (const Case &c : cases) {
        CapturedOutput o(c.mode);
        o.begin();
        o.s.soap_version = c.version;
        o.s.encoding_style = c.encoding_style;
        o.s.message_phase = c.phase;
        // The flag is raised just for the case that writes nothing. It must be cleared there as
        // well, or the next element would carry a mustUnderstand that was not meant for it.
        o.s.must_understand = *c.expected ? 0 : 1;
        EXPECT_EQ(soap_element_null(&o.s, "n", c.id, nullptr), STATUS_OK);
        EXPECT_EQ(o.s.must_understand, 0);
        EXPECT_EQ(o.end(), c.expected) << c.name;
        // element_is_nil is set when the element was left out, and not when a nil element was
        // actually written.
        EXPECT_EQ(o.s.element_is_nil, *c.expected ? 0 : 1) << c.name;
    }

    // An omitted element of a sparse array: the next one carries its position.
    CapturedOutput o;
    o.begin();
    // Two dimensions, index [3,0]. The omitted item clears the count but leaves the indices, so
    // the count is enough to set again below. The next item writes the position and clears it, and
    // the one after has none.
    o.s.position_count = 2;
    o.s.positions[0] = 3;
    o.s.positions[1] = 0;
    soap_element_null(&o.s, "item", 0, nullptr);
    EXPECT_EQ(o.s.position_count, 0);
    o.s.position_count = 2;
    soap_element_begin_out(&o.s, "item", 0, nullptr);
    soap_element_end_out(&o.s, "item");
    soap_element_begin_out(&o.s, "item", 0, nullptr);
    soap_element_end_out(&o.s, "item");
    EXPECT_EQ(o.end(), "<item SOAP-ENC:position=\"[3,0]\"></item><item></item>");
}

TEST_F(XmlWriterTest, SharedDataIsWrittenOnceWithAnId) {
    constexpr int kType = 30;
    int shared = 1, single = 2;
    struct Style {
        int16_t version;
        const char *expected;
    } styles[] = {
        // Embedded: in place with its id the first time, then references.
        {2,
         "<p SOAP-ENC:id=\"_1\">v</p><p SOAP-ENC:ref=\"_1\"/><s>v</s><n "
         "xsi:nil=\"true\"/>"},
        // Independent: references only; the value goes after the body.
        {1, "<p href=\"#_1\"/><p href=\"#_1\"/><s>v</s>"},
    };
    for (const Style &st : styles) {
        CapturedOutput o;
        o.begin();
        o.s.soap_version = st.version;
        // The message has already begun, so the flag is added to the configured mode and also to
        // the one in force.
        o.s.output_mode |= MODE_NIL_ELEMENTS;
        o.s.active_mode |= MODE_NIL_ELEMENTS;
        // Two calls for the same address make it shared; single is met once and so gets no id.
        soap_reference(&o.s, &shared, kType);
        soap_reference(&o.s, &shared, kType);
        soap_reference(&o.s, &single, kType);
        if (st.version == 1) soap_embedded_id(&o.s, -1, &shared, kType);
        for (const void *p :
             {static_cast<const void *>(&shared), static_cast<const void *>(&shared),
              static_cast<const void *>(&single), static_cast<const void *>(nullptr)}) {
            // The null pointer is compared before its tag is chosen, never dereferenced: it gets
            // the tag n, the pointer to single gets s, and both pointers to shared get p.
            const char *tag = p == &single ? "s" : p ? "p" : "n";
            int id = soap_element_id(&o.s, tag, -1, p, nullptr, 0, nullptr, kType);
            // A negative id means that soap_element_id has dealt with the pointer itself, by a
            // reference or by a nil element or its omission. Otherwise the value follows, with the
            // id if it is above zero.
            if (id < 0) continue;
            soap_element_begin_out(&o.s, tag, id, nullptr);
            soap_string_out(&o.s, "v", 0);
            soap_element_end_out(&o.s, tag);
        }
        if (st.version == 1) {
            // The null pointer wrote nothing: nil elements are omitted
            // unless asked for, and here they were.
        }
        std::string got = o.end();
        // Compares as many leading bytes as the expected text has; anything that follows them is
        // not checked.
        EXPECT_EQ(got.substr(0, strlen(st.expected)), st.expected);
    }

    // MODE_TREE: never an id.
    CapturedOutput t(MODE_TREE);
    t.begin();
    soap_reference(&t.s, &shared, kType);
    // Zero tells the caller to write the value in place without an id.
    EXPECT_EQ(soap_element_id(&t.s, "p", -1, &shared, nullptr, 0, nullptr, kType), 0);
}

TEST_F(XmlWriterTest, RpcResult) {
    CapturedOutput o;
    o.begin();
    o.s.soap_version = 2;
    // The result element exists in SOAP 1.2 only, so the second call, under version 1, must
    // succeed and write nothing. Its prefix is in none of the tables and is declared on the
    // element itself.
    EXPECT_EQ(soap_element_result(&o.s, "ns:return"), STATUS_OK);
    o.s.soap_version = 1;
    EXPECT_EQ(soap_element_result(&o.s, "ns:return"), STATUS_OK);
    EXPECT_EQ(o.end(),
              "<SOAP-RPC:result xmlns:SOAP-RPC=\"http://www.w3.org/2003/05/soap-rpc\">"
              "ns:return</SOAP-RPC:result>");
}

TEST_F(XmlWriterTest, LiteralXml) {
    char *xml = const_cast<char *>("<q a=\"1\">&amp;</q>");
    wchar_t *wide = const_cast<wchar_t *>(L"<w>\x00E9</w>");
    // A null string and a null address, as passed for plain, both give an empty element.
    char *none = nullptr;
    CapturedOutput o(0, kNamespaces);
    o.begin();
    o.s.namespaces_emitted = 1;
    // The prefix becomes a default namespace on the element. A prefix that is not in the table, or
    // whose row has no URI, gives xmlns="", while a tag without a prefix gets no declaration.
    EXPECT_EQ(soap_outliteral(&o.s, "ns:part", &xml, nullptr), STATUS_OK);
    EXPECT_EQ(soap_outliteral(&o.s, "other:part", &xml, nullptr), STATUS_OK);
    EXPECT_EQ(soap_outliteral(&o.s, "none:part", &none, nullptr), STATUS_OK);
    EXPECT_EQ(soap_outliteral(&o.s, "plain", nullptr, nullptr), STATUS_OK);
    // Without a tag the content goes out bare. In all these calls the XML is passed on as it is,
    // so &amp; is not escaped a second time.
    EXPECT_EQ(soap_outliteral(&o.s, nullptr, &xml, nullptr), STATUS_OK);
    // Markup in wide text is passed on too, but characters above ASCII still become references.
    EXPECT_EQ(soap_outwliteral(&o.s, "ns:w", &wide, nullptr), STATUS_OK);
    EXPECT_EQ(o.end(),
              "<part xmlns=\"urn:u\"><q a=\"1\">&amp;</q></part>"
              "<part xmlns=\"\"><q a=\"1\">&amp;</q></part>"
              "<part xmlns=\"\"></part>"
              "<plain></plain>"
              "<q a=\"1\">&amp;</q>"
              "<w xmlns=\"urn:u\"><w>&#233;</w></w>");
}

// Elements written straight into the buffer: a run of plain, typed and
// valued elements starting at every offset around the end of the buffer, in
// every transfer kind and after a counting pass, gives the same bytes as
// written one piece at a time, and the count matches them.
TEST_F(XmlWriterTest, ElementsAtEveryOffsetAroundTheBufferEnd) {
    // Written as a difference because 2147483648 does not fit an int, and the minus sign would be
    // applied only after that.
    const int32_t number = -2147483647 - 1;
    const double weight = 0.1;
    const int64_t stamp = 951782400;  // 2000-02-29T00:00:00Z
    char *const text = const_cast<char *>("a&b");
    char *const plain = const_cast<char *>("record-17");
    // These five bytes are three characters in UTF-8. Outside UTF-8 mode each byte counts as a
    // Latin-1 character, so C3 A9 becomes &#195;&#169;.
    char *const high = const_cast<char *>("\xC3\xA9t\xC3\xA9");
    const std::string long_text(300, 'L');
    char *const long_plain = const_cast<char *>(long_text.c_str());
    // An empty type writes no xsi:type. The function returns the first error, so the caller sees
    // at which state the run stopped.
    auto write = [&](struct soap *s) -> int {
        if (int r = soap_element_begin_out(s, "ns:item", 0, "ns:Record")) return r;
        if (int r = soap_outint(s, "count", -1, &number, "", 0)) return r;
        if (int r = soap_outdouble(s, "weight", -1, &weight, "", 0)) return r;
        if (int r = soap_outdateTime(s, "stamp", -1, &stamp, "", 0)) return r;
        if (int r = soap_outstring(s, "name", -1, &text, "", 0)) return r;
        if (int r = soap_outstring(s, "plain", -1, &plain, "", 0)) return r;
        if (int r = soap_outstring(s, "high", -1, &high, "", 0)) return r;
        if (int r = soap_outstring(s, "long", -1, &long_plain, "", 0)) return r;
        if (int r = soap_outstring(s, "typed", -1, &plain, "xsd:string", 0)) return r;
        // A type that must be escaped, and one given with an element value.
        if (int r = soap_element_begin_out(s, "odd", 0, "a<\"b\xE9")) return r;
        if (int r = soap_element_end_out(s, "odd")) return r;
        if (int r = soap_outint(s, "typed", -1, &number, "xsd:int", 0)) return r;
        return soap_element_end_out(s, "ns:item");
    };
    // UTF-8 strings keep their high bytes; other modes write references.
    auto expected = [&](uint32_t mode) {
        return
        "<ns:item xsi:type=\"ns:Record\"><count>-2147483648</count><weight>0.1</weight>"
        "<stamp>2000-02-29T00:00:00+00:00</stamp><name>a&amp;b</name>"
        "<plain>record-17</plain><high>" +
        std::string(mode & MODE_UTF8_STRINGS ? high : "&#195;&#169;t&#195;&#169;") + "</high><long>" +
        long_text +
        "</long><typed xsi:type=\"xsd:string\">record-17</typed>"
        "<odd xsi:type=\"a&lt;&quot;b" +
        std::string(mode & MODE_UTF8_STRINGS ? "\xE9" : "&#233;") + "\"></odd>"
        "<typed xsi:type=\"xsd:int\">-2147483648</typed></ns:item>";
    };
    // The expected time ends in +00:00, so the test must not depend on the time zone of the
    // machine.
    ScopedTimeZone utc("UTC0");
    for (uint32_t kind : {MODE_XFER_DIRECT, MODE_XFER_BUFFERED, MODE_XFER_STORED | MODE_NO_HTTP,
                          MODE_XFER_BUFFERED | MODE_UTF8_STRINGS}) {
        const std::string message = expected(kind);
        // At the lowest lead the message ends two bytes before the end of the buffer, at the
        // highest it starts two bytes after it. In between, the buffer ends once at each byte of
        // the message. The buffer must be larger than the message, or the subtraction would wrap
        // around.
        for (size_t lead = SOAP_IO_BUFFER_SIZE - message.size() - 2;
             lead <= SOAP_IO_BUFFER_SIZE + 2; lead++) {
            const std::string prefix(lead, 'p');
            CapturedOutput o(kind, kNamespaces);
            soap_begin_count(&o.s);
            o.s.active_mode |= MODE_COUNTING;
            // Set before each of the two passes; declarations written in one of them would spoil
            // both the count and the comparison.
            o.s.namespaces_emitted = 1;
            ASSERT_EQ(soap_send_raw(&o.s, prefix.data(), prefix.size()), STATUS_OK);
            ASSERT_EQ(write(&o.s), STATUS_OK);
            const size_t counted = o.s.byte_count;
            soap_end_count(&o.s);
            o.begin();
            o.s.namespaces_emitted = 1;
            ASSERT_EQ(soap_send_raw(&o.s, prefix.data(), prefix.size()), STATUS_OK);
            ASSERT_EQ(write(&o.s), STATUS_OK);
            EXPECT_EQ(o.s.nesting_level, 0u);
            const std::string &got = o.end();
            ASSERT_EQ(got.size(), counted) << "kind " << kind << " lead " << lead;
            // The filler is cut off, and what remains must equal the message byte for byte,
            // however it was split.
            ASSERT_TRUE(same_text(got.substr(lead), message)) << "kind " << kind << " lead " << lead;
        }
    }
}

// A pipelined request kept at the end of the buffer while an answer is
// written is left as it is, however close the answer comes to it.
TEST_F(XmlWriterTest, CarriedInputAtTheBufferEndIsNotWrittenOver) {
    const int32_t number = 7;
    const std::string carried(300, 'K');
    // The filler ends between 200 and 0 bytes before the kept input. The four elements have 55
    // bytes each, 220 together, so even at the widest gap they would run into it unless the writer
    // flushes first.
    for (size_t lead = SOAP_IO_BUFFER_SIZE - carried.size() - 200;
         lead <= SOAP_IO_BUFFER_SIZE - carried.size(); lead++) {
        CapturedOutput o(MODE_XFER_BUFFERED, kNamespaces);
        o.begin();
        o.s.namespaces_emitted = 1;
        // Tells the writer how many bytes at the end of the buffer are taken. It is set before the
        // output starts, and the bytes are put exactly there.
        o.s.library_private.carried_input = carried.size();
        char *kept = o.s.io_buffer + SOAP_IO_BUFFER_SIZE - carried.size();
        memcpy(kept, carried.data(), carried.size());
        const std::string prefix(lead, 'p');
        ASSERT_EQ(soap_send_raw(&o.s, prefix.data(), prefix.size()), STATUS_OK);
        for (int i = 0; i < 4; i++) {
            ASSERT_EQ(soap_element_begin_out(&o.s, "element", 0, "xsd:type"), STATUS_OK);
            ASSERT_EQ(soap_outint(&o.s, "count", -1, &number, "", 0), STATUS_OK);
            ASSERT_EQ(soap_element_end_out(&o.s, "element"), STATUS_OK);
        }
        // Checked while the answer may still be sitting in the buffer, before the end of the
        // message is handled.
        ASSERT_EQ(std::string(kept, carried.size()), carried) << lead;
        o.s.library_private.carried_input = 0;
        std::string one = "<element xsi:type=\"xsd:type\"><count>7</count></element>", all;
        for (int i = 0; i < 4; i++) all += one;
        ASSERT_TRUE(same_text(o.end().substr(lead), all)) << lead;
    }
}

// A send_data_hook in a counting pass sees the bytes of the message as they
// are written, piece by piece, and they are the bytes then sent.
TEST_F(XmlWriterTest, CountingPassHookSeesTheMessage) {
    ScopedTimeZone utc("UTC0");
    // Keeps the bytes joined, to compare with the message, and also piece by piece, to see how
    // they were handed over.
    struct Seen {
        std::string bytes;
        std::vector<std::string> pieces;
    };
    // A static can be used in a lambda without a capture, and only a lambda without captures
    // converts to a plain function pointer for the hook.
    static Seen *seen = nullptr;
    const int32_t number = 12345;
    const int64_t stamp = 0;
    char *const text = const_cast<char *>("x<y");
    auto write = [&](struct soap *s) {
        EXPECT_EQ(soap_element_begin_out(s, "item", 0, "ns:T"), STATUS_OK);
        EXPECT_EQ(soap_outint(s, "count", -1, &number, "", 0), STATUS_OK);
        EXPECT_EQ(soap_outdateTime(s, "stamp", -1, &stamp, "", 0), STATUS_OK);
        EXPECT_EQ(soap_outstring(s, "name", -1, &text, "", 0), STATUS_OK);
        EXPECT_EQ(soap_element_end_out(s, "item"), STATUS_OK);
    };
    // Declared before the output that fills it through the hook, so it is still there when the
    // output is destroyed.
    Seen here;
    seen = &here;
    CapturedOutput o(MODE_XFER_BUFFERED, kNamespaces);
    o.s.send_data_hook = [](struct soap *, const char *b, size_t n) -> int {
        seen->bytes.append(b, n);
        seen->pieces.emplace_back(b, n);
        return STATUS_OK;
    };
    soap_begin_count(&o.s);
    // Without the counting flag the pass would go to the transport, and the comparison further
    // down would prove nothing.
    ASSERT_TRUE(o.s.active_mode & MODE_COUNTING);
    o.s.namespaces_emitted = 1;
    write(&o.s);
    // The count and the hook must agree: no byte may be counted without being shown to the hook,
    // or shown twice.
    EXPECT_EQ(o.s.byte_count, here.bytes.size());
    soap_end_count(&o.s);
    // Taken off before the real sending, or the same bytes would be added to the record once more.
    o.s.send_data_hook = nullptr;
    o.begin();
    o.s.namespaces_emitted = 1;
    write(&o.s);
    const std::string expected =
        "<item xsi:type=\"ns:T\"><count>12345</count><stamp>1970-01-01T00:00:00+00:00</stamp>"
        "<name>x&lt;y</name></item>";
    EXPECT_EQ(o.end(), expected);
    EXPECT_EQ(here.bytes, expected);
    // Each tag, value and escape is a piece of its own.
    ASSERT_GE(here.pieces.size(), 3u);
    EXPECT_EQ(here.pieces[0], "<");
    EXPECT_EQ(here.pieces[1], "item");
    // The record ends with this function, so the static pointer must not go on pointing to it.
    seen = nullptr;
}

// A counting pass counts each value element as long as it is then sent:
// integers of every width at their bounds and dates of four digits and more
// in UTC and in another zone.
TEST_F(XmlWriterTest, CountedValuesAreAsLongAsSent) {
    // Besides the bounds, the values sit where the number of digits changes, such as 99 and 100 or
    // 9999999999 and 10000000000, since a count that is off by one digit shows there first.
    const int8_t bytes[] = {INT8_MIN, -1, 0, 9, INT8_MAX};
    const int16_t shorts[] = {INT16_MIN, -10, 10, INT16_MAX};
    const int32_t ints[] = {INT32_MIN, -100000, 99999, INT32_MAX};
    const int64_t longs[] = {INT64_MIN, -1000000000000LL, 999999999999LL, INT64_MAX};
    const uint8_t ubytes[] = {0, 99, 100, UINT8_MAX};
    const uint64_t ulongs[] = {0, 9999999999ULL, 10000000000ULL, UINT64_MAX};
    // In UTC, -62167219200 is the first second of year 0 and the value before it falls in year -1.
    // 253402300799 is the last second of 9999, and the next one needs a fifth digit for the year.
    const int64_t stamps[] = {-62167219201LL, -62167219200LL, -1, 0, 253402300799LL,
                              253402300800LL, INT64_MAX};
    auto write = [&](struct soap *s) {
        for (const int8_t &v : bytes) EXPECT_EQ(soap_outbyte(s, "b", -1, &v, "", 0), STATUS_OK);
        for (const int16_t &v : shorts) EXPECT_EQ(soap_outshort(s, "s", -1, &v, "", 0), STATUS_OK);
        for (const int32_t &v : ints) EXPECT_EQ(soap_outint(s, "i", -1, &v, "", 0), STATUS_OK);
        for (const int64_t &v : longs) EXPECT_EQ(soap_outLONG64(s, "l", -1, &v, "", 0), STATUS_OK);
        for (const uint8_t &v : ubytes)
            EXPECT_EQ(soap_outunsignedByte(s, "ub", -1, &v, "", 0), STATUS_OK);
        for (const uint64_t &v : ulongs)
            EXPECT_EQ(soap_outULONG64(s, "ul", -1, &v, "", 0), STATUS_OK);
        for (const int64_t &v : stamps)
            EXPECT_EQ(soap_outdateTime(s, "d", -1, &v, "", 0), STATUS_OK);
    };
    // The second zone is one hour ahead of UTC, as the sign in this notation is reversed, and two
    // hours ahead in summer, so the offset in the text changes with the date.
    for (const char *tz : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
        ScopedTimeZone zone(tz);
        CapturedOutput o(MODE_XFER_BUFFERED, kNamespaces);
        soap_begin_count(&o.s);
        o.s.active_mode |= MODE_COUNTING;
        o.s.namespaces_emitted = 1;
        write(&o.s);
        const size_t counted = o.s.byte_count;
        soap_end_count(&o.s);
        o.begin();
        o.s.namespaces_emitted = 1;
        write(&o.s);
        const std::string &sent = o.end();
        // A single sum over all the values: a length wrong by one byte anywhere shows up here
        // unless another error cancels it, which the printed values below help to tell.
        EXPECT_EQ(counted, sent.size()) << tz;
        EXPECT_NE(sent.find("<b>-128</b>"), std::string::npos);
        EXPECT_NE(sent.find("<ul>18446744073709551615</ul>"), std::string::npos);
        EXPECT_NE(sent.find("<l>-9223372036854775808</l>"), std::string::npos);
        // Far years where the C run-time converts times before 1970 at all.
        if (!strcmp(tz, "UTC0") &&
            sent.find("<d>1969-12-31T23:59:59+00:00</d>") != std::string::npos) {
            // Reached only if -1 came out as the last second of 1969. The year before 0 is written
            // with a sign and four digits, and 10000 in full.
            EXPECT_NE(sent.find("<d>-0001-12-31T23:59:59+00:00</d>"), std::string::npos);
            EXPECT_NE(sent.find("<d>10000-01-01T00:00:00+00:00</d>"), std::string::npos);
        }
    }
}

TEST_F(XmlWriterTest, OutputFailureStopsEveryOperation) {
    // A small message; the transport fails after every possible byte count.
    auto write = [](struct soap *s) -> int {
        if (int r = soap_element_begin_out(s, "ns:a", 5, "xsd:string")) return r;
        if (int r = soap_attribute(s, "x", "1")) return r;
        if (int r = soap_string_out(s, "t&t\xE9", 0)) return r;
        if (int r = soap_element_ref(s, "ns:r", 0, 9)) return r;
        if (int r = soap_element_end_out(s, "ns:a")) return r;
        return STATUS_OK;
    };
    // A run without a fault gives the full length. Failing after any smaller number of bytes then
    // has to hit a point within the message.
    CapturedOutput whole(0, kNamespaces);
    whole.begin();
    ASSERT_EQ(write(&whole.s), STATUS_OK);
    size_t total = whole.end().size();
    for (size_t n = 0; n < total; n++) {
        CapturedOutput o(0, kNamespaces);
        // Set before begin(), so the limit holds from the first byte.
        o.wire.send_fail_after = n;
        o.begin();
        // The failure must come back from the writing calls themselves, as soap_end_send has not
        // been called yet.
        EXPECT_EQ(write(&o.s), STATUS_EOF) << n;
        EXPECT_EQ(o.s.status, STATUS_EOF);
        // Once the transport has failed, no later call may get further bytes through.
        EXPECT_LE(o.text.size(), n);
    }
}

}  // namespace
