#pragma once

#include <gtest/gtest.h>

#include <cstdio>

namespace testing_support
{
    // gtest passes a run whose filter selects nothing, so a renamed suite would silently drop
    // out of every run that names it. Such a run fails here instead.
    inline int failWhenNothingWasSelected (int result)
    {
        if (! GTEST_FLAG_GET (list_tests) && ::testing::UnitTest::GetInstance()->test_to_run_count() == 0)
        {
            std::fprintf (stderr, "No test matches the filter \"%s\": a run that checks nothing fails.\n", GTEST_FLAG_GET (filter).c_str());
            return 1;
        }

        return result;
    }
} // namespace testing_support
