#pragma once

#include "state/Notifier.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>

/*  Changes raised on workers, handed to the message thread together.

    Every arriving picture, sync and download raises changes, and each one delivered makes an open
    editor build and compare the page's documents. A peer posting as fast as it can would keep the
    DAW's message thread busy with nothing else; here a change raised while another is waiting
    joins it, and deliveries are at least a window apart, so a flood costs a few updates a second.
    The first change after a quiet spell is delivered at once.

    post() may be called from any thread; deliver is called on the message thread with no lock
    held, once for each kind of change waiting, the general one first.
*/
class TriggerCoalescer : private juce::AsyncUpdater, private juce::Timer
{
public:
    using Deliver = std::function<void (Trigger)>;

    explicit TriggerCoalescer (Deliver deliver, int windowMilliseconds = 100);
    ~TriggerCoalescer() override;

    void post (Trigger trigger);

    // Whether any instance in this process holds changes not yet delivered: one that waits for
    // its window to pass, or for the message thread.
    static bool anyWaiting() noexcept;

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void deliverWaiting();

    const Deliver deliver;
    const int window;
    std::atomic<std::uint32_t> waiting{ 0 };
    // Message thread only.
    juce::uint32 lastDelivered = 0;
    bool deliveredOnce = false;
};
