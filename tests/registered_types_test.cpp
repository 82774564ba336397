// An application's own types made known to the dispatchers: independent
// elements of SOAP 1.1 encoding, elements skipped inside records, fault
// details, and the registry itself (numbers, names, copies, memory).
#include <string>
#include <vector>

#include "envelope_test_support.h"

namespace {

using namespace envelope_test;
using RegisteredTypes = LeakCheck;

// A second application type, used as a fault detail: found by its tag.
constexpr int TYPE_ex__why = 40;
// Both members are optional in the XML: in_why leaves a null reason and a zero code for whatever
// the element lacks.
struct ex__why {
    char *reason;
    int32_t code;
};
// Counts the calls of mark_why across contexts, so a test has to zero it before it marks anything.
int marked_whys = 0;

// Reads one ex__why into value, or into memory of the context when value is null. It returns the
// record, or null on failure with the cause left in the context's status. The members may come in
// either order, because each round of the loop tries both.
void *in_why(struct soap *s, const char *tag, void *value, const char *type) {
    if (soap_element_begin_in(s, tag, 0, type)) return nullptr;
    auto *w = static_cast<ex__why *>(value);
    if (!w && !(w = static_cast<ex__why *>(soap_malloc(s, sizeof *w)))) return nullptr;
    // Cleared before the members are read, since neither the caller's record nor fresh memory from
    // soap_malloc can be relied on to hold null and zero.
    w->reason = nullptr;
    w->code = 0;
    // Set once a member has been read and handed to offer_simple, which decides with them whether
    // that member is still to be tried.
    bool reason = false, code = false;
    for (;;) {
        // Each round starts from a mismatch, even straight after one that read a member
        // successfully. Without this line the success of the round before could still stand in the
        // status when no reader runs.
        s->status = STATUS_TAG_MISMATCH;
        if (example::offer_simple(s, reason) && soap_in_string(s, "reason", &w->reason, nullptr)) {
            reason = true;
            continue;
        }
        if (example::offer_simple(s, code) && soap_inint(s, "code", &w->code, nullptr, TYPE_int)) {
            code = true;
            continue;
        }
        // Neither member matched. A negative result is an error, zero means there are no more
        // children, and a positive one goes round again for the next child.
        int r = example::next_child(s);
        if (r < 0) return nullptr;
        if (r == 0) break;
    }
    // The record counts as read only when the end tag has been accepted too; otherwise the caller
    // gets null although the members are filled in.
    return soap_element_end_in(s, tag) ? nullptr : w;
}

// Writes the start tag, reason, code and the end tag. The chain stops at the first call that
// fails, and that call's error is returned from the context's status.
int out_why(struct soap *s, const char *tag, int id, const void *value, const char *type) {
    const auto *w = static_cast<const ex__why *>(value);
    if (soap_element_begin_out(s, tag, id, type) ||
        soap_out_string(s, "reason", -1, &w->reason, nullptr) ||
        soap_outint(s, "code", -1, &w->code, nullptr, TYPE_int))
        return s->status;
    return soap_element_end_out(s, tag);
}

// Only counts the call and does not follow reason, so the count shows exactly how often the
// dispatcher reached the marker.
void mark_why(struct soap *, const void *) { marked_whys++; }

// Registers under a type name and a tag, so the element is recognised by xsi:type="ex:Why" or,
// without that attribute, by its own name ex:why.
int register_why(struct soap *s) {
    return soap_register_type(s, TYPE_ex__why, "ex:Why", "ex:why", in_why, out_why, mark_why);
}

// The two records link to each other, _1 to _2 and _2 back to _1. Whichever is read first
// therefore holds a reference to one that is not there yet.
const char kRecordA[] =
    "<id id=\"_1\" xsi:type=\"ex:Record\"><name>alpha</name><count>1</count>"
    "<link href=\"#_2\"/></id>";
const char kRecordB[] =
    "<id id=\"_2\" xsi:type=\"ex:Record\"><name>beta</name><count>2</count>"
    "<link href=\"#_1\"/></id>";

// Builds a request whose array holds items, with after placed behind the ex:store element but
// still inside the body, where independent elements belong. Size "2" gives
// E:arrayType="ex:Record[2]"; a null size leaves the attribute out, so the reader must find the
// length itself.
std::string store(const std::string &items, const std::string &after, const char *size = "2") {
    std::string array_type =
        size ? std::string(" E:arrayType=\"ex:Record[") + size + "]\"" : std::string();
    return envelope(kEnv11, "<ex:store><records xmlns:E=\"" + std::string(kEnc11) + "\"" +
                                array_type + ">" + items + "</records><note>n</note></ex:store>" +
                                after);
}

// Reads a request with the vocabulary's reader, with or without the
// vocabulary's types registered.
int read_store(WiredContext &c, const std::string &input, bool bytewise, bool registered,
               struct ex__store *got) {
    c.feed(input, bytewise);
    if (!registered) {
        // The vocabulary's reader registers its types itself; this one
        // reads the same message as a context that knows nothing of them.
        struct ex__Session *session = nullptr;
        // These calls follow the nesting of the message, and the first failure ends the read with
        // the context's status.
        if (soap_begin_recv(&c.s) || soap_envelope_begin_in(&c.s) ||
            example::recv_header(&c.s, &session) || soap_body_begin_in(&c.s))
            return c.s.status;
        if (!soap_in_ex__store(&c.s, "ex:store", got, nullptr)) return c.s.status;
        // The independent elements are siblings that follow ex:store, so they are read after it
        // and before the body's end tag. References are still open at this point, and one that is
        // never met gives STATUS_MISSING_ID.
        if (soap_getindependent(&c.s) || soap_body_end_in(&c.s) || soap_envelope_end_in(&c.s) ||
            soap_end_recv(&c.s))
            return c.s.status;
        return STATUS_OK;
    }
    struct ex__Session *session = nullptr;
    return example::recv_store(&c.s, &session, got);
}

TEST_F(RegisteredTypes, IndependentElementsOfApplicationTypes) {
    const std::string shared = kRecordA;
    struct Case {
        const char *name;
        std::string input;
        bool registered;
        int status;
    } cases[] = {
        {"shared record after the body's element",
         store("<item href=\"#_1\"/><item href=\"#_1\"/>", shared + kRecordB), true, STATUS_OK},
        {"unregistered: skipped, and the references stay unresolved",
         store("<item href=\"#_1\"/><item href=\"#_1\"/>", shared + kRecordB), false,
         STATUS_MISSING_ID},
        {"independent elements nothing refers to are skipped",
         store("<item href=\"#_1\"/><item href=\"#_1\"/>",
               "<x:extra id=\"_7\" xmlns:x=\"urn:x\" xsi:type=\"x:Odd\"><a><b/></a></x:extra>" +
                   shared + "<x:more id=\"_8\" xmlns:x=\"urn:x\"/>" + kRecordB),
         true, STATUS_OK},
        {"an unknown element without id is skipped too",
         store("<item href=\"#_1\"/><item href=\"#_1\"/>",
               shared + "<x:note xmlns:x=\"urn:x\">t</x:note>" + kRecordB),
         true, STATUS_OK},
        {"a reference whose element never comes",
         store("<item href=\"#_1\"/><item href=\"#_9\"/>", shared + kRecordB), true,
         STATUS_MISSING_ID},
        {"an envelope element among them is refused",
         store("<item href=\"#_1\"/><item href=\"#_1\"/>", shared + "<e:Odd/>" + kRecordB), true,
         STATUS_TAG_MISMATCH},
    };
    for (const Case &k : cases) {
        // Feeding one byte at a time puts a buffer border inside tags, names and references; the
        // outcome must be the same as for the whole input.
        for (bool bytewise : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (bytewise ? ", one byte at a time" : ""));
            WiredContext c;
            struct ex__store got = {};
            ASSERT_EQ(read_store(c, k.input, bytewise, k.registered, &got), k.status)
                << k.input;
            // A failed read promises nothing about the contents of got, so only the status is
            // compared.
            if (k.status != STATUS_OK) continue;
            ASSERT_EQ(got.records.__size, 2);
            struct ex__Record *a = got.records.__ptr[0];
            ASSERT_NE(a, nullptr);
            // Both items name #_1 and must yield one shared record, not two equal ones.
            EXPECT_EQ(got.records.__ptr[1], a);
            EXPECT_STREQ(a->name, "alpha");
            EXPECT_EQ(a->count, 1);
            ASSERT_NE(a->link, nullptr);
            EXPECT_STREQ(a->link->name, "beta");
            // Following the links from _1 to _2 and on must return to the very same record, which
            // shows that the cycle was closed by pointer.
            EXPECT_EQ(a->link->link, a);
            EXPECT_STREQ(got.note, "n");
        }
    }
}

TEST_F(RegisteredTypes, OwnEncodedRequestReadsBack) {
    // The library's own SOAP 1.1 encoded request: shared records are written
    // as independent elements with their xsi:type, and read back.
    struct ex__Record b = {const_cast<char *>("b"), 2, 0, 0, nullptr};
    // b is reachable twice, as an item and through a's link, and a is listed twice, so both have
    // to be written as shared records.
    struct ex__Record a = {const_cast<char *>("a"), 1, 0, 0, &b};
    struct ex__Record *items[] = {&a, &b, &a};
    struct ex__store request = {{items, 3}, const_cast<char *>("n")};
    WiredContext w;
    ASSERT_EQ(example::send_store(&w.s, nullptr, &request), STATUS_OK);
    EXPECT_NE(w.wire.sent.find("<id id=\"_1\" xsi:type=\"ex:Record\">"), std::string::npos)
        << w.wire.sent;
    WiredContext r;
    struct ex__store got = {};
    ASSERT_EQ(read_store(r, w.wire.sent, false, true, &got), STATUS_OK) << w.wire.sent;
    ASSERT_EQ(got.records.__size, 3);
    // The sharing survives the round trip: items 0 and 2 are one record, and its link is the
    // record in item 1.
    EXPECT_EQ(got.records.__ptr[0], got.records.__ptr[2]);
    EXPECT_EQ(got.records.__ptr[0]->link, got.records.__ptr[1]);
    EXPECT_STREQ(got.records.__ptr[1]->name, "b");
}

TEST_F(RegisteredTypes, ArraysWithoutSizeKeepTheirForwardReferences) {
    // Items that wait for independent elements, in arrays with and without a
    // declared size, longer than one piece of slots.
    for (int n : {0, 1, 16, 17, 40}) {
        for (bool sized : {false, true}) {
            SCOPED_TRACE(std::to_string(n) + (sized ? " sized" : " unsized"));
            std::string items, after;
            for (int i = 0; i < n; i++) {
                // Ids follow the item's index, so they have gaps: with n = 4, items 0, 1 and 3
                // refer to _1, _2 and _4, while item 2 stands in place and _3 is never used.
                std::string id = "_" + std::to_string(i + 1);
                // Every third item in place, the others references.
                if (i % 3 == 2) {
                    items += "<item><name>r" + std::to_string(i) + "</name></item>";
                    continue;
                }
                items += "<item href=\"#" + id + "\"/>";
                // The independent elements come after the whole array, so every reference is still
                // open when the array has been read and its slots must be filled in later.
                after += "<id id=\"" + id + "\" xsi:type=\"ex:Record\"><name>r" +
                         std::to_string(i) + "</name></id>";
            }
            std::string size = std::to_string(n);
            WiredContext c;
            struct ex__store got = {};
            ASSERT_EQ(read_store(c, store(items, after, sized ? size.c_str() : nullptr), false,
                                 true, &got),
                      STATUS_OK);
            ASSERT_EQ(got.records.__size, n);
            for (int i = 0; i < n; i++) {
                ASSERT_NE(got.records.__ptr[i], nullptr) << i;
                // The name carries the index, so an item that landed in the wrong slot shows up as
                // well as a missing one.
                EXPECT_EQ(got.records.__ptr[i]->name, "r" + std::to_string(i));
            }
        }
    }
}

TEST_F(RegisteredTypes, UnsizedArrayReadSurvivesExhaustedMemory) {
    std::string items, after;
    for (int i = 0; i < 20; i++) {
        std::string id = "_" + std::to_string(i + 1);
        items += "<item href=\"#" + id + "\"/>";
        after += "<id id=\"" + id + "\" xsi:type=\"ex:Record\"><name>r</name></id>";
    }
    std::string input = store(items, after, nullptr);
    for_each_allocation_failure([&](long n) {
        // Taken before the context is made, so that its own allocations count towards this round.
        long start = tarn_alloc_count();
        WiredContext c;
        struct ex__store got = {};
        // Running out of memory is an acceptable outcome here, but a read that reports success
        // must have filled all 20 slots.
        if (read_store(c, input, false, true, &got) == STATUS_OK) {
            EXPECT_EQ(got.records.__size, 20);
            for (int i = 0; i < got.records.__size; i++)
                EXPECT_NE(got.records.__ptr[i], nullptr) << i;
        }
        // Goes by the number of allocations and not by the status: with 30 allocations in a round,
        // n = 30 asks for another round and n = 31 ends the test.
        return tarn_alloc_count() - start >= n;
    });
}

TEST_F(RegisteredTypes, ValueWithAnIdInsideASkippedElementIsKept) {
    // A member no record knows carries an independent value that a later
    // member refers to: skipping it still enters the value.
    std::string body =
        "<ex:store><records><item><name>a</name>"
        "<x:extra xmlns:x=\"urn:x\" id=\"_5\" xsi:type=\"ex:Record\"><name>hidden</name></x:extra>"
        "<link href=\"#_5\"/></item></records></ex:store>";
    WiredContext c;
    struct ex__store got = {};
    ASSERT_EQ(read_store(c, envelope(kEnv11, body), false, true, &got), STATUS_OK);
    ASSERT_EQ(got.records.__size, 1);
    // The link can only come from the skipped x:extra element, as no other element in the message
    // has the id _5.
    ASSERT_NE(got.records.__ptr[0]->link, nullptr);
    EXPECT_STREQ(got.records.__ptr[0]->link->name, "hidden");
}

TEST_F(RegisteredTypes, FaultDetailOfAnApplicationType) {
    // The escaped text tells the two outcomes apart, decoded in a typed value and still escaped in
    // kept text. The ex:tail element has no registered reader in either run.
    const std::string detail =
        "<ex:why><reason>no &lt;stock&gt;</reason><code>3</code></ex:why><ex:tail/>";
    std::string fault = envelope(
        kEnv11, "<e:Fault><faultcode>e:Client</faultcode><faultstring>s</faultstring><detail>" +
                    detail + "</detail></e:Fault>");
    for (bool registered : {false, true}) {
        SCOPED_TRACE(registered);
        WiredContext c;
        if (registered) {
            // Registered before anything is received, because the detail is matched against the
            // registry while the fault is being read.
            ASSERT_EQ(register_why(&c.s), STATUS_OK);
        }
        c.feed(fault);
        ASSERT_EQ(soap_begin_recv(&c.s), STATUS_OK);
        ASSERT_EQ(soap_envelope_begin_in(&c.s), STATUS_OK);
        ASSERT_EQ(soap_recv_header(&c.s), STATUS_OK);
        ASSERT_EQ(soap_body_begin_in(&c.s), STATUS_OK);
        // A fault that was read successfully is still reported as an error: the faultcode e:Client
        // becomes STATUS_CLIENT_FAULT.
        EXPECT_EQ(soap_recv_fault(&c.s), STATUS_CLIENT_FAULT);
        const SOAP_ENV__Detail *d = c.s.fault_record ? c.s.fault_record->detail : nullptr;
        ASSERT_NE(d, nullptr);
        if (!registered) {
            // Kept whole as text.
            EXPECT_EQ(d->fault_type, 0);
            ASSERT_NE(d->any, nullptr);
            EXPECT_NE(std::string(d->any).find("<reason>no &lt;stock&gt;</reason>"),
                      std::string::npos)
                << d->any;
            continue;
        }
        // The number must be checked before the cast below, as fault is an untyped pointer and
        // fault_type alone says what it points to.
        ASSERT_EQ(d->fault_type, TYPE_ex__why);
        const auto *w = static_cast<const ex__why *>(d->fault);
        EXPECT_STREQ(w->reason, "no <stock>");
        EXPECT_EQ(w->code, 3);
        // The typed value does not displace the rest: the element after ex:why is still kept as
        // text.
        ASSERT_NE(d->any, nullptr);
        EXPECT_NE(std::string(d->any).find("tail"), std::string::npos) << "[" << d->any << "]";
    }
}

TEST_F(RegisteredTypes, DispatchersWriteAndMarkByNumber) {
    // The ampersand in the reason shows that the registered writer's output is escaped like other
    // text.
    ex__why w = {const_cast<char *>("r&"), 7};
    struct Case {
        const char *name;
        soap_type_out_fn out;
        soap_type_mark_fn mark;
        const char *written;
        int marks;
    } cases[] = {
        {"both", out_why, mark_why,
         "<d xsi:type=\"ex:Why\"><reason>r&amp;</reason><code>7</code></d>", 1},
        {"no writer, no marker", nullptr, nullptr, "", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        WiredContext c;
        // The reader is given in both cases, so only the absent writer and marker make the
        // difference.
        ASSERT_EQ(soap_register_type(&c.s, TYPE_ex__why, "ex:Why", nullptr, in_why, k.out, k.mark),
                  STATUS_OK);
        marked_whys = 0;
        soap_markelement(&c.s, &w, TYPE_ex__why);
        // A null value must not reach the marker: the two calls together count one mark, not two.
        soap_markelement(&c.s, nullptr, TYPE_ex__why);
        EXPECT_EQ(marked_whys, k.marks);
        ASSERT_EQ(soap_begin_send(&c.s), STATUS_OK);
        c.s.xml_prolog = "";
        // With the namespaces taken as already written, the start tag carries no xmlns attributes,
        // and the expected text can be the bare element.
        c.s.namespaces_emitted = 1;
        // A type without a writer is not an error; the call succeeds in both cases.
        EXPECT_EQ(soap_putelement(&c.s, &w, "d", 0, TYPE_ex__why), STATUS_OK);
        // A number nobody registered writes nothing.
        EXPECT_EQ(soap_putelement(&c.s, &w, "d", 0, TYPE_ex__why + 1), STATUS_OK);
        ASSERT_EQ(soap_end_send(&c.s), STATUS_OK);
        EXPECT_EQ(c.wire.sent, k.written);
    }
}

TEST_F(RegisteredTypes, ElementsAreFoundByTypeNameOrTag) {
    // Many types, several sharing a local name in different namespaces.
    static const struct namespace_entry table[] = {
        {"SOAP-ENV", kEnv11, nullptr, nullptr}, {"SOAP-ENC", kEnc11, nullptr, nullptr},
        {"xsi", "http://www.w3.org/2001/XMLSchema-instance", nullptr, nullptr},
        {"xsd", "http://www.w3.org/2001/XMLSchema", nullptr, nullptr},
        {"a", "urn:a", nullptr, nullptr}, {"b", "urn:b", nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr}};
    // Registered names use this table's prefixes, while the elements below bind prefixes of their
    // own, so a match has to go by namespace.
    WiredContext c(table);
    std::vector<std::string> names;
    // Even numbers go to a and odd ones to b, two to a local name: i = 10 gives a:T5 with number
    // 110, and i = 299 gives b:T149 with number 399.
    for (int i = 0; i < 300; i++) names.push_back(std::string(i % 2 ? "b:T" : "a:T") +
                                                  std::to_string(i / 2));
    // Only the entry with i = 7, b:T3 with number 107, also gets a tag.
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(soap_register_type(&c.s, 100 + i, names[i].c_str(),
                                     i == 7 ? "a:seven" : nullptr, in_why, out_why, nullptr),
                  STATUS_OK);
    // Type 0 stands for an element that must not be found: here a namespace outside the table, and
    // a:T150, one past the last registered name. The a:seven row shows an unknown xsi:type falling
    // back to the tag, and the last row a built-in type still found among the registered ones.
    struct Case {
        const char *element;
        int type;
    } cases[] = {
        {"<x xmlns:p=\"urn:a\" xsi:type=\"p:T0\"/>", 100},
        {"<x xmlns:p=\"urn:b\" xsi:type=\"p:T0\"/>", 101},
        {"<x xmlns:p=\"urn:b\" xsi:type=\"p:T149\"/>", 399},
        {"<q:T5 xmlns:q=\"urn:a\"/>", 110},
        {"<q:seven xmlns:q=\"urn:a\" xsi:type=\"xsd:anything\"/>", 107},
        {"<x xmlns:p=\"urn:c\" xsi:type=\"p:T0\"/>", 0},
        {"<x xsi:type=\"a:T150\"/>", 0},
        {"<x xsi:type=\"xsd:int\">5</x>", TYPE_int},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.element);
        c.feed(std::string("<w xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                           "xmlns:a=\"urn:a\">") +
               k.element + "</w>");
        ASSERT_EQ(soap_begin_recv(&c.s), STATUS_OK);
        ASSERT_EQ(soap_element_begin_in(&c.s, "w", 0, nullptr), STATUS_OK);
        int type = -1;
        void *v = soap_getelement(&c.s, &type);
        if (k.type) {
            EXPECT_NE(v, nullptr);
            EXPECT_EQ(type, k.type);
        } else {
            EXPECT_EQ(v, nullptr);
            EXPECT_EQ(c.s.status, STATUS_TAG_MISMATCH);
        }
        // The rest of the w element is left unread and the context is reused for the next case, so
        // what this one read is released here.
        soap_end(&c.s);
    }
    // The same name registered under a new number replaces nothing else;
    // a number registered again takes its new name.
    ASSERT_EQ(soap_register_type(&c.s, 100, "a:Renamed", nullptr, in_why, nullptr, nullptr),
              STATUS_OK);
    c.feed("<w xmlns:p=\"urn:a\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<x xsi:type=\"p:T0\"/><x xsi:type=\"p:Renamed\"/></w>");
    ASSERT_EQ(soap_begin_recv(&c.s), STATUS_OK);
    ASSERT_EQ(soap_element_begin_in(&c.s, "w", 0, nullptr), STATUS_OK);
    int type = -1;
    EXPECT_EQ(soap_getelement(&c.s, &type), nullptr);
    // A failed lookup leaves its element unread, so it has to be skipped before the next one can
    // be tried.
    soap_ignore_element(&c.s);
    EXPECT_NE(soap_getelement(&c.s, &type), nullptr);
    // Number 100 belonged to a:T0 until now: the old name is no longer found, and the new one
    // leads to the same number.
    EXPECT_EQ(type, 100);
}

TEST_F(RegisteredTypes, RegistrationRefusesWhatItCannotKeep) {
    // The lowest number accepted here is 16, while 15 and below are refused. A name may lack a
    // prefix, as "T" does, but not the part after the colon, as "ex:" does; the tag may be null.
    struct Case {
        int type;
        const char *type_name, *tag;
        int status;
    } cases[] = {
        {16, "ex:T", nullptr, STATUS_OK},
        {16, "ex:T", "ex:t", STATUS_OK},
        {15, "ex:T", nullptr, STATUS_USER_ERROR},
        {4, "ex:T", nullptr, STATUS_USER_ERROR},
        {0, "ex:T", nullptr, STATUS_USER_ERROR},
        {-3, "ex:T", nullptr, STATUS_USER_ERROR},
        {16, nullptr, nullptr, STATUS_USER_ERROR},
        {16, "", nullptr, STATUS_USER_ERROR},
        {16, "ex:", nullptr, STATUS_USER_ERROR},
        {16, "ex:T", "", STATUS_USER_ERROR},
        {16, "T", nullptr, STATUS_OK},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.type);
        // Each row gets a fresh context, so the registry can only exist if this very registration
        // made it.
        struct soap s;
        EXPECT_EQ(soap_register_type(&s, k.type, k.type_name, k.tag, in_why, nullptr, nullptr),
                  k.status);
        EXPECT_EQ(s.status, k.status);
        EXPECT_EQ(s.type_registry != nullptr, k.status == STATUS_OK);
    }
    // With no context there is no status to set, so the error can only be the return value.
    EXPECT_EQ(soap_register_type(nullptr, 16, "ex:T", nullptr, nullptr, nullptr, nullptr),
              STATUS_USER_ERROR);
}

TEST_F(RegisteredTypes, RegisteringTheSameTypeAgainAllocatesNothing) {
    struct soap s;
    ASSERT_EQ(register_why(&s), STATUS_OK);
    long calls = tarn_alloc_count();
    ASSERT_EQ(register_why(&s), STATUS_OK);
    // An identical registration is recognised before any memory is asked for, so repeating it
    // costs no allocation.
    EXPECT_EQ(tarn_alloc_count(), calls);
    // A different tag is a change.
    ASSERT_EQ(soap_register_type(&s, TYPE_ex__why, "ex:Why", "ex:other", in_why, out_why,
                                 mark_why),
              STATUS_OK);
    EXPECT_GT(tarn_alloc_count(), calls);
}

TEST_F(RegisteredTypes, CopiesKeepTheirOwnRegistry) {
    struct soap *source = soap_new();
    ASSERT_EQ(register_why(source), STATUS_OK);
    struct soap *copy = soap_copy(source);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->type_registry, nullptr);
    // The copy must have a registry of its own; a shared one would be gone as soon as the source
    // is released below.
    EXPECT_NE(copy->type_registry, source->type_registry);
    // The source goes first; the copy still knows the type.
    soap_done(source);
    soap_del(source);
    wire::Wire stream;
    stream.attach(copy);
    // The input is bare XML with no HTTP header in front of it.
    copy->input_mode = MODE_NO_HTTP;
    stream.load("<ex:why xmlns:ex=\"urn:x\"><code>9</code></ex:why>");
    // Static, because the context is given only a pointer to the table. It binds ex to the urn:x
    // of the input, so that the registered tag ex:why matches.
    static const struct namespace_entry table[] = {{"ex", "urn:x", nullptr, nullptr},
                                                   {nullptr, nullptr, nullptr, nullptr}};
    copy->namespace_table = table;
    ASSERT_EQ(soap_begin_recv(copy), STATUS_OK);
    int type = 0;
    // The element has no xsi:type, so it can only be found through the tag held in the copied
    // registry.
    const auto *w = static_cast<const ex__why *>(soap_getelement(copy, &type));
    ASSERT_NE(w, nullptr) << copy->status;
    EXPECT_EQ(type, TYPE_ex__why);
    EXPECT_EQ(w->code, 9);
    soap_end(copy);
    soap_done(copy);
    soap_del(copy);
}

TEST_F(RegisteredTypes, RegistryAndCopiesSurviveExhaustedMemory) {
    // The failure moves along as the rounds go on: first it hits the first registration, then the
    // second, then the copy, and each stage checks what it must leave behind.
    for_each_allocation_failure([&](long) {
        struct soap s;
        if (register_why(&s) == STATUS_OUT_OF_MEMORY) {
            EXPECT_EQ(s.type_registry, nullptr);
            return true;
        }
        // A failed second registration keeps the first.
        if (soap_register_type(&s, TYPE_ex__why + 1, "ex:Other", nullptr, in_why, nullptr,
                               nullptr) == STATUS_OUT_OF_MEMORY) {
            EXPECT_NE(s.type_registry, nullptr);
            return true;
        }
        struct soap *copy = soap_copy(&s);
        if (!copy) {
            // The failed copy is reported in the source's status, as there is no copy to ask.
            EXPECT_EQ(s.status, STATUS_OUT_OF_MEMORY);
            return true;
        }
        soap_done(copy);
        soap_del(copy);
        return false;
    });
}

}  // namespace
