/*
 * Keeps the instance's saved tree behind one critical section. Every read, write, copy, listener
 * change and replacement takes it, and the header's with template lets a caller read and write
 * under a single hold. writeTrigger records a change in the tree, then tells the notifier once the
 * lock is released. The static reset helpers change whatever tree they are passed and take no lock
 * themselves.
 */
#include "state/InstanceState.h"
#include "state/StateKeys.h"

namespace
{
    const juce::Identifier savedParamsType ("savedParams");
} // namespace

InstanceState::InstanceState (juce::AudioProcessor& owner, Notifier& notifierToTell)
    : notifier (notifierToTell)
    , tree (owner, nullptr)
{
    // The tree starts empty but with the type getType reports, which a restored tree must carry.
    tree.state = juce::ValueTree (savedParamsType);
}

juce::var InstanceState::get (const juce::Identifier& name, const juce::var& fallback) const
{
    const juce::ScopedLock hold (lock);
    return tree.state.getProperty (name, fallback);
}

void InstanceState::set (const juce::Identifier& name, const juce::var& value)
{
    const juce::ScopedLock hold (lock);
    tree.state.setProperty (name, value, nullptr);
}

bool InstanceState::has (const juce::Identifier& name) const
{
    const juce::ScopedLock hold (lock);
    return tree.state.hasProperty (name);
}

juce::ValueTree InstanceState::copy() const
{
    const juce::ScopedLock hold (lock);
    return tree.state.createCopy();
}

Mode InstanceState::getMode (Mode fallback) const
{
    // When the property is missing, get returns the fallback's number, which casts back to the
    // fallback itself.
    return static_cast<Mode> ((int) get (stateKeys::mode, (int) fallback));
}

void InstanceState::addListener (juce::ValueTree::Listener* listener)
{
    const juce::ScopedLock hold (lock);
    tree.state.addListener (listener);
}

void InstanceState::removeListener (juce::ValueTree::Listener* listener)
{
    const juce::ScopedLock hold (lock);
    tree.state.removeListener (listener);
}

juce::Identifier InstanceState::getType() const
{
    return savedParamsType;
}

void InstanceState::replace (juce::ValueTree restored)
{
    const juce::ScopedLock hold (lock);
    tree.state = std::move (restored);
}

void InstanceState::writeTrigger (Trigger trigger)
{
    {
        const juce::ScopedLock hold (lock);
        const auto value = trigger == Trigger::everything ? juce::var (juce::Random::getSystemRandom().nextInt64())
                                                          : juce::var (Notifier::nameOf (trigger));
        // Writing "null" first means the second write is always a change, even when the same name
        // follows itself. Listeners on the tree therefore hear every trigger. A general trigger
        // also gets a fresh random number.
        tree.state.setProperty (stateKeys::trigger, "null", nullptr);
        tree.state.setProperty (stateKeys::trigger, value, nullptr);
    }

    // Outside the lock: the listeners build documents, which read the tree again.
    notifier.notify (trigger);
}

void InstanceState::resetUser (juce::ValueTree& state)
{
    // These are set to blank strings rather than removed, so has still reports the keys.
    for (const auto* name : { stateKeys::userAccountId, stateKeys::userId, stateKeys::userEmail })
        state.setProperty (name, "", nullptr);
}

void InstanceState::resetCloudPictures (juce::ValueTree& state)
{
    for (const auto* name : { stateKeys::selectedUserAccountId, stateKeys::selectedProjectId, stateKeys::selectedProjectTitle, stateKeys::selectedVersionId, stateKeys::selectedVersionTitle, stateKeys::selectedTrackId, stateKeys::selectedTrackTitle })
        state.setProperty (name, "", nullptr);
}

void InstanceState::resetPictures (juce::ValueTree& state)
{
    state.setProperty (stateKeys::imageIndex, 0, nullptr);
    // Removing pictures and positions, rather than blanking them, makes get return its fallback
    // for them. The image index goes back to 0.
    state.removeProperty (stateKeys::pictures, nullptr);
    state.removeProperty (stateKeys::positions, nullptr);
}
