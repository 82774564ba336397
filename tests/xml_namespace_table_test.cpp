// Which row of the namespace table a declared URI stands for, for the
// working table copied from the context's table (its rows worked out once
// and kept from message to message) and for one the host put in place, and
// the declarations the first element written carries.
#include <string.h>

#include <string>
#include <vector>

#include "writer_fixture.h"
#include "xml_input_fixture.h"

namespace {

using quillon::find_binding;
using quillon::fix_envelope_rows;

// Rows chosen so that the order of the rows decides: a pattern row before a
// row whose URI the pattern accepts, a URI that begins another, a URI twice,
// a row with a pattern and no URI, exact URIs compared case and all,
// patterns compared without case, a pattern row that accepts the URIs of
// rows before it, and patterns whose last characters are wildcards.
const struct namespace_entry kRows[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope",
     nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding",
     nullptr},
    {"a", "urn:ab", nullptr, nullptr},
    {"w", "urn:w", "urn:x-*", nullptr},
    {"x", "urn:x1", nullptr, nullptr},
    {"ab", "urn:a", nullptr, nullptr},
    {"dup", "urn:ab", nullptr, nullptr},
    {"n", nullptr, "urn:n*", nullptr},
    {"c", "URN:Case", nullptr, nullptr},
    {"p", "urn:p", "URN:P*", nullptr},
    {"late", "urn:late", "urn:a*", nullptr},
    {"t", "urn:t", "urn:*:V-", nullptr},
    {"s", "urn:s", "u-n:Q", nullptr},
    {nullptr, nullptr, nullptr, nullptr}};
constexpr size_t kRowCount = sizeof kRows / sizeof kRows[0];

struct Declared {
    const char *uri;
    long row;             // -1: a namespace of its own
    const char *variant;  // the URI the row remembers afterwards, or null
};

struct LookupCase {
    const char *name;
    std::vector<Declared> steps;  // declared in turn at depth 0, prefix "q<i>"
};

const LookupCase kLookupCases[] = {
    {"exact URI", {{"urn:ab", 2, nullptr}}},
    {"URI that begins another row's", {{"urn:a", 5, nullptr}}},
    {"URI that another row's begins", {{"urn:abc", 10, "urn:abc"}}},
    {"exact row before a pattern row that accepts it", {{"urn:a", 5, nullptr}}},
    {"unknown URI", {{"urn:zz", -1, nullptr}}},
    {"earlier pattern row wins over a later exact row", {{"urn:x1", 3, "urn:x1"}}},
    {"row's own URI", {{"urn:w", 3, nullptr}}},
    {"pattern needs its one-character wildcard", {{"urn:x", -1, nullptr}}},
    {"pattern row without URI", {{"urn:n5", 7, "urn:n5"}}},
    {"pattern star takes nothing", {{"urn:n", 7, "urn:n"}}},
    {"pattern ends at a quote", {{"urn:n\"x", 7, "urn:n\"x"}}},
    {"exact URIs keep their case", {{"urn:case", -1, nullptr}, {"URN:Case", 8, nullptr}}},
    {"patterns ignore case", {{"urn:PQ", 9, "urn:PQ"}}},
    {"pattern ending in a wildcard", {{"urn:y:v1", 11, "urn:y:v1"}}},
    {"pattern's end in capitals", {{"URN:Y:V1", 11, "URN:Y:V1"}, {"UXN:Q", 12, "UXN:Q"}}},
    {"pattern's last characters differ", {{"urn:y:w1", -1, nullptr}}},
    {"URI shorter than the pattern's end", {{"urn:y:v", -1, nullptr}}},
    {"short pattern without star", {{"uXn:q", 12, "uXn:q"}}},
    {"short pattern without star, URI longer", {{"uXn:qq", -1, nullptr}}},
    {"short pattern without star, last byte differs", {{"uxn:r", -1, nullptr}}},
    {"envelope row by pattern", {{"http://www.w3.org/2003/05/soap-envelope", 0,
                                  "http://www.w3.org/2003/05/soap-envelope"}}},
    {"encoding row by URI", {{"http://schemas.xmlsoap.org/soap/encoding/", 1, nullptr}}},
    {"empty URI", {{"", -1, nullptr}}},
    {"a remembered variant is matched again", {{"urn:x1", 3, "urn:x1"}, {"urn:x1", 3, "urn:x1"}}},
    {"while a variant is remembered another is not taken",
     {{"urn:x1", 3, "urn:x1"}, {"urn:x2", -1, nullptr}, {"urn:x1", 3, "urn:x1"}}},
    {"a remembered variant keeps a later row's URI from the pattern",
     {{"urn:x2", 3, "urn:x2"}, {"urn:x1", 4, nullptr}}},
    {"the row's own URI forgets the variant",
     {{"urn:x1", 3, "urn:x1"}, {"urn:w", 3, nullptr}, {"urn:x2", 3, "urn:x2"}}},
};

enum class Table { kCopied, kPlacedByHost };

class NamespaceRows : public XmlInput, public ::testing::WithParamInterface<Table> {
protected:
    void SetUp() override {
        XmlInput::SetUp();
        s->namespace_table = kRows;
        begin_message();
    }
    // A new message: the working table is made again, from the context's
    // table or as a host's own copy of the rows.
    void begin_message() {
        open("");
        if (GetParam() == Table::kPlacedByHost) {
            soap_free(s);
            auto *t = static_cast<struct namespace_entry *>(SM_alloc(sizeof kRows));
            ASSERT_NE(t, nullptr);
            memcpy(t, kRows, sizeof kRows);
            s->local_namespace_table = t;
        }
    }
    // The row and the remembered variant of row `row` after declaring uri.
    void expect_declared(const Declared &d, const std::string &prefix, const char *name) {
        ASSERT_EQ(soap_push_namespace(s, prefix.c_str(), d.uri), STATUS_OK) << name;
        struct namespace_binding *b = find_binding(s, prefix.c_str(), prefix.size());
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->index, d.row) << name << ": " << d.uri;
        if (d.row < 0) {
            ASSERT_NE(b->uri, nullptr) << name;
            EXPECT_STREQ(b->uri, d.uri) << name;
            return;
        }
        const char *variant = s->local_namespace_table[d.row].current_uri;
        if (d.variant) {
            ASSERT_NE(variant, nullptr) << name << ": " << d.uri;
            EXPECT_STREQ(variant, d.variant) << name;
        } else {
            EXPECT_EQ(variant, nullptr) << name << ": " << d.uri;
        }
    }
};

TEST_P(NamespaceRows, DeclaredUriFindsTheFirstRowThatAcceptsIt) {
    for (const LookupCase &c : kLookupCases) {
        begin_message();
        if (GetParam() == Table::kCopied) {
            ASSERT_NE(s->library_private.namespace_index, nullptr);
        }
        for (size_t i = 0; i < c.steps.size(); i++)
            expect_declared(c.steps[i], "q" + std::to_string(i), c.name);
    }
}

TEST_P(NamespaceRows, EnvelopeRowsKeepTheirNamespaceInsideTheRoot) {
    ASSERT_EQ(fix_envelope_rows(s, "http://www.w3.org/2003/05/soap-envelope",
                                "http://www.w3.org/2003/05/soap-encoding"),
              STATUS_OK);
    s->nesting_level = 1;
    // The row's own URI is another namespace now; the one it stands for
    // still finds it.
    expect_declared({"http://schemas.xmlsoap.org/soap/envelope/", -1, nullptr}, "e1", "fixed");
    expect_declared({"http://www.w3.org/2003/05/soap-envelope", 0,
                     "http://www.w3.org/2003/05/soap-envelope"},
                    "e2", "fixed");
    expect_declared({"urn:ab", 2, nullptr}, "e3", "fixed");
}

TEST_P(NamespaceRows, TagsMatchThroughTheRowFound) {
    ASSERT_EQ(soap_push_namespace(s, "z", "urn:x1"), STATUS_OK);
    EXPECT_EQ(soap_match_tag(s, "z:op", "w:op"), STATUS_OK);
    EXPECT_EQ(soap_match_tag(s, "z:op", "x:op"), STATUS_TAG_MISMATCH);
    ASSERT_EQ(soap_push_namespace(s, "y", "urn:ab"), STATUS_OK);
    EXPECT_EQ(soap_match_tag(s, "y:op", "a:op"), STATUS_OK);
    EXPECT_EQ(soap_match_tag(s, "y:op", "dup:op"), STATUS_TAG_MISMATCH);
}

// Declared URIs made of pieces of the table's URIs and patterns, with
// letters in other cases and quotes, find the same rows and remember the
// same variants whether the rows were worked out or walked.
TEST(NamespaceRowsAgree, CopiedAndPlacedTablesFindTheSameRows) {
    const char *pieces[] = {"urn:", "a", "b", "x", "1", "y:", "v", "V", "w", "n", "\"", "q",
                            "http://www.w3.org/", "2003/05/", "soap-envelope", "p", "P",
                            "uXn:", "Case", "late", "-", ":"};
    constexpr size_t kPieces = sizeof pieces / sizeof pieces[0];
    uint32_t seed = 12345;
    auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 2000; round++) {
        std::string uri;
        for (unsigned k = next() % 7; k > 0; k--) uri += pieces[next() % kPieces];
        std::string second = round % 3 ? uri : "urn:w";
        long rows[2][2];
        std::string variants[2][2];
        for (int placed = 0; placed < 2; placed++) {
            struct soap *s = soap_new();
            s->namespace_table = kRows;
            soap_set_local_namespaces(s);
            if (placed) {
                soap_free(s);
                auto *t = static_cast<struct namespace_entry *>(SM_alloc(sizeof kRows));
                memcpy(t, kRows, sizeof kRows);
                s->local_namespace_table = t;
            }
            const char *declared[2] = {uri.c_str(), second.c_str()};
            for (int d = 0; d < 2; d++) {
                ASSERT_EQ(soap_push_namespace(s, d ? "b" : "a", declared[d]), STATUS_OK);
                long row = s->namespace_bindings->index;
                rows[placed][d] = row;
                const char *v = row >= 0 ? s->local_namespace_table[row].current_uri : nullptr;
                variants[placed][d] = v ? v : "(none)";
            }
            soap_end(s);
            soap_done(s);
            soap_del(s);
        }
        for (int d = 0; d < 2; d++) {
            EXPECT_EQ(rows[0][d], rows[1][d]) << uri << " then " << second;
            EXPECT_EQ(variants[0][d], variants[1][d]) << uri << " then " << second;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, NamespaceRows,
                         ::testing::Values(Table::kCopied, Table::kPlacedByHost));

using NamespaceTableChanges = XmlInput;

// The row a URI declared at depth 0 of a new message stands for, or -2 when
// the declaration failed.
long row_of(struct soap *s, const char *uri) {
    if (soap_push_namespace(s, "q", uri)) return -2;
    return s->namespace_bindings->index;
}

TEST_F(NamespaceTableChanges, RowsChangedInPlaceBetweenMessages) {
    struct namespace_entry rows[kRowCount];
    memcpy(rows, kRows, sizeof rows);
    s->namespace_table = rows;
    open("");
    EXPECT_EQ(row_of(s, "urn:ab"), 2);
    EXPECT_EQ(row_of(s, "urn:moved"), -1);
    rows[2].uri = "urn:moved";
    rows[9].uri_pattern = nullptr;
    open("");
    EXPECT_EQ(row_of(s, "urn:moved"), 2);
    EXPECT_EQ(row_of(s, "urn:ab"), 6);
    EXPECT_EQ(row_of(s, "urn:pq"), -1);
    // One row fewer.
    rows[kRowCount - 2] = rows[kRowCount - 1];
    open("");
    EXPECT_EQ(row_of(s, "uXn:q"), -1);
    EXPECT_EQ(row_of(s, "urn:abc"), 10);
    EXPECT_EQ(row_of(s, "urn:p"), 9);
    EXPECT_EQ(row_of(s, "URN:Case"), 8);
}

TEST_F(NamespaceTableChanges, AnotherTableBetweenMessages) {
    static const struct namespace_entry other[] = {
        {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", nullptr, nullptr},
        {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", nullptr, nullptr},
        {"o", "urn:ab", nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr}};
    s->namespace_table = kRows;
    open("");
    EXPECT_EQ(row_of(s, "urn:x1"), 3);
    s->namespace_table = other;
    open("");
    EXPECT_EQ(row_of(s, "urn:x1"), -1);
    EXPECT_EQ(row_of(s, "urn:ab"), 2);
    EXPECT_EQ(soap_match_tag(s, "q:e", "o:e"), STATUS_OK);
    // And back, through soap_set_namespaces inside a message.
    EXPECT_EQ(soap_set_namespaces(s, kRows), STATUS_OK);
    EXPECT_EQ(soap_match_tag(s, "q:e", "a:e"), STATUS_OK);
    EXPECT_EQ(row_of(s, "urn:x1"), 3);
}

TEST_F(NamespaceTableChanges, EnvelopeRowRecognisedInTheOtherVersionComesFirst) {
    // The envelope row accepts the other version's namespace only once the
    // envelope came in it; a later row has that namespace as its URI.
    static const struct namespace_entry rows[] = {
        {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", nullptr, nullptr},
        {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", nullptr, nullptr},
        {"env12", "http://www.w3.org/2003/05/soap-envelope", nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr}};
    s->namespace_table = rows;
    open("");
    EXPECT_EQ(row_of(s, "http://www.w3.org/2003/05/soap-envelope"), 2);
    open("");
    ASSERT_EQ(fix_envelope_rows(s, "http://www.w3.org/2003/05/soap-envelope",
                                "http://www.w3.org/2003/05/soap-encoding"),
              STATUS_OK);
    s->nesting_level = 1;
    EXPECT_EQ(row_of(s, "http://www.w3.org/2003/05/soap-envelope"), 0);
    EXPECT_EQ(row_of(s, "http://schemas.xmlsoap.org/soap/envelope/"), -1);
}

TEST_F(NamespaceTableChanges, TableOfManyRows) {
    // More rows than the context keeps room for: the rows are worked out in
    // a block of their own, given back when the context is done.
    std::vector<std::string> uris;
    std::vector<std::string> prefixes;
    for (int i = 0; i < 300; i++) {
        uris.push_back("urn:example:service:" + std::to_string(i));
        prefixes.push_back("p" + std::to_string(i));
    }
    std::vector<struct namespace_entry> rows;
    rows.push_back(kRows[0]);
    rows.push_back(kRows[1]);
    for (int i = 0; i < 300; i++)
        rows.push_back({prefixes[i].c_str(), uris[i].c_str(),
                        i == 150 ? "urn:late*" : nullptr, nullptr});
    rows.push_back({nullptr, nullptr, nullptr, nullptr});
    s->namespace_table = rows.data();
    for (int message = 0; message < 2; message++) {
        open("");
        EXPECT_EQ(row_of(s, "urn:example:service:299"), 301);
        EXPECT_EQ(row_of(s, "urn:example:service:0"), 2);
        EXPECT_EQ(row_of(s, "urn:example:service:30"), 32);
        EXPECT_EQ(row_of(s, "urn:example:service:3000"), -1);
        EXPECT_EQ(row_of(s, "urn:late-comer"), 152);
    }
}

TEST_F(NamespaceTableChanges, VariantsInTheContextsTableAreNotCopied) {
    char variant[] = "urn:x7";
    struct namespace_entry rows[kRowCount];
    memcpy(rows, kRows, sizeof rows);
    rows[3].current_uri = variant;
    s->namespace_table = rows;
    for (int message = 0; message < 2; message++) {
        open("");
        for (size_t i = 0; i + 1 < kRowCount; i++)
            EXPECT_EQ(s->local_namespace_table[i].current_uri, nullptr) << i;
        EXPECT_EQ(row_of(s, "urn:x7"), 3);
        EXPECT_STREQ(s->local_namespace_table[3].current_uri, "urn:x7");
        EXPECT_NE(s->local_namespace_table[3].current_uri, variant);
    }
}

TEST_F(NamespaceTableChanges, EncodingStyleIntoTheTableIsLetGoAtTheMessageEnd) {
    static const char other_style[] = "urn:ab";  // the text of a row's URI, not the row's
    struct StyleCase {
        const char *name;
        const char *(*style)(struct soap *s);
        bool let_go;
    };
    const StyleCase cases[] = {
        {"a row's URI", [](struct soap *) { return kRows[6].uri; }, true},
        {"the envelope row's variant",
         [](struct soap *s) {
             fix_envelope_rows(s, "http://www.w3.org/2003/05/soap-envelope", nullptr);
             return static_cast<const char *>(s->local_namespace_table[0].current_uri);
         },
         true},
        {"a pattern row's variant",
         [](struct soap *s) {
             soap_push_namespace(s, "q", "urn:x1");
             return static_cast<const char *>(s->local_namespace_table[3].current_uri);
         },
         true},
        {"a text of its own", [](struct soap *) { return other_style; }, false},
    };
    s->namespace_table = kRows;
    for (const StyleCase &c : cases) {
        open("");
        const char *style = c.style(s);
        ASSERT_NE(style, nullptr) << c.name;
        s->encoding_style = style;
        soap_free(s);
        if (c.let_go)
            EXPECT_STREQ(s->encoding_style, "") << c.name;
        else
            EXPECT_EQ(s->encoding_style, other_style) << c.name;
        EXPECT_EQ(s->local_namespace_table, nullptr);
    }
}

TEST_F(NamespaceTableChanges, PrefixesThatDifferInOneByteAreTold) {
    // Prefixes of every length up to past two words, each pushed beside
    // ones that differ from it in one byte, newer than it.
    s->namespace_table = kRows;
    for (size_t n = 1; n <= 20; n++) {
        for (size_t at = 0; at < n; at++) {
            open("");
            std::string prefix;
            for (size_t i = 0; i < n; i++) prefix += static_cast<char>('a' + i % 26);
            std::string other = prefix;
            other[at] = 'Z';
            ASSERT_EQ(soap_push_namespace(s, prefix.c_str(), "urn:ab"), STATUS_OK);
            ASSERT_EQ(soap_push_namespace(s, other.c_str(), "urn:zz"), STATUS_OK);
            ASSERT_EQ(soap_push_namespace(s, (prefix + "x").c_str(), "urn:zz"), STATUS_OK);
            struct namespace_binding *b = find_binding(s, prefix.c_str(), n);
            ASSERT_NE(b, nullptr) << prefix;
            EXPECT_EQ(b->index, 2) << prefix << " beside " << other;
            EXPECT_EQ(soap_match_tag(s, (prefix + ":e").c_str(), "a:e"), STATUS_OK) << prefix;
            EXPECT_EQ(soap_match_tag(s, (other + ":e").c_str(), "a:e"), STATUS_TAG_MISMATCH);
        }
    }
}

// --- The declarations of the first element ---

using Declarations = LeakCheck;

constexpr uint32_t kKinds[] = {MODE_XFER_DIRECT, MODE_XFER_BUFFERED,
                               MODE_XFER_STORED | MODE_NO_HTTP};

// The start tag of one element written with table, in every transfer kind
// and after a counting pass, which all agree; prepare runs before it.
template <typename Prepare>
std::string first_element(const struct namespace_entry *table, Prepare prepare) {
    std::string first;
    for (uint32_t kind : kKinds) {
        CapturedOutput o(kind, table);
        prepare(&o.s);
        soap_begin_count(&o.s);
        o.s.active_mode |= MODE_COUNTING;
        o.s.xml_prolog = "";
        EXPECT_EQ(soap_element_begin_out(&o.s, "e", 0, nullptr), STATUS_OK);
        size_t counted = o.s.byte_count;
        soap_end_count(&o.s);
        prepare(&o.s);
        o.begin();
        EXPECT_EQ(soap_element_begin_out(&o.s, "e", 0, nullptr), STATUS_OK);
        std::string got = o.end();
        EXPECT_EQ(counted, got.size()) << "kind " << kind;
        if (kind == kKinds[0])
            first = got;
        else
            EXPECT_EQ(got, first) << "kind " << kind;
        soap_end(&o.s);
        soap_done(&o.s);
    }
    return first;
}

TEST_F(Declarations, RowsNeedingEscapesAndSkippedRows) {
    static const struct namespace_entry table[] = {
        {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", nullptr, nullptr},
        {"amp", "urn:a&b<c\"d", nullptr, nullptr},
        {"", "urn:default", nullptr, nullptr},
        {"none", nullptr, nullptr, nullptr},
        {"tab", "urn:\t\n\r", nullptr, nullptr},
        {"hi", "urn:\xc3\xa9", nullptr, nullptr},
        {"last", "urn:last", nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr}};
    EXPECT_EQ(first_element(table, [](struct soap *) {}),
              "<e xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
              " xmlns:amp=\"urn:a&amp;b&lt;c&quot;d\" xmlns:tab=\"urn:&#x9;&#xA;&#xD;\""
              " xmlns:hi=\"urn:&#195;&#169;\" xmlns:last=\"urn:last\">");
}

TEST_F(Declarations, RowsDeclareTheNamespaceTheyStandForNow) {
    // The envelope row recognised in the other version, a pattern row's
    // variant, and a variant equal to the row's own URI.
    static const struct namespace_entry table[] = {
        {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope",
         nullptr},
        {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", nullptr, nullptr},
        {"v", "urn:v", "urn:v*", nullptr},
        {"k", "urn:k", nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr}};
    std::string got = first_element(table, [](struct soap *s) {
        soap_set_local_namespaces(s);
        fix_envelope_rows(s, "http://www.w3.org/2003/05/soap-envelope",
                          "http://schemas.xmlsoap.org/soap/encoding/");
        soap_push_namespace(s, "x", "urn:v&2");
    });
    EXPECT_EQ(got,
              "<e xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""
              " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
              " xmlns:v=\"urn:v&amp;2\" xmlns:k=\"urn:k\">");
}

}  // namespace
