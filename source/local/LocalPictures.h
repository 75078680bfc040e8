#pragma once

#include "core/Mode.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <optional>
#include <vector>

class InstanceState;
class LocalPictureStore;
class SharedSettings;

/*  What the user does with local pictures: store one that arrived, move, describe, turn and delete
    one, and load the full-resolution copies back from the instance's folder. It keeps the folder's
    files in step with the store (saved, turned, removed) and names the instance's folder.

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
    };

    LocalPictures (LocalPictureStore& store, InstanceState& state, SharedSettings& settings, const std::atomic<Mode>& currentMode);

    // The host's name for the track, kept as the title unless one is already set.
    void takeHostTrackName (const std::optional<juce::String>& name);
    // The track's title: the folder, the files and the advertisement are named after it.
    juce::String getTitle() const;

    // The instance's folder under the save folder; its name is made and stored when there is none
    // yet and setIfNeeded is given.
    juce::String getFolderForInstance (bool setIfNeeded);
    juce::String getAndSetIfNeededFolderName (bool setIfNeeded);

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

private:
    static juce::String makeFolderName (const juce::String& title);
    bool keepsFiles() const;
    std::map<juce::String, juce::Array<juce::File>> assignFiles (const juce::File& folder) const;

    LocalPictureStore& store;
    InstanceState& state;
    SharedSettings& settings;
    const std::atomic<Mode>& currentMode;

    JUCE_DECLARE_NON_COPYABLE (LocalPictures)
};
