/*
 * Turns picture bytes into images through the format table, and images into JPEG bytes.
 */
#include "picture/PictureDecoding.h"

#include "picture/JpegCodec.h"
#include "picture/PictureFormats.h"
#include "picture/PictureOrientation.h"

juce::Image decodeImage (const void* data, std::size_t size)
{
    const auto header = readAcceptablePictureHeader (data, size);

    // Scale 8 asks whether a full-size decode stays within bounds.
    if (! header || ! decodeFits (*header, 8))
        return {};

    return pictureFormat (header->format).decode (static_cast<const unsigned char*> (data), size, *header);
}

juce::Image decodeUpright (const void* data, std::size_t size)
{
    auto image = decodeImage (data, size);

    if (! image.isValid())
        return {};

    // For bytes that are not JPEG this reads 1, leaving the image unturned.
    const auto orientation = readJpegOrientation (static_cast<const unsigned char*> (data), size);
    return orientation > 1 ? applyExifOrientation (image, orientation) : image;
}

juce::MemoryBlock encodeJpegBytes (const juce::Image& image)
{
    juce::MemoryOutputStream stream (256);

    // Returns false for any image not in RGB format, such as one with alpha; the framework's
    // writer then encodes it.
    if (! jpeg::encodeOpaque (image, 90, stream))
    {
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.9f);
        jpeg.writeImageToStream (image, stream);
    }

    return stream.getMemoryBlock();
}

juce::String pictureDataUrl (const void* data, std::size_t size)
{
    const auto header = readPictureHeader (data, size);
    // Unreadable bytes are still labelled as JPEG.
    return juce::String ("data:") + (header ? header->mimeType() : "image/jpeg") + ";base64," + juce::Base64::toBase64 (data, size);
}
