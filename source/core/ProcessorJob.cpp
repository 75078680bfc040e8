/*
 * Runs a stored piece of work on a pool thread only if the weak reference still resolves; either
 * way the job finishes once.
 */
#include "core/ProcessorJob.h"

ProcessorJob::ProcessorJob (juce::String name, juce::WeakReference<RigshotAudioProcessor> processorToUse, std::function<void (RigshotAudioProcessor&)> workToRun)
    : ThreadPoolJob (std::move (name))
    , processor (std::move (processorToUse))
    , work (std::move (workToRun))
{
}

juce::ThreadPoolJob::JobStatus ProcessorJob::runJob()
{
    if (auto* target = processor.get())
        work (*target);

    return jobHasFinished;
}
