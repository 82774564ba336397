// A context under leak check for the conversion and array tests.
#ifndef QUILLON_TESTS_CONVERT_FIXTURE_H
#define QUILLON_TESTS_CONVERT_FIXTURE_H

#include "test_support.h"

class ConvertContext : public LeakCheck {
protected:
    void TearDown() override {
        soap_end(&s);
        soap_done(&s);
        LeakCheck::TearDown();
    }
    struct soap s;
};

#endif
