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

    juce::String makeFileName (const juce::Time& when, const juce::String& title, const juce::String& id, const juce::String& extension)
    {
        return when.formatted ("%Y-%m-%d_%H-%M-%S") + "_" + makeSafeNamePart (title) + "_" + id + "." + extension;
    }

    bool isAcceptableFileName (const juce::String& name)
    {
        return name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf ("/\\") && ! name.containsChar (0);
    }

    std::map<juce::String, juce::Array<juce::File>> assignFiles (const juce::File& folder, const std::map<juce::String, juce::String>& writtenNames)
    {
        std::map<juce::String, juce::Array<juce::File>> assigned;

        if (! folder.isDirectory())
            return assigned;

        std::map<juce::String, juce::String> writtenBy;

        for (const auto& [id, name] : writtenNames)
            if (name.isNotEmpty())
                writtenBy[name] = id;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        {
            const auto file = entry.getFile();
            const auto name = file.getFileName();

            if (const auto writer = writtenBy.find (name); writer != writtenBy.end())
            {
                assigned[writer->second].add (file);
                continue;
            }

            const auto dot = name.lastIndexOfChar ('.');

            if (dot <= 0)
                continue;

            const auto stem = name.substring (0, dot);
            const juce::String* owner = nullptr;

            for (const auto& [id, written] : writtenNames)
                if (stem.endsWith ("_" + id) && (owner == nullptr || id.length() > owner->length()))
                    owner = &id;

            if (owner != nullptr)
                assigned[*owner].add (file);
        }

        return assigned;
    }
} // namespace LocalPictureFiles
