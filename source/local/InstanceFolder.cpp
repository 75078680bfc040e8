#include "local/InstanceFolder.h"

#include "local/LocalPictureFiles.h"
#include "local/LocalPictureStore.h"
#include "state/InstanceState.h"
#include "state/LiveInstances.h"
#include "state/SharedSettings.h"
#include "state/StateKeys.h"
#include "utils/DataUtils.h"

#include <unistd.h>

namespace
{
    const juce::String defaultTitle ("Track");

    // A second name for the same bytes where the file system allows it (nothing is copied, and
    // files are never changed in place), a copy where it does not.
    bool linkOrCopy (const juce::File& source, const juce::File& target)
    {
        return ::link (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0 || source.copyFileTo (target);
    }
} // namespace

InstanceFolder::InstanceFolder (LocalPictureStore& storeToUse, InstanceState& stateToUse, SharedSettings& settingsToUse)
    : store (storeToUse)
    , state (stateToUse)
    , settings (settingsToUse)
{
}

InstanceFolder::~InstanceFolder()
{
    LiveInstances::get().forget (this);
}

void InstanceFolder::takeHostTrackName (const std::optional<juce::String>& name)
{
    if (state.get (stateKeys::localTrackTitle, "").toString().isNotEmpty())
        return;

    const auto given = name.value_or (juce::String());
    state.set (stateKeys::localTrackTitle, given.isNotEmpty() ? given : defaultTitle);
}

juce::String InstanceFolder::getTitle() const
{
    return state.get (stateKeys::localTrackTitle, defaultTitle).toString();
}

juce::String InstanceFolder::makeFolderName (const juce::String& title)
{
    const auto now = juce::Time::getCurrentTime();

    return juce::String (now.getYear()) + "-" + juce::String::formatted ("%02d", now.getMonth() + 1) + "-"
           + juce::String::formatted ("%02d", now.getDayOfMonth()) + "_" + title + "_" + uuidToBase36 (juce::Uuid());
}

juce::String InstanceFolder::getAndSetIfNeededFolderName (bool setIfNeeded)
{
    // Read, build and store under one lock, so that two threads saving their first pictures
    // at once agree on one folder.
    bool made = false;
    const auto name = state.with ([&] (juce::ValueTree& tree)
                                  {
                                      const auto stored = tree.getProperty (stateKeys::localFolderName, "").toString();

                                      if (stored.isNotEmpty() || ! setIfNeeded)
                                          return stored;

                                      const auto madeName = makeFolderName (tree.getProperty (stateKeys::localTrackTitle, defaultTitle).toString());
                                      tree.setProperty (stateKeys::localFolderName, madeName, nullptr);
                                      made = true;
                                      return madeName; });

    // A folder made now is this instance's from the start.
    if (made)
        LiveInstances::get().claimFolder (this, folderNamed (name).getFullPathName());

    return name;
}

juce::File InstanceFolder::getSaveRoot()
{
    const auto root = settings.getLocalSaveFolder();

    // A relative folder would be resolved against whatever folder the DAW was started in.
    return juce::File (juce::File::isAbsolutePath (root) ? root : SharedSettings::defaultLocalSaveFolder());
}

juce::File InstanceFolder::folderNamed (const juce::String& name)
{
    // A folder name from a saved project is data from outside: it names one folder inside
    // the save root, never a path.
    return getSaveRoot().getChildFile (LocalPictureFiles::makeSafeNamePart (name));
}

juce::String InstanceFolder::getFolderForInstance (bool setIfNeeded)
{
    const auto name = getAndSetIfNeededFolderName (setIfNeeded);
    return name.isEmpty() ? getSaveRoot().getFullPathName() + "/" : folderNamed (name).getFullPathName();
}

void InstanceFolder::stateRestored()
{
    const auto name = state.get (stateKeys::localFolderName, "").toString();

    if (name.isEmpty())
        LiveInstances::get().forget (this);
    else
        LiveInstances::get().claimFolder (this, folderNamed (name).getFullPathName());
}

juce::File InstanceFolder::getFolderToWrite()
{
    for (;;)
    {
        const auto name = getAndSetIfNeededFolderName (true);
        const auto folder = folderNamed (name);

        if (LiveInstances::get().claimFolder (this, folder.getFullPathName()))
            return folder;

        // Another live instance holds the folder: this one was made from its state (a duplicated
        // track, a copy of the project opened beside it). Its pictures get files of their own in
        // a new folder, under the same names, before anything is written.
        const auto ownName = makeFolderName (getTitle());
        const auto own = folderNamed (ownName);
        own.createDirectory();

        for (const auto& [id, files] : assignFiles (folder))
            for (const auto& file : files)
                if (! linkOrCopy (file, own.getChildFile (file.getFileName())))
                    juce::Logger::writeToLog ("Could not copy " + file.getFullPathName() + " into " + own.getFullPathName());

        // Another of this instance's threads may have taken a folder meanwhile: the first one wins.
        const auto taken = state.with ([&] (juce::ValueTree& tree)
                                       {
                                           if (tree.getProperty (stateKeys::localFolderName, "").toString() != name)
                                               return false;

                                           tree.setProperty (stateKeys::localFolderName, ownName, nullptr);
                                           return true; });

        if (! taken)
        {
            own.deleteRecursively();
            continue;
        }

        juce::Logger::writeToLog ("Local pictures: " + folder.getFullPathName() + " belongs to another instance; this one now writes into " + own.getFullPathName());
        LiveInstances::get().claimFolder (this, own.getFullPathName());
        return own;
    }
}

std::map<juce::String, juce::Array<juce::File>> InstanceFolder::assignFiles (const juce::File& folder) const
{
    return LocalPictureFiles::assignFiles (folder, store.getWrittenFileNames());
}
