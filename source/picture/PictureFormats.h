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
