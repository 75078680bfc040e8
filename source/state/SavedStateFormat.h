#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The bytes a host keeps for an instance, read and written without a processor:
//
//   int32 tree size, the tree (the framework's binary form of its XML),
//   int32 document size, the document (the selected project, or the local pictures' records, as JSON),
//   int32 picture count, then per picture: its id (UTF-8, NUL-ended), int32 size, the file's bytes.
//
// Integers are little-endian. Projects saved by every earlier version have this layout; a reader
// takes what is whole and stops where the bytes are cut off or damaged.
class SavedStateFormat
{
public:
    struct Picture
    {
        juce::String id;
        juce::MemoryBlock bytes;
    };

    struct Contents
    {
        // Nothing when the tree is missing, its text is not strict UTF-8 XML, or it nests deeper
        // than any instance writes.
        std::unique_ptr<juce::XmlElement> tree;
        // Nothing when the state has no document block, an empty one, or one nested deeper than
        // any instance writes.
        std::optional<std::string> document;
        std::vector<Picture> pictures;
    };

    // A picture's bytes where they are held, so that a save copies them once, into the state.
    struct PictureBytes
    {
        juce::String id;
        const void* data;
        std::size_t size;
    };

    static juce::MemoryBlock write (const juce::XmlElement* tree, const std::string& document, const std::vector<PictureBytes>& pictures);
    static juce::MemoryBlock write (const juce::XmlElement* tree, const std::string& document, const std::vector<Picture>& pictures);

    // Nothing when the bytes cannot be a saved state at all (too short, or a tree size that does
    // not fit), in which case an instance keeps what it has.
    static std::optional<Contents> read (const void* data, std::size_t size);

    // True when the text, up to its end or its first NUL, is UTF-8 by the letter.
    static bool isStrictUtf8UpToNul (const unsigned char* text, std::size_t length);
};
