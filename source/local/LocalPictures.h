#pragma once

#include "local/InstanceFolder.h"
#include "state/Mode.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <optional>
#include <vector>

class InstanceState;
class LocalPictureStore;
class SharedSettings;

// Why a picture that arrived was not stored.
enum class PictureRefusal
{
    none,
    notLocal,    // the instance is not (or no longer) in local mode
    tooLarge,    // its pixels are over the bounds
    notAPicture, // no decoder takes it
};

/*  What the user does with local pictures: store one that arrived, move, describe, turn and delete
    one, and load the full-resolution copies back from the instance's folder. It keeps the folder's
    files in step with the store (saved, turned, removed) and names the instance's folder.

    A file, once written, is never changed or destroyed here: copies of a project (a duplicated
    track, a project saved under a new name, an earlier state the host restores) name the same
    files. A turned picture is written to a new file; a deleted, turned or replaced picture's file
    moves to the folder's deleted pictures ("Deleted"), where those copies still find it, until the
    user empties it from the settings. And an instance never writes into a folder that another live
    instance in the process holds (LiveInstances): it takes a folder of its own first, with its own
    copies of its pictures' files.

    It holds no lock of its own: the store's and the tree's are taken one after the other, never
    together, and no file is touched while either is held. Each operation says what it changed; the
    owner tells the host and the page, so that nothing here calls out.
*/
class LocalPictures
{
public:
    struct Outcome
    {
        // The host should learn that the state it saves changed.
        bool stateChanged = false;
        // The page's picture documents changed.
        bool picturesChanged = false;
        // A full-resolution copy changed.
        bool fullResolutionChanged = false;
        // What went wrong on the way, for the user: the rest of the operation still went ahead.
        std::vector<juce::String> errors;
        // For an arrival that was not stored: why.
        PictureRefusal refusal = PictureRefusal::none;
    };

    LocalPictures (LocalPictureStore& store, InstanceState& state, SharedSettings& settings, const std::atomic<Mode>& currentMode);
    ~LocalPictures();

    // The host's name for the track, kept as the title unless one is already set.
    void takeHostTrackName (const std::optional<juce::String>& name);
    // The track's title: the folder, the files and the advertisement are named after it.
    juce::String getTitle() const;

    // The instance's folder under the save folder; its name is made and stored when there is none
    // yet and setIfNeeded is given.
    juce::String getFolderForInstance (bool setIfNeeded);
    juce::String getAndSetIfNeededFolderName (bool setIfNeeded);

    // The host restored a state: the folder it names is held for this instance, unless another
    // live instance holds it already (this one is then a copy, and takes a folder of its own when
    // it first writes). Touches no file.
    void stateRestored();

    // A picture as a data URL with its metadata (the page's add), or as received bytes. Refused
    // (stateChanged false) when the id or the bytes cannot be used, or the instance is no longer in
    // local mode by the time it is stored.
    Outcome insert (const juce::String& id, const juce::String& dataUrl, const nlohmann::json& metadata);
    Outcome insertBytes (const juce::String& id, const juce::MemoryBlock& bytes, const std::optional<juce::String>& description);

    // The page's document of local pictures: each one's record and, where it has one, its file.
    nlohmann::json getDocument();

    Outcome move (const juce::String& id, int newPosition);
    Outcome describe (const juce::String& id, const juce::String& text);
    Outcome remove (const juce::String& id);
    Outcome rotate (const juce::String& id, bool clockwise);
    Outcome loadFullResolutionFiles();

    // Removes the deleted pictures' files of every instance folder under the save folder, and the
    // folders left empty. Copies of a project that still show those pictures keep their display
    // copies only.
    Outcome emptyDeletedPictures();

private:
    bool keepsFiles() const;

    LocalPictureStore& store;
    InstanceState& state;
    SharedSettings& settings;
    const std::atomic<Mode>& currentMode;
    InstanceFolder instanceFolder;

    JUCE_DECLARE_NON_COPYABLE (LocalPictures)
};
