// The namespace table, prefix bindings, tag matching and the canonical
// output bindings.
#include <string.h>

#include <string>

#include "xml_input_fixture.h"

namespace {

using quillon::find_binding;
using quillon::push_output_binding;
using quillon::use_prefix;

// Opens an empty document for every test, so the tests drive the context s by direct calls with no
// parsing in between. They rely on the table that is in use after open: row 4 has the prefix ns,
// and row 6 has a null prefix and so ends the table.
class Namespaces : public XmlInput {
protected:
    void SetUp() override {
        XmlInput::SetUp();
        open("");
    }
};

// The context matches against a table of its own because pushing a binding writes to it: a URI
// found through the pattern of a row is stored in that row's current_uri. A constant table handed
// in by a caller, such as v12 below, could not take that write.
TEST_F(Namespaces, LocalTableIsACopyAndSetsTheVersion) {
    ASSERT_NE(s->local_namespace_table, nullptr);
    EXPECT_NE(s->local_namespace_table, kTestNamespaces);
    EXPECT_STREQ(s->local_namespace_table[4].prefix, "ns");
    EXPECT_EQ(s->local_namespace_table[6].prefix, nullptr);
    EXPECT_EQ(s->soap_version, 1);

    static const struct namespace_entry v12[] = {
        {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope", nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr}};
    // The version follows from the URI in the SOAP-ENV row: the 2003/05 envelope gives 2, where
    // the table set up by the fixture gave 1. The row of null pointers ends the table.
    EXPECT_EQ(soap_set_namespaces(s, v12), STATUS_OK);
    EXPECT_EQ(s->soap_version, 2);
    // An existing copy is kept.
    struct namespace_entry *t = s->local_namespace_table;
    soap_set_local_namespaces(s);
    EXPECT_EQ(s->local_namespace_table, t);
}

// One row is one call of soap_match_tag. The prefix in input is the document's and is looked up
// among the pushed bindings; the prefix in expected is the one of the namespace table. The two
// names agree when both prefixes lead to the same table row, however they are spelled.
struct MatchCase {
    const char *declarations;  // prefix=uri pairs pushed at depth 0
    const char *input;
    const char *expected;
    int result;
};

// With "x=urn:a" the prefix x is bound to the ns row, so x:op matches ns:op; bound to urn:b it
// does not. An empty part of the expected name is not compared: "ns:" takes any local name, ":op"
// takes any prefix even if undeclared, and "" takes everything. The prefix xml matches itself
// without a declaration.
const MatchCase kMatchCases[] = {
    {"x=urn:a", "x:op", "ns:op", STATUS_OK},
    {"x=urn:b", "x:op", "ns:op", STATUS_TAG_MISMATCH},
    {"x=urn:a", "x:op", "ns:other", STATUS_TAG_MISMATCH},
    {"x=urn:a", "x:op", "m:op", STATUS_TAG_MISMATCH},
    {"", "x:op", "ns:op", STATUS_TAG_MISMATCH},  // undeclared prefix
    {"=urn:a", "op", "ns:op", STATUS_OK},        // default namespace
    {"", "op", "ns:op", STATUS_TAG_MISMATCH},
    {"=urn:b", "op", "ns:op", STATUS_TAG_MISMATCH},
    {"", "any:op", "op", STATUS_OK},  // no expected prefix: namespaces not compared
    {"", "op", "op", STATUS_OK},
    {"", "op", "other", STATUS_TAG_MISMATCH},
    {"x=urn:a", "x:whatever", "ns:", STATUS_OK},
    {"", "x:op", ":op", STATUS_OK},
    {"", "xml:lang", "xml:lang", STATUS_OK},
    {"", "x:op", "", STATUS_OK},
    {"x=urn:a-2", "x:op", "ns:op", STATUS_OK},  // through the pattern
    {"x=urn:a y=urn:b", "x:op", "ns:op", STATUS_OK},
    {"x=urn:b x=urn:a", "x:op", "ns:op", STATUS_OK},  // newest binding wins
};

// Splits the list at blanks and each pair at its first equals sign. "=urn:a" gives an empty
// prefix, which declares the default namespace, and an empty list pushes nothing because the loop
// is not entered.
void push_all(struct soap *s, const char *declarations) {
    std::string d = declarations;
    size_t p = 0;
    while (p < d.size()) {
        size_t e = d.find(' ', p);
        // The last pair has no blank after it, so it ends at the end of the string. For "x=urn:a
        // y=urn:b" e is 7 and then 15; p becomes 8 and then 16, which is past the size of 15 and
        // ends the loop.
        if (e == std::string::npos) e = d.size();
        std::string one = d.substr(p, e - p);
        size_t eq = one.find('=');
        // Both arguments are temporary strings that are gone after this statement, so the binding
        // cannot depend on the pointers passed here. A failing ASSERT leaves only this helper, not
        // the test that called it.
        ASSERT_EQ(soap_push_namespace(s, one.substr(0, eq).c_str(), one.substr(eq + 1).c_str()),
                  STATUS_OK);
        p = e + 1;
    }
}

TEST_F(Namespaces, TagMatching) {
    for (const MatchCase &c : kMatchCases) {
        // Reopening drops the bindings of the case before; without it a prefix declared there
        // would still resolve in the cases that expect it to be undeclared.
        open("");
        push_all(s, c.declarations);
        EXPECT_EQ(soap_match_tag(s, c.input, c.expected), c.result)
            << c.declarations << " " << c.input << " ~ " << c.expected;
    }
    // A null name on either side counts as a match, so callers can pass null for "any element".
    EXPECT_EQ(soap_match_tag(s, nullptr, "ns:op"), STATUS_OK);
    EXPECT_EQ(soap_match_tag(s, "a", nullptr), STATUS_OK);
}

// The last two arguments are the prefix lengths without the colon, such as 1 for x and 2 for ns.
// The result keeps apart what soap_match_tag reports alike as a tag mismatch: a prefix bound to
// another namespace gives STATUS_NAMESPACE_MISMATCH, a prefix with no binding gives
// STATUS_SYNTAX_ERROR.
TEST_F(Namespaces, NamespaceComparisonResults) {
    soap_push_namespace(s, "x", "urn:a");
    soap_push_namespace(s, "y", "urn:unknown");
    EXPECT_EQ(soap_match_namespace(s, "x:op", "ns:op", 1, 2), STATUS_OK);
    EXPECT_EQ(soap_match_namespace(s, "x:op", "m:op", 1, 1), STATUS_NAMESPACE_MISMATCH);
    EXPECT_EQ(soap_match_namespace(s, "y:op", "ns:op", 1, 2), STATUS_NAMESPACE_MISMATCH);
    EXPECT_EQ(soap_match_namespace(s, "z:op", "ns:op", 1, 2), STATUS_SYNTAX_ERROR);
    EXPECT_EQ(soap_match_namespace(s, "xml:a", "xml:a", 3, 3), STATUS_OK);
    EXPECT_EQ(s->status, STATUS_OK);  // never set
}

// A binding that found a table row stores only the row's index and leaves its own uri null. The
// spelling the document used would then be lost when the row was found by pattern, so the row
// keeps it in current_uri; declaring the exact URI urn:a clears it again.
TEST_F(Namespaces, PatternRemembersTheVariantUntilAnExactMatch) {
    struct namespace_entry *ns = &s->local_namespace_table[4];
    ASSERT_EQ(soap_push_namespace(s, "x", "urn:a-2"), STATUS_OK);
    ASSERT_NE(ns->current_uri, nullptr);
    EXPECT_STREQ(ns->current_uri, "urn:a-2");
    EXPECT_EQ(s->namespace_bindings->index, 4);
    EXPECT_EQ(s->namespace_bindings->uri, nullptr);
    // The same variant again matches through the current URI.
    ASSERT_EQ(soap_push_namespace(s, "z", "urn:a-2"), STATUS_OK);
    EXPECT_EQ(s->namespace_bindings->index, 4);
    ASSERT_EQ(soap_push_namespace(s, "y", "urn:a"), STATUS_OK);
    EXPECT_EQ(ns->current_uri, nullptr);
    EXPECT_EQ(s->namespace_bindings->index, 4);
    // An unknown URI keeps a copy.
    ASSERT_EQ(soap_push_namespace(s, "q", "urn:zzz"), STATUS_OK);
    // Index -1 says that no row was found. The binding then has to carry the URI itself, as there
    // is no row to take it from.
    EXPECT_EQ(s->namespace_bindings->index, -1);
    EXPECT_STREQ(s->namespace_bindings->uri, "urn:zzz");
}

// A binding is stamped with the nesting level at which it is pushed. soap_pop_namespace drops the
// bindings whose level is equal to or above the current one, so the level has to be set before the
// call.
TEST_F(Namespaces, BindingsGoOutOfScopeByLevel) {
    s->nesting_level = 0;
    soap_push_namespace(s, "a", "urn:a");
    s->nesting_level = 1;
    soap_push_namespace(s, "b", "urn:m");
    s->nesting_level = 2;
    soap_push_namespace(s, "c", "urn:m");
    s->nesting_level = 1;
    // At level 1 this removes c, pushed at level 2, and also b, pushed at level 1 itself. Only a,
    // from level 0, remains.
    soap_pop_namespace(s);
    EXPECT_STREQ(s->namespace_bindings->prefix, "a");
    EXPECT_EQ(soap_match_tag(s, "b:x", "m:x"), STATUS_TAG_MISMATCH);
    EXPECT_EQ(soap_match_tag(s, "a:x", "ns:x"), STATUS_OK);
    s->nesting_level = 0;
    soap_pop_namespace(s);
    EXPECT_EQ(s->namespace_bindings, nullptr);
}

// Row indexes of the old table mean nothing in the new one, so each binding has to be looked up
// again by URI. For x that must be the variant urn:a-7 and not the old row's urn:a, because only
// the variant occurs in the new table. The URI urn:m of y has no row there.
TEST_F(Namespaces, SetNamespacesRebindsBindingsInScope) {
    s->nesting_level = 1;
    soap_push_namespace(s, "x", "urn:a-7");  // pattern variant of ns
    s->nesting_level = 2;
    soap_push_namespace(s, "y", "urn:m");
    soap_push_namespace(s, "z", "urn:other");
    // The current level differs from the levels of all three bindings. A rebinding that stamped
    // them with the current level, or that did not put the level back afterwards, would be caught
    // by the checks below.
    s->nesting_level = 3;
    static const struct namespace_entry other[] = {{"SOAP-ENV", "urn:env", nullptr, nullptr},
                                                   {"p", "urn:other", nullptr, nullptr},
                                                   {"q", "urn:a-7", nullptr, nullptr},
                                                   {nullptr, nullptr, nullptr, nullptr}};
    EXPECT_EQ(soap_set_namespaces(s, other), STATUS_OK);
    EXPECT_EQ(s->nesting_level, 3u);
    EXPECT_EQ(soap_match_tag(s, "x:e", "q:e"), STATUS_OK);  // via the variant seen
    EXPECT_EQ(soap_match_tag(s, "z:e", "p:e"), STATUS_OK);
    EXPECT_EQ(soap_match_tag(s, "y:e", "p:e"), STATUS_TAG_MISMATCH);
    // Order and levels are kept.
    struct namespace_binding *b = s->namespace_bindings;
    ASSERT_NE(b, nullptr);
    // The list runs from the newest binding to the oldest. This order decides which of two
    // bindings of one prefix wins and lets a pop work from the head, so it has to survive the
    // change of table.
    EXPECT_STREQ(b->prefix, "z");
    EXPECT_EQ(b->level, 2u);
    EXPECT_STREQ(b->next->prefix, "y");
    EXPECT_STREQ(b->next->next->prefix, "x");
    EXPECT_EQ(b->next->next->level, 1u);
}

// A name without a prefix and without a default namespace is legal, so it gives null and leaves
// the status alone. A prefix that is not bound also gives null but sets STATUS_NAMESPACE_MISMATCH,
// so callers have to look at the status to tell the two apart.
TEST_F(Namespaces, CurrentNamespace) {
    soap_push_namespace(s, "x", "urn:a-3");
    soap_push_namespace(s, "u", "urn:unknown");
    soap_push_namespace(s, "", "urn:m");
    EXPECT_STREQ(soap_current_namespace(s, "x:e"), "urn:a");  // the URI the application knows
    EXPECT_STREQ(soap_current_namespace(s, "u:e"), "urn:unknown");
    EXPECT_STREQ(soap_current_namespace(s, "e"), "urn:m");
    EXPECT_EQ(s->status, STATUS_OK);
    EXPECT_EQ(soap_current_namespace(s, "nope:e"), nullptr);
    EXPECT_EQ(s->status, STATUS_NAMESPACE_MISMATCH);
    open("");
    s->status = STATUS_OK;
    EXPECT_EQ(soap_current_namespace(s, "e"), nullptr);
    EXPECT_EQ(s->status, STATUS_OK);
}

// The callback reports whether the push failed. It clears the status before and pops at level 0
// after each attempt, so no attempt starts with the error or the binding of the one before.
TEST_F(Namespaces, PushOutOfMemory) {
    for_each_allocation_failure([&](long) {
        s->status = STATUS_OK;
        int r = soap_push_namespace(s, "x", "urn:unknown");
        if (r) {
            EXPECT_EQ(r, STATUS_OUT_OF_MEMORY);
            EXPECT_EQ(s->status, STATUS_OUT_OF_MEMORY);
        }
        s->nesting_level = 0;
        soap_pop_namespace(s);
        return r != 0;
    });
}

struct PatternCase {
    const char *text, *pattern;
    bool match;
};
// In a pattern an asterisk stands for any run of characters, even none, and a hyphen for exactly
// one character, so "urn:a-b" takes "urn:aXb" but not "urn:ab". The letters A to Z compare without
// case. A double quote in the text ends it, as for a value cut out of a header. In "a1b2c" against
// "a*b*c" the asterisks take 1 and 2; "a1b2d" fails on the final c.
const PatternCase kPatternCases[] = {
        {"UTF-8", "utf-8*", true},
        {"utf_8", "utf-8*", true},
        {"utf-8; charset", "utf-8*", true},
        {"ISO-8859-1\"", "iso-8859-1*", true},
        {"text/xml; charset=utf-8", "text/xml*", true},
        {"application/soap+xml", "text/*", false},
        {"text/html", "text/*", true},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"ab", "abc", false},
        {"abc", "ab", false},
        {"", "*", true},
        {"", "", true},
        {"x\"tail", "x", true},
        {"urn:a-2", "urn:a*", true},
        {"urn:x:end", "urn:*:end", true},
        {"urn:x:y:end", "urn:*end", true},
        {"urn:x:y", "urn:*end", false},
        {"[]", "a", false},  // only A-Z fold
        {"HTTP://WWW.W3.ORG/2003/05/soap-envelope", "http://www.w3.org/*/soap-envelope", true},
        {"http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/soap-envelope", false},
        {"urn:aXb:1", "urn:a-b*", true},
        {"urn:ab", "urn:a-b*", false},
        {"urn:aXb", "urn:a-b", true},
        {"urn", "urn:*", false},
        {"urn:a\"more", "urn:*a", true},
        {"x/end", "*/end", true},
        {"a1b2c", "a*b*c", true},
        {"a1b2d", "a*b*c", false},
};

TEST(TagCompare, Patterns) {
    for (const PatternCase &c : kPatternCases)
        EXPECT_EQ(soap_tag_cmp(c.text, c.pattern) == 0, c.match) << c.text << " ~ " << c.pattern;
}

// The row p has a URI that no case text equals, so x can reach it only through the pattern. The
// table is a local array that is not const, since each case puts its own pattern into row 2 before
// the context copies the table again.
TEST_F(Namespaces, PatternRowsBindTheUrisTheirPatternMatches) {
    // A declared URI finds a row through its pattern exactly when the
    // pattern matches, whatever shortcut the search takes.
    struct namespace_entry table[] = {
        {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", nullptr, nullptr},
        {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", nullptr, nullptr},
        {"p", "urn:none:never", nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr}};
    for (const PatternCase &c : kPatternCases) {
        open("");  // no binding or remembered URI of the case before
        table[2].uri_pattern = c.pattern;
        ASSERT_EQ(soap_set_namespaces(s, table), STATUS_OK);
        ASSERT_EQ(soap_push_namespace(s, "x", c.text), STATUS_OK);
        EXPECT_EQ(soap_match_tag(s, "x:a", "p:a") == STATUS_OK, c.match)
            << c.text << " ~ " << c.pattern;
    }
    // The array table ends with this function, so the context is moved to a table that outlives
    // the test.
    ASSERT_EQ(soap_set_namespaces(s, kTestNamespaces), STATUS_OK);
}

// Finds whole words in a list separated by blanks and returns a pointer to the word inside the
// list: bc starts at offset 2 and d at offset 5. The letter b alone is not found although a word
// begins with it.
TEST(StrSearch, Words) {
    const char *list = "a bc d";
    EXPECT_EQ(soap_strsearch(list, "bc"), list + 2);
    EXPECT_EQ(soap_strsearch(list, "d"), list + 5);
    EXPECT_EQ(soap_strsearch(list, "b"), nullptr);
    EXPECT_EQ(soap_strsearch(list, "a"), list);
    EXPECT_EQ(soap_strsearch(nullptr, "a"), nullptr);
}

// ---- Canonical output bindings -------------------------------------------

TEST_F(Namespaces, OutputBindingStates) {
    // The prefix is declared at level 1 and used at level 2, so the declared binding and the copy
    // made by its use differ in level. The pop at the end can then remove what level 2 added and
    // leave the declaration.
    s->nesting_level = 1;
    struct namespace_binding *b = push_output_binding(s, "p", "urn:p", DECLARATION_UNUSED);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->declaration, DECLARATION_UNUSED);
    EXPECT_EQ(b->index, -1);  // an output binding names no row of the table
    // Declared and not yet used: a second declaration pushes nothing.
    EXPECT_EQ(push_output_binding(s, "p", "urn:p", DECLARATION_UNUSED), nullptr);
    // Using the prefix pushes a copy with the URI, due on this element.
    s->nesting_level = 2;
    use_prefix(s, "p:e", 1);
    b = s->namespace_bindings;
    EXPECT_EQ(b->declaration, DECLARATION_DUE);
    EXPECT_EQ(b->index, -1);
    EXPECT_STREQ(b->uri, "urn:p");
    EXPECT_EQ(find_binding(s, "p:x", 1), b);
    // A declaration while the used binding is pending stays due.
    b = push_output_binding(s, "p", "urn:p", DECLARATION_UNUSED);
    ASSERT_NE(b, nullptr);
    // The call asked for DECLARATION_UNUSED, but the new binding takes over the due state of the
    // pending one: the prefix has already been used on this element and still needs its
    // declaration.
    EXPECT_EQ(b->declaration, DECLARATION_DUE);
    b->declaration = DECLARATION_WRITTEN;
    use_prefix(s, "p:e", 1);
    EXPECT_EQ(s->namespace_bindings, b);  // written: nothing to do
    // A prefix used without declaration gets a marker.
    use_prefix(s, "q:e", 1);
    EXPECT_STREQ(s->namespace_bindings->prefix, "q");
    // The null URI is what tells this marker from a declared prefix; the due state alone is the
    // same for both.
    EXPECT_EQ(s->namespace_bindings->uri, nullptr);
    EXPECT_EQ(s->namespace_bindings->declaration, DECLARATION_DUE);
    // Popping at the end tag of depth 2 drops what depth 2 pushed.
    soap_pop_namespace(s);
    EXPECT_EQ(s->namespace_bindings->level, 1u);
}

// The state of a canonical output binding is no row of the namespace table:
// whatever state a binding is in, its prefix resolves to its own URI.
TEST_F(Namespaces, OutputBindingsResolveToTheirOwnUri) {
    for (int state : {DECLARATION_UNUSED, DECLARATION_DUE, DECLARATION_WRITTEN}) {
        SCOPED_TRACE(state);
        s->nesting_level = 1;
        struct namespace_binding *b = push_output_binding(s, "p", "urn:own", DECLARATION_UNUSED);
        ASSERT_NE(b, nullptr);
        // The state is forced by hand because a push with this argument yields only the unused
        // state. The lookups below must not mistake any of these values for the index of a table
        // row.
        b->declaration = static_cast<int16_t>(state);
        const char *uri = soap_current_namespace(s, "p:x");
        ASSERT_NE(uri, nullptr);
        EXPECT_STREQ(uri, "urn:own");
        char *qname = nullptr;
        EXPECT_EQ(soap_s2QName(s, "p:x", &qname), STATUS_OK);
        ASSERT_NE(qname, nullptr);
        EXPECT_STREQ(qname, "\"urn:own\":x");
        // Rebinding to a new table keeps the binding's own URI.
        EXPECT_EQ(soap_set_namespaces(s, s->namespace_table), STATUS_OK);
        // The head of the list is read again instead of using b, because rebinding may have
        // replaced the list entries.
        ASSERT_NE(s->namespace_bindings, nullptr);
        EXPECT_STREQ(soap_current_namespace(s, "p:x"), "urn:own");
        s->nesting_level = 0;
        soap_pop_namespace(s);
        EXPECT_EQ(s->namespace_bindings, nullptr);
    }
}

// The exclusion list holds prefixes separated by blanks. A null result is therefore not an error
// by itself: it is returned for an excluded prefix, for a repeated unused declaration and for a
// failed allocation, where the status is STATUS_OUT_OF_MEMORY.
TEST_F(Namespaces, ExcludedPrefixesAreNeverBound) {
    s->excluded_prefixes = "xsd p";
    EXPECT_EQ(push_output_binding(s, "p", "urn:p", 0), nullptr);
    use_prefix(s, "xsd:int", 3);
    EXPECT_EQ(s->namespace_bindings, nullptr);
    EXPECT_NE(push_output_binding(s, "x", "urn:x", 0), nullptr);
    s->excluded_prefixes = nullptr;
}

TEST_F(Namespaces, OutputBindingOutOfMemory) {
    for_each_allocation_failure([&](long) {
        s->status = STATUS_OK;
        struct namespace_binding *b = push_output_binding(s, "p", "urn:p", 1);
        if (!b) {
            EXPECT_EQ(s->status, STATUS_OUT_OF_MEMORY);
        }
        s->nesting_level = 0;
        soap_pop_namespace(s);
        return b == nullptr;
    });
}

}  // namespace
