#pragma once

#include <juce_core/juce_core.h>

// Rules that keep every picture file inside its instance folder and tied to its own picture.
namespace LocalPictureFiles
{
    // Ids become part of file names: refuse anything that could leave the folder, act as a
    // wildcard or hide control characters.
    bool isAcceptableId (const juce::String& id);

    // A title or folder name made safe to use inside one file or folder name: separators and
    // NUL replaced, never "." or ".." on its own. Shown titles stay as typed.
    juce::String makeSafeNamePart (const juce::String& text);

    // The picture's files in the folder: plain files whose names end in "_<id>.<extension>".
    juce::Array<juce::File> findFiles (const juce::File& folder, const juce::String& id);
} // namespace LocalPictureFiles
