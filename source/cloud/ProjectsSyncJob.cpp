/*
 * Background job that fetches the projects list and hands it to the processor on the message
 * thread. The answer must parse into an object whose "projects" is usable; when the selected
 * project is missing from the list, a second request fetches it alone and merges it into the tree.
 * The processor is held weakly and checked both when the job starts and inside the posted
 * callback. Requests run with no lock held; the session's lock is taken only to store the tree.
 */
#include "cloud/ProjectsSyncJob.h"
#include "cloud/RestRequest.h"

#include "cloud/ApiUtils.h"
#include "cloud/CloudInstance.h"
#include "cloud/CloudSession.h"
#include "cloud/ProjectsDocument.h"
#include "state/StateKeys.h"

namespace
{
    // An answer that does not parse, or parses into anything but an object, is one the
    // plug-in cannot use.
    std::optional<nlohmann::json> parseObject (const juce::String& text)
    {
        // nlohmann's parse errors derive from std::exception, so any bad body ends as nothing.
        try
        {
            auto parsed = nlohmann::json::parse (cloud::toUtf8 (text));

            if (parsed.is_object())
                return parsed;
        }
        catch (const std::exception&)
        {
        }

        return std::nullopt;
    }
} // namespace

ProjectsSyncJob::ProjectsSyncJob (juce::WeakReference<CloudInstance> processorToUse, const juce::String& name)
    : ThreadPoolJob (name)
    , owner (std::move (processorToUse))
{
}

juce::ThreadPoolJob::JobStatus ProjectsSyncJob::runJob()
{
    // Nothing is done when the instance is gone or the pool asked the job to stop; the job
    // finishes either way.
    if (auto* processor = owner.get(); processor != nullptr && ! shouldExit())
        sync (*processor);

    return jobHasFinished;
}

void ProjectsSyncJob::sync (CloudInstance& processor)
{
    // No sync runs during playback or recording.
    if (processor.isPlayingOrRecording())
        return;

    // Same gate as the edits: a signed-in user under the selection's own account.
    if (! processor.getStatusFlag ("logged") || processor.getStatusFlag ("fromAnotherAccount"))
        return;

    auto request = processor.makeRequest();
    request.method ("GET").endpoint (getApiPath ("/projects"));
    const auto response = request.execute();

    // A failed request or a stop request ends quietly, leaving documents and status flags as they
    // were.
    if (response.status != 200 || shouldExit())
        return;

    auto fetched = parseObject (response.bodyAsString);

    // A "projects" of the wrong type is treated like a body that did not parse.
    if (fetched && ! ProjectsDocument::isUsable (*fetched))
        fetched.reset();

    if (! fetched)
    {
        // The flag is set but the stored projects stay as they were.
        processor.setStatusField ("selectedProjectNotFound", true);
        processor.triggerChange (Trigger::projects);
        return;
    }

    auto tree = std::move (*fetched);
    const auto selectedProjectId = cloud::toUtf8 (processor.getTreeProperty (stateKeys::selectedProjectId, "").toString());

    // With no selection, or the selection in the list, the tree is stored at once and the flag
    // cleared.
    if (selectedProjectId.empty() || ProjectsDocument::holdsProject (tree, selectedProjectId))
    {
        processor.getCloudSession().with ([&] (CloudSession::Documents documents)
                                          {
                                     documents.status["status"]["selectedProjectNotFound"] = false;
                                     // Copied, because the tree is sent to updateProjects again
                                     // below.
                                     documents.projects = tree; });
    }
    else
    {
        // The selected project is missing from the list (shared with the user, or archived):
        // ask for it alone. No lock is held while waiting for the answer.
        auto single = processor.makeRequest();
        single.method ("GET").endpoint (getApiPath ("/projects/" + selectedProjectId));
        const auto answer = single.execute();

        // Any status but 200 leaves the flag as it was and the tree without the project.
        if (answer.status == 200)
        {
            bool merged = false;

            if (parseObject (answer.bodyAsString))
            {
                try
                {
                    // Throws when the answer does not apply, leaving tree unchanged.
                    ProjectsDocument::mergeProject (tree, selectedProjectId, cloud::toUtf8 (answer.bodyAsString));
                    merged = true;
                }
                catch (const std::exception&)
                {
                }
            }

            if (merged)
                processor.informHostOfStateChange();
            else
                processor.setStatusField ("selectedProjectNotFound", true);
        }
    }

    // The tree is captured by copy and the weak reference checked again, since the instance may be
    // gone by the time the message thread runs this; updateProjects then stamps lastSync and
    // reloads the pictures.
    juce::MessageManager::callAsync ([weak = owner, tree]
                                     {
                                         if (auto* target = weak.get())
                                             target->updateProjects (tree); });
    processor.triggerChange (Trigger::projects);
}
