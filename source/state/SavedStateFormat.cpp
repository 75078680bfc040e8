#include "state/SavedStateFormat.h"

#include "utils/NestingDepth.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

#include <limits>

namespace
{
    // The tree block as the framework reads it, refused unless its text is strict UTF-8: a host
    // project is data from outside.
    std::unique_ptr<juce::XmlElement> readTreeXml (const juce::MemoryBlock& block)
    {
        if (block.getSize() <= 8)
            return nullptr;

        const auto* bytes = static_cast<const char*> (block.getData());
        const auto textLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
        const auto available = (int) block.getSize() - 8;

        const auto* text = bytes + 8;
        const auto length = (std::size_t) juce::jmin (textLength, available);

        if (textLength <= 0 || ! SavedStateFormat::isStrictUtf8UpToNul (reinterpret_cast<const unsigned char*> (text), length))
            return nullptr;

        // The framework reads the text up to its first NUL, and recurses once per element.
        const auto* nul = static_cast<const char*> (std::memchr (text, 0, length));

        if (NestingDepth::xmlExceeds ({ text, nul != nullptr ? (std::size_t) (nul - text) : length }))
            return nullptr;

        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }
} // namespace

// Every continuation byte is 10xxxxxx, no overlong form, no surrogate, nothing past U+10FFFF. The
// framework's own check lets a lead byte take any byte as its continuation, and its XML parser,
// stepping by lead bytes alone, then walks past the end of the text.
bool SavedStateFormat::isStrictUtf8UpToNul (const unsigned char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length && text[i] != 0;)
    {
        const auto lead = text[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        std::size_t extra = 0;
        std::uint32_t point = 0;

        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1, point = lead & 0x1fu;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2, point = lead & 0x0fu;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3, point = lead & 0x07u;
        else
            return false;

        if (length - i <= extra)
            return false;

        for (std::size_t k = 1; k <= extra; ++k)
        {
            if ((text[i + k] & 0xc0u) != 0x80u)
                return false;

            point = (point << 6) | (text[i + k] & 0x3fu);
        }

        const auto overlong = (extra == 2 && point < 0x800) || (extra == 3 && point < 0x10000);

        if (overlong || (point >= 0xd800 && point <= 0xdfff) || point > 0x10ffff)
            return false;

        i += extra + 1;
    }

    return true;
}

juce::MemoryBlock SavedStateFormat::write (const juce::XmlElement* tree, const std::string& document, const std::vector<PictureBytes>& pictures)
{
    juce::MemoryBlock treeBlock;

    if (tree != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*tree, treeBlock);

    // Sized first and filled in place, each piece copied once from where it is held: a session's
    // pictures are tens of megabytes, which any step between would copy again.
    auto total = 12 + treeBlock.getSize() + document.size();

    for (const auto& picture : pictures)
        total += picture.id.getNumBytesAsUTF8() + 1 + 4 + picture.size;

    juce::MemoryBlock state (total, false);
    auto* at = static_cast<char*> (state.getData());

    const auto put = [&at] (const void* data, std::size_t size)
    {
        if (size > 0)
            std::memcpy (at, data, size);

        at += size;
    };
    const auto putInt = [&at] (std::size_t value)
    {
        const auto little = juce::ByteOrder::swapIfBigEndian ((juce::uint32) value);
        std::memcpy (at, &little, 4);
        at += 4;
    };

    putInt (treeBlock.getSize());
    put (treeBlock.getData(), treeBlock.getSize());
    putInt (document.size());
    put (document.data(), document.size());
    putInt (pictures.size());

    for (const auto& picture : pictures)
    {
        // The id with its NUL, as the framework's streams write and read a string.
        put (picture.id.toRawUTF8(), picture.id.getNumBytesAsUTF8() + 1);
        putInt (picture.size);
        put (picture.data, picture.size);
    }

    jassert (at == static_cast<char*> (state.getData()) + total);
    return state;
}

juce::MemoryBlock SavedStateFormat::write (const juce::XmlElement* tree, const std::string& document, const std::vector<Picture>& pictures)
{
    std::vector<PictureBytes> bytes;

    for (const auto& picture : pictures)
        bytes.push_back ({ picture.id, picture.bytes.getData(), picture.bytes.getSize() });

    return write (tree, document, bytes);
}

std::optional<SavedStateFormat::Contents> SavedStateFormat::read (const void* data, std::size_t size)
{
    if (data == nullptr || size < 4 || size > (std::size_t) std::numeric_limits<int>::max())
        return std::nullopt;

    juce::MemoryInputStream in (data, size, false);
    const auto treeSize = in.readInt();

    if (! (treeSize > 0 && treeSize < (int) size - 3))
        return std::nullopt;

    Contents contents;
    juce::MemoryBlock treeBlock;
    in.readIntoMemoryBlock (treeBlock, treeSize);
    contents.tree = readTreeXml (treeBlock);

    if (! in.isExhausted())
    {
        const auto documentSize = in.readInt();

        if (documentSize > 0)
        {
            juce::MemoryBlock text;
            in.readIntoMemoryBlock (text, documentSize);
            std::string document (static_cast<const char*> (text.getData()), text.getSize());

            // Nested deeper than anything an instance writes: damaged, like a document cut off.
            if (! NestingDepth::jsonExceeds (document))
                contents.document = std::move (document);
        }
    }

    if (! in.isExhausted())
    {
        const auto count = in.readInt();

        for (int i = 0; i < count && ! in.isExhausted(); ++i)
        {
            const auto idStart = (std::size_t) in.getPosition();
            auto id = in.readString();
            const auto idBytes = (std::size_t) in.getPosition() - idStart;
            const auto pictureSize = in.readInt();

            if (pictureSize <= 0 || in.isExhausted())
                continue;

            // An entry announcing more bytes than remain is cut off: nothing valid can follow it.
            if ((juce::int64) pictureSize > in.getNumBytesRemaining())
                break;

            // Every id an instance writes is text. One that is not cannot be kept as it stands (the
            // framework's string would change it), so its picture is passed over.
            if (! isStrictUtf8UpToNul (static_cast<const unsigned char*> (data) + idStart, idBytes))
            {
                in.skipNextBytes (pictureSize);
                continue;
            }

            Picture picture{ std::move (id), {} };
            in.readIntoMemoryBlock (picture.bytes, pictureSize);
            contents.pictures.push_back (std::move (picture));
        }
    }

    return contents;
}
