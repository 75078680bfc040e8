#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <optional>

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
    // JPEG only: the coefficients its decoder holds for the whole picture (jpeg::Frame).
    std::uint64_t heldCoefficients = 0;

    // The file name extension the format is saved under.
    const char* extension() const noexcept;
    const char* mimeType() const noexcept;
};

// The most pixels one decode makes (100 megapixels: 300 MB, or 400 MB with alpha). Sizes are
// judged from the header before anything is allocated: a few bytes that announce a gigapixel
// picture must not make the decoders ask for terabytes. A JPEG is decoded at the scale its use
// needs (a 200-megapixel phone photo's display copy at a quarter of its sides), so only that
// scale's pixels count; other formats always decode whole.
constexpr std::uint64_t maxDecodedPixels = 100ull * 1000 * 1000;

// The format and size of JPEG, PNG, GIF, WebP, HEIC or AVIF bytes, as the decoders will see
// them (for HEIF, the size before its own turn); nothing for any other bytes, or when the header
// is cut off.
std::optional<PictureHeader> readPictureHeader (const void* data, std::size_t size);

// Whether a decode at scaleEighths / 8 (JPEG; the other formats decode whole) stays within the
// bounds.
bool decodeFits (const PictureHeader& header, unsigned scaleEighths);

// The header, when it names a picture whose display copy can be made: a known format, no side of
// zero, and a decode within the bounds (for a JPEG, at its smallest scale).
std::optional<PictureHeader> readAcceptablePictureHeader (const void* data, std::size_t size);

// What the user is told of a picture refused only for its size ("The picture is too large:
// 20000 x 20000 pixels (400 megapixels)"); nothing for any other bytes, acceptable, damaged or
// unknown.
std::optional<juce::String> pictureTooLargeMessage (const void* data, std::size_t size);
