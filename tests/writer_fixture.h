// A context whose output is captured in a string, for the writer tests.
#ifndef QUILLON_TESTS_WRITER_FIXTURE_H
#define QUILLON_TESTS_WRITER_FIXTURE_H

#include <string>

#include "test_support.h"

struct CapturedOutput {
    struct soap s;
    std::string text;
    size_t fail_after = static_cast<size_t>(-1);  // bytes accepted before send fails

    explicit CapturedOutput(uint32_t mode = 0, const struct namespace_entry *table = nullptr) {
        s.output_mode = mode;
        s.user_data = this;
        s.send_hook = capture;
        if (table) soap_set_namespaces(&s, table);
    }
    static int capture(struct soap *s, const char *bytes, size_t n) {
        auto *self = static_cast<CapturedOutput *>(s->user_data);
        if (self->text.size() + n > self->fail_after) return STATUS_EOF;
        self->text.append(bytes, n);
        return STATUS_OK;
    }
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
