#pragma once

#include <juce_core/juce_core.h>

#include <map>

// Rules that keep every picture file inside its instance folder and tied to its own picture.
namespace LocalPictureFiles
{
    // Ids become part of file names: refuse anything that could leave the folder, act as a
    // wildcard or hide control characters.
    bool isAcceptableId (const juce::String& id);

    // A title or folder name made safe to use inside one file or folder name: separators and
    // NUL replaced, never "." or ".." on its own. Shown titles stay as typed.
    juce::String makeSafeNamePart (const juce::String& text);

    // Plain files in the folder whose names end in "_<id>.<extension>". Ids may hold "_", so
    // this also finds the files of id "x_<id>": use it only where no id ends another.
    juce::Array<juce::File> findFiles (const juce::File& folder, const juce::String& id);

    // The name a picture's file is given when it is written.
    juce::String makeFileName (const juce::Time& when, const juce::String& title, const juce::String& id, const juce::String& extension);

    // A file name remembered in a saved project, when it can only name a file in the folder.
    bool isAcceptableFileName (const juce::String& name);

    // Which picture each file of the folder belongs to, for the pictures known to the instance
    // (id -> the file name written for it, empty when not known, as in projects saved before
    // names were kept). A written name decides; other files go to the longest id their name
    // ends with, so the file of "x_a" is never taken for one of "a". Files of no known picture
    // are left out.
    std::map<juce::String, juce::Array<juce::File>> assignFiles (const juce::File& folder, const std::map<juce::String, juce::String>& writtenNames);
} // namespace LocalPictureFiles
