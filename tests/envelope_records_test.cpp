// The envelope records' own operations: creation in the context's instance
// list and its release, copies, defaults.
#include <string.h>

#include "test_support.h"

namespace {

using EnvelopeRecordsTest = LeakCheck;

TEST_F(EnvelopeRecordsTest, InstantiatedRecordsAreReleasedWithTheContext) {
    struct Case {
        int n;
        size_t size;
    } cases[] = {{-1, sizeof(SOAP_ENV__Fault)}, {3, 3 * sizeof(SOAP_ENV__Fault)}, {0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        struct soap s;
        size_t size = 12345;
        SOAP_ENV__Fault *f = soap_instantiate_SOAP_ENV__Fault(&s, c.n, nullptr, nullptr, &size);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(size, c.size);
        ASSERT_NE(s.instance_list, nullptr);
        EXPECT_EQ(s.instance_list->object, f);
        EXPECT_EQ(s.instance_list->type, TYPE_SOAP_ENV__Fault);
        EXPECT_EQ(s.instance_list->size, c.n);
        // Released with delete or delete[] as made (the sanitizer build
        // checks the pairing).
        soap_delete_SOAP_ENV__Fault(&s, f);
        EXPECT_EQ(s.instance_list, nullptr);
    }
}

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
        long start = tarn_alloc_count();
        struct soap s;
        SOAP_ENV__Code *c = soap_new_SOAP_ENV__Code(&s, 2);
        if (!c) {
            EXPECT_EQ(s.instance_list, nullptr);
        }
        soap_delete(&s, nullptr);
        soap_end(&s);
        return tarn_alloc_count() - start >= n;
    });
}

TEST_F(EnvelopeRecordsTest, OtherTypesAreNotDeletedByTheRecordCallback) {
    int value = 7;
    struct soap_clist c = {nullptr, &value, TYPE_int, -1, soap_fdelete};
    soap_fdelete(&c);  // must not hand a stack address to operator delete
    EXPECT_EQ(value, 7);
    EXPECT_EQ(soap_instantiate(nullptr, TYPE_SOAP_ENV__Fault, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(EnvelopeRecordsTest, CopiesAreShallowAndDefaultsClear) {
    struct soap s;
    SOAP_ENV__Code sub = {const_cast<char *>("ns:inner"), nullptr};
    SOAP_ENV__Code code = {const_cast<char *>("SOAP-ENV:Sender"), &sub};
    SOAP_ENV__Code copy;
    soap_copy_SOAP_ENV__Code(&s, 0, 0, &copy, 0, &code, 0);
    EXPECT_EQ(copy.SOAP_ENV__Value, code.SOAP_ENV__Value);
    EXPECT_EQ(copy.SOAP_ENV__Subcode, &sub);

    SOAP_ENV__Header h1 = {'a'}, h2 = {'b'};
    soap_copy_SOAP_ENV__Header(&s, 0, 0, &h2, 0, &h1, 0);
    EXPECT_EQ(h2.dummy_, 'a');

    SOAP_ENV__Fault f;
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
