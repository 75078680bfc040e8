#include "core/TriggerCoalescer.h"

namespace
{
    constexpr Trigger deliveryOrder[] = { Trigger::everything, Trigger::toasts, Trigger::projects, Trigger::pictures, Trigger::picturesHD, Trigger::connection, Trigger::recallSheet };

    std::uint32_t bitOf (Trigger trigger)
    {
        return 1u << (unsigned) trigger;
    }

    // Counted up before a change is marked and down once it is taken, so that it is never below
    // the number of instances holding changes.
    std::atomic<int> instancesWaiting{ 0 };
} // namespace

TriggerCoalescer::TriggerCoalescer (Deliver deliverTo, int windowMilliseconds)
    : deliver (std::move (deliverTo))
    , window (windowMilliseconds)
{
}

TriggerCoalescer::~TriggerCoalescer()
{
    cancelPendingUpdate();
    stopTimer();

    if (waiting.exchange (0) != 0)
        --instancesWaiting;
}

void TriggerCoalescer::post (Trigger trigger)
{
    ++instancesWaiting;
    const auto before = waiting.fetch_or (bitOf (trigger));

    if (before != 0)
        --instancesWaiting;

    if ((before & bitOf (trigger)) == 0)
        triggerAsyncUpdate();
}

bool TriggerCoalescer::anyWaiting() noexcept
{
    return instancesWaiting.load() > 0;
}

void TriggerCoalescer::handleAsyncUpdate()
{
    // A delivery already planned takes whatever joined meanwhile.
    if (isTimerRunning())
        return;

    const auto since = juce::Time::getMillisecondCounter() - lastDelivered;

    if (deliveredOnce && since < (juce::uint32) window)
        return startTimer (window - (int) since);

    deliverWaiting();
}

void TriggerCoalescer::timerCallback()
{
    stopTimer();
    deliverWaiting();
}

void TriggerCoalescer::deliverWaiting()
{
    const auto taken = waiting.exchange (0);

    if (taken != 0)
        --instancesWaiting;

    for (const auto trigger : deliveryOrder)
        if ((taken & bitOf (trigger)) != 0)
            deliver (trigger);

    // Counted from the end of the delivery, so the message thread always gets the window to
    // itself however long the documents took to build.
    lastDelivered = juce::Time::getMillisecondCounter();
    deliveredOnce = true;
}
