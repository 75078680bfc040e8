#include "cloud/UserSyncJob.h"
#include "cloud/RestRequest.h"

#include "cloud/ApiUtils.h"
#include "cloud/CloudInstance.h"
#include "cloud/CloudSession.h"
#include "state/Settings.h"
#include "state/StateKeys.h"

UserSyncJob::UserSyncJob (juce::WeakReference<CloudInstance> processorToUse, const juce::String& name)
    : ThreadPoolJob (name)
    , owner (std::move (processorToUse))
{
}

juce::ThreadPoolJob::JobStatus UserSyncJob::runJob()
{
    auto* processor = owner.get();

    if (processor == nullptr || shouldExit())
        return jobHasFinished;

    // The count first: a token read after it is at least as new.
    const auto tokenChanges = processor->getCloudSession().getTokenChanges();
    const auto token = processor->getAppProperty (settings::userToken);

    if (token.isEmpty())
        forgetUserIfSignedIn (*processor);
    else
        checkToken (*processor, token, tokenChanges);

    return jobHasFinished;
}

void UserSyncJob::forgetUserIfSignedIn (CloudInstance& processor)
{
    // Another instance signed out: follow it, but leave a signed-out instance untouched so
    // that the page is not told about a change that did not happen.
    if (! processor.getStatusFlag ("logged"))
        return;

    processor.setSharedRequestHeader ("Authorization", "");
    processor.resetUser();
}

void UserSyncJob::checkToken (CloudInstance& processor, const juce::String& token, std::uint64_t tokenChanges)
{
    auto& session = processor.getCloudSession();
    auto request = processor.makeRequest();
    request.header ("Authorization", "Bearer " + token).method ("GET").endpoint (getApiPath ("/me"));
    const auto response = request.execute();

    // Signed out or in again while the answer was on its way: it speaks for a token no longer used.
    if (! session.adoptToken (token, tokenChanges))
        return;

    // Parsed before any lock is taken; a body that is not JSON, or JSON that is not an object,
    // counts as no answer from the user endpoint.
    std::optional<nlohmann::json> answer;

    if (response.status == 200)
    {
        try
        {
            auto parsed = nlohmann::json::parse (cloud::toUtf8 (response.bodyAsString));

            if (parsed.is_object())
                answer = std::move (parsed);
        }
        catch (const std::exception&)
        {
        }
    }

    // Read before the documents lock: the tree's lock is taken by the editor while it reads
    // the documents, so the two are never nested the other way round.
    const auto selectedAccountId = processor.getTreeProperty (stateKeys::selectedUserAccountId, "").toString();
    bool forget = false, refused = false;

    const auto written = session.with ([&] (CloudSession::Documents documents)
                                       {
                                 // Under the documents' lock, which a sign-out takes to clear them
                                 // after it counted.
                                 if (session.getTokenChanges() != tokenChanges)
                                     return false;

                                 auto& fields = documents.status["status"];

                                 switch (response.status)
                                 {
                                     case 0:
                                         fields["internet"] = false;
                                         forget = true;
                                         break;

                                     case 200:
                                     {
                                         fields["internet"] = true;

                                         if (! answer)
                                         {
                                             forget = true;
                                             break;
                                         }

                                         documents.user = *answer;
                                         fields["logged"] = true;

                                         const auto* user = cloud::member (*answer, "user");

                                         if (user != nullptr && cloud::stringMember (*user, "id") && cloud::stringMember (*user, "email"))
                                         {
                                             const auto* accountId = cloud::member (*user, "account_id");
                                             fields["userAccountId"] = accountId != nullptr ? *accountId : nlohmann::json();
                                             fields["userId"] = (*user)["id"];
                                             fields["userEmail"] = (*user)["email"];
                                             fields["fromAnotherAccount"] = cloud::isFromAnotherAccount (selectedAccountId, documents.status);
                                         }
                                         break;
                                     }

                                     case 400:
                                     case 401:
                                         fields["internet"] = true;
                                         refused = true;
                                         break;

                                     default:
                                         fields["internet"] = false;
                                         forget = true;
                                         break;
                                 }

                                 if (forget)
                                     cloud::clearUser (documents.status, documents.user, selectedAccountId);

                                 return true; });

    if (! written)
        return;

    if (refused)
    {
        juce::MessageManager::callAsync ([weak = owner]
                                         {
                                             if (auto* target = weak.get())
                                             {
                                                 target->logoutUser();
                                                 target->setSharedRequestHeader ("Authorization", "");
                                             } });
    }

    processor.updateSyncTimer (false);
    processor.triggerChange();
}
