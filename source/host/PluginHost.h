#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

// Loads one VST3 plug-in, prepares it, feeds it audio on a thread of its own, and keeps
// its state in memory or in a file: what a DAW does with an instance, minus the DAW.
class PluginHost
{
public:
    PluginHost();
    ~PluginHost();

    // The bundle the build made, or $RIGSHOT_VST3 when set.
    static juce::File findBuiltPlugin();

    // Returns an error text, or an empty string once the instance exists.
    juce::String load (const juce::File& bundle, double sampleRate = 48000.0, int blockSize = 512);
    void unload();

    // Stops the audio and hands the instance over without deleting it.
    std::unique_ptr<juce::AudioPluginInstance> release();

    juce::AudioPluginInstance* getInstance() const noexcept { return instance.get(); }
    const juce::PluginDescription& getDescription() const noexcept { return description; }

    void prepare (double sampleRate, int blockSize);

    // Runs one block through the plug-in, in place.
    void process (juce::AudioBuffer<float>& buffer);

    // Feeds silence in real-time-sized blocks until stopped, like a stopped transport does.
    void startAudio();
    void stopAudio();
    int getBlocksProcessed() const noexcept { return blocksProcessed.load(); }

    juce::MemoryBlock saveState();
    void restoreState (const juce::MemoryBlock& state);
    bool saveStateToFile (const juce::File& file);
    bool restoreStateFromFile (const juce::File& file);

private:
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    double currentSampleRate = 48000.0;
    int currentBlockSize = 512;
    std::atomic<bool> audioRunning{ false };
    std::atomic<int> blocksProcessed{ 0 };
    std::thread audioThread;
    std::mutex processLock;
};
