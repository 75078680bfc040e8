#include "local/LocalPictureFiles.h"

namespace LocalPictureFiles
{
    bool isAcceptableId (const juce::String& id)
    {
        if (id.isEmpty() || id.contains ("..") || id.containsAnyOf ("/\\*?["))
            return false;

        for (auto character : id)
            if (character < 0x20 || character == 0x7f)
                return false;

        return true;
    }

    juce::String makeSafeNamePart (const juce::String& text)
    {
        juce::String safe;

        for (auto character : text)
            safe += (character == '/' || character == '\\' || character == 0) ? juce::juce_wchar ('_') : character;

        return safe == "." || safe == ".." ? juce::String ("_") : safe;
    }

    juce::Array<juce::File> findFiles (const juce::File& folder, const juce::String& id)
    {
        juce::Array<juce::File> found;

        if (! folder.isDirectory() || id.isEmpty())
            return found;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        {
            const auto file = entry.getFile();
            const auto name = file.getFileName();
            const auto dot = name.lastIndexOfChar ('.');

            if (dot > 0 && name.substring (0, dot).endsWith ("_" + id))
                found.add (file);
        }

        return found;
    }
} // namespace LocalPictureFiles
