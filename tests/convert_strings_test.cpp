// Byte strings, wide strings and qualified names.
#include <string.h>

#include <string>

#include "convert_fixture.h"
#include "xml_input_fixture.h"

namespace {

using ConvertStrings = ConvertContext;

// Converts byte strings, wide strings and qualified names and compares the results with expected
// texts, including null input and failed allocations. Results live in the context's managed
// memory, which soap_dealloc releases. Name conversion also depends on the namespace table and on
// the prefix bindings pushed beforehand. Several tests preset the context's status, because some
// conversions return it unchanged.
TEST_F(ConvertStrings, StringCopiesIntoManagedMemory) {
    // Starts non-null, so that the null input below is seen to clear the pointer.
    char *p = (char *)"x";
    EXPECT_EQ(soap_s2string(&s, "hello", &p), STATUS_OK);
    EXPECT_STREQ(p, "hello");
    EXPECT_EQ(soap_s2string(&s, nullptr, &p), STATUS_OK);
    EXPECT_EQ(p, nullptr);
}

TEST_F(ConvertStrings, AllocationFailuresAreOutOfMemory) {
    soap_set_namespaces(&s, kTestNamespaces);
    s.nesting_level = 1;
    ASSERT_EQ(soap_push_namespace(&s, "u", "urn:unknown"), STATUS_OK);
    for_each_allocation_failure([&](long) {
        // A failed round leaves its error in the status, which would otherwise carry over into the
        // next one.
        s.status = STATUS_OK;
        char *p = nullptr, *q = nullptr;
        wchar_t *w = nullptr;
        // The order matters: evaluation stops at the first failure, so w is converted back only
        // after it has been set, and p and q are compared only when every step succeeded.
        bool failed = soap_s2string(&s, "text", &p) == STATUS_OUT_OF_MEMORY ||
                      soap_s2wchar(&s, "t\xC3\xA9xt", &w) == STATUS_OUT_OF_MEMORY ||
                      !soap_wchar2s(&s, w) || soap_s2QName(&s, "u:x", &q) == STATUS_OUT_OF_MEMORY;
        if (failed) {
            EXPECT_EQ(s.status, STATUS_OUT_OF_MEMORY);
        } else {
            EXPECT_STREQ(p, "text");
            EXPECT_STREQ(q, "\"urn:unknown\":x");
        }
        // Managed memory only: the bindings stay.
        soap_dealloc(&s, nullptr);
        return failed;
    });
}

// Each decoded code unit becomes one wchar_t. For example E2 82 AC gives 0x20AC, and the four-byte
// sequence for 0x1F600 is reduced to 0xF600.
TEST_F(ConvertStrings, WideFromUtf8AndLatin1) {
    struct wide_case {
        const char *text;
        bool latin1;
        std::wstring units;
    };
    const wide_case cases[] = {
        {"abc", false, L"abc"},
        {"\xC3\xA9", false, std::wstring(1, (wchar_t)0xE9)},
        {"\xC3\xA9", true, std::wstring{(wchar_t)0xC3, (wchar_t)0xA9}},
        {"\xE2\x82\xAC!", false, std::wstring{(wchar_t)0x20AC, L'!'}},
        // A 4-byte sequence keeps the low 16 bits of its code point.
        {"\xF0\x9F\x98\x80", false, std::wstring(1, (wchar_t)(0x1F600 & 0xFFFF))},
        // A sequence cut by the end of the text ends the conversion.
        {"a\xE2\x82", false, L"a"},
        {"", false, L""},
    };
    for (const wide_case &c : cases) {
        // The same bytes C3 A9 are one character as UTF-8 and two as Latin-1. The mode is assigned
        // for each row, so the Latin-1 setting does not leak into the next.
        s.active_mode = c.latin1 ? MODE_LATIN1 : 0;
        wchar_t *w = nullptr;
        EXPECT_EQ(soap_s2wchar(&s, c.text, &w), STATUS_OK);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(std::wstring(w), c.units) << c.text;
    }
    wchar_t *w = (wchar_t *)L"x";
    // With an error preset, the STATUS_OK below shows that null input does not just return the old
    // status.
    s.status = STATUS_EOF;
    EXPECT_EQ(soap_s2wchar(&s, nullptr, &w), STATUS_OK);
    EXPECT_EQ(w, nullptr);
}

TEST_F(ConvertStrings, WideToUtf8) {
    struct utf8_case {
        std::wstring units;
        const char *bytes;
    };
    // 0x7FF is the last unit that fits two bytes and 0x800 the first that needs three, so both
    // sides of that limit are tested.
    const utf8_case cases[] = {
        {L"abc", "abc"},
        {std::wstring(1, (wchar_t)0xE9), "\xC3\xA9"},
        {std::wstring(1, (wchar_t)0x7FF), "\xDF\xBF"},
        {std::wstring(1, (wchar_t)0x800), "\xE0\xA0\x80"},
        {std::wstring(1, (wchar_t)0xFFFF), "\xEF\xBF\xBF"},
        // Surrogate units are encoded one by one.
        {std::wstring{(wchar_t)0xD83D, (wchar_t)0xDE00}, "\xED\xA0\xBD\xED\xB8\x80"},
        {L"", ""},
    };
    for (const utf8_case &c : cases) {
        const char *t = soap_wchar2s(&s, c.units.c_str());
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t, c.bytes);
    }
    EXPECT_EQ(soap_wchar2s(&s, nullptr), nullptr);
    // UTF-8 back and forth gives the same units.
    wchar_t *w = nullptr;
    ASSERT_EQ(soap_s2wchar(&s, "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", &w), STATUS_OK);
    EXPECT_STREQ(soap_wchar2s(&s, w), "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC");
}

// A prefix is resolved to its URI, and the URI to the prefix in the namespace table: q stands for
// urn:a, which gives ns:getQuote. A URI that the table lacks is put into the name in quotes.
TEST_F(ConvertStrings, QNameToInternalForm) {
    soap_set_namespaces(&s, kTestNamespaces);
    s.nesting_level = 1;
    ASSERT_EQ(soap_push_namespace(&s, "q", "urn:a"), STATUS_OK);
    ASSERT_EQ(soap_push_namespace(&s, "u", "urn:unknown"), STATUS_OK);
    ASSERT_EQ(soap_push_namespace(&s, "", "urn:a"), STATUS_OK);
    struct qname_case {
        const char *text;
        int status;
        const char *internal;
    };
    static const qname_case cases[] = {
        {"q:getQuote", STATUS_OK, "ns:getQuote"},
        {"u:x", STATUS_OK, "\"urn:unknown\":x"},
        {"getQuote", STATUS_OK, "ns:getQuote"},  // default namespace
        {"xml:lang", STATUS_OK, "xml:lang"},
        {"none:x", STATUS_EOF, "\"\":x"},  // unbound: status as it stands
    };
    for (const qname_case &c : cases) {
        char *p = nullptr;
        // The preset error separates two outcomes: a resolved name returns STATUS_OK regardless,
        // while an unbound prefix returns this value although it still produces a text.
        s.status = STATUS_EOF;
        EXPECT_EQ(soap_s2QName(&s, c.text, &p), c.status) << c.text;
        EXPECT_STREQ(p, c.internal) << c.text;
    }
    char *p = (char *)"x";
    // Null input also returns the status as it stands, unlike soap_s2wchar, which returns
    // STATUS_OK.
    EXPECT_EQ(soap_s2QName(&s, nullptr, &p), STATUS_EOF);
    EXPECT_EQ(p, nullptr);
    // A newer binding of the same prefix wins.
    s.nesting_level = 2;
    ASSERT_EQ(soap_push_namespace(&s, "q", "urn:other"), STATUS_OK);
    // Clears the error preset by the loop above before the lookup of the newer binding.
    s.status = STATUS_OK;
    EXPECT_EQ(soap_s2QName(&s, "q:y", &p), STATUS_OK);
    EXPECT_STREQ(p, "\"urn:other\":y");
}

}  // namespace
