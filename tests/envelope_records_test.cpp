// The envelope records' own operations: creation in the context's instance
// list and its release, copies, defaults.
#include <string.h>

#include <string>

#include "envelope_test_support.h"

namespace {

using EnvelopeRecordsTest = LeakCheck;

TEST_F(EnvelopeRecordsTest, InstantiatedRecordsAreReleasedWithTheContext) {
    struct Case {
        // The count as the instantiate call takes it: -1 makes a single record, 0 or more an array
        // of that many. For 3 the size is 3 * sizeof, and for 0 it is 0 while the pointer is still
        // not null, as an empty array from new[] has an address.
        int n;
        size_t size;
    } cases[] = {{-1, sizeof(SOAP_ENV__Fault)}, {3, 3 * sizeof(SOAP_ENV__Fault)}, {0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        struct soap s;
        // Starts at a value no case expects, so a call that forgot to set the size, most easily
        // with n = 0, would be noticed.
        size_t size = 12345;
        SOAP_ENV__Fault *f = soap_instantiate_SOAP_ENV__Fault(&s, c.n, nullptr, nullptr, &size);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(size, c.size);
        ASSERT_NE(s.instance_list, nullptr);
        EXPECT_EQ(s.instance_list->object, f);
        EXPECT_EQ(s.instance_list->type, TYPE_SOAP_ENV__Fault);
        // The list entry keeps the count n, not the number of bytes. That is what later tells a
        // single record (-1) from an array, and an array of one from a single record.
        EXPECT_EQ(s.instance_list->size, c.n);
        // Released with delete or delete[] as made (the sanitizer build
        // checks the pairing).
        soap_delete_SOAP_ENV__Fault(&s, f);
        EXPECT_EQ(s.instance_list, nullptr);
    }
}

// Single records and arrays are mixed, so one pass over the list has to release both forms and all
// five types.
TEST_F(EnvelopeRecordsTest, EveryRecordKindIsReleasedByTheContextEnd) {
    struct soap s;
    ASSERT_NE(soap_new_SOAP_ENV__Header(&s, -1), nullptr);
    ASSERT_NE(soap_new_SOAP_ENV__Code(&s, 2), nullptr);
    ASSERT_NE(soap_new_SOAP_ENV__Detail(&s, -1), nullptr);
    ASSERT_NE(soap_new_SOAP_ENV__Reason(&s, 4), nullptr);
    ASSERT_NE(soap_new_SOAP_ENV__Fault(&s, -1), nullptr);
    // soap_end forgets instance records without destroying the instances:
    // the application deletes them first, as the destructor of soap does.
    soap_delete(&s, nullptr);
    soap_end(&s);
    EXPECT_EQ(s.instance_list, nullptr);
}

TEST_F(EnvelopeRecordsTest, InstantiationWithoutMemoryLeavesNothingBehind) {
    for_each_allocation_failure([](long n) {
        // Counted from before the context is built, so that allocations made by its constructor
        // belong to the run as well.
        long start = tarn_alloc_count();
        struct soap s;
        SOAP_ENV__Code *c = soap_new_SOAP_ENV__Code(&s, 2);
        // Creation needs memory for the records and for their list entry. Whichever of them fails,
        // the caller gets null and the list must stay empty; an entry left behind would later be
        // deleted without a valid object.
        if (!c) {
            EXPECT_EQ(s.instance_list, nullptr);
        }
        soap_delete(&s, nullptr);
        soap_end(&s);
        // Tells whether this run made at least n allocations. Once it made fewer, the nth was
        // never reached and a larger n would test nothing new.
        return tarn_alloc_count() - start >= n;
    });
}

TEST_F(EnvelopeRecordsTest, OtherTypesAreNotDeletedByTheRecordCallback) {
    int value = 7;
    // A list entry built by hand for an int on the stack. The callback decides by the type number,
    // so an entry that is not one of the record types must be left untouched.
    struct soap_clist c = {nullptr, &value, TYPE_int, -1, soap_fdelete};
    soap_fdelete(&c);  // must not hand a stack address to operator delete
    EXPECT_EQ(value, 7);
    // Without a context there is no instance list to own a new record, so the call has to give
    // null instead of an object that nobody would release.
    EXPECT_EQ(soap_instantiate(nullptr, TYPE_SOAP_ENV__Fault, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(EnvelopeRecordsTest, CopiesAreShallowAndDefaultsClear) {
    struct soap s;
    SOAP_ENV__Code sub = {const_cast<char *>("ns:inner"), nullptr};
    SOAP_ENV__Code code = {const_cast<char *>("SOAP-ENV:Sender"), &sub};
    SOAP_ENV__Code copy;
    soap_copy_SOAP_ENV__Code(&s, 0, 0, &copy, 0, &code, 0);
    EXPECT_EQ(copy.SOAP_ENV__Value, code.SOAP_ENV__Value);
    // The copy points at the very same subcode, not at a duplicate. Whoever copies a record must
    // therefore keep the original's strings and nested records alive as long as the copy is used.
    EXPECT_EQ(copy.SOAP_ENV__Subcode, &sub);

    SOAP_ENV__Header h1 = {'a'}, h2 = {'b'};
    soap_copy_SOAP_ENV__Header(&s, 0, 0, &h2, 0, &h1, 0);
    EXPECT_EQ(h2.dummy_, 'a');

    SOAP_ENV__Fault f;
    // Filling the record with ones first means that a member the defaults skip shows up as a
    // non-null pointer instead of happening to be zero.
    memset(&f, 0xff, sizeof f);
    soap_default_SOAP_ENV__Fault(&s, &f);
    EXPECT_EQ(f.faultcode, nullptr);
    EXPECT_EQ(f.SOAP_ENV__Detail, nullptr);
    SOAP_ENV__Detail d;
    memset(&d, 0xff, sizeof d);
    soap_default_SOAP_ENV__Detail(&s, &d);
    EXPECT_EQ(d.fault_type, 0);
    EXPECT_EQ(d.fault, nullptr);
    EXPECT_EQ(d.any, nullptr);
}

}  // namespace

// ---- Writing and reading the records as XML ----

namespace {

using namespace envelope_test;
using EnvelopeRecordsXmlTest = LeakCheck;

// Writes one fault record as the body of a message.
std::string write_fault(WiredContext &c, struct SOAP_ENV__Fault *f) {
    c.s.fault_record = f;
    soap_serializefault(&c.s);
    EXPECT_EQ(soap_begin_send(&c.s), STATUS_OK);
    EXPECT_EQ(soap_envelope_begin_out(&c.s), STATUS_OK);
    EXPECT_EQ(soap_body_begin_out(&c.s), STATUS_OK);
    EXPECT_EQ(soap_putfault(&c.s), STATUS_OK);
    EXPECT_EQ(soap_body_end_out(&c.s), STATUS_OK);
    EXPECT_EQ(soap_envelope_end_out(&c.s), STATUS_OK);
    EXPECT_EQ(soap_end_send(&c.s), STATUS_OK);
    // Both callers declare the fault after the context, so it is destroyed first. Clearing the
    // pointer keeps the context from holding a dead record when it is torn down itself.
    c.s.fault_record = nullptr;
    return c.wire.sent;
}

// Reads the body of a message as a fault; the result is getfault's answer.
int read_fault(WiredContext &c, const std::string &input, const wire::Feed &how = wire::whole()) {
    c.feed(input, how);
    EXPECT_EQ(soap_begin_recv(&c.s), STATUS_OK);
    EXPECT_EQ(soap_envelope_begin_in(&c.s), STATUS_OK);
    EXPECT_EQ(soap_recv_header(&c.s), STATUS_OK);
    EXPECT_EQ(soap_body_begin_in(&c.s), STATUS_OK);
    // The answer is 0 when a fault was read and 1 when not, with the reason in c.s.status. The
    // body is left open, so a caller that wants to read to the end has to call soap_body_end_in
    // next.
    return soap_getfault(&c.s);
}

TEST_F(EnvelopeRecordsXmlTest, SoapElevenFaultWritesOnlyItsMembersInOrder) {
    WiredContext c;
    // Type 0 with a null value means the detail has no typed value. The third member is XML
    // already and goes out as it stands, whereas the "<" in the faultstring below is escaped to
    // "&lt;".
    struct SOAP_ENV__Detail detail = {0, nullptr, const_cast<char *>("<ex:why>full</ex:why>")};
    struct SOAP_ENV__Fault f;
    soap_default_SOAP_ENV__Fault(&c.s, &f);
    f.faultcode = const_cast<char *>("SOAP-ENV:Server");
    f.faultstring = const_cast<char *>("a < b");
    f.detail = &detail;
    std::string out = write_fault(c, &f);
    size_t code = out.find("<faultcode>SOAP-ENV:Server</faultcode>");
    size_t string = out.find("<faultstring>a &lt; b</faultstring>");
    size_t det = out.find("<detail><ex:why>full</ex:why></detail>");
    EXPECT_NE(code, std::string::npos) << out;
    EXPECT_NE(string, std::string::npos) << out;
    EXPECT_NE(det, std::string::npos) << out;
    EXPECT_LT(code, string);
    EXPECT_LT(string, det);
    // Members left null by the defaults produce no element, not an empty one; this is also what
    // keeps the SOAP 1.2 members out of a 1.1 fault.
    EXPECT_EQ(out.find("faultactor"), std::string::npos);
    EXPECT_EQ(out.find("SOAP-ENV:Code"), std::string::npos);
    EXPECT_EQ(out.find("xsi:type"), std::string::npos) << out;
}

TEST_F(EnvelopeRecordsXmlTest, SoapTwelveFaultNestsCodeAndReason) {
    WiredContext c(example::namespaces_soap12(), nullptr);
    // A subcode has the same type as a code, so codes nest through the second member and a null
    // there ends the chain.
    struct SOAP_ENV__Code sub = {const_cast<char *>("ex:Quota"), nullptr};
    struct SOAP_ENV__Code code = {const_cast<char *>("SOAP-ENV:Sender"), &sub};
    // The second member stays null, and the text is still expected with xml:lang="en".
    struct SOAP_ENV__Reason reason = {const_cast<char *>("too many"), nullptr};
    struct SOAP_ENV__Fault f;
    soap_default_SOAP_ENV__Fault(&c.s, &f);
    f.SOAP_ENV__Code = &code;
    f.SOAP_ENV__Reason = &reason;
    std::string out = write_fault(c, &f);
    EXPECT_NE(
        out.find("<SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value>"
                 "<SOAP-ENV:Subcode><SOAP-ENV:Value>ex:Quota</SOAP-ENV:Value>"
                 "</SOAP-ENV:Subcode></SOAP-ENV:Code>"
                 "<SOAP-ENV:Reason><SOAP-ENV:Text xml:lang=\"en\">too many</SOAP-ENV:Text>"
                 "</SOAP-ENV:Reason>"),
        std::string::npos)
        << out;
    EXPECT_EQ(out.find("faultcode"), std::string::npos);
}

// Children are matched by name, not by position. The unknown junk element is skipped with its
// nested elements and text, and of two faultstrings the first one stays.
TEST_F(EnvelopeRecordsXmlTest, SoapElevenFaultIsReadInAnyOrder) {
    const std::string body =
        "<e:Fault><faultstring>first</faultstring><junk><a><b/></a>text</junk>"
        "<detail><ex:why>full</ex:why><ex:more/></detail><faultcode>e:Client</faultcode>"
        "<faultstring>second</faultstring></e:Fault>";
    const std::string message = envelope(kEnv11, body);
    for (const wire::Feed &feed : wire::feeds_for(message.size())) {
        SCOPED_TRACE(feed.name);
        WiredContext c;
        ASSERT_EQ(read_fault(c, message, feed), 0);
        const SOAP_ENV__Fault *f = c.s.fault_record;
        ASSERT_NE(f, nullptr);
        // The message wrote e:Client. The sender's prefix is replaced by the one the receiver's
        // table has for the same namespace, so codes can be compared without regard to the prefix
        // a peer chose.
        EXPECT_STREQ(f->faultcode, "SOAP-ENV:Client");
        EXPECT_STREQ(f->faultstring, "first") << "a second faultstring is skipped";
        ASSERT_NE(f->detail, nullptr);
        // soap_faultdetail gives the address of the text pointer, hence the dereference. The text
        // holds the markup of both children of the detail, without the detail tags themselves.
        EXPECT_STREQ(*soap_faultdetail(&c.s), "<ex:why>full</ex:why><ex:more/>");
        EXPECT_EQ(f->SOAP_ENV__Code, nullptr);
        EXPECT_EQ(f->SOAP_ENV__Detail, nullptr);
        EXPECT_EQ(soap_body_end_in(&c.s), STATUS_OK);
        EXPECT_EQ(soap_envelope_end_in(&c.s), STATUS_OK);
    }
}

// A first child whose type is known becomes the typed value, with its type number in fault_type,
// and the remaining children stay as text in any. xsi:type wins over the tag: a QName element
// typed xsd:string is read as a string. An unknown first child leaves the type at 0 and is kept in
// any.
TEST_F(EnvelopeRecordsXmlTest, DetailKeepsAFirstValueOfABuiltInType) {
    struct Case {
        const char *name;
        const char *detail;
        int type;
        const char *rest;
    } cases[] = {
        {"int", "<n xsi:type=\"xsd:int\">42</n><ex:why>x</ex:why>", TYPE_int, "<ex:why>x</ex:why>"},
        {"string by type", "<QName xsi:type=\"xsd:string\">ex:a</QName>", TYPE_string, nullptr},
        {"QName by tag", "<QName>ex:a</QName>", TYPE__QName, nullptr},
        {"no value", "<ex:why>x</ex:why>", 0, "<ex:why>x</ex:why>"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        WiredContext c;
        std::string body = std::string("<e:Fault><faultcode>e:Server</faultcode><detail>") +
                           k.detail + "</detail></e:Fault>";
        ASSERT_EQ(read_fault(c, envelope(kEnv11, body)), 0);
        const SOAP_ENV__Detail *d = c.s.fault_record->detail;
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->fault_type, k.type);
        if (k.type == TYPE_int) {
            // The value is an untyped pointer, so the cast is valid only under the type number it
            // was stored with.
            EXPECT_EQ(*static_cast<int32_t *>(d->fault), 42);
        }
        if (k.type == TYPE_string || k.type == TYPE__QName) {
            EXPECT_STREQ(static_cast<char *>(d->fault), "ex:a");
        }
        if (k.rest) {
            EXPECT_STREQ(d->any, k.rest);
        } else {
            // With nothing after the typed value, any may be null or an empty string; users of the
            // record have to accept both.
            EXPECT_TRUE(!d->any || !*d->any) << d->any;
        }
    }
}

TEST_F(EnvelopeRecordsXmlTest, UnknownChildrenOfAFault) {
    struct Case {
        const char *name;
        const char *child;
        uint32_t mode;
        int status;
    } cases[] = {
        {"other namespace, skipped", "<ex:extra><ex:inner>1</ex:inner></ex:extra>", 0, STATUS_OK},
        {"envelope namespace, refused", "<e:Fault/>", 0, STATUS_TAG_MISMATCH},
        {"strict mode refuses what it does not know", "<ex:extra/>", MODE_STRICT,
         STATUS_TAG_MISMATCH},
        {"must-understand means nothing outside the header",
         "<ex:extra e:mustUnderstand=\"1\"><ex:inner e:mustUnderstand=\"1\"/></ex:extra>", 0,
         STATUS_OK},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        WiredContext c;
        // The bits must be in input_mode before read_fault starts the receive.
        c.s.input_mode |= k.mode;
        std::string body = std::string("<e:Fault><faultcode>e:Server</faultcode>") + k.child +
                           "<faultstring>s</faultstring></e:Fault>";
        int none = read_fault(c, envelope(kEnv11, body));
        // The comparison gives 1 for any expected failure, which matches the 1 that soap_getfault
        // answers when it has read no fault.
        EXPECT_EQ(none, k.status != STATUS_OK);
        EXPECT_EQ(c.s.status, k.status);
        if (k.status == STATUS_OK) {
            EXPECT_STREQ(c.s.fault_record->faultstring, "s");
        }
    }
}

// Skipping has to work without a stack frame for each level: at 100 bytes a frame, a million
// levels would already take about 100 MB. Reading "after" shows that the skip also ended at the
// right end tag and did not swallow the next sibling.
TEST_F(EnvelopeRecordsXmlTest, DeeplyNestedSkippedElementDoesNotExhaustTheStack) {
    const int depth = 1000000;
    std::string deep;
    deep.reserve(depth * 8 + 64);
    for (int i = 0; i < depth; i++) deep += "<ex:d>";
    for (int i = 0; i < depth; i++) deep += "</ex:d>";
    WiredContext c;
    std::string body = "<e:Fault><faultcode>e:Server</faultcode><ex:skip>" + deep +
                       "</ex:skip><faultstring>after</faultstring></e:Fault>";
    ASSERT_EQ(read_fault(c, envelope(kEnv11, body)), 0) << c.s.status;
    EXPECT_STREQ(c.s.fault_record->faultstring, "after");
}

// Unlike skipped elements, subcodes are kept, one record inside another, so their depth has to be
// bounded. The test asks for some error status without naming it, and for no half-read fault to
// remain in the context.
TEST_F(EnvelopeRecordsXmlTest, DeeplyNestedSubcodesAreRefused) {
    std::string code;
    for (int i = 0; i < 100000; i++) code += "<e:Subcode><e:Value>e:x</e:Value>";
    for (int i = 0; i < 100000; i++) code += "</e:Subcode>";
    WiredContext c(example::namespaces_soap12(), nullptr);
    std::string body =
        "<e:Fault><e:Code><e:Value>e:Sender</e:Value>" + code + "</e:Code></e:Fault>";
    EXPECT_EQ(read_fault(c, envelope(kEnv12, body)), 1);
    EXPECT_NE(c.s.status, STATUS_OK);
    EXPECT_EQ(c.s.fault_record, nullptr);
}

TEST_F(EnvelopeRecordsXmlTest, BuiltInValuesByTypeNumber) {
    WiredContext c;
    ASSERT_EQ(soap_begin_send(&c.s), STATUS_OK);
    ASSERT_EQ(soap_element_begin_out(&c.s, "w", 0, nullptr), STATUS_OK);
    int32_t n = 5;
    char text[] = "ex:name";
    EXPECT_EQ(soap_putelement(&c.s, &n, "num", 0, TYPE_int), STATUS_OK);
    // A QName goes out under its own tag, so the name passed in has no effect, and it carries no
    // xsi:type.
    EXPECT_EQ(soap_putelement(&c.s, text, "ignored", 0, TYPE__QName), STATUS_OK);
    EXPECT_EQ(soap_putelement(&c.s, text, "t", 0, TYPE_string), STATUS_OK);
    EXPECT_EQ(soap_putelement(&c.s, text, "x", 0, 999), STATUS_OK) << "unknown: nothing";
    EXPECT_EQ(soap_element_end_out(&c.s, "w"), STATUS_OK);
    EXPECT_EQ(soap_end_send(&c.s), STATUS_OK);
    const std::string &out = c.wire.sent;
    EXPECT_NE(out.find("<num xsi:type=\"xsd:int\">5</num>"), std::string::npos) << out;
    EXPECT_NE(out.find("<QName>ex:name</QName>"), std::string::npos) << out;
    EXPECT_NE(out.find("<t xsi:type=\"xsd:string\">ex:name</t>"), std::string::npos) << out;
    EXPECT_EQ(out.find("ignored"), std::string::npos);
    // An XML declaration would not disturb this search, as it starts with "<?x" and not with "<x".
    EXPECT_EQ(out.find("<x"), std::string::npos);
}

// The independent element appears only when three things hold together: version 1.1, the encoded
// style "", and neither tree nor graph mode. Each of the other cases breaks just one of them.
TEST_F(EnvelopeRecordsXmlTest, IndependentElementsOnlyForSoapElevenEncoding) {
    struct Case {
        const char *name;
        const struct namespace_entry *table;
        const char *style;
        uint32_t mode;
        bool written;
    } cases[] = {
        {"SOAP 1.1 encoded", example::namespaces_soap11(), "", 0, true},
        {"SOAP 1.2", example::namespaces_soap12(), "", 0, false},
        {"literal", example::namespaces_soap11(), nullptr, 0, false},
        {"tree mode", example::namespaces_soap11(), "", MODE_TREE, false},
        {"graph mode", example::namespaces_soap11(), "", MODE_GRAPH, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        WiredContext c(k.table, k.style);
        c.s.output_mode |= k.mode;
        char *shared = const_cast<char *>("twice");
        ASSERT_EQ(soap_begin_send(&c.s), STATUS_OK);
        soap_serialize_string(&c.s, &shared);
        // The second call for the same pointer is what makes the string a shared value; a value
        // met once has no need of an element of its own.
        soap_serialize_string(&c.s, &shared);
        // Having nothing to write is no error, so the status is the same in all cases and the
        // output alone tells them apart.
        EXPECT_EQ(soap_putindependent(&c.s), STATUS_OK);
        EXPECT_EQ(soap_end_send(&c.s), STATUS_OK);
        EXPECT_EQ(c.wire.sent.find(">twice</id>") != std::string::npos, k.written) << c.wire.sent;
    }
}

}  // namespace
