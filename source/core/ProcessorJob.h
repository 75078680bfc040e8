#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class RigshotAudioProcessor;

// A pool job that runs a piece of processor work only while the processor still exists.
class ProcessorJob : public juce::ThreadPoolJob
{
public:
    ProcessorJob (juce::String name, juce::WeakReference<RigshotAudioProcessor> processor, std::function<void (RigshotAudioProcessor&)> work);

    JobStatus runJob() override;

private:
    juce::WeakReference<RigshotAudioProcessor> processor;
    std::function<void (RigshotAudioProcessor&)> work;
};
