/*
 * Probes the service's root address once on a pool thread, records in the status whether it
 * answered 200, and asks the instance to redraw.
 */
#include "cloud/InternetCheckJob.h"
#include "cloud/RestRequest.h"

#include "cloud/ApiUtils.h"
#include "cloud/CloudInstance.h"

InternetCheckJob::InternetCheckJob (juce::WeakReference<CloudInstance> processorToUse, const juce::String& name)
    : ThreadPoolJob (name)
    , owner (std::move (processorToUse))
{
}

juce::ThreadPoolJob::JobStatus InternetCheckJob::runJob()
{
    auto* processor = owner.get();

    if (processor == nullptr || shouldExit())
        return jobHasFinished;

    auto request = processor->makeRequest();
    request.method ("GET").endpoint (getPath ("/"));
    // A failed connection, like any status but 200, counts as unreachable.
    const auto reachable = request.execute().status == 200;

    // A job told to stop records nothing, even though the probe has run.
    if (shouldExit())
        return jobHasFinished;

    processor->setStatusField ("internet", reachable);
    processor->triggerChange();
    return jobHasFinished;
}
