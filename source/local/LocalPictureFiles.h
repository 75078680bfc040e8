#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

// Rules that keep every picture file inside its instance folder and tied to its own picture.
namespace LocalPictureFiles
{
    // Whether an id can stand in a file name as it is: nothing that could leave the folder, act
    // as a wildcard or hide control characters. Other ids are written encoded (idInFileName).
    bool isAcceptableId (const juce::String& id);

    // The id as it stands in its files' names: itself when acceptable; otherwise every separator,
    // dot, wildcard, "%" and control character is written as "%" and its hex code, so that the
    // name stays one plain name. The id itself is kept unchanged everywhere else.
    juce::String idInFileName (const juce::String& id);

    // A title or folder name made safe to use inside one file or folder name: separators and
    // NUL replaced, never "." or ".." on its own. Shown titles stay as typed.
    juce::String makeSafeNamePart (const juce::String& text);

    // Plain files in the folder whose names end in "_<id>.<extension>", for an acceptable id:
    // how a test looks for a picture's files by name. Ids may hold "_", so this also finds the
    // files of id "x_<id>"; which file is whose is decided by assignFiles.
    juce::Array<juce::File> findFiles (const juce::File& folder, const juce::String& id);

    // Writes the bytes through a temporary file renamed over the target, so that no reader sees
    // half a picture. False when nothing could be written (a full disk, a folder without rights):
    // File::replaceWithData asserts on that, and here it is a case the callers handle.
    bool writeWhole (const juce::File& file, const juce::MemoryBlock& bytes);

    // The name a picture's file is given when it is written; a later write in the same second
    // gets "-2", "-3"... after the time (makeFreeFile).
    juce::String makeFileName (const juce::Time& when, const juce::String& title, const juce::String& id, const juce::String& extension, int attempt = 1);

    // A file for a picture that no file in the folder or in its deleted pictures' folder has the
    // name of: a name once used always names the same bytes.
    juce::File makeFreeFile (const juce::File& folder, const juce::Time& when, const juce::String& title, const juce::String& id, const juce::String& extension);

    // A file name remembered in a saved project, when it can only name a file in the folder.
    bool isAcceptableFileName (const juce::String& name);

    // Where a deleted or replaced picture's files go, inside its instance folder: another copy
    // of the project (a duplicated track, a project saved under a new name) may still show them.
    // The user empties it from the settings.
    juce::File deletedFolder (const juce::File& folder);

    // Moves a file of the folder into its deleted pictures' folder, under a name no file there
    // has yet; a file elsewhere (already there) is left alone. False when it could not be moved.
    bool moveToDeleted (const juce::File& folder, const juce::File& file);

    // Which files belong to each picture known to the instance (id -> the name its file was
    // written under; see CachedImageData::fileName).
    // - A written name decides: that file, in the folder or, failing that, among the deleted
    //   pictures (another copy of the project may have deleted it).
    // - A picture whose name is not known takes the folder's other files whose names end with
    //   its id, when no longer id matches them: the file of "x_a" is never taken for one of "a".
    //   The last written comes first: names start with the time.
    // - A picture for which nothing was written takes no file.
    std::map<juce::String, juce::Array<juce::File>> assignFiles (const juce::File& folder, const std::map<juce::String, std::optional<juce::String>>& writtenNames);
} // namespace LocalPictureFiles
