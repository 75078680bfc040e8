#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>
#include <optional>

// EXIF orientation (1..8) of JPEG bytes; 1 whenever it cannot be read.
int readJpegOrientation (const unsigned char* data, std::size_t size);

// A new picture turned upright for the given EXIF orientation code.
juce::Image applyExifOrientation (const juce::Image& image, int orientation);

// A copy shrunk so that its longer side is at most maxDimension; never enlarges.
juce::Image resizeToMax (const juce::Image& image, const int& maxDimension);

// The picture encoded as JPEG at quality 0.9.
juce::MemoryBlock encodeJpegBytes (const juce::Image& image);

// What a picture's own header says, read without decoding anything.
struct PictureHeader
{
    enum class Format
    {
        jpeg,
        png,
        gif,
        webp,
        heic,
        avif
    };

    Format format;
    std::uint32_t width = 0, height = 0;

    // The file name extension the format is saved under.
    const char* extension() const noexcept;
    const char* mimeType() const noexcept;
};

// Larger than any camera makes. A header claiming more is refused before anything is allocated:
// a few bytes that announce a gigapixel picture must not make the decoders ask for terabytes.
constexpr std::uint64_t maxPicturePixels = 100ull * 1000 * 1000;

// The format and size of JPEG, PNG, GIF, WebP, HEIC or AVIF bytes, as the decoders will see
// them (for HEIF, the size before its own turn); nothing for any other bytes, or when the header
// is cut off.
std::optional<PictureHeader> readPictureHeader (const void* data, std::size_t size);

// The header, when it names a picture the decoders may be given: a known format, no side of
// zero, and no more than maxPicturePixels.
std::optional<PictureHeader> readAcceptablePictureHeader (const void* data, std::size_t size);

// Decodes JPEG, PNG, GIF, WebP, HEIC or AVIF bytes; an invalid image for anything else, damaged
// bytes and pictures over maxPicturePixels included. HEIF pictures come out turned as their own
// transform says.
juce::Image decodeImage (const void* data, std::size_t size);

// Decodes bytes and turns the result upright by its EXIF orientation.
juce::Image decodeUpright (const void* data, std::size_t size);

// Picture bytes as a data URL, typed by their own header (JPEG when it cannot be read).
juce::String pictureDataUrl (const void* data, std::size_t size);

// The display copy of a picture's bytes: upright, and shrunk as resizeToMax would shrink it (not at
// all for a limit below one pixel). JPEG is decoded at the smallest scale that still covers that
// size, so a phone photo costs a fraction of a full decode; invalid for bytes decodeImage refuses.
juce::Image makeDisplayCopy (const void* data, std::size_t size, int maxDimension);
