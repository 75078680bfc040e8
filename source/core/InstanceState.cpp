#include "core/InstanceState.h"

namespace
{
    const juce::Identifier savedParamsType ("savedParams");
} // namespace

InstanceState::InstanceState (juce::AudioProcessor& owner, Notifier& notifierToTell)
    : notifier (notifierToTell)
    , tree (owner, nullptr)
{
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
    return static_cast<Mode> ((int) get ("mode", (int) fallback));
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

ProjectsDocument::TrackPath InstanceState::getSelectedTrack() const
{
    const juce::ScopedLock hold (lock);
    const auto& state = tree.state;
    return { state.getProperty ("selectedProjectId", "").toString().toStdString(),
             state.getProperty ("selectedVersionId", "").toString().toStdString(),
             state.getProperty ("selectedTrackId", "").toString().toStdString() };
}

void InstanceState::writeTrigger (Trigger trigger)
{
    {
        const juce::ScopedLock hold (lock);
        const auto value = trigger == Trigger::everything ? juce::var (juce::Random::getSystemRandom().nextInt64())
                                                          : juce::var (Notifier::nameOf (trigger));
        tree.state.setProperty ("trigger", "null", nullptr);
        tree.state.setProperty ("trigger", value, nullptr);
    }

    // Outside the lock: the listeners build documents, which read the tree again.
    notifier.notify (trigger);
}

void InstanceState::resetUser (juce::ValueTree& state)
{
    for (const auto* name : { "userAccountId", "userId", "userEmail" })
        state.setProperty (name, "", nullptr);
}

void InstanceState::resetCloudPictures (juce::ValueTree& state)
{
    for (const auto* name : { "selectedUserAccountId", "selectedProjectId", "selectedProjectTitle", "selectedVersionId", "selectedVersionTitle", "selectedTrackId", "selectedTrackTitle" })
        state.setProperty (name, "", nullptr);
}

void InstanceState::resetPictures (juce::ValueTree& state)
{
    state.setProperty ("imageIndex", 0, nullptr);
    state.removeProperty ("pictures", nullptr);
    state.removeProperty ("positions", nullptr);
}
