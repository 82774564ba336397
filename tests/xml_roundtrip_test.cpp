// Messages written by one context and read back by another through a byte
// stream: escapes and character references in every string mode, and
// shared, cyclic and forward-referenced data through the id tables.
#include <locale.h>
#include <string.h>

#include <string>

#include "test_support.h"
#include "wire.h"

namespace {

using XmlRoundTripTest = LeakCheck;

// Rows pair a prefix with its URI, and the all-null row ends the table. The two tables differ in
// the SOAP-ENV and SOAP-ENC URIs alone, and Reader tells them apart by address.
const struct namespace_entry kSoap12[] = {
    {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope", nullptr, nullptr},
    {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding", nullptr, nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", nullptr, nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", nullptr, nullptr},
    {"ns", "urn:graph", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
const struct namespace_entry kSoap11[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", nullptr, nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", nullptr, nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", nullptr, nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", nullptr, nullptr},
    {"ns", "urn:graph", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

struct Writer {
    struct soap s;
    wire::Wire wire;
    explicit Writer(const struct namespace_entry *table, uint32_t mode = 0) {
        // The modes are set before soap_begin_send opens the message in this constructor, so the
        // first element is already written under them.
        s.output_mode = MODE_NO_HTTP | MODE_XFER_BUFFERED | mode;
        wire.attach(&s);
        soap_set_namespaces(&s, table);
        soap_begin_send(&s);
    }
    // Call it after the last end tag: it closes the message and hands back the bytes that the wire
    // collected. EXPECT is used because ASSERT returns without a value and cannot stand in a
    // function that returns a string.
    std::string finish() {
        EXPECT_EQ(soap_end_send(&s), STATUS_OK);
        return wire.sent;
    }
};

struct Reader {
    struct soap s;
    wire::Wire wire;
    Reader(const std::string &bytes, const struct namespace_entry *table, uint32_t mode = 0,
           const wire::Feed &feed = wire::whole()) {
        wire.attach(&s);
        // The bytes and the way they are split must be in place before soap_begin_recv below,
        // which starts the reading.
        wire.load(bytes, feed);
        s.input_mode = MODE_NO_HTTP | mode;
        soap_set_namespaces(&s, table);
        EXPECT_EQ(soap_begin_recv(&s), STATUS_OK);
        // These messages have no envelope to tell the SOAP version, so it is chosen here, after
        // soap_begin_recv. The test is on the table's address: a table other than kSoap11, even an
        // equal copy of it, is read as SOAP 1.2.
        s.soap_version = table == kSoap11 ? 1 : 2;
    }
    // The tests do not free what the readers return. They compare it while the Reader is still
    // alive, and new tests should do the same.
    ~Reader() {
        soap_end(&s);
        soap_done(&s);
    }
};

// ---- text ------------------------------------------------------------------

struct TextCase {
    const char *name;
    std::string text;  // in memory, in the string mode
    uint32_t mode;     // string mode on both sides, plus output modes
    const char *wire;  // the content as written, or null to skip the check
};

std::string element_content(const std::string &xml, const char *tag) {
    std::string open = std::string("<") + tag, close = std::string("</") + tag + ">";
    // The search for '>' starts at the opening tag, so an XML declaration before it and attributes
    // inside it are skipped; an attribute value must not hold a raw '>'. If neither tag is found,
    // npos + 1 wraps to 0 and the whole text comes back, which then shows up in the failed
    // comparison.
    size_t a = xml.find('>', xml.find(open)) + 1;
    return xml.substr(a, xml.find(close) - a);
}

TEST_F(XmlRoundTripTest, TextInEveryStringMode) {
    std::string all_ascii;
    // Starts at 1 because a zero byte would end the C string handed to the writer.
    for (int c = 1; c < 128; c++) all_ascii += static_cast<char>(c);
    std::string latin1;
    for (int c = 160; c < 256; c++) latin1 += static_cast<char>(c);
    // Worked values: 0xE9 is 233, so it is written as &#233; or, in canonical mode, as the UTF-8
    // pair C3 A9. Line feeds and carriage returns become references because an XML reader turns a
    // raw CR LF into a single LF, and the text would not come back as it was.
    const TextCase cases[] = {
        {"markup", "a<b>\"c\"&d 'e'", 0, "a&lt;b&gt;\"c\"&amp;d 'e'"},
        {"line ends", "l1\nl2\r\nl3\tx", 0, "l1&#xA;l2&#xD;&#xA;l3\tx"},
        {"ascii", all_ascii, 0, nullptr},
        {"latin-1", "caf\xE9 \xFF", 0, "caf&#233; &#255;"},
        {"latin-1 range", latin1, 0, nullptr},
        {"latin-1 canonical", "caf\xE9 \xFF", MODE_CANONICAL, "caf\xC3\xA9 \xC3\xBF"},
        {"utf-8", "\xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xA9", MODE_UTF8_STRINGS,
         "\xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xA9"},
        {"utf-8 canonical", "\xE2\x82\xAC\xC3\xA9<", MODE_UTF8_STRINGS | MODE_CANONICAL,
         "\xE2\x82\xAC\xC3\xA9&lt;"},
        {"long", std::string(100000, 'x') + "&" + std::string(70000, 'y'), 0, nullptr},
    };
    for (const TextCase &c : cases) {
        Writer w(kSoap12, c.mode);
        char *text = const_cast<char *>(c.text.c_str());
        ASSERT_EQ(soap_outstring(&w.s, "ns:t", 0, &text, nullptr, TYPE_string), STATUS_OK);
        std::string xml = w.finish();
        if (c.wire) {
            EXPECT_EQ(element_content(xml, "ns:t"), c.wire) << c.name;
        }
        if (!(c.mode & (MODE_CANONICAL | MODE_UTF8_STRINGS))) {
            // The bytes are taken as unsigned char; with a signed char 0xE9 would be -23 and pass
            // the test for ASCII unnoticed.
            for (unsigned char b : element_content(xml, "ns:t")) ASSERT_LT(b, 128) << c.name;
        }
        // Every split of the short messages; the long ones whole and bytewise.
        for (const wire::Feed &f : xml.size() < 4096 ? wire::every_feed(xml.size())
                                                     : wire::whole_and_bytewise()) {
            SCOPED_TRACE(f.name);
            // Canonical form concerns the writer only, so the mask drops it. The canonical Latin-1
            // case therefore travels as UTF-8 and must come back as single Latin-1 bytes.
            Reader r(xml, kSoap12, c.mode & (MODE_UTF8_STRINGS | MODE_MULTIBYTE_STRINGS), f);
            char *got = nullptr;
            ASSERT_NE(soap_instring(&r.s, "ns:t", &got, nullptr, TYPE_string, 1, -1, -1), nullptr)
                << c.name << " status " << r.s.status;
            ASSERT_NE(got, nullptr);
            // Compared through EXPECT_TRUE so that a mismatch in the long case does not print
            // 170001 characters.
            EXPECT_TRUE(c.text == got) << c.name;
            EXPECT_EQ(soap_end_recv(&r.s), STATUS_OK);
        }
    }
}

TEST_F(XmlRoundTripTest, MultibyteStrings) {
    const char *old = setlocale(LC_CTYPE, nullptr);
    // The result of setlocale may be overwritten by the next call, so the name is copied before
    // the locale changes.
    std::string saved = old ? old : "C";
    if (!setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no UTF-8 locale";
    std::string text = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC <&>";
    // The cast gives both list elements the same type, which a braced list in a range-for needs.
    for (uint32_t mode : {0u, static_cast<uint32_t>(MODE_CANONICAL)}) {
        Writer w(kSoap12, MODE_MULTIBYTE_STRINGS | mode);
        char *p = const_cast<char *>(text.c_str());
        soap_outstring(&w.s, "ns:t", 0, &p, nullptr, TYPE_string);
        std::string xml = w.finish();
        if (!mode) {
            // The bytes C3 A9 are one character, 233, in this locale, and E2 82 AC is 0x20AC, or
            // 8364. References therefore name characters and not bytes. In canonical mode only the
            // round trip is checked.
            EXPECT_EQ(element_content(xml, "ns:t"), "&#233;t&#233; &#8364; &lt;&amp;&gt;");
        }
        Reader r(xml, kSoap12, MODE_MULTIBYTE_STRINGS);
        char *got = nullptr;
        ASSERT_NE(soap_instring(&r.s, "ns:t", &got, nullptr, TYPE_string, 1, -1, -1), nullptr);
        EXPECT_STREQ(got, text.c_str());
    }
    setlocale(LC_CTYPE, saved.c_str());
}

TEST_F(XmlRoundTripTest, WideStrings) {
    // A hex escape takes every hex digit after it, so each one here is followed by a backslash or
    // a space. The values fit a 16-bit wchar_t as well.
    std::wstring text = L"w<&>\"\x00E9\x20AC\xFFFD \r\n\t";
    for (uint32_t mode : {0u, static_cast<uint32_t>(MODE_CANONICAL)}) {
        Writer w(kSoap12, mode);
        wchar_t *p = const_cast<wchar_t *>(text.c_str());
        ASSERT_EQ(soap_outwstring(&w.s, "ns:w", 0, &p, nullptr, 0), STATUS_OK);
        Reader r(w.finish(), kSoap12);
        wchar_t *got = nullptr;
        ASSERT_NE(soap_inwstring(&r.s, "ns:w", &got, nullptr, 0, -1, -1), nullptr);
        ASSERT_NE(got, nullptr);
        EXPECT_TRUE(text == got);
    }
}

TEST_F(XmlRoundTripTest, AttributeValues) {
    // Raw tabs and line ends in an attribute are turned into spaces by an XML reader, so they
    // survive only if the writer sends them as character references.
    const char *value = "a<b>\"c\"&d\te\nf\rg'h \xE9";
    Writer w(kSoap12);
    // soap_element leaves the start tag open so that attributes can still be added;
    // soap_element_start_end_out then closes it.
    soap_element(&w.s, "ns:a", 0, nullptr);
    soap_attribute(&w.s, "v", value);
    soap_element_start_end_out(&w.s, "ns:a");
    Reader r(w.finish(), kSoap12);
    ASSERT_EQ(soap_element_begin_in(&r.s, "ns:a", 0, nullptr), STATUS_OK);
    const char *got = soap_attr_value(&r.s, "v", 0);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, value);
}

// ---- graphs ----------------------------------------------------------------

constexpr int kNodeType = 50;

// Two pointers are enough for both a cycle and sharing. out_node writes the members as value,
// next, other, and in_node_body reads them in that same order, so the two must change together.
struct Node {
    Node *next;
    int32_t value;
    Node *other;
};

void mark(struct soap *s, const Node *n) {
    // A nonzero result stops the recursion, both for a node met before and for a null pointer;
    // without the first, a cycle would never end. From a, the nodes are first met in the order a,
    // b, c, which matches the ids _1 and _3 that the tests expect.
    if (!soap_reference(s, n, kNodeType)) {
        mark(s, n->next);
        mark(s, n->other);
    }
}

int out_node_pointer(struct soap *s, const char *tag, Node *const *p);

int out_node(struct soap *s, const char *tag, int id, const Node *n) {
    if (soap_element_begin_out(s, tag, soap_embedded_id(s, id, n, kNodeType), nullptr))
        return s->status;
    // The chain stops at the first failure, so nothing more is written after an error and
    // s->status still tells its cause.
    if (soap_outint(s, "value", -1, &n->value, nullptr, TYPE_int) ||
        out_node_pointer(s, "next", &n->next) || out_node_pointer(s, "other", &n->other))
        return s->status;
    return soap_element_end_out(s, tag);
}

int out_node_pointer(struct soap *s, const char *tag, Node *const *p) {
    int id = soap_element_id(s, tag, -1, *p, nullptr, 0, nullptr, kNodeType);
    // A negative id means there is no value left to write: the pointer was null, a reference was
    // written in its place, or an error occurred. s->status tells these apart, and it is STATUS_OK
    // for the first two.
    if (id < 0) return s->status;
    return out_node(s, tag, id, *p);
}

Node **in_node_pointer(struct soap *s, const char *tag, Node **p);

// The element has been begun; reads its members into a node carrying the
// element's id.
Node *in_node_body(struct soap *s, const char *tag, Node *target) {
    // The id is entered before the members are read, so when b refers back to a, a's node is
    // already known.
    auto *n = static_cast<Node *>(soap_id_enter(s, s->id_buffer, target, kNodeType, sizeof(Node), 0,
                                                nullptr, nullptr, nullptr));
    if (!n) return nullptr;
    memset(n, 0, sizeof *n);
    // An element in the empty form has no members and no end tag, so the node stays all zero.
    if (s->in_body) {
        if (!soap_inint(s, "value", &n->value, nullptr, TYPE_int) ||
            !in_node_pointer(s, "next", &n->next) || !in_node_pointer(s, "other", &n->other) ||
            soap_element_end_in(s, tag))
            return nullptr;
    }
    return n;
}

Node **in_node_pointer(struct soap *s, const char *tag, Node **p) {
    if (soap_element_begin_in(s, tag, 1, nullptr)) return nullptr;
    if (s->element_is_nil || s->href_buffer[0]) {
        *p = nullptr;
        // The lookup receives the address of the caller's pointer because the node may come later
        // in the message. The pointer is then null for now and is filled in when the id arrives,
        // so it must stay at the same address until soap_end_recv.
        if (s->href_buffer[0] && !soap_id_lookup(s, s->href_buffer, reinterpret_cast<void **>(p),
                                                 kNodeType, sizeof(Node), 0))
            return nullptr;
        // A nil or reference element may still be written with a separate end tag, which has to be
        // consumed here.
        if (s->in_body && soap_element_end_in(s, tag)) return nullptr;
        return p;
    }
    *p = in_node_body(s, tag, nullptr);
    return *p ? p : nullptr;
}

// a -> b -> a (a cycle), and both share c.
struct Graph {
    Node a{}, b{}, c{};
    Graph() {
        // The nodes point into this same object, so a copy of a Graph would still refer to the
        // nodes of the one it was copied from.
        a = {&b, 1, &c};
        b = {&a, 2, &c};
        c = {nullptr, 3, nullptr};
    }
};

void check_graph(const Node *a) {
    ASSERT_NE(a, nullptr);
    const Node *b = a->next;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->value, 1);
    EXPECT_EQ(b->value, 2);
    // Compares addresses, not values: a second copy of a, equal in content, would mean that the
    // reference was not resolved to the one node.
    EXPECT_EQ(b->next, a);
    ASSERT_NE(a->other, nullptr);
    EXPECT_EQ(a->other, b->other);
    EXPECT_EQ(a->other->value, 3);
    EXPECT_EQ(a->other->next, nullptr);
}

TEST_F(XmlRoundTripTest, CyclicAndSharedDataInEmbeddedStyle) {
    Graph g;
    // Nil elements must be written out because in_node_body expects each member; c's two null
    // pointers would otherwise leave no element to read.
    Writer w(kSoap12, MODE_NIL_ELEMENTS);
    // Marking comes before writing: the first occurrence of a node gets its id only if the writer
    // already knows that another one follows.
    mark(&w.s, &g.a);
    soap_element_begin_out(&w.s, "ns:graph", 0, nullptr);
    Node *root = &g.a;
    ASSERT_EQ(out_node_pointer(&w.s, "first", &root), STATUS_OK);
    soap_element_end_out(&w.s, "ns:graph");
    std::string xml = w.finish();
    // Every node is written once; the second occurrences are references.
    EXPECT_NE(xml.find("<first SOAP-ENC:id=\"_1\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<next SOAP-ENC:ref=\"_1\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<other SOAP-ENC:ref=\"_3\"/>"), std::string::npos) << xml;

    for (const wire::Feed &f : wire::every_feed(xml.size())) {
        SCOPED_TRACE(f.name);
        Reader r(xml, kSoap12, 0, f);
        ASSERT_EQ(soap_element_begin_in(&r.s, "ns:graph", 0, nullptr), STATUS_OK);
        Node *got = nullptr;
        ASSERT_NE(in_node_pointer(&r.s, "first", &got), nullptr) << r.s.status;
        ASSERT_EQ(soap_element_end_in(&r.s, "ns:graph"), STATUS_OK);
        ASSERT_EQ(soap_end_recv(&r.s), STATUS_OK);
        check_graph(got);
    }
}

TEST_F(XmlRoundTripTest, CountingPassMeasuresTheSentMessage) {
    // Both passes decide ids and references alike, each with its own mark.
    Graph g;
    struct soap s;
    wire::Wire wire;
    // Indentation is on so that line breaks and tabs have to be counted as well.
    s.output_mode = MODE_XFER_BUFFERED | MODE_NIL_ELEMENTS | MODE_INDENT;
    wire.attach(&s);
    soap_set_namespaces(&s, kSoap12);
    mark(&s, &g.a);
    Node *root = &g.a;
    // One function serves both passes, so a difference in length can come only from the writer.
    auto write = [&] {
        EXPECT_EQ(soap_element_begin_out(&s, "ns:graph", 0, nullptr), STATUS_OK);
        EXPECT_EQ(out_node_pointer(&s, "first", &root), STATUS_OK);
        EXPECT_EQ(soap_element_end_out(&s, "ns:graph"), STATUS_OK);
    };
    ASSERT_EQ(soap_begin_count(&s), STATUS_OK);
    ASSERT_TRUE(s.active_mode & MODE_COUNTING);
    write();
    ASSERT_EQ(soap_end_count(&s), STATUS_OK);
    EXPECT_TRUE(wire.sent.empty());
    // Read before soap_begin_send puts the context to use for the second pass.
    size_t counted = s.byte_count;
    soap_begin_send(&s);
    write();
    ASSERT_EQ(soap_end_send(&s), STATUS_OK);
    EXPECT_EQ(counted, wire.sent.size());
    EXPECT_NE(wire.sent.find("ref=\"_1\""), std::string::npos) << wire.sent;
    soap_end(&s);
    soap_done(&s);
}

TEST_F(XmlRoundTripTest, IndependentElementsResolveForwardReferences) {
    // SOAP 1.1: the body holds references only; the shared nodes follow it
    // as independent elements.
    Graph g;
    Writer w(kSoap11, MODE_NIL_ELEMENTS);
    mark(&w.s, &g.a);
    soap_element_begin_out(&w.s, "ns:message", 0, nullptr);
    soap_element_begin_out(&w.s, "ns:graph", 0, nullptr);
    Node *root = &g.a;
    ASSERT_EQ(out_node_pointer(&w.s, "first", &root), STATUS_OK);
    soap_element_end_out(&w.s, "ns:graph");
    // b has a single reference and is written inside a, so a and c are the nodes left to send
    // here. c comes after a in the list and is found once a has been written.
    for (const Node *n : {&g.a, &g.b, &g.c}) {
        struct pointer_entry *e;
        int id = soap_pointer_lookup(&w.s, n, kNodeType, &e);
        // The id is tested first because the entry pointer is not initialised and means nothing
        // when the node is unknown.
        if (id && e->send_mark == MARK_SHARED) {
            e->send_mark = MARK_EMBEDDED;
            ASSERT_EQ(out_node(&w.s, "ns:node", id, n), STATUS_OK);
        }
    }
    soap_element_end_out(&w.s, "ns:message");
    std::string xml = w.finish();
    EXPECT_NE(xml.find("<first href=\"#_1\"/>"), std::string::npos) << xml;

    Reader r(xml, kSoap11);
    ASSERT_EQ(soap_element_begin_in(&r.s, "ns:message", 0, nullptr), STATUS_OK);
    ASSERT_EQ(soap_element_begin_in(&r.s, "ns:graph", 0, nullptr), STATUS_OK);
    Node *got = nullptr;
    ASSERT_NE(in_node_pointer(&r.s, "first", &got), nullptr);
    ASSERT_EQ(soap_element_end_in(&r.s, "ns:graph"), STATUS_OK);
    EXPECT_EQ(got, nullptr);  // waiting for its id
    // The loop ends at the closing tag of ns:message, which is not an ns:node. Reading the node
    // with id _1 fills in got, which was null until then.
    while (soap_element_begin_in(&r.s, "ns:node", 0, nullptr) == STATUS_OK)
        ASSERT_NE(in_node_body(&r.s, "ns:node", nullptr), nullptr) << r.s.status;
    ASSERT_EQ(soap_element_end_in(&r.s, "ns:message"), STATUS_OK);
    ASSERT_EQ(soap_end_recv(&r.s), STATUS_OK);
    check_graph(got);
}

// Reads <r> with node pointers until the end and returns soap_end_recv's
// status, or the failing status of the reader.
int read_pointer_list(Reader &r) {
    if (soap_element_begin_in(&r.s, "r", 0, nullptr)) return r.s.status;
    Node *slots[8] = {};
    char *text = nullptr;
    for (int i = 0; i < 8; i++) {
        // A nonzero result means that no further element follows within <r>. Otherwise tag_buffer
        // names the coming element without consuming it, and so decides which reader to call.
        if (soap_peek_element(&r.s)) break;
        if (!strcmp(r.s.tag_buffer, "s")) {
            if (!soap_instring(&r.s, "s", &text, nullptr, TYPE_string, 1, -1, -1))
                return r.s.status;
        } else if (!in_node_pointer(&r.s, "p", &slots[i])) {
            return r.s.status;
        }
    }
    // Running out of elements leaves a status behind; it is cleared so that the result speaks for
    // the end tag and for the ids checked in soap_end_recv. The slots must live until that call,
    // as pending references point to them.
    r.s.status = STATUS_OK;
    if (soap_element_end_in(&r.s, "r")) return r.s.status;
    return soap_end_recv(&r.s);
}

// The same; when it fails, id_buffer must hold the key named.
int read_pointers(const std::string &xml, const char *key = nullptr) {
    Reader r(xml, kSoap12);
    int status = read_pointer_list(r);
    if (key) {
        EXPECT_STREQ(r.s.id_buffer, key);
    }
    return status;
}

TEST_F(XmlRoundTripTest, BrokenReferences) {
    const char *value = "<value>1</value><next xsi:nil=\"true\"/><other xsi:nil=\"true\"/>";
    // A null id skips the check of id_buffer. The key kept for a duplicate or a type clash begins
    // with '#', while that of a dangling reference is the bare name.
    struct Case {
        const char *name;
        std::string xml;
        int status;
        const char *id;
    } cases[] = {
        {"forward", std::string("<r><p ref=\"a\"/><p id=\"a\">") + value + "</p></r>", STATUS_OK,
         nullptr},
        {"duplicate",
         std::string("<r><p id=\"a\">") + value + "</p><p id=\"a\">" + value + "</p></r>",
         STATUS_DUPLICATE_ID, "#a"},
        {"dangling", "<r><p ref=\"nowhere\"/></r>", STATUS_MISSING_ID, "nowhere"},
        {"other type", "<r><s id=\"t\">text</s><p ref=\"t\"/></r>", STATUS_INCOMPATIBLE_REF, "#t"},
    };
    for (const Case &c : cases) EXPECT_EQ(read_pointers(c.xml, c.id), c.status) << c.name;
}

TEST_F(XmlRoundTripTest, HostileIdsAndReferences) {
    // Ids and references far longer than the buffers, and many of them.
    std::string long_id(5000, 'i');
    // Reference and id are the same 5000 characters, so the forward reference must still find its
    // target.
    std::string xml = "<r><p ref=\"" + long_id + "\"/><p id=\"" + long_id +
                      "\"><value>1</value><next xsi:nil=\"true\"/><other xsi:nil=\"true\"/></p>";
    xml += "</r>";
    EXPECT_EQ(read_pointers(xml), STATUS_OK);

    std::string many = "<r>";
    for (int i = 0; i < 100000; i++) many += "<x id=\"n" + std::to_string(i) + "\"/>";
    many += "<p ref=\"n99999\"/></r>";
    Reader r(many, kSoap12);
    ASSERT_EQ(soap_element_begin_in(&r.s, "r", 0, nullptr), STATUS_OK);
    for (int i = 0; i < 100000; i++) {
        ASSERT_EQ(soap_element_begin_in(&r.s, "x", 0, nullptr), STATUS_OK);
        // Entered under the node type, so that the reference from <p> to n99999 finds a matching
        // type and yields a pointer at once.
        ASSERT_NE(soap_id_enter(&r.s, r.s.id_buffer, nullptr, kNodeType, sizeof(Node), 0, nullptr,
                                nullptr, nullptr),
                  nullptr);
    }
    Node *p = nullptr;
    ASSERT_NE(in_node_pointer(&r.s, "p", &p), nullptr);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(soap_element_end_in(&r.s, "r"), STATUS_OK);
    EXPECT_EQ(soap_end_recv(&r.s), STATUS_OK);
}

}  // namespace
