#pragma once

namespace testing_support
{
    // When a test program dies of a fault (a bad address, an abort), writes the dying thread's
    // name and stack to standard error before the process ends as it would have, so a crash
    // seen once under load in a run of the whole suite says where it was. Does nothing under
    // the sanitizers, whose own reports say more.
    void reportCrashes();
} // namespace testing_support
