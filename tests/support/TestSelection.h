#pragma once

#include <gtest/gtest.h>

#include <cstdio>

namespace testing_support
{
    // gtest passes a run whose filter selects nothing, and a run whose every selected test
    // skipped: a renamed suite would silently drop out of every run that names it, and a run
    // missing what its tests need (a display, the private avahi-daemon, an unprivileged user)
    // would check nothing and stay green. Such a run fails here instead.
    inline int failWhenNothingWasChecked (int result)
    {
        if (GTEST_FLAG_GET (list_tests))
            return result;

        const auto& run = *::testing::UnitTest::GetInstance();

        if (run.test_to_run_count() == 0)
        {
            std::fprintf (stderr, "No test matches the filter \"%s\": a run that checks nothing fails.\n", GTEST_FLAG_GET (filter).c_str());
            return 1;
        }

        if (run.skipped_test_count() == run.test_to_run_count())
        {
            std::fprintf (stderr, "Every test of the run skipped (%d): a run that checks nothing fails.\n", run.skipped_test_count());
            return 1;
        }

        return result;
    }
} // namespace testing_support
