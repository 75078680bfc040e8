#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

class InstanceState;
class LocalPictureStore;
class SharedSettings;

/*  The instance's folder under the save folder, and the track's title it is named after. The
    folder's name is kept in the tree; the folder is held for this instance among the live ones
    (LiveInstances) from the moment it is named or restored until the instance goes, and an
    instance whose folder another live instance holds takes one of its own before it writes.

    No lock of its own: the tree's is taken to read and name the folder in one step, and no file is
    touched while it is held.
*/
class InstanceFolder
{
public:
    InstanceFolder (LocalPictureStore& store, InstanceState& state, SharedSettings& settings);
    ~InstanceFolder();

    // The host's name for the track, kept as the title unless one is already set.
    void takeHostTrackName (const std::optional<juce::String>& name);
    // The track's title: the folder, the files and the advertisement are named after it.
    juce::String getTitle() const;

    // The instance's folder under the save folder; its name is made and stored when there is none
    // yet and setIfNeeded is given.
    juce::String getFolderForInstance (bool setIfNeeded);
    juce::String getAndSetIfNeededFolderName (bool setIfNeeded);

    // The host restored a state: the folder it names is held for this instance, unless another
    // live instance holds it already. Touches no file.
    void stateRestored();

    juce::File getSaveRoot();
    juce::File folderNamed (const juce::String& name);
    // The folder this instance writes into: its own, taken (with copies of its pictures' files)
    // when the one its state names is held by another live instance.
    juce::File getFolderToWrite();
    // Which of the folder's files are whose.
    std::map<juce::String, juce::Array<juce::File>> assignFiles (const juce::File& folder) const;

private:
    static juce::String makeFolderName (const juce::String& title);

    LocalPictureStore& store;
    InstanceState& state;
    SharedSettings& settings;

    JUCE_DECLARE_NON_COPYABLE (InstanceFolder)
};
