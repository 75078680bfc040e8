#include "cloud/CloudSession.h"
#include "core/PluginProcessor.h"

#include "cloud/ProjectsDocument.h"
#include "state/InstanceState.h"
#include "state/LiveInstances.h"
#include "state/SavedStateFormat.h"

#include "local/LocalPictureStore.h"
#include "local/LocalPictures.h"
#include "local/LocalRecordsDocument.h"
#include "marks/MarksBook.h"
#include "marks/MarksDocument.h"
#include "picture/PictureFormats.h"
#include "state/StateKeys.h"
#include "utils/NestingDepth.h"

namespace
{
    // The framework keeps every copy of an attribute that a hand-made or damaged project repeats,
    // while reads see only the first and writes change only the first. Keeping the first alone
    // makes what is restored the same as what is read, so the next save does not drift.
    juce::ValueTree withUniqueProperties (const juce::ValueTree& tree)
    {
        juce::ValueTree unique (tree.getType());

        for (int i = 0; i < tree.getNumProperties(); ++i)
            if (const auto name = tree.getPropertyName (i); ! unique.hasProperty (name))
                unique.setProperty (name, tree.getProperty (name), nullptr);

        for (const auto& child : tree)
            unique.appendChild (withUniqueProperties (child), nullptr);

        return unique;
    }

    // The cloud pictures' marks as the saved tree holds them; a damaged list is left out.
    std::map<std::string, rigshot::SharedMarks> readCloudMarks (const juce::String& text)
    {
        std::map<std::string, rigshot::SharedMarks> marks;
        const auto json = text.toStdString();

        // A document, a list, a mark, its points, a point.
        if (json.empty() || NestingDepth::jsonExceeds (json, 5))
            return marks;

        for (auto& [id, list] : rigshot::MarksDocument::readAll (nlohmann::json::parse (json, nullptr, false)))
            marks[id] = std::make_shared<const rigshot::Marks> (std::move (list));

        return marks;
    }
} // namespace

void RigshotAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto copy = copyTree();
    std::string document;
    const auto mode = getTreeMode (Mode::cloud);

    if (mode == Mode::cloud && getTreeProperty (stateKeys::selectedTrackId, "").toString().isEmpty())
    {
        resetCloudPicturesParameters (copy);
        resetPictures();
    }

    // The records and the pictures are read at one moment, so that a picture arriving meanwhile
    // is saved with its record or not at all. The stored bytes are written as they are: a save
    // decodes and encodes nothing.
    const auto held = pictureStore->snapshot();

    if (mode == Mode::cloud)
    {
        const auto track = getSelectedTrack();

        if (! track.trackId.empty())
            if (auto project = cloudSession->with ([&] (CloudSession::Documents documents)
                                                   { return ProjectsDocument::findProjectHoldingTrack (documents.projects, track); }))
                document = project->dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    else if (mode == Mode::local)
    {
        instanceState->with ([] (juce::ValueTree& tree)
                             { InstanceState::resetCloudPictures (tree); });

        if (! held.pictures.empty())
            document = LocalRecordsDocument::write (held.records);
    }

    if (held.pictures.empty())
        instanceState->with ([] (juce::ValueTree& tree)
                             { InstanceState::resetPictures (tree); });

    copy.setProperty (stateKeys::pluginVersion, pluginVersionNumber, nullptr);
    copy.removeProperty (stateKeys::dummy, nullptr);
    copy.removeProperty (stateKeys::trigger, nullptr);

    // Kept in every mode: they belong to pictures the service still holds. Written last, where a
    // reopened instance writes them again, so that its save is the same bytes.
    if (const auto marks = rigshot::MarksDocument::toJson (cloudMarks->all()); ! marks.empty())
        copy.setProperty (stateKeys::cloudMarks, juce::String::fromUTF8 (marks.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str()), nullptr);

    std::vector<SavedStateFormat::PictureBytes> saved;
    saved.reserve (held.pictures.size());

    for (const auto& [id, picture] : held.pictures)
        saved.push_back ({ id, picture.display != nullptr ? picture.display->getData() : nullptr, picture.display != nullptr ? picture.display->getSize() : 0 });

    const auto xml = copy.createXml();
    destData = SavedStateFormat::write (xml.get(), document, saved);
}

void RigshotAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes < 0)
        return;

    auto contents = SavedStateFormat::read (data, (std::size_t) sizeInBytes);

    if (! contents)
        return;

    // The mode the restored state is in, taken by the store's restore below in the same step as
    // the pictures: a picture still on its way (a download, a phone's post) was started for what
    // the restore replaces, and is refused once it sees the generation moved on.
    std::optional<Mode> restoredMode;

    if (auto& xml = contents->tree; xml != nullptr && xml->hasTagName (instanceState->getType()))
    {
        auto restored = withUniqueProperties (juce::ValueTree::fromXml (*xml));
        cloudMarks->replaceAll (readCloudMarks (restored.getProperty (stateKeys::cloudMarks).toString()));
        restored.removeProperty (stateKeys::cloudMarks, nullptr);
        instanceState->replace (std::move (restored));
        restoredMode = getTreeMode (Mode::cloud) == Mode::local ? Mode::local : Mode::cloud;
        setTreeProperty (stateKeys::mode, (int) *restoredMode);
        localPictures->stateRestored();

        // A copy of a live instance (a duplicated track, a project opened twice) makes a link of
        // its own on first use: a phone linked to one track never fills another.
        instanceState->with ([this] (juce::ValueTree& tree)
                             {
                                 if (! LiveInstances::get().claimLinkSecret (this, tree.getProperty (stateKeys::captureSecret).toString().toStdString()))
                                     tree.removeProperty (stateKeys::captureSecret, nullptr); });
    }

    std::optional<LocalPictureStore::Records> restoredRecords;

    if (contents->document)
    {
        auto parsed = nlohmann::json::parse (*contents->document, nullptr, false);

        if (! parsed.is_discarded())
        {
            if (getTreeMode (Mode::cloud) == Mode::cloud)
            {
                const auto track = getSelectedTrack();

                if (track.isComplete())
                    cloudSession->with ([&] (CloudSession::Documents documents)
                                        { ProjectsDocument::putProject (documents.projects, track.projectId, std::move (parsed)); });
            }
            else
            {
                restoredRecords = LocalRecordsDocument::read (parsed);
            }
        }
    }

    // Only the headers are read here, on the host's thread: the bytes are kept as they are, and
    // a picture is decoded where it is shown.
    std::map<juce::String, LocalPictureStore::Bytes> displayCopies;

    for (auto& [id, bytes] : contents->pictures)
        if (readAcceptablePictureHeader (bytes.getData(), bytes.getSize()))
            displayCopies[id] = LocalPictureStore::share (std::move (bytes));

    pictureStore->restore (std::move (displayCopies), std::move (restoredRecords), [&]
                           {
                               if (restoredMode)
                                   currentMode = *restoredMode; });

    if (restoredMode == Mode::local)
    {
        enableLocalAsync();
    }
    else if (restoredMode == Mode::cloud)
    {
        disableLocalAsync();
        refreshFromAnotherAccount();
    }

    if (restoredMode)
        updateSyncTimer (false);

    if (const auto id = instanceId.load(); id != 0)
        setTreeProperty (stateKeys::uniqueId, id);

    triggerChange();
    triggerChange (Trigger::pictures);

    // The full-resolution copies come from the instance's folder, off the host's thread; the
    // page shows the display copies meanwhile and hears "picturesHD" when they are in.
    if (getTreeMode (Mode::cloud) == Mode::local)
        queueOnDownloadPool ("Full-resolution pictures", [] (RigshotAudioProcessor& processor)
                             { processor.loadLocalPicturesHDIfAny(); });
}
