#include "core/PluginProcessor.h"

#include "local/LocalPictureStore.h"
#include "state/InstanceState.h"
#include "state/Settings.h"
#include "state/StateKeys.h"

bool RigshotAudioProcessor::canChangeMode() const
{
    const auto hasPictures = ! pictureStore->isEmpty();

    if (getTreeMode (Mode::cloud) == Mode::local && hasPictures)
        return false;

    if (getStatusFlag ("fromAnotherAccount"))
        return false;

    if (getStatusFlag ("logged"))
        return true;

    return ! hasPictures;
}

void RigshotAudioProcessor::toggleMode (Mode newMode)
{
    if (! canChangeMode())
        return;

    const auto previousMode = getTreeMode (Mode::cloud);
    resetPictures (newMode);
    updateSyncTimer (false);

    // Written before the first sync below, which reads the mode to choose what to fetch.
    setTreeProperty (stateKeys::mode, (int) newMode);

    if (newMode == Mode::local && previousMode != Mode::local)
    {
        instanceState->with ([] (juce::ValueTree& tree)
                             { InstanceState::resetCloudPictures (tree); });
        enableLocalAsync();
    }
    else
    {
        disableLocalAsync();
        timerCallback();
    }

    setAppProperty (settings::mode, (int) newMode);
    saveAppPropertiesIfNeeded();
    informHostOfStateChange();
    triggerChange();
}

void RigshotAudioProcessor::updateSyncTimer (bool forceRestart)
{
    // The timer is the message thread's: starting it from a worker (a sync job that found the
    // sign-in changed, a restore on the host's state thread) races with the message thread's
    // own reads of it.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync ([weak = selfReference, forceRestart]
                                             {
                                                 if (auto* processor = weak.get())
                                                     processor->updateSyncTimer (forceRestart); });
        return;
    }

    const bool logged = getStatusFlag ("logged");
    const int interval = logged ? (currentMode == Mode::cloud ? 30000 : 120000) : 300000;
    const int previous = syncInterval.exchange (interval);

    if (interval != previous || ! isTimerRunning() || forceRestart)
        startTimer (interval + juce::Random().nextInt (juce::Range<int> (-5000, 5001)));
}

void RigshotAudioProcessor::timerCallback()
{
    updateSyncTimer (true);

    if (isPlayingOrRecording())
        return;

    queueSyncJobs();
}

bool RigshotAudioProcessor::isPlayingOrRecording() const
{
    return hostIsPlaying.load (std::memory_order_relaxed) || hostIsRecording.load (std::memory_order_relaxed);
}
