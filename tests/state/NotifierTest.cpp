#include "state/Notifier.h"

#include <gtest/gtest.h>

// With no editor open nothing takes the toasts: a receiver refusing post after post must not
// grow the queue for as long as the DAW runs.
TEST (Notifier, keepsOnlyTheNewestToastsWhileNobodyTakesThem)
{
    Notifier notifier;

    for (int i = 0; i < 10'000; ++i)
        notifier.pushToast (Notifier::errorToast (std::to_string (i)));

    const auto toasts = notifier.takeToasts();
    ASSERT_EQ (toasts.size(), Notifier::maxWaitingToasts);
    EXPECT_EQ (toasts.back().at ("message").get<std::string>(), "9999");
    EXPECT_EQ (toasts.front().at ("message").get<std::string>(), std::to_string (10'000 - Notifier::maxWaitingToasts));
    EXPECT_TRUE (notifier.takeToasts().empty());
}
