// The character lexer: tokens, references, CDATA, skipped constructs,
// encodings and UTF-8; code maps.
#include <string>
#include <vector>

#include "xml_input_fixture.h"

namespace {

// Codes from references carry this flag so that a character written as a reference is told apart
// from markup: "&lt;" gives R('<'), a bare '<' gives the token -2, and '<' inside CDATA is the
// plain character without the flag.
constexpr int32_t R(int32_t code) { return code | REFERENCE_FLAG; }

struct LexCase {
    const char *name;
    // Built from a literal, which std::string reads up to the first null byte; a case with a null
    // byte inside needs an explicit length.
    std::string input;
    // Chooses decoding. The bytes C3 A9 give one value, 0xE9, when true and two values when false.
    // A missing continuation byte counts as 0x3F, so E2 82 at the end gives 0x2000 | 0x80 | 0x3F =
    // 0x20BF.
    bool utf8;
    // Values before the end of input, which is checked separately. Tokens are negative: -2 for
    // '<', -3 for "</", -4 for '>', -5 and -6 for the double and single quote.
    std::vector<int32_t> values;
};

// A reference name is read for at most seven bytes, and a semicolon within them ends it. In
// "&#x10FFFF;" the seven are "#x10FFF", so 'F' and ';' come back as text; in "a&b c d e f" they
// are "b c d e", leaving " f". A name that can't be resolved gives R(127), also when a skipped
// document type defined it.
const LexCase kLexCases[] = {
    {"named markup reference is not markup",
     "&lt;&gt;&amp;&quot;&apos;",
     false,
     {R('<'), R('>'), R('&'), R('"'), R('\'')}},
    {"decimal and hex references", "&#65;&#x41;&#X41;", false, {R(65), R(65), R(65)}},
    {"reference name is cut at seven bytes", "&#x10FFFF;", false, {R(0x10FFF), 'F', ';'}},
    {"seven byte name keeps its semicolon", "&#x1F600;z", false, {R(0x1F600), 'z'}},
    {"latin-1 entity names", "&AElig;&aelig;&nbsp;&yuml;", false, {R(198), R(230), R(160), R(255)}},
    {"unknown entity", "&bogus;x", false, {R(127), 'x'}},
    {"bare ampersand swallows seven bytes", "a&b c d e f", false, {'a', R(127), ' ', 'f'}},
    {"reference to code 0", "&#0;", false, {R(0)}},
    {"negative reference is not a token", "&#-2;&#x-1;", false, {R(127), R(127)}},
    {"reference above the code space is cut", "&#x110000;", false, {R(0x11000), '0', ';'}},
    {"reference at end of input", "&amp", false, {R('&')}},
    {"markup tokens", "<a>\"'</a>", false, {-2, 'a', -4, -5, -6, -3, 'a', -4}},
    {"white space after <", "<  tag>", false, {-2, 't', 'a', 'g', -4}},
    {"< at end of input", "<", false, {-2}},
    {"slash and bang are plain", "/!=?", false, {'/', '!', '=', '?'}},
    {"comment with double dash inside", "<!-- a -- b -->x", false, {'x'}},
    {"empty comment", "<!---->x", false, {'x'}},
    {"unterminated comment", "<!-- never ends", false, {}},
    {"processing instruction", "<?pi a > b ?>x", false, {'x'}},
    {"unterminated processing instruction", "<?pi", false, {}},
    {"CDATA keeps markup as text",
     "<![CDATA[a<b&c\"'>]]>d",
     false,
     {'a', '<', 'b', '&', 'c', '"', '\'', '>', 'd'}},
    {"CDATA with brackets inside", "<![CDATA[a<b]]c]]>", false, {'a', '<', 'b', ']', ']', 'c'}},
    {"CDATA with three brackets", "<![CDATA[x]]]>y", false, {'x', ']', 'y'}},
    {"markup right after CDATA", "<![CDATA[x]]><b>", false, {'x', -2, 'b', -4}},
    {"unterminated CDATA", "<![CDATA[abc", false, {'a', 'b', 'c'}},
    {"unterminated CDATA ending in brackets", "<![CDATA[a]]", false, {'a', ']', ']'}},
    {"CDATA end outside a section", "]]>", false, {']', ']', -4}},
    {"document type with entity definitions is skipped",
     "<!DOCTYPE x [<!ENTITY e \"boom\"><!ENTITY f SYSTEM \"file:///etc/passwd\">]>&e;y",
     false,
     {R(127), 'y'}},
    {"unterminated declaration", "<!DOCTYPE x [<!ENTITY e \"", false, {}},
    {"percent construct", "<% x %>y", false, {'y'}},
    {"two-byte UTF-8", "\xC3\xA9", true, {0xE9}},
    {"three and four byte UTF-8", "\xE2\x82\xAC\xF0\x9F\x98\x80", true, {0x20AC, 0x1F600}},
    {"byte order mark dropped",
     "\xEF\xBB\xBF"
     "a",
     true,
     {'a'}},
    {"lone lead byte before markup", "\xC3<a", true, {0xC3, -2, 'a'}},
    {"lone continuation byte", "\x80x", true, {0x80, 'x'}},
    {"lone lead byte at end", "\xC3", true, {0xC3}},
    {"truncated sequence counts missing bytes as 0x3F", "\xE2\x82", true, {0x20BF}},
    {"broken sequence does not swallow markup", "\xE0\x80</a>", true, {0x3F, -3, 'a', -4}},
    {"six-byte lead before markup",
     "\xFF\xFE\xFD<a",
     true,
     {0x7FFFFFFF & ((1 << 30) | (0x3E << 24) | (0x3D << 18) | (0x3F << 12) | (0x3F << 6) | 0x3F),
      -2, 'a'}},
    {"references pass through undecoded", "&#233;\xC3\xA9", true, {R(233), 0xE9}},
    {"six-byte form", "\xFD\xBF\xBF\xBF\xBF\xBF", true, {0x7FFFFFFF}},
    {"plain bytes without decoding", "\xC3\xA9", false, {0xC3, 0xA9}},
};

using LexerTest = CutInput;

// The expected values hold for each way of feeding the input, so a result must not depend on where
// the bytes are split between reads.
TEST_P(LexerTest, Values) {
    for (const LexCase &c : kLexCases)
        for (const wire::Feed &f : feeds(c.input)) {
            SCOPED_TRACE(f.name);
            open(c.input, f);
            EXPECT_EQ(lex(c.utf8), c.values) << c.name;
            // Asked once more after the list is read: the end must still be reported, also when a
            // comment or declaration was never closed.
            EXPECT_EQ(soap_get(s), TOKEN_END_OF_INPUT) << c.name;
        }
}

TEST_P(LexerTest, CdataFlagClearedAfterSection) {
    open("<![CDATA[a]]>b", step());
    EXPECT_EQ(soap_get(s), 'a');
    // Still set, because the "]]>" is passed only by the next read, the one that returns 'b'.
    EXPECT_EQ(s->in_cdata, 1);
    EXPECT_EQ(soap_get(s), 'b');
    EXPECT_EQ(s->in_cdata, 0);
}

TEST_P(LexerTest, StartTagLeavesNameUnread) {
    open("<  tag>", step());
    EXPECT_EQ(soap_get(s), TOKEN_START_TAG);
    // Reading raw shows that the start tag token took the white space after '<' but not the first
    // byte of the name.
    EXPECT_EQ(soap_getchar(s), 't');
}

struct EncodingCase {
    const char *declaration;
    // Mode set before the input is read. Starting with MODE_LATIN1 shows whether a declaration
    // clears it or leaves it alone.
    uint32_t mode_before;
    bool latin1_after;
};

// Only a recognised encoding name changes the mode. An unknown name, a missing or empty encoding,
// or an instruction whose name merely begins with "xml" keeps what was set before.
const EncodingCase kEncodingCases[] = {
    {"<?xml version='1.0' encoding='ISO-8859-1'?>", 0, true},
    {"<?xml version=\"1.0\" encoding=\"iso_8859_1\"?>", 0, true},
    {"<?xml version=\"1.0\" encoding=\"latin1\"?>", 0, true},
    {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", MODE_LATIN1, false},
    {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", MODE_LATIN1, true},
    {"<?xml version=\"1.0\"?>", MODE_LATIN1, true},
    {"<?xml-stylesheet encoding=\"ISO-8859-1\"?>", 0, false},
    {"<?xml\tversion='1.0'\tencoding='latin1'?>", 0, true},
    {"<?xml version='1.0' encoding=?>", 0, false},
};

TEST_P(LexerTest, EncodingOfTheDeclaration) {
    for (const EncodingCase &c : kEncodingCases)
        for (const wire::Feed &f : feeds(std::string(c.declaration) + "\xE9x")) {
            SCOPED_TRACE(f.name);
            open(std::string(c.declaration) + "\xE9x", f, c.mode_before);
            // The declaration is handled during this first read, so the mode can be checked only
            // after it.
            int32_t v = soap_getutf8(s);
            EXPECT_EQ((s->active_mode & MODE_LATIN1) != 0, c.latin1_after) << c.declaration;
            // As Latin-1 the byte is taken without looking further; as UTF-8 the
            // lone lead byte is taken too, and 'x' is read again.
            EXPECT_EQ(v, 0xE9) << c.declaration;
            EXPECT_EQ(soap_get(s), 'x') << c.declaration;
        }
}

TEST_P(LexerTest, EndOfInputStaysReported) {
    open("a", step());
    // Zero means that nothing is pushed back, so the next read comes from the input.
    s->lookahead = 0;
    EXPECT_EQ(soap_get(s), 'a');
    s->lookahead = TOKEN_END_OF_INPUT;
    EXPECT_EQ(soap_get(s), TOKEN_END_OF_INPUT);
    EXPECT_EQ(soap_getutf8(s), TOKEN_END_OF_INPUT);
    // Unlike other pushed-back values, the end of input is not used up by being read.
    EXPECT_EQ(s->lookahead, TOKEN_END_OF_INPUT);
}

TEST_P(LexerTest, PushedBackValues) {
    open("x", step());
    s->lookahead = TOKEN_END_TAG;
    EXPECT_EQ(soap_get(s), TOKEN_END_TAG);
    // A pushed-back value is returned whole, without decoding, and once: the read after it gets
    // 'x' from the input.
    s->lookahead = 0x20AC;
    EXPECT_EQ(soap_getutf8(s), 0x20AC);
    EXPECT_EQ(soap_getutf8(s), 'x');
}

TEST_P(LexerTest, LongCommentAndDeclarationAcrossBuffers) {
    std::string big(200000, 'c');
    // About 600,000 bytes, so with chunks of 4093 each long run is spread over dozens of reads.
    // The skipping has to keep its place in the comment, the bracketed part and the quoted text
    // until 'z'.
    open("<!--" + big + "-->" + "<!DOCTYPE d [" + big + "<!ENTITY x '" + big + "'>]>z",
         whole_reads() ? wire::whole() : wire::chunks_of(4093));
    EXPECT_EQ(lex(false), std::vector<int32_t>{'z'});
}

// The TEST_P bodies above run only for the parameters instantiated here.
INSTANTIATE_CUTS(LexerTest);

// ---- Code maps ---------------------------------------------------------

const struct code_map kMap[] = {{1, "a"}, {4, "b"}, {8, "text/*"}, {16, "long-name"}, {0, nullptr}};

// soap_code and soap_code_str look for an exact match and give null for a miss or a null argument,
// while soap_code_int treats the map's names as patterns and returns its last argument on a miss.
TEST(CodeMap, Lookups) {
    EXPECT_EQ(soap_code(kMap, "b")->code, 4);
    EXPECT_EQ(soap_code(kMap, "B"), nullptr);
    EXPECT_EQ(soap_code(nullptr, "b"), nullptr);
    EXPECT_EQ(soap_code(kMap, nullptr), nullptr);
    EXPECT_STREQ(soap_code_str(kMap, 16), "long-name");
    EXPECT_EQ(soap_code_str(kMap, 2), nullptr);
    EXPECT_EQ(soap_code_str(nullptr, 1), nullptr);
    EXPECT_EQ(soap_code_int(kMap, "TEXT/xml", -1), 8);
    // '-' in a pattern stands for any one character, here '_', and a quote ends the text being
    // matched.
    EXPECT_EQ(soap_code_int(kMap, "long_name\"rest", -1), 16);
    EXPECT_EQ(soap_code_int(kMap, "c", -1), -1);
    EXPECT_EQ(soap_code_int(nullptr, "a", 7), 7);
}

// Codes of the listed names are combined, so "long-name a" gives 16 | 1 = 17. One unknown name
// makes the whole result 0, as does leading white space, though repeated or trailing white space
// does not.
TEST(CodeMap, Bits) {
    struct Case {
        const char *list;
        int32_t bits;
    } cases[] = {{"a  b", 5},   {"a c", 0},          {"ab", 0}, {"", 0},
                 {"b\ta\n", 5}, {"long-name a", 17}, {" a", 0}};
    for (const Case &c : cases) EXPECT_EQ(soap_code_bits(kMap, c.list), c.bits) << c.list;
    EXPECT_EQ(soap_code_bits(nullptr, "a"), 0);
    EXPECT_EQ(soap_code_bits(kMap, nullptr), 0);
}

TEST(CodeMap, List) {
    struct soap s;
    soap_init(&s);
    EXPECT_STREQ(soap_code_list(&s, kMap, 0), "");
    // 5 is 4 | 1; names come out in map order with a blank between them.
    EXPECT_STREQ(soap_code_list(&s, kMap, 5), "a b");
    EXPECT_STREQ(soap_code_list(&s, kMap, 24), "text/* long-name");
    EXPECT_STREQ(soap_code_list(&s, nullptr, 5), "");
    // A list longer than the scratch buffer is cut, even inside a name.
    std::vector<struct code_map> many;
    // The rows keep only a pointer to this text, so it must outlive them and stay unchanged.
    std::string name(100, 'n');
    // All twenty rows share code 1, so one bit selects them all: 20 * 100 characters and 19
    // blanks, 2019 in full.
    for (int i = 0; i < 20; i++) many.push_back({1, name.c_str()});
    many.push_back({0, nullptr});
    const char *t = soap_code_list(&s, many.data(), 1);
    // Ten names with their blanks take 1010 characters, so the cut falls 13 characters into the
    // eleventh.
    EXPECT_EQ(strlen(t), 1023u);
    soap_done(&s);
}

}  // namespace

namespace {

// The run scanner stops at the first byte of the class wherever it stands
// in a block of 16, and agrees with the byte-class table.
TEST(Scanner, StopsAtEveryPosition) {
    using quillon::scan_until;
    const uint8_t masks[] = {quillon::CT_LEXICAL | quillon::CT_SKIP,
                             quillon::CT_LEXICAL | quillon::CT_SKIP | quillon::CT_HIGH,
                             quillon::CT_LEXICAL,
                             quillon::CT_SKIP,
                             quillon::CT_LEXICAL | quillon::CT_HIGH,
                             quillon::CT_SPACE};
    for (uint8_t mask : masks) {
        // An int, since an unsigned char would wrap from 255 to 0 and the loop would not end.
        for (int c = 0; c < 256; c++) {
            bool stops = quillon::is_class(static_cast<unsigned char>(c), mask);
            // Forty positions cover two whole blocks of 16 and part of a third, so both block
            // steps and the remainder are tried.
            for (size_t at = 0; at < 40; at++) {
                // The filler 'a' must be in none of the masks, or the scan would stop before
                // reaching the byte under test.
                std::string t(41, 'a');
                t[at] = static_cast<char>(c);
                const char *end = t.data() + t.size();
                const char *r = scan_until(t.data(), end, mask);
                // When nothing stops the scan it returns the end pointer, hence 41, the full
                // length.
                EXPECT_EQ(r - t.data(), stops ? static_cast<ptrdiff_t>(at) : 41)
                    << "mask " << int(mask) << " byte " << c << " at " << at;
            }
        }
    }
}

}  // namespace
