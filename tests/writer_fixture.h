// A context whose output is captured in a string, for the writer tests.
#ifndef QUILLON_TESTS_WRITER_FIXTURE_H
#define QUILLON_TESTS_WRITER_FIXTURE_H

#include <string>

#include "test_support.h"
#include "wire.h"

struct CapturedOutput {
    wire::Wire wire;  // first: the hooks find it through user_data
    struct soap s;
    const std::string &text = wire.sent;

    explicit CapturedOutput(uint32_t mode = 0, const struct namespace_entry *table = nullptr) {
        s.output_mode = mode;
        wire.attach(&s);
        if (table) soap_set_namespaces(&s, table);
    }
    CapturedOutput(const CapturedOutput &) = delete;
    CapturedOutput &operator=(const CapturedOutput &) = delete;
    // Begins a message and strips the XML declaration the first element
    // writes, so expectations show only the element.
    void begin() {
        soap_begin_send(&s);
        s.xml_prolog = "";
    }
    std::string end() {
        EXPECT_EQ(soap_end_send(&s), STATUS_OK);
        return text;
    }
};

#endif
