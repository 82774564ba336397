// Start tags, attributes, element text, literal XML and hostile input.
#include <string.h>
#include <wchar.h>

#include <clocale>
#include <string>
#include <vector>

#include "platform/tarn/tarn.h"
#include "writer_fixture.h"
#include "xml_input_fixture.h"

namespace {

using Reader = CutInput;

// The quoted '>' must not end the start tag. The id is stored with a hash in front, so it compares
// directly with an href such as "#r1". Namespace declarations become bindings and are not listed
// as attributes, which is why both lookups of xmlns give null.
TEST_P(Reader, StartTagWithNamespaceIdAndQuotedMarkup) {
    open("<a:x xmlns:a=\"urn:u\" id=\"r1\" b='1 > 0'/>", step());
    ASSERT_EQ(soap_peek_element(s), STATUS_OK);
    EXPECT_STREQ(s->tag_buffer, "a:x");
    EXPECT_STREQ(s->id_buffer, "#r1");
    EXPECT_STREQ(soap_attr_value(s, "b", 0), "1 > 0");
    // An element closed by "/>" has no body, and so no end tag that the caller would have to read.
    EXPECT_EQ(s->in_body, 0);
    ASSERT_NE(s->namespace_bindings, nullptr);
    EXPECT_STREQ(s->namespace_bindings->prefix, "a");
    EXPECT_EQ(soap_attr_value(s, "xmlns:a", 0), nullptr);
    EXPECT_EQ(soap_attr_value(s, "xmlns", 0), nullptr);
}

// The first peek leaves the parsed start tag pending in the context, so a second one can answer
// from there. Comparing soap_tell before and after shows that no input was taken.
TEST_P(Reader, SecondPeekReadsNothing) {
    open("<a>x</a>", step());
    ASSERT_EQ(soap_peek_element(s), STATUS_OK);
    size_t consumed = soap_tell(s);
    EXPECT_EQ(soap_peek_element(s), STATUS_OK);
    EXPECT_EQ(soap_tell(s), consumed);
    EXPECT_STREQ(s->tag_buffer, "a");
}

// Peeking skips the two blanks, meets the letter h and puts it back, so the next read still begins
// with the first character of the text. The empty tag buffer shows that no stale name is left
// behind.
TEST_P(Reader, TextBeforeAnElement) {
    open("  hello<a/>", step());
    EXPECT_EQ(soap_peek_element(s), STATUS_NO_TAG);
    EXPECT_STREQ(s->tag_buffer, "");
    EXPECT_EQ(soap_peek_element(s), STATUS_NO_TAG);  // answered at once
    EXPECT_EQ(soap_get(s), 'h');
}

// The start of an end tag has already been taken from the input when the peek finds it. It is kept
// as a token in lookahead so that reading can go on from there. Input with nothing but blanks is
// the end of the input, not text.
TEST_P(Reader, EndTagInsteadOfAnElement) {
    open("</a>", step());
    EXPECT_EQ(soap_peek_element(s), STATUS_NO_TAG);
    EXPECT_EQ(s->lookahead, TOKEN_END_TAG);
    open("   ", step());
    EXPECT_EQ(soap_peek_element(s), STATUS_EOF);
}

TEST_P(Reader, ByteOrderMarkBeforeTheFirstElement) {
    open("\xEF\xBB\xBF<a/>", step());
    ASSERT_EQ(soap_peek_element(s), STATUS_OK);
    EXPECT_STREQ(s->tag_buffer, "a");
    // A character that starts like a mark is text, read whole by any reader.
    open("<a>\xEF\xBB\x80\xC3\xA9</a>", step(), MODE_UTF8_STRINGS);
    // The bytes EF BB 80 share their first two with the mark EF BB BF, so only the third byte
    // decides. By then two bytes have been taken that must still reach the text.
    ASSERT_EQ(soap_element_begin_in(s, "a", 0, nullptr), STATUS_OK);
    EXPECT_EQ(soap_peek_element(s), STATUS_NO_TAG);
    char *t = soap_string_in(s, 1, -1, -1);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "\xEF\xBB\x80\xC3\xA9");
}

// Two equal characters follow each other, the first put back by the peek and the second read
// normally, so a difference in their handling shows in the result. With MODE_UTF8_STRINGS each
// stays C3 A9; with mode 0 each becomes the single byte E9.
TEST_P(Reader, NonAsciiTextAfterAPeekKeepsItsBytes) {
    // The peek that finds text puts the first character back undecoded, so
    // byte-wise and decoding readers both see it whole.
    struct Case {
        uint32_t mode;
        const char *expected;
    } cases[] = {{MODE_UTF8_STRINGS, "\xC3\xA9\xC3\xA9x"}, {0, "\xE9\xE9x"}};
    for (const Case &c : cases)
        for (const wire::Feed &f : feeds("<a>\xC3\xA9\xC3\xA9x</a>")) {
            SCOPED_TRACE(f.name);
            open("<a>\xC3\xA9\xC3\xA9x</a>", f, c.mode);
            ASSERT_EQ(soap_element_begin_in(s, "a", 0, nullptr), STATUS_OK);
            EXPECT_EQ(soap_peek_element(s), STATUS_NO_TAG);
            char *t = soap_string_in(s, 1, -1, -1);
            ASSERT_NE(t, nullptr);
            EXPECT_STREQ(t, c.expected);
            EXPECT_EQ(soap_element_end_in(s, "a"), STATUS_OK);
        }
    open("<a>\xC3\xA9!</a>", step());
    ASSERT_EQ(soap_element_begin_in(s, "a", 0, nullptr), STATUS_OK);
    EXPECT_EQ(soap_peek_element(s), STATUS_NO_TAG);
    // soap_value hands over the bytes as they came and does not decode them to E9, so a character
    // put back already decoded would show up here.
    EXPECT_STREQ(soap_value(s), "\xC3\xA9!");
}

// Holds one start tag and the state expected in the context after it was peeked. An empty string
// means that nothing was stored. The root field is -1 when the attribute is absent, 0 when its
// value is not true and 1 when it is; positions counts the indexes of a position attribute.
struct SpecialCase {
    const char *name;
    int version;
    uint32_t mode;
    std::string tag;
    const char *id, *href, *type, *array_type, *array_size, *offset;
    int positions, root, must_understand, other_actor, nil;
};

// Each of these declarations begins with a blank, so it can be put directly after an element name
// or another attribute.
const char kEnv11[] = " xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"";
const char kEnc11[] = " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"";
const char kEnv12[] = " xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\"";
const char kEnc12[] = " xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\"";
const char kXsi[] = " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

// An attribute counts by the URI of its prefix and by the SOAP version. A plain ref is a reference
// only in version 2 or with MODE_GRAPH, and its value gets a hash unless it has one: "x" and "#x"
// both give "#x". An arrayType is cut at its last bracket, so "xsd:int[][4]" gives the type
// "xsd:int[]" and the size "[4]". The next actor is not another actor, and an unbound prefix makes
// an attribute plain.
const SpecialCase kSpecialCases[] = {
    {"ref in SOAP 1.2", 2, 0, "<x ref=\"x\"/>", "", "#x", "", "", "", "", 0, -1, 0, 0, 0},
    {"ref in SOAP 1.1 is plain", 1, 0, "<x ref=\"x\"/>", "", "", "", "", "", "", 0, -1, 0, 0, 0},
    {"ref in SOAP 1.1 with graph", 1, MODE_GRAPH, "<x ref=\"x\"/>", "", "#x", "", "", "", "", 0, -1,
     0, 0, 0},
    {"href", 1, 0, "<x href=\"#h\" id='i'/>", "#i", "#h", "", "", "", "", 0, -1, 0, 0, 0},
    {"ref with a leading hash names the same id", 2, 0, "<x ref=\"#x\"/>", "", "#x", "", "", "",
     "", 0, -1, 0, 0, 0},
    {"qualified id and ref in SOAP 1.2", 2, 0,
     std::string("<x") + kEnc12 + " SOAP-ENC:id=\"i\" SOAP-ENC:ref=\"r\"/>", "#i", "#r", "", "",
     "", "", 0, -1, 0, 0, 0},
    {"qualified ref with a leading hash", 2, 0,
     std::string("<x xmlns:enc=\"http://www.w3.org/2003/05/soap-encoding\" enc:ref=\"#ref1\"/>"),
     "", "#ref1", "", "", "", "", 0, -1, 0, 0, 0},
    {"qualified id under another prefix", 2, 0,
     std::string("<x xmlns:e=\"http://www.w3.org/2003/05/soap-encoding\" e:id=\"ref1\"/>"),
     "#ref1", "", "", "", "", "", 0, -1, 0, 0, 0},
    {"id and ref of another namespace are plain", 2, 0,
     std::string("<x xmlns:o=\"urn:other\" o:id=\"i\" o:ref=\"r\"/>"), "", "", "", "", "", "", 0,
     -1, 0, 0, 0},
    {"qualified id and ref are SOAP 1.2 only", 1, 0,
     std::string("<x") + kEnc11 + " SOAP-ENC:id=\"i\" SOAP-ENC:ref=\"r\"/>", "", "", "", "", "",
     "", 0, -1, 0, 0, 0},
    {"arrayType in SOAP 1.1", 1, 0,
     std::string("<x") + kEnc11 + " SOAP-ENC:arrayType=\"xsd:int[2,3]\" SOAP-ENC:offset=\"[1]\"/>",
     "", "", "", "xsd:int", "[2,3]", "[1]", 0, -1, 0, 0, 0},
    {"arrayType of arrays uses the last bracket", 1, 0,
     std::string("<x") + kEnc11 + " SOAP-ENC:arrayType=\"xsd:int[][4]\"/>", "", "", "", "xsd:int[]",
     "[4]", "", 0, -1, 0, 0, 0},
    {"arrayType without bracket", 1, 0,
     std::string("<x") + kEnc11 + " SOAP-ENC:arrayType=\"xsd:int\"/>", "", "", "", "xsd:int", "",
     "", 0, -1, 0, 0, 0},
    {"arrayType ignored in SOAP 1.2", 2, 0,
     std::string("<x") + kEnc11 + " SOAP-ENC:arrayType=\"xsd:int[2]\"/>", "", "", "", "", "", "", 0,
     -1, 0, 0, 0},
    {"itemType and arraySize in SOAP 1.2", 2, 0,
     std::string("<x") + kEnc12 + " SOAP-ENC:itemType=\"xsd:int\" SOAP-ENC:arraySize=\"2 3\"/>", "",
     "", "", "xsd:int", "2 3", "", 0, -1, 0, 0, 0},
    {"position and root", 1, 0,
     std::string("<x") + kEnc11 + " SOAP-ENC:position=\"[2,5]\" SOAP-ENC:root=\"true\"/>", "", "",
     "", "", "", "", 2, 1, 0, 0, 0},
    {"root other than true", 1, 0, std::string("<x") + kEnc11 + " SOAP-ENC:root=\"yes\"/>", "", "",
     "", "", "", "", 0, 0, 0, 0, 0},
    {"attribute with unbound prefix is plain", 1, 0, "<x SOAP-ENC:root=\"1\"/>", "", "", "", "", "",
     "", 0, -1, 0, 0, 0},
    {"xsi type and nil", 1, 0,
     std::string("<x") + kXsi + " xsi:type=\"xsd:int\" xsi:nil=\"true\"/>", "", "", "xsd:int", "",
     "", "", 0, -1, 0, 0, 1},
    {"xsi null", 1, 0, std::string("<x") + kXsi + " xsi:null=\"1\"/>", "", "", "", "", "", "", 0,
     -1, 0, 0, 1},
    {"next actor", 1, 0,
     std::string("<x") + kEnv11 +
         " SOAP-ENV:actor=\"http://schemas.xmlsoap.org/soap/actor/next\""
         " SOAP-ENV:mustUnderstand=\"1\"/>",
     "", "", "", "", "", "", 0, -1, 1, 0, 0},
    {"other actor", 1, 0, std::string("<x") + kEnv11 + " SOAP-ENV:actor=\"urn:someone\"/>", "", "",
     "", "", "", "", 0, -1, 0, 1, 0},
    {"next role in SOAP 1.2", 2, 0,
     std::string("<x") + kEnv12 +
         " SOAP-ENV:role=\"http://www.w3.org/2003/05/soap-envelope/role/next\"/>",
     "", "", "", "", "", "", 0, -1, 0, 0, 0},
    {"other role in SOAP 1.2", 2, 0, std::string("<x") + kEnv12 + " SOAP-ENV:role=\"urn:r\"/>", "",
     "", "", "", "", "", 0, -1, 0, 1, 0},
};

// The version and mode are given to open because they decide how the attributes are read. Each tag
// is read in all the feeds, so each value is also cut at other places on its way into its buffer.
TEST_P(Reader, EncodingAndEnvelopeAttributes) {
    for (const SpecialCase &c : kSpecialCases)
        for (const wire::Feed &f : feeds(c.tag)) {
            SCOPED_TRACE(f.name);
            open(c.tag, f, c.mode, c.version);
            ASSERT_EQ(soap_peek_element(s), STATUS_OK) << c.name;
            EXPECT_STREQ(s->id_buffer, c.id) << c.name;
            EXPECT_STREQ(s->href_buffer, c.href) << c.name;
            EXPECT_STREQ(s->type_buffer, c.type) << c.name;
            EXPECT_STREQ(s->array_type_buffer, c.array_type) << c.name;
            EXPECT_STREQ(s->array_size_buffer, c.array_size) << c.name;
            EXPECT_STREQ(s->array_offset_buffer, c.offset) << c.name;
            EXPECT_EQ(s->position_count, c.positions) << c.name;
            EXPECT_EQ(s->root_flag, c.root) << c.name;
            EXPECT_EQ(s->must_understand, c.must_understand) << c.name;
            EXPECT_EQ(s->other_actor, c.other_actor) << c.name;
            EXPECT_EQ(s->element_is_nil, c.nil) << c.name;
        }
}

// A header block addressed to an actor is taken only if the actor is this node's actor_uri or the
// standard next actor. A block for somebody else is refused as a tag mismatch, so a reader that
// tries one block after another treats it like an element it does not know.
TEST_P(Reader, ActorOfThisNodeAndOtherActorRefused) {
    std::string m = std::string("<x") + kEnv11 + " SOAP-ENV:actor=\"urn:me\"/>";
    // Read as a header block: a child of the Header.
    auto open_block = [&]() {
        open(m, step());
        s->message_phase = PHASE_HEADER;
        s->nesting_level = 2;
    };
    s->actor_uri = "urn:me";
    open_block();
    EXPECT_EQ(soap_element_begin_in(s, "x", 0, nullptr), STATUS_OK);
    s->actor_uri = nullptr;
    open_block();
    EXPECT_EQ(soap_element_begin_in(s, "x", 0, nullptr), STATUS_TAG_MISMATCH);
    // The refused block stays pending, so it can still be offered to another reader or skipped.
    EXPECT_EQ(s->element_peeked, 1);
    // Anywhere else the actor means nothing.
    open(m, step());
    EXPECT_EQ(soap_element_begin_in(s, "x", 0, nullptr), STATUS_OK);
}

// The id, href, type and nil state belong to the start tag read last. Code that needs them must
// copy them before it reads a child, since even a child without attributes clears them.
TEST_P(Reader, ElementStateIsResetByTheNextStartTag) {
    open(std::string("<a id=\"1\" href=\"#2\"") + kXsi + " xsi:type=\"t\" xsi:nil=\"1\"><b/></a>",
         step());
    ASSERT_EQ(soap_element_begin_in(s, "a", 1, nullptr), STATUS_OK);
    ASSERT_EQ(soap_element_begin_in(s, "b", 0, nullptr), STATUS_OK);
    EXPECT_STREQ(s->id_buffer, "");
    EXPECT_STREQ(s->href_buffer, "");
    EXPECT_STREQ(s->type_buffer, "");
    EXPECT_EQ(s->element_is_nil, 0);
    EXPECT_EQ(soap_attr_value(s, "id", 0), nullptr);
}

// The tag is compared first, and a mismatch leaves the element pending at level 0. The nil and
// type checks come after the element was entered, so their errors leave level 1 and nothing
// pending. A tag that begins with a hyphen gives STATUS_OK but does not take the element. A nil
// element that is not nillable is refused only with MODE_STRICT.
TEST_P(Reader, BeginMatchesAndChecks) {
    // The document calls the namespace e and the cases call it ns; the match goes through the URI
    // urn:a that both stand for.
    std::string m =
        std::string("<e:op xmlns:e=\"urn:a\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"") +
        kXsi + " xsi:type=\"xsd:int\" xsi:nil=\"true\">1</e:op>";
    struct Case {
        const char *tag;
        int nillable;
        const char *type;
        uint32_t mode;
        int status;
        int peeked_after;
    } cases[] = {
        {"ns:op", 1, nullptr, 0, STATUS_OK, 0},
        {"m:op", 1, nullptr, 0, STATUS_TAG_MISMATCH, 1},
        {"ns:op", 0, nullptr, 0, STATUS_OK, 0},
        {"ns:op", 0, nullptr, MODE_STRICT, STATUS_NIL_NOT_ALLOWED, 0},
        {"ns:op", 1, "xsd:int", 0, STATUS_OK, 0},
        {"ns:op", 1, "xsd:string", 0, STATUS_TYPE_MISMATCH, 0},
        {"-any", 1, nullptr, 0, STATUS_OK, 1},
    };
    for (const auto &c : cases)
        for (const wire::Feed &f : feeds(m)) {
            SCOPED_TRACE(f.name);
            open(m, f, c.mode);
            EXPECT_EQ(soap_element_begin_in(s, c.tag, c.nillable, c.type), c.status) << c.tag;
            EXPECT_EQ(s->element_peeked, c.peeked_after) << c.tag;
            // The level rises only when the element was really taken, so the pending flag and the
            // level always have to change together.
            EXPECT_EQ(s->nesting_level, c.peeked_after ? 0u : 1u) << c.tag;
        }
}

TEST_P(Reader, MismatchKeepsTheElementForAnotherTry) {
    open("<x>5</x>", step());
    EXPECT_EQ(soap_element_begin_in(s, "y", 0, nullptr), STATUS_TAG_MISMATCH);
    EXPECT_EQ(soap_element_begin_in(s, "x", 0, nullptr), STATUS_OK);
    // soap_retry takes back the begin: the element is pending again and the level is back at 0.
    // Nothing of the content has been read yet, so the second begin finds the value 5 still in the
    // input.
    soap_retry(s);
    EXPECT_EQ(s->status, STATUS_OK);
    EXPECT_EQ(s->element_peeked, 1);
    EXPECT_EQ(s->nesting_level, 0u);
    EXPECT_EQ(soap_element_begin_in(s, "x", 0, nullptr), STATUS_OK);
    EXPECT_STREQ(soap_value(s), "5");
    EXPECT_EQ(soap_element_end_in(s, "x"), STATUS_OK);
}

// Ending an element skips all that is left in it. The skipped part contains "</a>" in a CDATA
// section, "/>" in an attribute value and elements nested in others of the same name, none of
// which may end the search early. In "<a><b></a>" the end tag closes b, so the input ends before a
// is closed.
TEST_P(Reader, EndSkipsUnreadContent) {
    struct Case {
        const char *xml;
        int status;
    } cases[] = {
        {"<a><x>1<x>2</x><y/>tail</x><!-- c --><![CDATA[</a>]]><z a='/>'/></a>", STATUS_OK},
        {"<a>text &lt; more<b><c/><c></c></b></a>", STATUS_OK},
        {"<a><b:x>t</b:x></a  >", STATUS_OK},
        {"<a><b></a>", STATUS_EOF},
        {"<a>unterminated", STATUS_EOF},
        {"<a></b>", STATUS_SYNTAX_ERROR},
        {"<a></a x>", STATUS_SYNTAX_ERROR},
        {"<a></a", STATUS_EOF},
    };
    for (const auto &c : cases)
        for (const wire::Feed &f : feeds(c.xml)) {
            SCOPED_TRACE(f.name);
            open(c.xml, f);
            ASSERT_EQ(soap_element_begin_in(s, "a", 0, nullptr), STATUS_OK) << c.xml;
            EXPECT_EQ(soap_element_end_in(s, "a"), c.status) << c.xml;
        }
}

// Prefixes of end tags are ignored, even undeclared ones, because the nesting already says which
// element is closed. A null tag or one that begins with a hyphen accepts any name. In the long
// cases the colon lies after the sixteenth byte, so the local name starts late in the name.
TEST_P(Reader, EndTagComparesLocalNamesOnly) {
    struct Case {
        const char *xml;
        const char *tag;
        int status;
    } cases[] = {
        {"<a:x xmlns:a='urn:a'></b:x>", "ns:x", STATUS_OK},
        {"<a:x xmlns:a='urn:a'></a:y>", "ns:x", STATUS_SYNTAX_ERROR},
        {"<a:x xmlns:a='urn:a'></whatever>", nullptr, STATUS_OK},
        {"<a:x xmlns:a='urn:a'></whatever>", "-x", STATUS_OK},
        // Names that differ in their last byte, or by one byte more or less.
        {"<item></iteM>", "item", STATUS_SYNTAX_ERROR},
        {"<item></ite>", "item", STATUS_SYNTAX_ERROR},
        {"<item></items>", "item", STATUS_SYNTAX_ERROR},
        {"<item></p:item>", "item", STATUS_OK},
        {"<item></p:itemx>", "item", STATUS_SYNTAX_ERROR},
        {"<item></item >", "item", STATUS_OK},
        {"<a:x xmlns:a='urn:a'></prefix-of-seventeen:x>", "ns:x", STATUS_OK},
        {"<a:x xmlns:a='urn:a'></prefix-of-seventeen:y>", "ns:x", STATUS_SYNTAX_ERROR},
        {"<a:x xmlns:a='urn:a'></prefix-of-seventeen:x:x>", "ns:x", STATUS_SYNTAX_ERROR},
        // The local name is what follows the first colon, here and in the tag.
        {"<a:x xmlns:a='urn:a'></p:q:x>", "ns:x", STATUS_SYNTAX_ERROR},
        {"<a:x xmlns:a='urn:a'></:x>", "ns:x", STATUS_OK},
    };
    for (const auto &c : cases)
        for (const wire::Feed &f : feeds(c.xml)) {
            SCOPED_TRACE(f.name);
            open(c.xml, f);
            // For a null tag the start tag is matched with the empty string, which accepts any
            // name just as the null does for the end tag.
            ASSERT_EQ(soap_element_begin_in(s, c.tag ? c.tag : "", 0, nullptr), STATUS_OK) << c.xml;
            EXPECT_EQ(soap_element_end_in(s, c.tag), c.status) << c.xml;
        }
}

// A start tag is matched by its local name when the tag has no prefix,
// through the bindings when it has one; every split of the message puts
// the name across a refill somewhere.
TEST_P(Reader, StartTagNamesMatchToTheLastByte) {
    // The prefix ends at the first colon. In "p:q:c" the prefix is therefore p and the local name
    // is "q:c": the expected "m:q:c" matches, while "c" compares unequal to "q:c" and the expected
    // "q:c" is itself split into the prefix q and the name c.
    struct Case {
        const char *xml;
        const char *tag;
        int status;
    } cases[] = {
        {"<count>1</count>", "count", STATUS_OK},
        {"<count>1</count>", "counT", STATUS_TAG_MISMATCH},
        {"<count>1</count>", "coun", STATUS_TAG_MISMATCH},
        {"<count>1</count>", "counts", STATUS_TAG_MISMATCH},
        {"<p:count xmlns:p='urn:m'>1</p:count>", "count", STATUS_OK},
        {"<p:count xmlns:p='urn:m'>1</p:count>", "m:count", STATUS_OK},
        {"<p:count xmlns:p='urn:m'>1</p:count>", "ns:count", STATUS_TAG_MISMATCH},
        {"<p:count xmlns:p='urn:m'>1</p:count>", "p:coun", STATUS_TAG_MISMATCH},
        {"<p:count xmlns:p='urn:m'>1</p:count>", ":count", STATUS_OK},
        {"<p:q:c xmlns:p='urn:m'>1</p:q:c>", "c", STATUS_TAG_MISMATCH},
        {"<p:q:c xmlns:p='urn:m'>1</p:q:c>", "m:q:c", STATUS_OK},
        {"<p:q:c xmlns:p='urn:m'>1</p:q:c>", "q:c", STATUS_TAG_MISMATCH},
        {"<count >1</count>", "count", STATUS_OK},
        {"<count\n a='1'>1</count>", "count", STATUS_OK},
        {"<c>1</c>", "c", STATUS_OK},
        {"<c>1</c>", "", STATUS_OK},
        // Long names with digits, punctuation and UTF-8 bytes, a prefix
        // beyond the first sixteen bytes.
        {"<record-01.a_b\xC3\xA9-0123456789>1</record-01.a_b\xC3\xA9-0123456789>",
         "record-01.a_b\xC3\xA9-0123456789", STATUS_OK},
        {"<record-01.a_b\xC3\xA9-0123456789>1</record-01.a_b\xC3\xA9-0123456789>",
         "record-01.a_b\xC3\xA9-012345678", STATUS_TAG_MISMATCH},
        {"<prefix-of-seventeen:n xmlns:prefix-of-seventeen='urn:m'>1</prefix-of-seventeen:n>",
         "n", STATUS_OK},
        {"<prefix-of-seventeen:n xmlns:prefix-of-seventeen='urn:m'>1</prefix-of-seventeen:n>",
         "m:n", STATUS_OK},
    };
    for (const auto &c : cases)
        for (const wire::Feed &f : feeds(c.xml)) {
            SCOPED_TRACE(f.name);
            open(c.xml, f);
            ASSERT_EQ(soap_element_begin_in(s, c.tag, 0, nullptr), c.status) << c.xml << " " << c.tag;
            // After a mismatch the element was not entered, so there is no value and no end tag to
            // read for it.
            if (c.status) continue;
            EXPECT_STREQ(soap_value(s), "1") << c.xml;
            EXPECT_EQ(soap_element_end_in(s, c.tag), STATUS_OK) << c.xml;
        }
}

// Values read at once from the buffer and values cut by a refill give the
// same texts and leave the end tag the same way.
TEST_P(Reader, ValuesWhereverTheBufferEnds) {
    // The fields differ in what surrounds the value: white space, nothing at all, a reference, a
    // comment in front, an element without a body and a child inside the text. Each has to leave
    // the input exactly before the next field, or all later fields fail.
    const std::string xml =
        "<r><i> \t42\r\n</i><e></e><d>0.25</d><t>2023-11-14T22:13:20Z</t><n>a&amp;b</n>"
        "<c><!-- x -->7</c><s>abc</s><x/><y>1<z/>2</y></r>";
    struct Field {
        const char *tag, *value;
    } fields[] = {{"i", "42"}, {"e", ""},  {"d", "0.25"}, {"t", "2023-11-14T22:13:20Z"},
                  {"n", "a&b"}, {"c", "7"}, {"s", "abc"}, {"x", ""}, {"y", "1<z/>2"}};
    for (const wire::Feed &f : feeds(xml)) {
        SCOPED_TRACE(f.name);
        open(xml, f);
        ASSERT_EQ(soap_element_begin_in(s, "r", 0, nullptr), STATUS_OK);
        for (const Field &v : fields) {
            ASSERT_EQ(soap_element_begin_in(s, v.tag, 0, nullptr), STATUS_OK) << v.tag;
            EXPECT_STREQ(soap_value(s), v.value) << v.tag;
            // For <x/> there is no end tag. Calling soap_element_end_in for it would take the end
            // tag of an element around it.
            if (s->in_body) {
                EXPECT_EQ(soap_element_end_in(s, v.tag), STATUS_OK) << v.tag;
            }
        }
        // This peek runs into </r> and takes the start of that end tag. The call after it must
        // accept an end tag that is already begun.
        EXPECT_EQ(soap_peek_element(s), STATUS_NO_TAG);
        EXPECT_EQ(soap_element_end_in(s, "r"), STATUS_OK);
        EXPECT_EQ(s->nesting_level, 0u);
    }
}

TEST_P(Reader, PendingEmptyChildIsSkippedWhole) {
    // The child <c/> was peeked but not taken; ending <b> must not wait for
    // its end tag.
    open("<a><b><c/></b><d>1</d></a>", step());
    ASSERT_EQ(soap_element_begin_in(s, "a", 0, nullptr), STATUS_OK);
    ASSERT_EQ(soap_element_begin_in(s, "b", 0, nullptr), STATUS_OK);
    // The failed match is what reads the start tag of <c/> ahead. From here the reader stands
    // behind the child while the child is still pending.
    EXPECT_EQ(soap_element_begin_in(s, "x", 0, nullptr), STATUS_TAG_MISMATCH);
    EXPECT_EQ(soap_element_end_in(s, "b"), STATUS_OK);
    ASSERT_EQ(soap_element_begin_in(s, "d", 0, nullptr), STATUS_OK);
    EXPECT_STREQ(soap_value(s), "1");
    EXPECT_EQ(soap_element_end_in(s, "d"), STATUS_OK);
    EXPECT_EQ(soap_element_end_in(s, "a"), STATUS_OK);
    EXPECT_EQ(s->nesting_level, 0u);
}

// The prefix p means urn:m inside <b> and urn:a around it. Closing <b> drops the inner binding,
// which uncovers the outer one.
TEST_P(Reader, NamespacesLeaveScopeWithTheirElement) {
    open("<a xmlns:p='urn:a'><b xmlns:p='urn:m'><p:c/></b><p:d/></a>", step());
    ASSERT_EQ(soap_element_begin_in(s, "a", 0, nullptr), STATUS_OK);
    ASSERT_EQ(soap_element_begin_in(s, "b", 0, nullptr), STATUS_OK);
    EXPECT_EQ(soap_element_begin_in(s, "m:c", 0, nullptr), STATUS_OK);
    EXPECT_EQ(soap_element_end_in(s, "b"), STATUS_OK);
    // The first try must fail, since m would match only if the binding of <b> were still in scope.
    // The mismatch keeps <p:d/> pending, so the next line can try the same element with ns.
    EXPECT_EQ(soap_element_begin_in(s, "m:d", 0, nullptr), STATUS_TAG_MISMATCH);
    EXPECT_EQ(soap_element_begin_in(s, "ns:d", 0, nullptr), STATUS_OK);
    EXPECT_EQ(soap_element_end_in(s, "a"), STATUS_OK);
    EXPECT_EQ(s->namespace_bindings, nullptr);
}

// State 2 marks an attribute with a value, even an empty one, and state 1 a bare name. References
// are decoded while raw bytes pass unchanged: &#233; gives E9, and &#x20AC;, which does not fit
// one byte, gives 7F. A slash before '>' ends an unquoted value, and of two attributes with one
// name the later value stays.
TEST_P(Reader, AttributeForms) {
    struct Case {
        const char *xml;
        const char *name;
        const char *value;  // null: absent or without value
        int state;
    } cases[] = {
        {"<x a=\"1\"/>", "a", "1", 2},
        {"<x a = '1' />", "a", "1", 2},
        {"<x a=unquoted b=2>", "a", "unquoted", 2},
        {"<x a=unquoted b=2>", "b", "2", 2},
        {"<x a=v/>", "a", "v", 2},
        {"<x flag>", "flag", nullptr, 1},
        {"<x flag/>", "flag", nullptr, 1},
        {"<x a=\"&lt;&#65;&amp;\"/>", "a", "<A&", 2},
        {"<x a=\"it's\"/>", "a", "it's", 2},
        {"<x a='say \"hi\"'/>", "a", "say \"hi\"", 2},
        {"<x a=\"\xC3\xA9\"/>", "a", "\xC3\xA9", 2},  // bytes as they came
        {"<x a=\"\xE9t\"/>", "a", "\xE9t", 2},
        {"<x a=\"&#233;\"/>", "a", "\xE9", 2},
        {"<x a=\"&#x20AC;\"/>", "a", "\x7F", 2},
        {"<x a=\"\"/>", "a", "", 2},
        {"<x a=\"1\" a=\"2\"/>", "a", "2", 2},
        {"<x a=\"x<y\"/>", "a", "x<y", 2},
        {"<x a=\"x</y\"/>", "a", "x</y", 2},
        {"<x a=\"line\nnext\"/>", "a", "line\nnext", 2},
    };
    for (const auto &c : cases)
        for (const wire::Feed &f : feeds(c.xml)) {
            SCOPED_TRACE(f.name);
            open(c.xml, f);
            ASSERT_EQ(soap_peek_element(s), STATUS_OK) << c.xml;
            const char *v = soap_attr_value(s, c.name, 0);
            if (c.value)
                EXPECT_STREQ(v, c.value) << c.xml;
            else
                EXPECT_EQ(v, nullptr) << c.xml;
            bool found = false;
            // soap_attr_value gives null both for an absent attribute and for one without a value.
            // Only the entry in the list tells them apart, so the list is searched directly.
            for (struct attribute_entry *a = s->attribute_list; a; a = a->next)
                if (!strcmp(a->name, c.name)) {
                    EXPECT_EQ(a->state, c.state) << c.xml;
                    found = true;
                }
            EXPECT_TRUE(found) << c.xml;
        }
}

// The string mode changes only what references turn into. The raw bytes C3 A9 come through alike
// in all modes, whereas &#233; becomes E9 or C3 A9, and &#x20AC; becomes 7F or E2 82 AC.
TEST_P(Reader, AttributeValuesInTheStringModes) {
    struct Case {
        uint32_t mode;
        const char *expected;
    } cases[] = {
        {0, "\xC3\xA9\xE9\x7F"},
        {MODE_LATIN1, "\xC3\xA9\xE9\x7F"},
        {MODE_UTF8_STRINGS, "\xC3\xA9\xC3\xA9\xE2\x82\xAC"},
    };
    for (const auto &c : cases) {
        // The same value is read with and without quotes, so both ways of finding the end of a
        // value are covered in each mode.
        for (std::string xml :
             {"<x a=\"\xC3\xA9&#233;&#x20AC;\"/>", "<x a=\xC3\xA9&#233;&#x20AC;/>"})
            for (const wire::Feed &f : feeds(xml)) {
                SCOPED_TRACE(f.name);
                open(xml, f, c.mode);
                ASSERT_EQ(soap_peek_element(s), STATUS_OK) << xml;
                EXPECT_STREQ(soap_attr_value(s, "a", 0), c.expected) << xml << " mode " << c.mode;
            }
    }
}

// The last argument is 0 for no demand, 1 for a required and 2 for a prohibited attribute. The
// demands hold only with MODE_STRICT; otherwise a prohibited attribute is returned as usual and a
// required one that is absent gives null without an error.
TEST_P(Reader, AttributeRequirements) {
    open("<x a=\"1\"/>", step(), MODE_STRICT);
    ASSERT_EQ(soap_peek_element(s), STATUS_OK);
    EXPECT_EQ(soap_attr_value(s, "b", 1), nullptr);
    EXPECT_EQ(s->status, STATUS_REQUIRED);
    EXPECT_EQ(soap_attr_value(s, "a", 2), nullptr);
    EXPECT_EQ(s->status, STATUS_PROHIBITED);
    // Turning strict mode off on the same pending tag shows that the check is made at the lookup
    // and not while the tag is read. The status is cleared by hand, since the error of the step
    // before would otherwise still stand there.
    s->active_mode = 0;
    s->status = STATUS_OK;
    EXPECT_STREQ(soap_attr_value(s, "a", 2), "1");
    EXPECT_EQ(soap_attr_value(s, "b", 1), nullptr);
    EXPECT_EQ(s->status, STATUS_OK);
}

// Attribute entries outlive their start tag, so later tags need no new allocation. The value
// buffer starts with 64 bytes, grows for the long value and keeps that size for the short one
// after it. A buffer that has grown must therefore not be taken for the length of its value.
TEST_P(Reader, AttributeEntriesAreReused) {
    open(
        "<x a=\"short\"/><y a=\"a longer value than the first one, well past the sixty-four bytes "
        "of a first value buffer\"/>"
        "<z a=\"s\"/>",
        step());
    ASSERT_EQ(soap_peek_element(s), STATUS_OK);
    struct attribute_entry *first = s->attribute_list;
    EXPECT_EQ(first->capacity, 64u);
    // Clearing the flag by hand discards the pending element, so the next peek reads the following
    // start tag without entering this one.
    s->element_peeked = 0;
    ASSERT_EQ(soap_peek_element(s), STATUS_OK);
    EXPECT_EQ(s->attribute_list, first);
    EXPECT_GT(first->capacity, 64u);
    size_t capacity = first->capacity;
    s->element_peeked = 0;
    ASSERT_EQ(soap_peek_element(s), STATUS_OK);
    EXPECT_EQ(first->capacity, capacity);
    EXPECT_STREQ(first->value, "s");
}

// The status returned and the status kept in the context have to agree. A CDATA section counts as
// text, hence STATUS_NO_TAG even though it is not closed, while an open comment or processing
// instruction runs to the end of the input. In "<x a='1>" the '>' belongs to the value.
TEST_P(Reader, MalformedStartTags) {
    struct Case {
        const char *xml;
        int status;
    } cases[] = {
        {"<x =\"1\"/>", STATUS_SYNTAX_ERROR},
        {"<x a=\"1\" =\"2\">", STATUS_SYNTAX_ERROR},
        {"<x a=\"1", STATUS_EOF},
        {"<x a='1>", STATUS_EOF},
        {"<x a", STATUS_EOF},
        {"<!-- unterminated <x/>", STATUS_EOF},
        {"<![CDATA[ <x/>", STATUS_NO_TAG},
        {"<?pi <x/>", STATUS_EOF},
    };
    for (const auto &c : cases)
        for (const wire::Feed &f : feeds(c.xml)) {
            SCOPED_TRACE(f.name);
            open(c.xml, f);
            EXPECT_EQ(soap_peek_element(s), c.status) << c.xml;
            EXPECT_EQ(s->status, c.status) << c.xml;
        }
}

// The tag is cut after each of its characters in turn, so the input ends once inside the name, the
// quotes, the reference, the bare flag and the blanks. Since the closing '>' is the last
// character, each shorter piece is incomplete and only the whole tag succeeds.
TEST_P(Reader, EndOfInputAtEveryPointOfAStartTag) {
    const std::string tag = "<ns:x xmlns:ns=\"urn:a\" id='i' a=\"1 &amp; 2\" b=u flag c = \"3\" >";
    for (size_t n = 0; n < tag.size(); n++) {
        open(tag.substr(0, n), step());
        EXPECT_EQ(soap_peek_element(s), STATUS_EOF) << n << ": " << tag.substr(0, n);
    }
    open(tag, step());
    EXPECT_EQ(soap_peek_element(s), STATUS_OK);
}

// The fixed buffers take 1023 characters and a terminating null. The id has room for only 1022 of
// its own, because the hash in front counts too. What does not fit is dropped without an error, so
// names that differ only after the cut compare equal.
TEST_P(Reader, LongNamesAndValuesStayInTheirBuffers) {
    std::string name(3000, 'n');
    std::string id(3000, 'i');
    std::string href(3000, 'h');
    std::string type(3000, 't');
    std::string attr(3000, 'q');
    open("<" + name + " id=\"" + id + "\" href=\"" + href + "\"" + kXsi + " xsi:type=\"" + type +
             "\" " + attr + "=\"v\"/>",
         step());
    ASSERT_EQ(soap_peek_element(s), STATUS_OK);
    EXPECT_EQ(std::string(s->tag_buffer), name.substr(0, 1023));
    EXPECT_EQ(std::string(s->id_buffer), "#" + id.substr(0, 1022));
    EXPECT_EQ(std::string(s->href_buffer), href.substr(0, 1023));
    EXPECT_EQ(std::string(s->type_buffer), type.substr(0, 1023));
    // The attribute name is cut like the others, so it has to be looked up by its first 1023
    // characters.
    EXPECT_STREQ(soap_attr_value(s, attr.substr(0, 1023).c_str(), 0), "v");
    open("<x " + std::string(2000, 'x') + "ml=\"1\"/>", step());
    EXPECT_EQ(soap_peek_element(s), STATUS_OK);
    // An end tag name longer than the buffer is cut and compared cut.
    open("<" + name + "></" + name + ">", step());
    ASSERT_EQ(soap_element_begin_in(s, nullptr, 0, nullptr), STATUS_OK);
    EXPECT_EQ(soap_element_end_in(s, name.substr(0, 1023).c_str()), STATUS_OK);
    // An arrayType whose bracket is beyond the buffer.
    open(std::string("<x") + kEnc11 + " SOAP-ENC:arrayType=\"" + std::string(2000, 'T') + "[3]\"/>",
         step());
    ASSERT_EQ(soap_peek_element(s), STATUS_OK);
    // The bracket comes after 2000 letters and is lost with the cut. The type then has no size
    // part, and the size buffer must stay empty.
    EXPECT_EQ(strlen(s->array_type_buffer), 1023u);
    EXPECT_STREQ(s->array_size_buffer, "");
}

// Attribute values live in buffers that grow, unlike names, ids and types. The value has to come
// back whole although it is far longer than 1023 characters.
TEST_P(Reader, AttributeValueOfFiveThousandCharacters) {
    std::string v(5000, 'v');
    open("<x a=\"" + v + "\"/>", step());
    ASSERT_EQ(soap_peek_element(s), STATUS_OK);
    EXPECT_EQ(std::string(soap_attr_value(s, "a", 0)), v);
}

// One undeclared prefix gives three answers. Matching the element reports a plain mismatch, the
// direct comparison says STATUS_SYNTAX_ERROR, and asking for its namespace gives null and sets the
// status.
TEST_P(Reader, UndeclaredPrefix) {
    open("<u:x>1</u:x>", step());
    EXPECT_EQ(soap_element_begin_in(s, "ns:x", 0, nullptr), STATUS_TAG_MISMATCH);
    EXPECT_EQ(soap_match_namespace(s, "u:x", "ns:x", 1, 2), STATUS_SYNTAX_ERROR);
    EXPECT_EQ(soap_current_namespace(s, "u:x"), nullptr);
    EXPECT_EQ(s->status, STATUS_NAMESPACE_MISMATCH);
}

// The entity declarations contain '>' themselves, so the document type does not end at the first
// one but after the closing bracket. Its content is skipped and not stored, so both references in
// the text are unknown names.
TEST_P(Reader, DocumentTypeWithEntitiesIsSkipped) {
    open(
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"expanded\"><!ENTITY x SYSTEM "
        "\"http://127.0.0.1:1/x\">]><a>&e;&x;</a>",
        step());
    ASSERT_EQ(soap_element_begin_in(s, "a", 0, nullptr), STATUS_OK);
    char *t = soap_string_in(s, 1, -1, -1);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "\x7F\x7F");  // unknown entities, never expanded
    EXPECT_EQ(soap_element_end_in(s, "a"), STATUS_OK);
}

// Chunk sizes from 1 to 24 move the chunk borders through the byte order mark, names, references,
// UTF-8 sequences and the CDATA marks. With size 1 each byte is a chunk of its own. None of the
// chunk framing may appear in what the reader returns.
TEST_P(Reader, ChunkedHttpBodySplitAnywhere) {
    const std::string body =
        "\xEF\xBB\xBF<ns:op xmlns:ns=\"urn:a\" a=\"x&amp;y \xC3\xA9\"><v>caf\xC3\xA9 &lt;&#x20AC;"
        "<![CDATA[<c>]]></v><w/></ns:op>";
    for (size_t k = 1; k <= 24; k++) {
        std::string m = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (size_t i = 0; i < body.size(); i += k) {
            std::string piece = body.substr(i, k);
            char size[16];
            // Chunk sizes are written in hexadecimal, so a piece of 16 bytes is announced as 10.
            // The size is taken from the piece and not from k, because the last piece may be
            // shorter. A chunk of size 0 and an empty line end the body.
            snprintf(size, sizeof size, "%zx\r\n", piece.size());
            m += size + piece + "\r\n";
        }
        m += "0\r\n\r\n";
        open(m, step(), 0);
        s->input_mode = MODE_UTF8_STRINGS;
        // Takes the place of the HTTP header parser: it reads up to the empty line, so the input
        // stands at the first chunk afterwards, and switches on chunked reading for this message
        // alone. The lambda captures nothing, as it has to convert to a plain function pointer.
        s->http_parse_hook = [](struct soap *s) {
            char line[256];
            do {
                if (soap_getline(s, line, sizeof line)) return s->status;
                if (!strcmp(line, "Transfer-Encoding: chunked"))
                    s->active_mode |= MODE_XFER_CHUNKED;
            } while (line[0]);
            return 0;
        };
        ASSERT_EQ(soap_begin_recv(s), STATUS_OK) << k;
        ASSERT_EQ(soap_element_begin_in(s, "ns:op", 0, nullptr), STATUS_OK) << k;
        EXPECT_STREQ(soap_attr_value(s, "a", 0), "x&y \xC3\xA9") << k;
        ASSERT_EQ(soap_element_begin_in(s, "v", 0, nullptr), STATUS_OK) << k;
        char *t = soap_string_in(s, 0, -1, -1);
        ASSERT_NE(t, nullptr);
        // String mode 0 returns text that is still valid XML. The reference &lt; stays as it is
        // and the markup from the CDATA section is escaped to match, while the numeric reference
        // becomes the UTF-8 bytes E2 82 AC.
        EXPECT_STREQ(t, "caf\xC3\xA9 &lt;\xE2\x82\xAC&lt;c&gt;") << k;
        EXPECT_EQ(soap_element_end_in(s, "v"), STATUS_OK) << k;
        EXPECT_EQ(soap_element_begin_in(s, "w", 0, nullptr), STATUS_OK) << k;
        EXPECT_EQ(soap_element_end_in(s, "ns:op"), STATUS_OK) << k;
        EXPECT_EQ(soap_end_recv(s), STATUS_OK) << k;
        s->http_parse_hook = nullptr;
    }
}

INSTANTIATE_CUTS(Reader);

// ---- Text -----------------------------------------------------------------

class Text : public Reader {
protected:
    // Begins <a> of xml and reads its text with soap_string_in.
    std::string read(const std::string &xml, int mode, uint32_t modes = 0, bool *ok = nullptr) {
        open(xml, step(), modes);
        EXPECT_EQ(soap_element_begin_in(s, "a", 0, nullptr), STATUS_OK) << xml;
        char *t = soap_string_in(s, mode, -1, -1);
        if (ok) *ok = t != nullptr;
        // A failed read is returned as the text "<null>", since a std::string must not be built
        // from a null pointer. The comparison in the caller then fails with a readable message,
        // and ok tells the failure from a text of that spelling.
        if (!t) return "<null>";
        EXPECT_EQ(soap_element_end_in(s, "a"), STATUS_OK) << xml;
        return t;
    }
};

// Mode 1 decodes the text and mode 0 keeps it as XML. Child elements are kept as markup in both.
// Without a UTF-8 flag the result is Latin-1, so E2 82 AC gives 7F, whereas a byte such as E9 that
// starts no valid sequence is taken as it stands. The reference &#0; puts a null into the string,
// so what follows it is not seen.
TEST_P(Text, StringModes) {
    struct Case {
        const char *xml;
        int mode;
        uint32_t modes;
        const char *expected;
    } cases[] = {
        {"<a>a&lt;b</a>", 1, 0, "a<b"},
        {"<a>a&lt;b</a>", 0, 0, "a&lt;b"},
        {"<a>&#60;&#x3E;&amp;&quot;&apos;</a>", 0, 0, "&lt;&gt;&amp;&quot;&apos;"},
        {"<a>&#60;&#x3E;&amp;&quot;&apos;</a>", 1, 0, "<>&\"'"},
        {"<a><![CDATA[<b>&\"']]></a>", 0, 0, "&lt;b&gt;&amp;&quot;'"},
        {"<a><![CDATA[<b>&\"']]></a>", 1, 0, "<b>&\"'"},
        {"<a>x<b c=\"1\">y</b><e/>z</a>", 0, 0, "x<b c=\"1\">y</b><e/>z"},
        {"<a>x<b><b>y</b></b>z</a>", 1, 0, "x<b><b>y</b></b>z"},
        {"<a>  keep  white\tspace \n</a>", 1, 0, "  keep  white\tspace \n"},
        {"<a>a/b 1>0</a>", 1, 0, "a/b 1>0"},
        {"<a></a>", 1, 0, ""},
        {"<a>\xC3\xA9&#233;&#x20AC;\xE2\x82\xAC</a>", 1, 0, "\xE9\xE9\x7F\x7F"},
        {"<a>\xC3\xA9&#233;&#x20AC;</a>", 1, MODE_UTF8_STRINGS, "\xC3\xA9\xC3\xA9\xE2\x82\xAC"},
        {"<a>\xE9t\xE9</a>", 1, MODE_LATIN1, "\xE9t\xE9"},
        {"<a>\xE9t\xE9</a>", 1, 0, "\xE9t\xE9"},  // invalid UTF-8 taken as Latin-1
        {"<a>\xFF\xFE\xFD\xFC</a>", 1, 0, "\x7F"},
        {"<a>&#0;x</a>", 1, 0, ""},
    };
    for (const auto &c : cases) EXPECT_EQ(read(c.xml, c.mode, c.modes), c.expected) << c.xml;
}

// Texts with the predefined references and markup characters that stand
// for themselves, read at once from the buffer or cut by refills anywhere,
// give the same characters, and the end tag after them is read the same.
TEST_P(Text, PredefinedReferencesWhereverTheBufferEnds) {
    // Entity names are compared with their case, so &AMP; is unknown and gives 7F. Decoding
    // happens once: "&amp;lt;" becomes "&lt;" and not '<'. In mode 0 the references come back as
    // they were written.
    struct Case {
        const char *xml;
        int mode;
        const char *expected;
    } cases[] = {
        {"<a>Hello, world &amp; all</a>", 1, "Hello, world & all"},
        {"<a>Hello, world &amp; all</a>", 0, "Hello, world &amp; all"},
        {"<a>&lt;b&gt; &quot;q&quot; &apos;s&apos;</a>", 1, "<b> \"q\" 's'"},
        {"<a>&lt;b&gt; &quot;q&quot; &apos;s&apos;</a>", 0, "&lt;b&gt; &quot;q&quot; &apos;s&apos;"},
        {"<a>a/b 1>0 \"x\" 'y' &amp;&amp;</a>", 1, "a/b 1>0 \"x\" 'y' &&"},
        {"<a>&AMP; &#38; x</a>", 1, "\x7F & x"},
        {"<a>&amp;lt;</a>", 1, "&lt;"},
        {"<a>&amp;<b/>&amp;</a>", 1, "&<b/>&"},
    };
    for (const auto &c : cases)
        for (const wire::Feed &f : feeds(c.xml)) {
            SCOPED_TRACE(f.name);
            open(c.xml, f);
            ASSERT_EQ(soap_element_begin_in(s, "a", 0, nullptr), STATUS_OK) << c.xml;
            char *t = soap_string_in(s, c.mode, -1, -1);
            ASSERT_NE(t, nullptr) << c.xml;
            EXPECT_STREQ(t, c.expected) << c.xml;
            EXPECT_EQ(soap_element_end_in(s, "a"), STATUS_OK) << c.xml;
        }
}

TEST_P(Text, MultibyteStrings) {
    const char *old = setlocale(LC_CTYPE, nullptr);
    // The name is copied because a later call of setlocale may overwrite the string it returned.
    // The copy is needed to put the locale back at the end, since the locale belongs to the whole
    // process and would affect later tests.
    std::string saved = old ? old : "C";
    if (!setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no UTF-8 locale";
    EXPECT_EQ(read("<a>\xC3\xA9&#x20AC;x</a>", 1, MODE_MULTIBYTE_STRINGS),
              "\xC3\xA9\xE2\x82\xAC"
              "x");
    // The C locale has no multibyte form for U+20AC, so the same character that came out as three
    // bytes before is now replaced by 7F.
    setlocale(LC_CTYPE, "C");
    EXPECT_EQ(read("<a>\xE2\x82\xAC"
                   "x</a>",
                   1, MODE_MULTIBYTE_STRINGS),
              "\x7F"
              "x");
    setlocale(LC_CTYPE, saved.c_str());
}

// A limit of -1 means none, and limits are checked only with MODE_STRICT: "abc" passes the
// impossible range 4 to 2 without it. What is counted are the units of the resulting string, so C3
// A9 is two in a UTF-8 string and one in a Latin-1 string. A violation returns null with
// STATUS_LENGTH.
TEST_P(Text, LengthLimitsInStrictMode) {
    struct Case {
        const char *xml;
        int32_t minimum, maximum;
        uint32_t modes;
        bool ok;
    } cases[] = {
        {"<a>abc</a>", 3, 3, MODE_STRICT, true},
        {"<a>abc</a>", 4, -1, MODE_STRICT, false},
        {"<a>abc</a>", -1, 2, MODE_STRICT, false},
        {"<a>abc</a>", 4, 2, 0, true},
        {"<a>&lt;&lt;</a>", 2, 2, MODE_STRICT, true},
        // A reference counts as one character.
        {"<a>x&amp;y</a>", 3, 3, MODE_STRICT, true},
        {"<a>x&amp;y</a>", 4, -1, MODE_STRICT, false},
        {"<a>x&amp;y</a>", -1, 2, MODE_STRICT, false},
        {"<a></a>", -1, 0, MODE_STRICT, true},
        {"<a>\xC3\xA9</a>", -1, 1, MODE_STRICT | MODE_UTF8_STRINGS, false},
        {"<a>\xC3\xA9</a>", -1, 1, MODE_STRICT, true},
    };
    for (const auto &c : cases)
        for (const wire::Feed &f : feeds(c.xml)) {
            SCOPED_TRACE(f.name);
            open(c.xml, f, c.modes);
            ASSERT_EQ(soap_element_begin_in(s, "a", 0, nullptr), STATUS_OK);
            char *t = soap_string_in(s, 1, c.minimum, c.maximum);
            EXPECT_EQ(t != nullptr, c.ok) << c.xml << " " << c.minimum << ".." << c.maximum;
            if (!t) {
                EXPECT_EQ(s->status, STATUS_LENGTH);
            }
        }
}

// Wide strings need no mode flag: UTF-8 input and numeric references both give the full character,
// so E2 82 AC and &#x20AC; end up equal. Modes 0 and 1 differ as they do for byte strings.
TEST_P(Text, WideStrings) {
    struct Case {
        const char *xml;
        int mode;
        std::wstring expected;
    } cases[] = {
        {"<a>a&lt;b</a>", 1, L"a<b"},
        {"<a>a&lt;b</a>", 0, L"a&lt;b"},
        {"<a>\xC3\xA9\xE2\x82\xAC&#x20AC;</a>", 1, L"\u00E9\u20AC\u20AC"},
        {"<a>x<b/>y</a>", 0, L"x<b/>y"},
        {"<a><![CDATA[<&>]]></a>", 0, L"&lt;&amp;&gt;"},
        {"<a></a>", 1, L""},
    };
    for (const auto &c : cases)
        for (const wire::Feed &f : feeds(c.xml)) {
            SCOPED_TRACE(f.name);
            open(c.xml, f);
            ASSERT_EQ(soap_element_begin_in(s, "a", 0, nullptr), STATUS_OK);
            wchar_t *t = soap_wstring_in(s, c.mode, -1, -1);
            ASSERT_NE(t, nullptr) << c.xml;
            EXPECT_EQ(std::wstring(t), c.expected) << c.xml;
            EXPECT_EQ(soap_element_end_in(s, "a"), STATUS_OK) << c.xml;
        }
    open("<a>\xF0\x9F\x98\x80</a>", step());
    ASSERT_EQ(soap_element_begin_in(s, "a", 0, nullptr), STATUS_OK);
    wchar_t *t = soap_wstring_in(s, 1, -1, -1);
    ASSERT_NE(t, nullptr);
    // F0 9F 98 80 is U+1F600, which needs more than 16 bits. Where wchar_t is narrower than four
    // bytes the reader stores the replacement character U+FFFD, so the expected value depends on
    // the platform.
    if (sizeof(wchar_t) >= 4)
        EXPECT_EQ(t[0], static_cast<wchar_t>(0x1F600));
    else
        EXPECT_EQ(t[0], static_cast<wchar_t>(0xFFFD));
}

// A simple value loses the white space around it and has its references decoded, which suits
// numbers and dates. Texts whose blanks matter have to be read with soap_string_in instead.
TEST_P(Text, SimpleValue) {
    struct Case {
        const char *xml;
        const char *expected;
    } cases[] = {
        {"<a>  42 </a>", "42"},
        {"<a>\"q\"</a>", "\"q\""},
        {"<a>&lt;&#65;</a>", "<A"},
        {"<a>\n</a>", ""},
        {"<a/>", ""},
    };
    for (const auto &c : cases)
        for (const wire::Feed &f : feeds(c.xml)) {
            SCOPED_TRACE(f.name);
            open(c.xml, f);
            ASSERT_EQ(soap_element_begin_in(s, "a", 0, nullptr), STATUS_OK);
            // Remembers whether the element has a body. <a/> gives an empty value like the element
            // with only a line feed, but has no end tag to read afterwards.
            bool content = s->in_body;
            EXPECT_STREQ(soap_value(s), c.expected) << c.xml;
            if (content) {
                EXPECT_EQ(soap_element_end_in(s, "a"), STATUS_OK) << c.xml;
            }
        }
    // A value longer than the buffer is cut; the end skips the rest.
    open("<a>" + std::string(3000, '7') + "</a>", step());
    ASSERT_EQ(soap_element_begin_in(s, "a", 0, nullptr), STATUS_OK);
    // The value buffer holds 1023 characters and the terminating null. The other 1977 digits stay
    // unread until the end of the element skips them.
    EXPECT_EQ(strlen(soap_value(s)), 1023u);
    EXPECT_EQ(soap_element_end_in(s, "a"), STATUS_OK);
}

TEST_P(Text, LiteralXml) {
    // The literal of a matching element, then the rest kept by "-any".
    open("<d><x:e xmlns:x='urn:m' a=\"1\">t&amp;<i/></x:e><f>2</f>tail</d>", step());
    // With a tag, the literal is the content of the matching element without its own tags. With
    // "-any" it is everything left in the parent, including the tags of the children. References
    // stay encoded in both, so the result can be written out again as XML.
    ASSERT_EQ(soap_element_begin_in(s, "d", 0, nullptr), STATUS_OK);
    char **e = soap_inliteral(s, "m:e", nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(*e, "t&amp;<i/>");
    char *rest = nullptr;
    // When the caller passes a pointer to fill, the same pointer is returned; with null the
    // function provides the storage itself. The return value alone therefore tells whether
    // anything was read.
    ASSERT_EQ(soap_inliteral(s, "-any", &rest), &rest);
    EXPECT_STREQ(rest, "<f>2</f>tail");
    EXPECT_EQ(soap_element_end_in(s, "d"), STATUS_OK);

    open(std::string("<d><e/><e") + kXsi + " xsi:nil='true'/></d>", step());
    ASSERT_EQ(soap_element_begin_in(s, "d", 0, nullptr), STATUS_OK);
    e = soap_inliteral(s, "e", nullptr);
    // Three outcomes have to be kept apart: a null return means there was no such element, a null
    // string behind the returned pointer means a nil element, and an empty string means an element
    // without content.
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(*e, "");
    e = soap_inliteral(s, "e", nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(*e, nullptr);
    EXPECT_EQ(soap_inliteral(s, "e", nullptr), nullptr);  // end tag: no content
    EXPECT_EQ(soap_element_end_in(s, "d"), STATUS_OK);

    open("<d><e>w\xC3\xA9<i/></e></d>", step());
    ASSERT_EQ(soap_element_begin_in(s, "d", 0, nullptr), STATUS_OK);
    wchar_t **w = soap_inwliteral(s, "e", nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::wstring(*w), L"w\u00E9<i/>");

    // A child read ahead keeps its non-ASCII name and attribute values.
    open("<d><\xC3\xA9 a=\"\xC3\xA9\xE2\x82\xAC\"/></d>", step());
    ASSERT_EQ(soap_element_begin_in(s, "d", 0, nullptr), STATUS_OK);
    // The peek has already turned the child into a tag name and an attribute list. The literal
    // must rebuild the start tag from these, and bytes above 127 must be decoded to wide
    // characters there as well.
    ASSERT_EQ(soap_peek_element(s), STATUS_OK);
    wchar_t *wrest = nullptr;
    ASSERT_EQ(soap_inwliteral(s, "-any", &wrest), &wrest);
    EXPECT_EQ(std::wstring(wrest), L"<\u00E9 a=\"\u00E9\u20AC\"/>");
}

// The start tag is written anew from the parsed state and not copied from the input, so it is
// equal in meaning but not in spelling. Attributes come out last first, single quotes become
// double quotes, &gt; becomes a plain '>' and &#10; becomes &#xA;.
TEST_P(Text, LiteralRestBeginsWithThePeekedChild) {
    // The child whose start tag was read ahead is written again whole: its
    // attributes and its empty-element form are kept.
    struct Case {
        const char *content, *expected;
    } cases[] = {
        {"<f/>", "<f/>"},
        {"<f/>tail<g>1</g>", "<f/>tail<g>1</g>"},
        {"<f a=\"x &amp; &lt;y&gt;\"/>", "<f a=\"x &amp; &lt;y>\"/>"},
        {"<f a='1' b=\"&quot;\">t</f>", "<f b=\"&quot;\" a=\"1\">t</f>"},
        {"<f a='1&#10;2'/>", "<f a=\"1&#xA;2\"/>"},
    };
    for (const Case &c : cases) {
        open(std::string("<d>") + c.content + "</d>", step());
        ASSERT_EQ(soap_element_begin_in(s, "d", 0, nullptr), STATUS_OK);
        ASSERT_EQ(soap_peek_element(s), STATUS_OK);
        char *rest = nullptr;
        ASSERT_EQ(soap_inliteral(s, "-any", &rest), &rest) << c.content;
        EXPECT_STREQ(rest, c.expected) << c.content;
        EXPECT_EQ(soap_element_end_in(s, "d"), STATUS_OK) << c.content;
    }
}

// The value is 10 MiB long with one reference at offset 12345. Its four characters "&lt;" are read
// as one, so the length shrinks by 3 and '<' stands where the ampersand was. The check at that
// offset would notice characters lost or doubled before it.
TEST_P(Text, LargeTextAndAttribute) {
    const size_t big = 10u << 20;
    std::string v(big, 'v');
    v[12345] = '&';
    v.replace(12346, 3, "lt;");
    std::string m = "<a b=\"" + v + "\">" + v + "</a>";
    open(m, whole_reads() ? wire::whole() : wire::chunks_of(65521));
    ASSERT_EQ(soap_element_begin_in(s, "a", 0, nullptr), STATUS_OK);
    const char *b = soap_attr_value(s, "b", 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(strlen(b), big - 3);
    EXPECT_EQ(b[12345], '<');
    char *t = soap_string_in(s, 1, -1, -1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(strlen(t), big - 3);
    EXPECT_EQ(soap_element_end_in(s, "a"), STATUS_OK);
}

// The attribute value of 300 characters is longer than the 64 bytes a new entry starts with, and
// the text and the child are long as well, so allocations are made at many stages. Whichever one
// fails, the caller must see STATUS_OUT_OF_MEMORY.
TEST_P(Text, AllocationFailures) {
    std::string m = "<a xmlns:p='urn:unknown' x=\"" + std::string(300, 'x') + "\" y='1'>" +
                    std::string(500, 't') + "<b>" + std::string(300, 'u') + "</b></a>";
    for_each_allocation_failure([&](long) {
        open(m, step());
        bool failed = false;
        if (soap_element_begin_in(s, "a", 0, nullptr)) {
            EXPECT_EQ(s->status, STATUS_OUT_OF_MEMORY);
            failed = true;
        } else if (!soap_string_in(s, 0, -1, -1)) {
            EXPECT_EQ(s->status, STATUS_OUT_OF_MEMORY);
            failed = true;
        }
        // Releases what the attempt allocated in the context, also after a failure halfway, so
        // that each attempt begins from the same state.
        soap_end(s);
        return failed;
    });
}

// Tests of a derived parameterized fixture form a suite of their own, so Text has to be
// instantiated separately from Reader.
INSTANTIATE_CUTS(Text);

// ---- Hostile structure ------------------------------------------------------

class Hostile : public XmlInput {};

// Each new attribute has to be checked against those before it, since a later duplicate replaces
// the value: a17 changes from 1 to "dup". With a plain search through the list a million
// attributes would need some 500 billion comparisons. The value of a999999 is 7, the low three
// bits of its number.
TEST_F(Hostile, MillionAttributesOnOneElement) {
    std::string m = "<x";
    for (int i = 0; i < 1000000; i++)
        m += " a" + std::to_string(i) + "=\"" + std::to_string(i & 7) + "\"";
    m += " a17=\"dup\"/><y a5='5'/>";
    open(m);
    ASSERT_EQ(soap_peek_element(s), STATUS_OK);
    EXPECT_STREQ(soap_attr_value(s, "a999999", 0), "7");
    EXPECT_STREQ(soap_attr_value(s, "a17", 0), "dup");
    // The next start tag keeps a bounded number of entries for reuse.
    s->element_peeked = 0;
    ASSERT_EQ(soap_peek_element(s), STATUS_OK);
    size_t entries = 0;
    for (struct attribute_entry *a = s->attribute_list; a; a = a->next) entries++;
    EXPECT_LT(entries, 100u);
    EXPECT_STREQ(soap_attr_value(s, "a5", 0), "5");
    // The attribute a6 was on the element before. Its entry may still be kept for reuse, but it
    // must not be found on this one.
    EXPECT_EQ(soap_attr_value(s, "a6", 0), nullptr);
}

// Names whose FNV-1a hashes agree in their low 18 bits, as a peer would
// choose them against an index hashed without a key: each is "a", four
// letters counting up and three letters that steer the hash to 0. The
// multiplications and exclusive ors of the hash carry no bit downwards,
// so the low bits can be followed backwards from the end.
std::vector<std::string> colliding_names(size_t count) {
    // These are the 64-bit FNV prime and a mask for the low 18 bits, which allow 262144 different
    // states. Working with the masked states is enough because higher bits never influence lower
    // ones.
    const uint64_t prime = 1099511628211ull, low = (1u << 18) - 1;
    // Finds the inverse of the prime modulo 2^64 by Newton's method. An odd number is its own
    // inverse in the lowest 3 bits, and each round doubles the number of correct bits: 6, 12, 24,
    // 48, then all 64, so six rounds are enough.
    uint64_t inverse = prime;
    for (int i = 0; i < 6; i++) inverse *= 2 - prime * inverse;
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // The three letters that lead each state before them to 0.
    std::vector<std::string> steer(low + 1);
    // The 52 letters give 140608 triples for 262144 states, so many states have no triple that
    // leads to 0. Their entries stay empty and are passed over when names are built.
    for (char c0 : letters)
        for (char c1 : letters)
            for (char c2 : letters) {
                // Runs the hash backwards. A forward step is an exclusive or with the letter and
                // then a multiplication, so to end at 0 the state before the last letter must
                // equal that letter. Multiplying by the inverse and applying c1, then c0, gives
                // the state that must stand before all three.
                uint64_t h = static_cast<uint64_t>(c2);
                h = ((h * inverse) & low) ^ static_cast<uint64_t>(c1);
                h = ((h * inverse) & low) ^ static_cast<uint64_t>(c0);
                if (steer[h].empty()) steer[h] = {c0, c1, c2};
            }
    auto fnv = [&](const std::string &text) {
        uint64_t h = 14695981039346656037ull;
        for (unsigned char c : text) h = (h ^ c) * prime;
        return h;
    };
    std::vector<std::string> names;
    for (size_t n = 0; names.size() < count; n++) {
        // The four letters are the digits of n in base 52, lowest digit first: 0 gives "aaaa" and
        // 1 gives "baaa". They make each name different, whatever three letters follow.
        std::string name = "a";
        for (size_t k = n, i = 0; i < 4; i++, k /= letters.size())
            name += letters[k % letters.size()];
        // The low bits of the hash so far select the three letters that bring it to 0. Where the
        // entry is empty this n is skipped, so n runs further than the number of names.
        const std::string &tail = steer[fnv(name) & low];
        if (tail.empty()) continue;
        names.push_back(name + tail);
        EXPECT_EQ(fnv(names.back()) & low, 0u) << names.back();
    }
    return names;
}

// An index that used the low bits of an unkeyed hash would put all these names into one chain and
// take time quadratic in their number. Each value is the last three letters of its name, so a
// lookup that returned a neighbour's entry would usually show. The first, middle and last name are
// checked.
TEST_F(Hostile, CollidingAttributeNamesOnOneElement) {
    std::vector<std::string> names = colliding_names(100000);
    std::string m = "<x";
    for (const std::string &name : names) m += " " + name + "=\"" + name.substr(5) + "\"";
    m += "/>";
    open(m);
    ASSERT_EQ(soap_peek_element(s), STATUS_OK);
    for (size_t i : {size_t(0), names.size() / 2, names.size() - 1})
        EXPECT_STREQ(soap_attr_value(s, names[i].c_str(), 0), names[i].substr(5).c_str());
    EXPECT_EQ(soap_attr_value(s, "aaaaaaaa", 0), nullptr);
}

TEST_F(Hostile, ManyDeclarations) {
    auto declarations = [](int n) {
        std::string m;
        for (int i = 0; i < n; i++)
            m += " xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'";
        return m;
    };
    // A thousand prefixes in scope are fine.
    open("<x" + declarations(1000) + "><p7:y/></x>");
    // The binding pushed last and all the others must go with the element, which the empty list at
    // the end of this step confirms.
    ASSERT_EQ(soap_element_begin_in(s, "x", 0, nullptr), STATUS_OK);
    EXPECT_STREQ(soap_current_namespace(s, "p999:y"), "urn:999");
    EXPECT_EQ(soap_element_end_in(s, "x"), STATUS_OK);
    EXPECT_EQ(s->namespace_bindings, nullptr);
    // Hundreds of thousands are refused, on one element or spread over levels.
    open("<x" + declarations(200000) + "/>");
    EXPECT_EQ(soap_peek_element(s), STATUS_SYNTAX_ERROR);
    std::string deep;
    for (int i = 0; i < 5000; i++) deep += "<e xmlns:q" + std::to_string(i) + "='urn:q'>";
    open(deep);
    // The elements in deep are not closed, so without a limit the loop would end with STATUS_EOF.
    // STATUS_SYNTAX_ERROR shows that the number of bindings stopped it, and at least 1000 levels
    // must be possible before that happens.
    int status = STATUS_OK, levels = 0;
    while ((status = soap_element_begin_in(s, "e", 0, nullptr)) == STATUS_OK) levels++;
    EXPECT_EQ(status, STATUS_SYNTAX_ERROR);
    EXPECT_GE(levels, 1000);
    // Declarations that change nothing do not pile up.
    std::string same;
    for (int i = 0; i < 5000; i++) same += "<e xmlns='urn:a' xmlns:p='urn:zzz'>";
    open(same);
    for (int i = 0; i < 5000; i++)
        ASSERT_EQ(soap_element_begin_in(s, "ns:e", 0, nullptr), STATUS_OK);
    // Each of the 5000 levels declares the same two bindings again. A declaration that repeats the
    // binding in force is not pushed, so only the two from the outermost element are in the list,
    // and the limit on bindings is not reached.
    size_t bindings = 0;
    for (struct namespace_binding *b = s->namespace_bindings; b; b = b->next) bindings++;
    EXPECT_EQ(bindings, 2u);
}

// The same nesting is skipped, entered level by level and read as text. A reader that called
// itself for each level would need a million stack frames, so each of these paths has to keep its
// depth in a counter or on the heap.
TEST_F(Hostile, MillionLevelsDeep) {
    const int depth = 1000000;
    std::string m;
    m.reserve(depth * 12);
    for (int i = 0; i < depth; i++) m += "<e xmlns='urn:a'>";
    for (int i = 0; i < depth; i++) m += "</e>";
    // Skipped in one go by the end of the outermost element.
    open(m);
    ASSERT_EQ(soap_element_begin_in(s, "ns:e", 0, nullptr), STATUS_OK);
    EXPECT_EQ(soap_element_end_in(s, "e"), STATUS_OK);
    EXPECT_EQ(s->nesting_level, 0u);
    // Taken level by level, with a binding per level.
    open(m);
    for (int i = 0; i < depth; i++)
        ASSERT_EQ(soap_element_begin_in(s, "ns:e", 0, nullptr), STATUS_OK);
    EXPECT_EQ(s->nesting_level, static_cast<uint32_t>(depth));
    for (int i = 0; i < depth; i++) ASSERT_EQ(soap_element_end_in(s, "e"), STATUS_OK);
    EXPECT_EQ(s->namespace_bindings, nullptr);
    // As literal text.
    open("<a>" + m + "</a>");
    ASSERT_EQ(soap_element_begin_in(s, "a", 0, nullptr), STATUS_OK);
    char *t = soap_string_in(s, 0, -1, -1);
    ASSERT_NE(t, nullptr);
    // The text is as long as the input, 17 characters for each start tag and 4 for each end tag,
    // so no level and no repeated declaration was dropped.
    EXPECT_EQ(strlen(t), m.size());
    EXPECT_EQ(soap_element_end_in(s, "a"), STATUS_OK);
}

TEST_F(Hostile, MoveAndTell) {
    open("0123456789");
    EXPECT_EQ(soap_move(s, 3), STATUS_OK);
    EXPECT_EQ(soap_tell(s), 3u);
    EXPECT_EQ(soap_get(s), '3');
    // Puts the character back by hand. soap_tell counts a pending lookahead as not yet consumed,
    // so the position falls from 4 to 3, and the move by 2 starts at the '3' and ends before the
    // '5'.
    s->lookahead = '3';
    EXPECT_EQ(soap_tell(s), 3u);
    EXPECT_EQ(soap_move(s, 2), STATUS_OK);
    EXPECT_EQ(soap_get(s), '5');
    EXPECT_EQ(soap_move(s, 100), STATUS_EOF);
}

// Reads a whole document the way a generic deserializer does: every
// element, its attributes and its text. Returns the final status.
int walk(struct soap *s, int text_mode) {
    // Counts the open elements that have a body. Empty elements are not counted because no end tag
    // will follow for them.
    unsigned depth = 0;
    // The bound turns a reader that makes no progress into a failed test instead of a hang.
    for (int steps = 0; steps < 1000000; steps++) {
        int r = soap_peek_element(s);
        if (r == STATUS_OK) {
            if (soap_element_begin_in(s, nullptr, 1, nullptr)) return s->status;
            for (struct attribute_entry *a = s->attribute_list; a; a = a->next)
                if (a->state == 2) {
                    EXPECT_NE(a->value, nullptr);
                }
            soap_attr_value(s, "xsi:type", 0);
            if (s->in_body) depth++;
            continue;
        }
        // STATUS_NO_TAG inside an element means text or an end tag and is handled below. Any other
        // status, or text outside the root, is the final answer.
        if (r != STATUS_NO_TAG || depth == 0) return r;
        bool wide = text_mode == 3;
        // Text mode 3 selects the wide reader; other values are passed on to soap_string_in.
        // Reading takes the rest of the element, including later children as literal markup, so
        // the end tag must come next.
        if (wide ? !soap_wstring_in(s, 1, -1, -1) : !soap_string_in(s, text_mode, -1, -1))
            return s->status;
        if (soap_element_end_in(s, nullptr)) return s->status;
        if (--depth == 0) return STATUS_OK;
    }
    ADD_FAILURE() << "walk does not end";
    return -1;
}

// Random edits to a valid message have to lead to some status and not to a crash or an endless
// loop. The message combines namespaces, references, CDATA, ids, arrays and positions, so the
// edits fall on many parts of the reader.
TEST_F(Hostile, MutatedMessagesEndCleanly) {
    const std::string message =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:ns=\"urn:a\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><SOAP-ENV:Body>"
        "<ns:op SOAP-ENC:root='1'><a id=\"_1\" xsi:type=\"xsd:string\">t&lt;&#233;\xC3\xA9"
        "<![CDATA[<x>]]></a><b href=\"#_1\"/><!-- c --><c SOAP-ENC:arrayType=\"xsd:int[2]\">"
        "<i>1</i><i SOAP-ENC:position=\"[1]\">2</i></c><?pi x?></ns:op></SOAP-ENV:Body>"
        "</SOAP-ENV:Envelope>";
    const char bytes[] = "<>/=\"'&;![]-?x \xC3\xEF\x80\xFF#";
    uint32_t seed = 12345;
    // A small generator with a fixed seed, so each run makes the same 3000 messages and a failure
    // can be repeated. The low eight bits are dropped because they repeat after short periods in a
    // generator of this kind.
    auto next = [&]() { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int round = 0; round < 3000; round++) {
        std::string m = message;
        int edits = 1 + static_cast<int>(next() % 4);
        for (int k = 0; k < edits; k++) {
            size_t at = next() % m.size();
            switch (next() % 4) {
                // Replacement bytes come from the markup characters and from pieces of UTF-8
                // sequences. The size is reduced by one to leave out the null that ends the array.
                case 0: m[at] = bytes[next() % (sizeof bytes - 1)]; break;
                case 1: m.erase(at, 1 + next() % 8); break;
                case 2: m.insert(at, 1, bytes[next() % (sizeof bytes - 1)]); break;
                default: m.resize(at); break;
            }
            // An edit can remove everything, for example a cut at offset 0. The next edit takes a
            // remainder by the size, which must not be zero.
            if (m.empty()) m = "<";
        }
        open(m, round % 7 == 0 ? 1 : 0, round % 5 == 0 ? MODE_UTF8_STRINGS : 0);
        // The status is ignored because an edited message may be valid or broken in many ways.
        // walk itself reports the two things that must not happen: an attribute with a value that
        // is null, and no end.
        walk(s, round % 4);
        soap_end(s);
    }
}

// The result is the number of indexes read, or -1 when there is no bracketed list. Of the 17
// numbers only the first 16 are stored, so p[15] is 15 and the 16 is dropped. A number too large
// for the type is held at INT32_MAX and does not wrap around.
TEST(Positions, Parse) {
    int32_t p[SOAP_MAX_POSITIONS];
    EXPECT_EQ(soap_getposition("[5]", p), 1);
    EXPECT_EQ(p[0], 5);
    EXPECT_EQ(soap_getposition("[1,2,3]", p), 3);
    EXPECT_EQ(p[2], 3);
    EXPECT_EQ(soap_getposition("", p), -1);
    EXPECT_EQ(soap_getposition("[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]", p), 16);
    EXPECT_EQ(p[15], 15);
    EXPECT_EQ(soap_getposition("[99999999999]", p), 1);
    EXPECT_EQ(p[0], INT32_MAX);
}

// ---- The attribute list on output ------------------------------------------

class AttributeList : public XmlInput {};

// On output the first value of a name stays, the reverse of reading, where the last one does. To
// change a value the list has to be cleared first. A null value gives an attribute in state 1, a
// name without a value.
TEST_F(AttributeList, FirstSettingWins) {
    EXPECT_EQ(soap_set_attr(s, "a", "1"), STATUS_OK);
    EXPECT_EQ(soap_set_attr(s, "a", "2"), STATUS_OK);
    EXPECT_STREQ(soap_attr_value(s, "a", 0), "1");
    soap_clr_attr(s);
    EXPECT_EQ(soap_attr_value(s, "a", 0), nullptr);
    EXPECT_EQ(soap_set_attr(s, "a", "a value longer than the first"), STATUS_OK);
    EXPECT_STREQ(soap_attr_value(s, "a", 0), "a value longer than the first");
    soap_clr_attr(s);
    EXPECT_EQ(soap_set_attr(s, "a", nullptr), STATUS_OK);
    EXPECT_EQ(s->attribute_list->state, 1);
}

// The id is stored without the hash that the reader puts in front of ids it finds in a start tag.
TEST_F(AttributeList, WsuIdGoesToTheIdBuffer) {
    EXPECT_EQ(soap_set_attr(s, "wsu:Id", "Body"), STATUS_OK);
    EXPECT_STREQ(s->id_buffer, "Body");
    EXPECT_EQ(s->message_phase, 10);
}

// Lists the names in list order, each followed by a blank, so the expected strings end with a
// blank too.
std::string names(struct soap *s) {
    std::string r;
    for (struct attribute_entry *a = s->attribute_list; a; a = a->next)
        r += std::string(a->name) + " ";
    return r;
}

// Canonical output needs a fixed order: the default declaration, the other declarations by prefix,
// attributes without a prefix by name, then prefixed ones by namespace URI and local name. That is
// why z:a and z:b, with urn:1, come before y:a, with urn:2. Declarations are set before the
// attributes that use them, so their URIs are known for sorting.
TEST_F(AttributeList, CanonicalOrder) {
    s->active_mode = MODE_CANONICAL;
    soap_set_attr(s, "b", "1");
    soap_set_attr(s, "xmlns:p", "u");
    soap_set_attr(s, "a", "2");
    soap_set_attr(s, "p:c", "3");
    EXPECT_EQ(names(s), "xmlns:p a b p:c ");
    soap_clr_attr(s);
    // In canonical mode clearing empties the list itself, whereas reading keeps entries for reuse.
    // The next part can therefore build its order from nothing.
    EXPECT_EQ(s->attribute_list, nullptr);

    soap_set_attr(s, "xmlns:z", "urn:1");
    soap_set_attr(s, "xmlns:y", "urn:2");
    soap_set_attr(s, "z:b", "1");
    soap_set_attr(s, "y:a", "1");
    soap_set_attr(s, "z:a", "1");
    soap_set_attr(s, "xmlns", "urn:0");
    soap_set_attr(s, "c", "1");
    EXPECT_EQ(names(s), "xmlns xmlns:y xmlns:z c z:a z:b y:a ");
    soap_clr_attr(s);
}

TEST_F(AttributeList, OutOfMemory) {
    for_each_allocation_failure([&](long) {
        s->status = STATUS_OK;
        int r = soap_set_attr(s, "name", "value");
        if (r) {
            EXPECT_EQ(s->status, STATUS_OUT_OF_MEMORY);
        }
        // Canonical mode is switched on only for the clearing, because it then removes the
        // entries. Entries kept for reuse would leave the next attempt with nothing to allocate,
        // and no failure could be reached.
        s->active_mode = MODE_CANONICAL;
        soap_clr_attr(s);
        s->active_mode = 0;
        return r != 0;
    });
}

// ---- Round trips: written by one context, read by another ------------------

class RoundTrip : public Reader {
protected:
    // Writes <ns:root> holding one <ns:v a="text">text</ns:v> per text.
    std::string write(const std::vector<std::string> &texts, uint32_t mode) {
        CapturedOutput o(mode | MODE_XFER_BUFFERED, kTestNamespaces);
        soap_begin_send(&o.s);
        EXPECT_EQ(soap_element_begin_out(&o.s, "ns:root", 0, nullptr), STATUS_OK);
        for (const std::string &t : texts) {
            // The start tag is left open after soap_element so that attributes can be added;
            // soap_element_start_end_out closes it. Text written before that call would land
            // inside the tag.
            soap_element(&o.s, "ns:v", 0, nullptr);
            soap_attribute(&o.s, "a", t.c_str());
            soap_element_start_end_out(&o.s, nullptr);
            soap_string_out(&o.s, t.c_str(), 0);
            soap_element_end_out(&o.s, "ns:v");
        }
        soap_element_end_out(&o.s, "ns:root");
        std::string out = o.end();
        soap_end(&o.s);
        soap_done(&o.s);
        return out;
    }
    // Attribute values keep the bytes that came: UTF-8 when the writer wrote
    // UTF-8 (canonical output) for Latin-1 strings.
    static std::string as_utf8(const std::string &latin1) {
        std::string u;
        // The character must be unsigned here. As a signed char E9 would be negative, pass the
        // test below 128 and be copied unchanged.
        for (unsigned char c : latin1) {
            if (c < 128) {
                u += static_cast<char>(c);
            } else {
                // Two bytes are enough for all of Latin-1: E9 gives C0 | 3 = C3 and 80 | 29 = A9.
                u += static_cast<char>(0xC0 | (c >> 6));
                u += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return u;
    }
    void read_back(const std::string &xml, const std::vector<std::string> &texts, uint32_t mode,
                   bool utf8_attributes = false) {
        // Repeats the reading below for each way of cutting the input; the overload with a feed
        // does the work for one of them.
        for (const wire::Feed &f : feeds(xml)) {
            SCOPED_TRACE(f.name);
            read_back(xml, texts, mode, utf8_attributes, f);
        }
    }
    void read_back(const std::string &xml, const std::vector<std::string> &texts, uint32_t mode,
                   bool utf8_attributes, const wire::Feed &feed) {
        open(xml, feed, mode);
        ASSERT_EQ(soap_element_begin_in(s, "ns:root", 0, nullptr), STATUS_OK) << xml;
        for (const std::string &t : texts) {
            ASSERT_EQ(soap_element_begin_in(s, "ns:v", 0, nullptr), STATUS_OK) << xml;
            const char *a = soap_attr_value(s, "a", 0);
            ASSERT_NE(a, nullptr);
            // An attribute value is compared with the bytes the writer sent, while the text is
            // always compared with the original string, because only the text is converted to the
            // string mode of the reader.
            EXPECT_EQ(std::string(a), utf8_attributes ? as_utf8(t) : t) << "attribute of " << xml;
            char *v = soap_string_in(s, 1, -1, -1);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(std::string(v), t) << "text of " << xml;
            EXPECT_EQ(soap_element_end_in(s, "ns:v"), STATUS_OK);
        }
        EXPECT_EQ(soap_element_end_in(s, "ns:root"), STATUS_OK);
        EXPECT_EQ(s->namespace_bindings, nullptr);
    }
};

// Tabs, line feeds, carriage returns and outer blanks have to survive both as an attribute and as
// text. Canonical output is UTF-8 even when the strings are Latin-1, so E9 comes back as C3 A9
// from an attribute and as E9 from the text; the last argument of read_back selects that
// expectation.
TEST_P(RoundTrip, TextsInEveryStringMode) {
    struct Case {
        uint32_t write_mode, read_mode;
        std::vector<std::string> texts;
    } cases[] = {
        {0, 0, {"plain", "a<b>\"c\"&d'", "tab\tnl\ncr\r", "Latin-1 \xE9\xFC\xFF", "", " x "}},
        {MODE_CANONICAL, 0, {"a<b>\"c\"&d'", "Latin-1 \xE9\xFC\xFF", "tab\tnl\ncr\r"}},
        {MODE_UTF8_STRINGS,
         MODE_UTF8_STRINGS,
         {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "<&>"}},
    };
    for (const auto &c : cases) {
        std::string xml = write(c.texts, c.write_mode);
        read_back(xml, c.texts, c.read_mode, c.write_mode == MODE_CANONICAL);
    }
}

TEST_P(RoundTrip, WideTexts) {
    std::wstring t = L"x\u00E9\u20AC<&>\"'\t";
    // The character outside the 16-bit range is added only where wchar_t can hold it.
    if (sizeof(wchar_t) >= 4) t += static_cast<wchar_t>(0x1F600);
    for (uint32_t mode : {0u, static_cast<uint32_t>(MODE_CANONICAL)}) {
        CapturedOutput o(mode | MODE_XFER_BUFFERED, kTestNamespaces);
        soap_begin_send(&o.s);
        soap_element_begin_out(&o.s, "ns:w", 0, nullptr);
        soap_wstring_out(&o.s, t.c_str(), 0);
        soap_element_end_out(&o.s, "ns:w");
        std::string xml = o.end();
        soap_end(&o.s);
        soap_done(&o.s);
        for (const wire::Feed &f : feeds(xml)) {
            SCOPED_TRACE(f.name);
            open(xml, f);
            ASSERT_EQ(soap_element_begin_in(s, "ns:w", 0, nullptr), STATUS_OK) << xml;
            wchar_t *w = soap_wstring_in(s, 1, -1, -1);
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(std::wstring(w) == t) << xml;
            EXPECT_EQ(soap_element_end_in(s, "ns:w"), STATUS_OK);
        }
    }
}

// The reference with id 7 has to read as "#_7" in both SOAP versions, although the versions differ
// in the attribute that carries a reference. The literal is written inside m:part and must come
// back character for character.
TEST_P(RoundTrip, ReferencesAndLiterals) {
    for (int version : {1, 2}) {
        CapturedOutput o(MODE_XFER_BUFFERED, kTestNamespaces);
        o.s.soap_version = static_cast<int16_t>(version);
        soap_begin_send(&o.s);
        soap_element_begin_out(&o.s, "ns:root", 0, nullptr);
        soap_element_ref(&o.s, "ns:r", 0, 7);
        char *literal = const_cast<char *>("<x a=\"1\">t&amp;<y/></x>");
        soap_outliteral(&o.s, "m:part", &literal, nullptr);
        soap_element_end_out(&o.s, "ns:root");
        std::string xml = o.end();
        soap_end(&o.s);
        soap_done(&o.s);

        // The reader is opened with the writer's version because an unqualified ref counts as a
        // reference only in version 2.
        open(xml, step(), 0, version);
        ASSERT_EQ(soap_element_begin_in(s, "ns:root", 0, nullptr), STATUS_OK) << xml;
        ASSERT_EQ(soap_element_begin_in(s, "ns:r", 0, nullptr), STATUS_OK) << xml;
        EXPECT_STREQ(s->href_buffer, "#_7") << xml;
        // The reference element is empty, so the reader goes straight on to the next element
        // without reading an end tag.
        EXPECT_EQ(s->in_body, 0);
        char **part = soap_inliteral(s, "m:part", nullptr);
        ASSERT_NE(part, nullptr) << xml;
        EXPECT_STREQ(*part, literal);
        EXPECT_EQ(soap_element_end_in(s, "ns:root"), STATUS_OK);
    }
}

// Canonical output declares a prefix where it is used, so the declarations are spread over the
// elements. The prefix xsd occurs only inside the value of the type attribute, yet the reader has
// to resolve it to match "xsd:string", so a use in a value must cause a declaration too.
TEST_P(RoundTrip, CanonicalDeclarationsAreFoundByTheReader) {
    CapturedOutput o(MODE_XFER_BUFFERED | MODE_CANONICAL, kTestNamespaces);
    soap_begin_send(&o.s);
    soap_element_begin_out(&o.s, "ns:root", 0, nullptr);
    soap_element_begin_out(&o.s, "m:child", 0, "xsd:string");
    soap_string_out(&o.s, "x", 0);
    soap_element_end_out(&o.s, "m:child");
    soap_element_end_out(&o.s, "ns:root");
    std::string xml = o.end();
    soap_end(&o.s);
    soap_done(&o.s);
    open(xml, step());
    ASSERT_EQ(soap_element_begin_in(s, "ns:root", 0, nullptr), STATUS_OK) << xml;
    ASSERT_EQ(soap_element_begin_in(s, "m:child", 0, "xsd:string"), STATUS_OK) << xml;
    EXPECT_STREQ(soap_value(s), "x");
    EXPECT_EQ(soap_element_end_in(s, "m:child"), STATUS_OK);
    EXPECT_EQ(soap_element_end_in(s, "ns:root"), STATUS_OK);
}

INSTANTIATE_CUTS(RoundTrip);

}  // namespace
