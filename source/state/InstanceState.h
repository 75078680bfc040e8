#pragma once

#include "state/Mode.h"
#include "state/Notifier.h"

#include <juce_audio_processors/juce_audio_processors.h>

/*  The instance's own state: the tree the host saves with the project (mode, selection, titles,
    the picture folder's name, the editor's size) and the last change written into it.

    The tree has one lock; it may be held while the documents' lock is taken, never the other
    way round, and nothing else is called while it is held. The notifier is told of a change
    after the lock is released, so listeners may read the tree again.
*/
class InstanceState
{
public:
    InstanceState (juce::AudioProcessor& owner, Notifier& notifierToTell);

    juce::var get (const juce::Identifier& name, const juce::var& fallback = {}) const;
    void set (const juce::Identifier& name, const juce::var& value);
    bool has (const juce::Identifier& name) const;
    juce::ValueTree copy() const;
    Mode getMode (Mode fallback) const;

    void addListener (juce::ValueTree::Listener* listener);
    void removeListener (juce::ValueTree::Listener* listener);

    // The live tree under its lock, for changes that must read and write in one step.
    template <typename Fn>
    auto with (Fn&& fn)
    {
        const juce::ScopedLock hold (lock);
        return fn (tree.state);
    }

    // The tree's type, which a saved tree must carry, and the whole tree replaced (a reopen).
    juce::Identifier getType() const;
    void replace (juce::ValueTree restored);

    // Writes the change into the tree (a general one as a fresh number, so that every write is a
    // change), then tells the notifier with the lock released. Message thread only.
    void writeTrigger (Trigger trigger);

    static void resetUser (juce::ValueTree& tree);
    static void resetCloudPictures (juce::ValueTree& tree);
    static void resetPictures (juce::ValueTree& tree);

private:
    Notifier& notifier;
    mutable juce::CriticalSection lock;
    juce::AudioProcessorValueTreeState tree;

    JUCE_DECLARE_NON_COPYABLE (InstanceState)
};
