/*
 * Passes change triggers to listeners on the message thread. It also keeps a bounded queue of
 * toast documents, which any thread may push under toastLock and an editor takes all at once.
 */
#include "state/Notifier.h"

#include <utility>

void Notifier::addListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.add (listener);
}

void Notifier::removeListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.remove (listener);
}

void Notifier::notify (Trigger trigger)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.call ([trigger] (Listener& listener)
                    { listener.triggered (trigger); });
}

const char* Notifier::nameOf (Trigger trigger)
{
    switch (trigger)
    {
        case Trigger::toasts:
            return "toasts";
        case Trigger::projects:
            return "projects";
        case Trigger::pictures:
            return "pictures";
        case Trigger::picturesHD:
            return "picturesHD";
        case Trigger::connection:
            return "connection";
        case Trigger::recallSheet:
            return "recallSheet";
        // everything has no name, because the tree stores a random number for it instead, so it
        // falls through to the empty string.
        case Trigger::everything:
            break;
    }

    return "";
}

nlohmann::json Notifier::successToast (const std::string& message)
{
    return { { "type", "success" }, { "message", message } };
}

nlohmann::json Notifier::errorToast (const std::string& message)
{
    return { { "type", "error" }, { "message", message } };
}

void Notifier::pushToast (nlohmann::json toast)
{
    const juce::ScopedLock lock (toastLock);

    // Nobody takes them while no editor is open; a user opening one later needs only the latest.
    if (toasts.size() >= maxWaitingToasts)
        toasts.erase (toasts.begin(), toasts.begin() + (std::ptrdiff_t) (toasts.size() - maxWaitingToasts + 1));

    toasts.push_back (std::move (toast));
}

std::vector<nlohmann::json> Notifier::takeToasts()
{
    const juce::ScopedLock lock (toastLock);
    // Swapping in an empty queue hands each toast out exactly once and keeps the lock only for the
    // exchange.
    return std::exchange (toasts, {});
}
