#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <utility>
#include <vector>

namespace testing_support
{
    // A picture whose every pixel is different, so that any misplaced pixel shows.
    juce::Image makePatternImage (int width, int height, juce::Image::PixelFormat format = juce::Image::RGB);

    juce::MemoryBlock encodeJpeg (const juce::Image& image, float quality = 0.9f);
    juce::MemoryBlock encodePng (const juce::Image& image);
    juce::MemoryBlock tinyGif();

    // Phone formats, encoded here from a known picture. A HEIF picture can carry its own turn
    // (an EXIF-style orientation code, written as the format's transform boxes).
    juce::MemoryBlock encodeWebp (const juce::Image& image);
    juce::MemoryBlock encodeHeif (const juce::Image& image, bool avif, int orientation = 1);

    // JPEG bytes with an EXIF APP1 segment holding the orientation, inserted right after SOI.
    juce::MemoryBlock withExifOrientation (const juce::MemoryBlock& jpeg, int orientation, bool bigEndian = false);

    // The same with an XMP APP1 segment before the EXIF one.
    juce::MemoryBlock withXmpThenExif (const juce::MemoryBlock& jpeg, int orientation);

    // A photo-like 4032 x 3024 JPEG with EXIF orientation 6, made once per program.
    const juce::MemoryBlock& phonePhoto();

    // A JPEG encoded with libjpeg-turbo from one row written as every row (left half red, right
    // half blue): quick to make and small on disk even at 200 megapixels. A progressive one holds
    // the whole picture while it is encoded, so keep those small.
    juce::MemoryBlock twoColourJpeg (int width, int height, bool progressive = false);

    // A JPEG made by libjpeg itself with the chroma sampling (the first channel's factors, 0x22
    // for 4:2:0) and restart markers asked for: the framework's encoder writes only one kind. One
    // component makes a grey picture of the blue channel.
    juce::MemoryBlock encodeWithLibjpeg (const juce::Image& picture, int components, int lumaSampling, int restartRows);

    // twoColourJpeg at a 200-megapixel phone's size (16320 x 12240), made once per program.
    const juce::MemoryBlock& photoOf200Megapixels();

    // A progressive grey JPEG of that frame that holds that many scans after its first, each one
    // over the whole picture and without any data: a few bytes a scan, and a pass over every
    // coefficient of the frame each for its decoder.
    juce::MemoryBlock jpegWithScans (int width, int height, int scans);

    std::string toDataUrl (const juce::MemoryBlock& bytes, const std::string& mediaType = "image/jpeg");

    // A few hundred bytes each whose headers announce pictures far too large to allocate,
    // otherwise well formed (a PNG's checksums are right), by what each one tries.
    std::vector<std::pair<std::string, juce::MemoryBlock>> hostilePictureHeaders();
} // namespace testing_support
