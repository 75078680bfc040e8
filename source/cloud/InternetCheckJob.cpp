#include "cloud/InternetCheckJob.h"

#include "cloud/ApiUtils.h"
#include "core/PluginProcessor.h"

InternetCheckJob::InternetCheckJob (RigshotAudioProcessor& processorToUse, const juce::String& name)
    : ThreadPoolJob (name)
    , processor (processorToUse)
{
}

juce::ThreadPoolJob::JobStatus InternetCheckJob::runJob()
{
    auto request = processor.makeRequest();
    request.method ("GET").endpoint (getPath ("/"));
    const auto reachable = request.execute().status == 200;

    processor.setStatusField ("internet", reachable);
    processor.triggerChange();
    return jobHasFinished;
}
