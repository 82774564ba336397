// Plugin registry: registration, lookup, copy and tear-down.
#include <string.h>

#include <string>

#include "test_support.h"

namespace {

using PluginTest = LeakCheck;

// Collects the callbacks' calls as text, "copy:ID;" or "delete:ID;" in call order, so one string
// comparison checks which ran and in what sequence.
struct Log {
    std::string events;
};

struct PluginArg {
    const char *id;
    Log *log;
    // Zero lets the copy succeed; a positive value is what plugin_copy returns as its error.
    int copy_result;  // -1: no copy callback
    int register_result;
    bool set_delete;
};

int plugin_copy(struct soap *, struct plugin_record *dst, struct plugin_record *src) {
    PluginArg *a = static_cast<PluginArg *>(src->data);
    // Logged before the result is looked at, so a refused copy leaves its entry too.
    a->log->events += std::string("copy:") + src->id + ";";
    if (a->copy_result) return a->copy_result;
    // The copy shares the PluginArg, so its later delete entry lands in the same log.
    dst->data = a;
    return 0;
}

void plugin_delete(struct soap *s, struct plugin_record *p) {
    PluginArg *a = static_cast<PluginArg *>(p->data);
    // init_state is 2 in a context made by soap_copy, so a deletion through the copy reads
    // "delete:A@copy;" and one through the source "delete:A;".
    a->log->events += std::string("delete:") + p->id + (s->init_state == 2 ? "@copy;" : ";");
}

int plugin_register(struct soap *, struct plugin_record *p, void *arg) {
    PluginArg *a = static_cast<PluginArg *>(arg);
    // The record is filled in before the result is returned, so a failing registration leaves a
    // complete record that must still not be listed.
    p->id = a->id;
    p->data = a;
    if (a->copy_result >= 0) p->copy_callback = plugin_copy;
    if (a->set_delete) p->delete_callback = plugin_delete;
    return a->register_result;
}

TEST_F(PluginTest, LookupFindsNewestAndComparesText) {
    Log log;
    struct soap s;
    PluginArg a{"plug", &log, -1, 0, true};
    PluginArg b{"plug", &log, -1, 0, true};
    ASSERT_EQ(soap_register_plugin_arg(&s, plugin_register, &a), STATUS_OK);
    ASSERT_EQ(soap_register_plugin_arg(&s, plugin_register, &b), STATUS_OK);
    char other_copy[] = "plug";  // equal text elsewhere in memory
    EXPECT_EQ(soap_lookup_plugin(&s, other_copy), &b);
    EXPECT_EQ(soap_lookup_plugin(&s, "none"), nullptr);
    soap_done(&s);
    EXPECT_EQ(log.events, "delete:plug;delete:plug;");
    EXPECT_EQ(s.plugin_list, nullptr);
}

TEST_F(PluginTest, RegistrationWithoutDeleteOrWithFailure) {
    Log log;
    struct soap s;
    PluginArg no_delete{"a", &log, -1, 0, false};
    EXPECT_EQ(soap_register_plugin_arg(&s, plugin_register, &no_delete), STATUS_OK);
    EXPECT_EQ(s.plugin_list, nullptr);
    PluginArg failing{"b", &log, -1, 42, true};
    EXPECT_EQ(soap_register_plugin_arg(&s, plugin_register, &failing), 42);
    EXPECT_EQ(s.plugin_list, nullptr);
    tarn_fail_after(1, 0);
    PluginArg ok{"c", &log, -1, 0, true};
    // The registration itself runs out of memory here: the code must come back both as the result
    // and in s.status, with the list still empty.
    EXPECT_EQ(soap_register_plugin_arg(&s, plugin_register, &ok), STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(s.status, STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(s.plugin_list, nullptr);
}

TEST_F(PluginTest, ReplacedHookAnswersLookups) {
    struct soap s;
    // Static, so the lambda can return its address without a capture and still convert to a plain
    // function pointer.
    static int marker;
    s.plugin_hook = [](struct soap *, const char *) -> void * { return &marker; };
    EXPECT_EQ(soap_lookup_plugin(&s, "anything"), &marker);
}

TEST_F(PluginTest, CopyReversesOrderAndDeletesOnlyOwnData) {
    Log log;
    struct soap s;
    PluginArg a{"A", &log, 0, 0, true};   // copies its data
    PluginArg b{"B", &log, -1, 0, true};  // shared with the source
    soap_register_plugin_arg(&s, plugin_register, &a);
    soap_register_plugin_arg(&s, plugin_register, &b);
    // The newest registration heads the source's list, B then A; the copy's list below runs A then
    // B.
    ASSERT_STREQ(s.plugin_list->id, "B");
    struct soap *c = soap_copy(&s);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->plugin_list, nullptr);
    EXPECT_STREQ(c->plugin_list->id, "A");
    ASSERT_NE(c->plugin_list->next, nullptr);
    EXPECT_STREQ(c->plugin_list->next->id, "B");
    EXPECT_EQ(log.events, "copy:A;");
    log.events.clear();
    soap_done(c);
    soap_del(c);
    EXPECT_EQ(log.events, "delete:A@copy;");  // B's data belongs to the source
    log.events.clear();
    soap_done(&s);
    // The source's records are deleted in list order, newest first.
    EXPECT_EQ(log.events, "delete:B;delete:A;");
}

TEST_F(PluginTest, FailingCopyCallbackFailsTheCopy) {
    Log log;
    struct soap s;
    PluginArg a{"A", &log, 7, 0, true};
    soap_register_plugin_arg(&s, plugin_register, &a);
    EXPECT_EQ(soap_copy(&s), nullptr);
    // There is no copy to hold the error, so the callback's 7 is found in the source's status.
    EXPECT_EQ(s.status, 7);
    struct soap d;
    soap_done(&d);
    EXPECT_EQ(soap_copy_context(&d, &s), nullptr);
    soap_done(&s);
}

TEST_F(PluginTest, CopyWhenPluginRecordCannotBeObtained) {
    Log log;
    struct soap s;
    PluginArg a{"A", &log, 0, 0, true};
    PluginArg b{"B", &log, 0, 0, true};
    soap_register_plugin_arg(&s, plugin_register, &a);
    soap_register_plugin_arg(&s, plugin_register, &b);
    // A round returns true when the copy failed; a completed copy returns false, which ends the
    // rounds.
    for_each_allocation_failure([&](long) {
        struct soap *c = soap_copy(&s);
        if (!c) return true;
        soap_done(c);
        soap_del(c);
        return false;
    });
    soap_done(&s);
}

}  // namespace
