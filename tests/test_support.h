// Shared fixtures of the test suite.
#ifndef QUILLON_TEST_SUPPORT_H
#define QUILLON_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include "platform/tarn/tarn.h"
#include "quillon.h"

// Checks that a test gives back every block it took from the host allocator.
class LeakCheck : public ::testing::Test {
protected:
    void SetUp() override {
        tarn_fail_after(0, 0);
        live_at_start_ = tarn_live_blocks();
    }
    void TearDown() override {
        tarn_fail_after(0, 0);
        EXPECT_EQ(tarn_live_blocks(), live_at_start_) << "blocks leaked";
    }
    long live_at_start_ = 0;
};

// Runs body with the 1st, 2nd, ... allocation failing until a run completes
// without meeting an injected failure. body returns true when it saw the
// failure (and handled it), false when it completed without one. Every run
// must give back all blocks.
template <typename Body>
void for_each_allocation_failure(Body body, long limit = 10000) {
    for (long n = 1; n < limit; n++) {
        long live = tarn_live_blocks();
        long calls = tarn_alloc_count();
        tarn_fail_after(n, 0);
        bool failed = body(n);
        tarn_fail_after(0, 0);
        ASSERT_EQ(tarn_live_blocks(), live) << "leak when allocation " << n << " failed";
        if (!failed && tarn_alloc_count() - calls < n) return;
    }
    FAIL() << "too many allocations";
}

#endif
