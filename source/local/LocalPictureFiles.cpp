#include "local/LocalPictureFiles.h"

#include <algorithm>

namespace LocalPictureFiles
{
    namespace
    {
        bool isControl (juce::juce_wchar character) { return character < 0x20 || character == 0x7f; }

        // The part of a file name before its extension.
        juce::String stemOf (const juce::String& name)
        {
            const auto dot = name.lastIndexOfChar ('.');
            return dot > 0 ? name.substring (0, dot) : juce::String();
        }
    } // namespace

    bool isAcceptableId (const juce::String& id)
    {
        if (id.isEmpty() || id.contains ("..") || id.containsAnyOf ("/\\*?["))
            return false;

        for (auto character : id)
            if (isControl (character))
                return false;

        return true;
    }

    juce::String idInFileName (const juce::String& id)
    {
        if (isAcceptableId (id))
            return id;

        juce::String encoded;

        for (auto character : id)
        {
            if (isControl (character) || juce::String ("/\\*?[%.").containsChar (character))
                encoded << "%" << juce::String::toHexString ((int) character).paddedLeft ('0', 2).toUpperCase();
            else
                encoded << juce::String::charToString (character);
        }

        return encoded;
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
            if (stemOf (entry.getFile().getFileName()).endsWith ("_" + id))
                found.add (entry.getFile());

        return found;
    }

    bool writeWhole (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        if (bytes.isEmpty())
            return false;

        const juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
        return temporary.getFile().appendData (bytes.getData(), bytes.getSize()) && temporary.overwriteTargetFileWithTemporary();
    }

    juce::String makeFileName (const juce::Time& when, const juce::String& title, const juce::String& id, const juce::String& extension, int attempt)
    {
        return when.formatted ("%Y-%m-%d_%H-%M-%S") + (attempt > 1 ? "-" + juce::String (attempt) : juce::String())
               + "_" + makeSafeNamePart (title) + "_" + idInFileName (id) + "." + extension;
    }

    juce::File makeFreeFile (const juce::File& folder, const juce::Time& when, const juce::String& title, const juce::String& id, const juce::String& extension)
    {
        const auto deleted = deletedFolder (folder);

        for (int attempt = 1;; ++attempt)
        {
            const auto name = makeFileName (when, title, id, extension, attempt);

            if (! folder.getChildFile (name).exists() && ! deleted.getChildFile (name).exists())
                return folder.getChildFile (name);
        }
    }

    bool isAcceptableFileName (const juce::String& name)
    {
        return name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf ("/\\") && ! name.containsChar (0);
    }

    juce::File deletedFolder (const juce::File& folder)
    {
        return folder.getChildFile ("Deleted");
    }

    bool moveToDeleted (const juce::File& folder, const juce::File& file)
    {
        if (file.getParentDirectory() != folder || ! file.existsAsFile())
            return true;

        const auto deleted = deletedFolder (folder);

        if (! deleted.createDirectory())
            return false;

        // A name is never written twice (makeFreeFile), so a clash means a hand-made file: both
        // are kept.
        auto target = deleted.getChildFile (file.getFileName());

        for (int copy = 2; target.exists(); ++copy)
            target = deleted.getChildFile (file.getFileNameWithoutExtension() + " (" + juce::String (copy) + ")" + file.getFileExtension());

        return file.moveFileTo (target);
    }

    std::map<juce::String, juce::Array<juce::File>> assignFiles (const juce::File& folder, const std::map<juce::String, std::optional<juce::String>>& writtenNames)
    {
        std::map<juce::String, juce::Array<juce::File>> assigned;

        if (! folder.isDirectory())
            return assigned;

        std::map<juce::String, juce::String> writtenBy;

        for (const auto& [id, name] : writtenNames)
            if (name && name->isNotEmpty())
                writtenBy[*name] = id;

        // Each id as its files' names end.
        std::map<juce::String, juce::String> endings;

        for (const auto& entry : writtenNames)
            endings[entry.first] = "_" + idInFileName (entry.first);

        juce::Array<juce::File> files;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            files.add (entry.getFile());

        // Names start with the time they were written: the last one first.
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
                   { return a.getFileName() > b.getFileName(); });

        for (const auto& file : files)
        {
            const auto name = file.getFileName();

            if (writtenBy.count (name) > 0)
                continue;

            const auto stem = stemOf (name);
            const juce::String* owner = nullptr;

            for (const auto& [id, ending] : endings)
                if (stem.endsWith (ending) && (owner == nullptr || ending.length() > endings.at (*owner).length()))
                    owner = &id;

            if (owner != nullptr && ! writtenNames.at (*owner).has_value())
                assigned[*owner].add (file);
        }

        for (const auto& [name, id] : writtenBy)
        {
            if (const auto file = folder.getChildFile (name); file.existsAsFile())
                assigned[id].add (file);
            else if (const auto deleted = deletedFolder (folder).getChildFile (name); deleted.existsAsFile())
                assigned[id].add (deleted);
        }

        return assigned;
    }
} // namespace LocalPictureFiles
