#pragma once

#include <juce_events/juce_events.h>
#include <nlohmann/json.hpp>

#include <vector>

// What the page is told changed. `everything` asks for every document again.
enum class Trigger
{
    everything,
    toasts,
    projects,
    pictures,
    picturesHD,
    connection,
    recallSheet
};

// Tells the instance's listeners (the editor) what changed, and queues the toasts they show.
//
// Listeners are added, removed and called on the message thread only, and are called with no
// lock of the instance held: they build whole documents for the page, and a worker that needs the
// state tree or the pictures meanwhile must not wait for that. The toast queue has a lock of its
// own, taken last and never while calling out.
class Notifier
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void triggered (Trigger trigger) = 0;
    };

    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    void notify (Trigger trigger);

    // The value the state tree's "trigger" property takes for a named trigger.
    static const char* nameOf (Trigger trigger);

    // A toast as the page shows it; the error without a message of its own says "An error occured".
    static nlohmann::json successToast (const std::string& message);
    static nlohmann::json errorToast (const std::string& message = "An error occured");

    // Only the newest maxWaitingToasts wait for an editor to take them.
    static constexpr std::size_t maxWaitingToasts = 8;
    void pushToast (nlohmann::json toast);
    std::vector<nlohmann::json> takeToasts();

private:
    juce::ListenerList<Listener> listeners;
    juce::CriticalSection toastLock;
    std::vector<nlohmann::json> toasts;
};
