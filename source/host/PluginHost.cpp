/*
 * Hosts a single VST3 instance. load takes the first plug-in type found in a bundle, creates it
 * and prepares it; startAudio runs a thread that pushes cleared buffers through process, one block
 * per block's duration. State is read and written through the message thread. process and prepare
 * share processLock, so a re-prepare waits for the block in flight. Audio is stopped before the
 * instance is handed out or deleted, and the destructor unloads.
 */
#include "host/PluginHost.h"

#include "host/MessageThread.h"

#include <chrono>

PluginHost::PluginHost()
{
    formats.addFormat (new juce::VST3PluginFormat());
}

PluginHost::~PluginHost()
{
    unload();
}

juce::File PluginHost::findBuiltPlugin()
{
    const auto overridden = juce::SystemStats::getEnvironmentVariable ("RIGSHOT_VST3", {});

    if (overridden.isNotEmpty())
        return juce::File (overridden);

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Rigshot.vst3");
}

juce::String PluginHost::load (const juce::File& bundle, double sampleRate, int blockSize)
{
    // Any earlier instance is stopped and deleted first, so load can be called again.
    unload();

    juce::OwnedArray<juce::PluginDescription> found;

    for (auto* format : formats.getFormats())
        format->findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
        return "no plug-in found in " + bundle.getFullPathName();

    // When a bundle holds several types, only the first one found is used.
    description = *found.getFirst();
    juce::String error;
    instance = formats.createPluginInstance (description, sampleRate, blockSize, error);

    if (instance == nullptr)
        return error.isNotEmpty() ? error : juce::String ("the plug-in could not be created");

    prepare (sampleRate, blockSize);
    return {};
}

void PluginHost::unload()
{
    stopAudio();

    if (instance != nullptr)
    {
        // The host stops and deletes plug-ins on the message thread, as DAWs do.
        runOnMessageThread ([this]
                            {
                                instance->releaseResources();
                                instance.reset(); });
    }
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::release()
{
    stopAudio();
    return std::move (instance);
}

void PluginHost::prepare (double sampleRate, int blockSize)
{
    // Stored for startAudio, whose thread sizes its buffer and period from these values when it
    // starts.
    currentSampleRate = sampleRate;
    currentBlockSize = blockSize;
    // Held across the message-thread call, so no block runs between the release and the new
    // prepare.
    const std::lock_guard<std::mutex> guard (processLock);
    // As DAWs do on a settings change: stop, then prepare for the new rate and block size, on the
    // message thread where VST3 asks for both.
    runOnMessageThread ([&]
                        {
                            instance->releaseResources();
                            instance->prepareToPlay (sampleRate, blockSize); });
}

void PluginHost::process (juce::AudioBuffer<float>& buffer)
{
    const std::lock_guard<std::mutex> guard (processLock);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);
}

void PluginHost::startAudio()
{
    // exchange makes a second call do nothing while the thread is running.
    if (instance == nullptr || audioRunning.exchange (true))
        return;

    audioThread = std::thread ([this]
                               {
                                   const auto channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
                                   juce::AudioBuffer<float> buffer (channels, currentBlockSize);
                                   // Example: 512 samples at 48000 Hz give a period of about 10.7
                                   // ms.
                                   const auto period = std::chrono::duration<double> ((double) currentBlockSize / currentSampleRate);
                                   auto next = std::chrono::steady_clock::now();

                                   while (audioRunning.load())
                                   {
                                       buffer.clear();
                                       process (buffer);
                                       ++blocksProcessed;
                                       // The deadline advances from the previous one rather than
                                       // from now, so processing time does not slow the rate.
                                       // After a stall, the missed blocks run back to back, since
                                       // sleeping until a past time returns at once.
                                       next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
                                       std::this_thread::sleep_until (next);
                                   } });
}

void PluginHost::stopAudio()
{
    // Clearing the flag ends the loop after the block in progress; the join waits for it, so the
    // thread no longer touches the instance once this returns.
    audioRunning = false;

    if (audioThread.joinable())
        audioThread.join();
}

juce::MemoryBlock PluginHost::saveState()
{
    // VST3 hosts save and restore on the message thread.
    return runOnMessageThread ([this]
                               {
                                   juce::MemoryBlock state;
                                   instance->getStateInformation (state);
                                   return state; });
}

void PluginHost::restoreState (const juce::MemoryBlock& state)
{
    runOnMessageThread ([&]
                        { instance->setStateInformation (state.getData(), (int) state.getSize()); });
}

bool PluginHost::saveStateToFile (const juce::File& file)
{
    // The parent folder is made first, so a state path in a new directory can be written.
    file.getParentDirectory().createDirectory();
    const auto state = saveState();
    return file.replaceWithData (state.getData(), state.getSize());
}

bool PluginHost::restoreStateFromFile (const juce::File& file)
{
    juce::MemoryBlock state;

    // An unreadable file leaves the plug-in's state as it was.
    if (! file.loadFileAsData (state))
        return false;

    restoreState (state);
    return true;
}
