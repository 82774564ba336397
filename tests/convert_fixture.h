// A context under leak check for the conversion and array tests.
#ifndef QUILLON_TESTS_CONVERT_FIXTURE_H
#define QUILLON_TESTS_CONVERT_FIXTURE_H

#include <stdlib.h>
#include <time.h>

#include <string>

#include "portable.h"
#include "test_support.h"
#include "wire.h"

// Sets the process time zone for a scope and restores the old one.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *tz) {
        const char *old = getenv("TZ");
        had_ = old != nullptr;
        if (old) old_ = old;
        set(tz);
    }
    ~ScopedTimeZone() {
        portable::set_env("TZ", had_ ? old_.c_str() : nullptr);
        portable::reload_time_zone();
    }
    void set(const char *tz) {
        portable::set_env("TZ", tz);
        portable::reload_time_zone();
    }

private:
    bool had_ = false;
    std::string old_;
};

class ConvertContext : public LeakCheck {
protected:
    void TearDown() override {
        soap_end(&s);
        soap_done(&s);
        LeakCheck::TearDown();
    }
    struct soap s;
};

// A context whose output goes into a string.
class OutputContext : public ConvertContext {
protected:
    void SetUp() override {
        ConvertContext::SetUp();
        wire.attach(&s);
        s.output_mode = MODE_XFER_BUFFERED;
        s.xml_prolog = "";
    }
    // The whole message that write() produces; its status in last_status.
    template <typename F>
    std::string written(F write) {
        wire.clear_sent();
        EXPECT_EQ(soap_begin_send(&s), STATUS_OK);
        last_status = write();
        EXPECT_EQ(soap_end_send(&s), STATUS_OK);
        return wire.sent;
    }
    wire::Wire wire;
    int last_status = 0;
};

#endif
