/*
 * Lets a caller on any thread run work on the message thread and block until it finishes,
 * returning its value.
 */
#pragma once

#include <juce_events/juce_events.h>

#include <optional>
#include <type_traits>

// Runs fn on the message thread and waits for its result; runs it directly when already there.
template <typename Fn>
auto runOnMessageThread (Fn&& fn)
{
    using Result = std::invoke_result_t<Fn>;

    // Posting and waiting from the message thread itself would wait forever, so the work runs
    // directly there.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return fn();

    juce::WaitableEvent done;

    if constexpr (std::is_void_v<Result>)
    {
        juce::MessageManager::callAsync ([&]
                                         {
                                             fn();
                                             done.signal(); });
        done.wait();
    }
    else
    {
        // The result is built in place on the message thread, so Result needs no default
        // constructor. The lambda takes locals by reference, which stay alive because this thread
        // waits.
        std::optional<Result> result;
        juce::MessageManager::callAsync ([&]
                                         {
                                             result.emplace (fn());
                                             done.signal(); });
        done.wait();
        return std::move (*result);
    }
}
