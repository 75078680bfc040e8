#pragma once

#include "picture/PictureHeader.h"

#include <juce_graphics/juce_graphics.h>

#include <span>

// Everything the product knows of one picture format. A new format is a row in the table and a
// file with its header reader and decoder.
struct PictureFormat
{
    PictureHeader::Format format;
    const char* mimeType;

    // The bytes a file of this format starts with (the size is at least 4).
    bool (*startsWithSignature) (const unsigned char* data, std::size_t size);

    // The header of bytes that start with the signature; nothing when it is cut off or damaged.
    std::optional<PictureHeader> (*readHeader) (const unsigned char* data, std::size_t size);

    // The whole picture, from bytes whose header fits the bounds; invalid when they do not decode.
    juce::Image (*decode) (const unsigned char* data, std::size_t size, const PictureHeader& header);

    // Whether the page's web views show the file as it is; otherwise they get a JPEG of it.
    bool shownByThePage;

    // Whether a turned picture keeps every pixel it had (it is written as PNG); otherwise it is
    // written as JPEG, since there is no encoder here for the other formats.
    bool turnsLosslessly;
};

std::span<const PictureFormat> pictureFormats();

const PictureFormat& pictureFormat (PictureHeader::Format format);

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
