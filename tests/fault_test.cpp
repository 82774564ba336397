// Fault setters, the version-dependent fault slots, completion of a fault
// from its status, and the printed forms of a fault and its input location.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "envelope/envelope_internal.h"
#include "test_support.h"

namespace {

using FaultTest = LeakCheck;

// What a FILE-printing operation wrote.
template <typename Print>
std::string printed(Print print) {
    FILE *f = tmpfile();  // open_memstream is not on every platform
    // The text comes back as the result, so a comparison fails showing the cause instead of the
    // print running on a null stream.
    if (!f) return "(no temporary file)";
    print(f);
    std::string out;
    // C requires a repositioning call between writing to and reading from an update stream; this
    // one also goes back to the first byte.
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

// Reads the nested SOAP 1.2 code without creating it, unlike soap_faultsubcode. Null stands both
// for no code record and for a code without subcode. The fault record itself must exist already,
// as it is dereferenced unchecked.
const char *subcode_of(const struct soap &s) {
    const SOAP_ENV__Code *c = s.fault_record->SOAP_ENV__Code;
    return c && c->SOAP_ENV__Subcode ? c->SOAP_ENV__Subcode->SOAP_ENV__Value : nullptr;
}

// Version 0 (plain XML) is expected to get the same Client and Server codes as SOAP 1.1; version 2
// has its own pair of names.
TEST_F(FaultTest, SettersChooseTheCodeOfTheVersion) {
    struct Case {
        int version;
        bool receiver;
        const char *code;
    } cases[] = {
        {1, false, "SOAP-ENV:Client"}, {1, true, "SOAP-ENV:Server"},
        {2, false, "SOAP-ENV:Sender"}, {2, true, "SOAP-ENV:Receiver"},
        {0, false, "SOAP-ENV:Client"}, {0, true, "SOAP-ENV:Server"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        struct soap s;
        s.soap_version = c.version;
        // Held in a variable because the check of the fault string below compares addresses, not
        // characters: the slot must hold this very pointer.
        const char *text = "it broke";
        int r = c.receiver ? soap_set_receiver_error(&s, text, "<d/>", STATUS_TCP_ERROR)
                           : soap_set_sender_error(&s, text, "<d/>", STATUS_TCP_ERROR);
        // The setter returns the status it stores, so a caller can set the fault and return in one
        // statement.
        EXPECT_EQ(r, STATUS_TCP_ERROR);
        EXPECT_EQ(s.status, STATUS_TCP_ERROR);
        EXPECT_STREQ(*soap_faultcode(&s), c.code);
        // The error forms keep the caller's texts as they are.
        EXPECT_EQ(*soap_faultstring(&s), text);
        EXPECT_STREQ(*soap_faultdetail(&s), "<d/>");
        if (c.version == 2) {
            EXPECT_EQ(subcode_of(s), nullptr);
        }
    }
}

TEST_F(FaultTest, FaultFormsCopyTheirTextsAndSetTheSubcode) {
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        struct soap s;
        s.soap_version = version;
        char subcode[] = "ns:Busy", string[] = "try later", detail[] = "<retry>5</retry>";
        EXPECT_EQ(soap_receiver_fault_subcode(&s, subcode, string, detail), STATUS_FAULT);
        EXPECT_EQ(s.status, STATUS_FAULT);
        // The caller's arrays are overwritten before the slots are read, so a fault that kept
        // pointers into them would show x's. The minus one spares the terminator: "ns:Busy" takes
        // 8 bytes, of which 7 are replaced.
        memset(subcode, 'x', sizeof subcode - 1);
        memset(string, 'x', sizeof string - 1);
        memset(detail, 'x', sizeof detail - 1);
        EXPECT_STREQ(*soap_faultstring(&s), "try later");
        EXPECT_STREQ(*soap_faultdetail(&s), "<retry>5</retry>");
        if (version == 1) {
            // Under SOAP 1.1 the subcode takes the place of the code.
            EXPECT_STREQ(*soap_faultcode(&s), "ns:Busy");
        } else {
            EXPECT_STREQ(*soap_faultcode(&s), "SOAP-ENV:Receiver");
            EXPECT_STREQ(subcode_of(s), "ns:Busy");
        }
        soap_end(&s);
    }
}

TEST_F(FaultTest, PlainFaultFormsHaveNoSubcode) {
    struct soap s;
    s.soap_version = 2;
    EXPECT_EQ(soap_sender_fault(&s, "bad input", nullptr), STATUS_FAULT);
    EXPECT_STREQ(*soap_faultcode(&s), "SOAP-ENV:Sender");
    EXPECT_EQ(subcode_of(s), nullptr);
    // Set on the same context with nothing cleared in between: the second fault must replace both
    // the code and the string of the first.
    EXPECT_EQ(soap_receiver_fault(&s, "broken", nullptr), STATUS_FAULT);
    EXPECT_STREQ(*soap_faultcode(&s), "SOAP-ENV:Receiver");
    EXPECT_STREQ(*soap_faultstring(&s), "broken");
    soap_end(&s);
}

// Both an empty and a null detail leave the detail slot alone, while the fault string is still
// replaced. A later error without detail therefore shows the detail of an earlier one on the same
// context.
TEST_F(FaultTest, EmptyDetailKeepsTheEarlierOne) {
    struct soap s;
    soap_set_sender_error(&s, "first", "<first/>", STATUS_FAULT);
    soap_set_sender_error(&s, "second", "", STATUS_TCP_ERROR);
    EXPECT_STREQ(*soap_faultdetail(&s), "<first/>");
    soap_set_sender_error(&s, "third", nullptr, STATUS_TCP_ERROR);
    EXPECT_STREQ(*soap_faultdetail(&s), "<first/>");
    EXPECT_STREQ(*soap_faultstring(&s), "third");
}

TEST_F(FaultTest, SlotsFollowTheVersion) {
    struct soap s;
    s.soap_version = 1;
    // These checks compare the addresses of slots, not texts. Under SOAP 1.1 code and subcode are
    // one slot, which is why a subcode written there displaces the code.
    EXPECT_EQ(soap_faultsubcode(&s), soap_faultcode(&s));
    EXPECT_EQ(soap_faultcode(&s), const_cast<const char **>(&s.fault_record->faultcode));
    EXPECT_EQ(soap_faultstring(&s), const_cast<const char **>(&s.fault_record->faultstring));
    // Asking for the 1.1 slots must not build the 1.2 records as a side effect.
    EXPECT_EQ(s.fault_record->SOAP_ENV__Code, nullptr);
    // Called for its effect: asking for the slot creates the detail record of the current version,
    // here the 1.1 member.
    soap_faultdetail(&s);
    EXPECT_NE(s.fault_record->detail, nullptr);
    EXPECT_EQ(s.fault_record->SOAP_ENV__Detail, nullptr);

    // A new message of the other version uses the SOAP 1.2 members.
    s.fault_record = nullptr;
    // With the record pointer cleared, the next slot call builds a fresh fault record, so nothing
    // from the 1.1 part can satisfy the checks below.
    s.soap_version = 2;
    const char **sub = soap_faultsubcode(&s);
    ASSERT_NE(s.fault_record->SOAP_ENV__Code, nullptr);
    // Only the subcode slot was requested, yet the reason record is there as well. ASSERT stops
    // the test here because the reason is dereferenced further down.
    ASSERT_NE(s.fault_record->SOAP_ENV__Reason, nullptr);
    EXPECT_NE(sub, soap_faultcode(&s));
    EXPECT_EQ(soap_faultsubcode(&s), sub) << "the nested code is made once";
    EXPECT_EQ(soap_faultstring(&s),
              const_cast<const char **>(&s.fault_record->SOAP_ENV__Reason->SOAP_ENV__Text));

    // Plain XML (version 0) takes the SOAP 1.2 detail, but the 1.1 code.
    s.fault_record = nullptr;
    s.soap_version = 0;
    soap_faultdetail(&s);
    EXPECT_NE(s.fault_record->SOAP_ENV__Detail, nullptr);
    EXPECT_EQ(s.fault_record->detail, nullptr);
    EXPECT_EQ(soap_faultcode(&s), const_cast<const char **>(&s.fault_record->faultcode));
    soap_end(&s);
}

// Makes allocations fail at different points while a fault is set, completed and printed. The
// setter must still report STATUS_FAULT, not the lack of memory, and the later steps must cope
// with whatever texts are missing.
TEST_F(FaultTest, SettersSurviveExhaustedMemory) {
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        for_each_allocation_failure([&](long n) {
            // Taken before the context is constructed, and compared after the inner block has
            // destroyed it, so allocations from its whole life are counted.
            long start = tarn_alloc_count();
            {
                struct soap s;
                s.soap_version = version;
                EXPECT_EQ(soap_sender_fault_subcode(&s, "ns:Sub", "text", "<d/>"), STATUS_FAULT);
                quillon::soap_set_fault(&s);
                // The output is dropped, since the texts that survive may depend on which
                // allocation failed; what matters is that printing gets through.
                printed([&](FILE *f) { soap_print_fault(&s, f); });
                soap_end(&s);
            }
            // Tells the driver whether the run got as far as the nth allocation: if the count
            // rises by 5, the result is true for n = 5 and false for n = 6.
            return tarn_alloc_count() - start >= n;
        });
    }
}

// soap_set_fault fills what is missing from the status and the hook.
struct HookPlan {
    // A null member makes the hook leave that slot as it found it.
    const char *code;
    const char *string;
};
// The hook's parameters have no room for test data, so the plan travels through this variable and
// must be set before soap_set_fault runs.
thread_local HookPlan g_hook_plan;

void planned_hook(struct soap *, const char **code, const char **string) {
    if (g_hook_plan.code) *code = g_hook_plan.code;
    if (g_hook_plan.string) *string = g_hook_plan.string;
}

// The cases fix an order of precedence. A hook's string beats the standard text of the status, and
// a hook's code beats the default Client or Sender. A status with a code of its own, such as
// STATUS_MUST_UNDERSTAND, overrides even the hook's code.
TEST_F(FaultTest, CompletionFromTheStatus) {
    struct Case {
        const char *name;
        int version;
        int status;
        HookPlan hook;
        bool use_hook;
        const char *code;
        const char *string;  // null: not compared
        // Compared for version 2 only; null there means that no subcode may be present.
        const char *subcode;
    } cases[] = {
        {"default code 1.1",
         1,
         STATUS_NO_TAG,
         {},
         false,
         "SOAP-ENV:Client",
         "No XML element tag",
         nullptr},
        {"default code 1.2",
         2,
         STATUS_NO_TAG,
         {},
         false,
         "SOAP-ENV:Sender",
         "No XML element tag",
         nullptr},
        {"own code",
         1,
         STATUS_VERSION_MISMATCH,
         {},
         false,
         "SOAP-ENV:VersionMismatch",
         "SOAP version mismatch or invalid SOAP message",
         nullptr},
        {"hook string wins",
         1,
         STATUS_NO_TAG,
         {nullptr, "from hook"},
         true,
         "SOAP-ENV:Client",
         "from hook",
         nullptr},
        {"hook code stays",
         2,
         STATUS_NO_TAG,
         {"ns:Mine", nullptr},
         true,
         "ns:Mine",
         "No XML element tag",
         nullptr},
        {"own code replaces the hook's",
         1,
         STATUS_MUST_UNDERSTAND,
         {"ns:Mine", nullptr},
         true,
         "SOAP-ENV:MustUnderstand",
         nullptr,
         nullptr},
        {"duplicate id subcode",
         2,
         STATUS_DUPLICATE_ID,
         {},
         false,
         "SOAP-ENV:Sender",
         nullptr,
         "SOAP-ENC:DuplicateID"},
        {"missing id subcode",
         2,
         STATUS_MISSING_ID,
         {},
         false,
         "SOAP-ENV:Sender",
         nullptr,
         "SOAP-ENC:MissingID"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        struct soap s;
        s.soap_version = c.version;
        s.status = c.status;
        // Assigned for cases without a hook too, so no plan carries over from the case before.
        g_hook_plan = c.hook;
        if (c.use_hook) s.set_error_hook = planned_hook;
        quillon::soap_set_fault(&s);
        EXPECT_STREQ(*soap_faultcode(&s), c.code);
        if (c.string) {
            EXPECT_STREQ(*soap_faultstring(&s), c.string);
        }
        // Checked even where the table gives no text: completion must leave some reason for each
        // status listed.
        EXPECT_NE(*soap_faultstring(&s), nullptr);
        if (c.version == 2) {
            // EXPECT_STREQ takes two null pointers as equal, and null against a text as a failure,
            // so one check covers both kinds of case.
            EXPECT_STREQ(subcode_of(s), c.subcode);
        }
        // Completion fills in the fault but must not change the status it was derived from.
        EXPECT_EQ(s.status, c.status);
        soap_end(&s);
    }
}

// Missing parts print as bracketed placeholders, and an empty string counts as a missing reason.
// In the 1.1 case with a subcode, "ns:Quota" appears as the code, because the two share a slot,
// and the subcode place stays empty.
TEST_F(FaultTest, PrintedFault) {
    struct Case {
        const char *name;
        int version;
        void (*set)(struct soap *);
        const char *expected;
    } cases[] = {
        {"receiver error without detail", 1,
         [](struct soap *s) { soap_set_receiver_error(s, "connect failed", nullptr, 21); },
         "SOAP 1.1 fault: SOAP-ENV:Server [no subcode]\n\"connect failed\"\nDetail: [no detail]\n"},
        {"status only, plain XML", 0, [](struct soap *s) { s->status = STATUS_NO_TAG; },
         "Error 6 fault: SOAP-ENV:Client [no subcode]\n\"No XML element tag\"\nDetail: [no "
         "detail]\n"},
        {"SOAP 1.2 with subcode and detail", 2,
         [](struct soap *s) { soap_sender_fault_subcode(s, "ns:Quota", "too many", "<n>3</n>"); },
         "SOAP 1.2 fault: SOAP-ENV:Sender [ns:Quota]\n\"too many\"\nDetail: <n>3</n>\n"},
        {"SOAP 1.1 never prints a subcode", 1,
         [](struct soap *s) { soap_sender_fault_subcode(s, "ns:Quota", "", nullptr); },
         "SOAP 1.1 fault: ns:Quota [no subcode]\n\"[no reason]\"\nDetail: [no detail]\n"},
        {"no fault", 1, [](struct soap *s) { s->status = STATUS_OK; }, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        struct soap s;
        s.soap_version = c.version;
        // Some cases set just the status and no fault; soap_print_fault then has to complete the
        // fault itself before printing.
        c.set(&s);
        EXPECT_EQ(printed([&](FILE *f) { soap_print_fault(&s, f); }), c.expected);
        soap_end(&s);
    }
}

TEST_F(FaultTest, PrintingAnUnsetContextSaysSo) {
    struct soap s;
    soap_done(&s);
    // After soap_done, a zero here imitates a struct that was never initialized; the printer must
    // notice this, and the null pointer below, before using any fault data.
    s.init_state = 0;
    EXPECT_EQ(printed([&](FILE *f) { soap_print_fault(&s, f); }),
              "Error: soap struct not initialized\n");
    EXPECT_EQ(printed([&](FILE *f) { soap_print_fault(nullptr, f); }),
              "Error: soap struct not initialized\n");
    // Set up again so that s does not leave scope marked as uninitialized.
    soap_init(&s);
}

// The mark goes before the byte at io_position, and the last buffered byte is not shown: at
// position 6 of "<a><b>oops" the tail is "oop". Position 0 still shows the first byte ahead of the
// mark, with an empty tail. At the end of the input the tail line is missing altogether.
TEST_F(FaultTest, PrintedLocation) {
    struct Case {
        const char *name;
        const char *input;
        size_t position;
        const char *expected;
    } cases[] = {
        {"middle", "<a><b>oops", 6, "<a><b>\n<!-- ** HERE ** -->\noop\n"},
        {"at the start", "<x>", 0, "<\n<!-- ** HERE ** -->\n\n"},
        {"at the end", "<a>", 3, "<a>\n<!-- ** HERE ** -->\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        struct soap s;
        s.status = STATUS_SYNTAX_ERROR;
        size_t n = strlen(c.input);
        // Copied without the terminating null: io_length alone says where the input ends.
        memcpy(s.io_buffer, c.input, n);
        s.io_length = n;
        s.io_position = c.position;
        EXPECT_EQ(printed([&](FILE *f) { soap_print_fault_location(&s, f); }), c.expected);
        EXPECT_EQ(memcmp(s.io_buffer, c.input, n), 0) << "buffer restored";
    }
}

TEST_F(FaultTest, PrintedLocationShowsAtMostAKilobyteAfterThePlace) {
    struct soap s;
    s.status = STATUS_SYNTAX_ERROR;
    memset(s.io_buffer, 'x', SOAP_IO_BUFFER_SIZE);
    s.io_length = SOAP_IO_BUFFER_SIZE;
    s.io_position = 10;
    std::string out = printed([&](FILE *f) { soap_print_fault_location(&s, f); });
    // The 10 bytes before the position are followed by 1022 after it, although the full buffer
    // holds more.
    EXPECT_EQ(out,
              std::string(10, 'x') + "\n<!-- ** HERE ** -->\n" + std::string(1022, 'x') + "\n");
    // The buffer and position are unchanged, so it is the status alone that silences the printer
    // here.
    s.status = STATUS_OK;
    EXPECT_EQ(printed([&](FILE *f) { soap_print_fault_location(&s, f); }), "");
}

}  // namespace
