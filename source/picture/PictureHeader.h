#pragma once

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

    // The file name extension the format is saved under, and its media type: the table of
    // formats answers both (PictureFormats.cpp).
    const char* extension() const noexcept;
    const char* mimeType() const noexcept;
};

// The most pixels one decode makes (100 megapixels: 300 MB, or 400 MB with alpha). Sizes are
// judged from the header before anything is allocated: a few bytes that announce a gigapixel
// picture must not make the decoders ask for terabytes. A JPEG is decoded at the scale its use
// needs (a 200-megapixel phone photo's display copy at a quarter of its sides), so only that
// scale's pixels count; other formats always decode whole.
constexpr std::uint64_t maxDecodedPixels = 100ull * 1000 * 1000;
