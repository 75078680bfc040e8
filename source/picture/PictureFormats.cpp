/*
 * Keeps one table row per picture format, pairing its media type with its signature test, header
 * reader, decoder and two flags about how the page shows and turns it. Header reading picks the
 * first row whose signature the bytes start with and trusts that row's reader alone. The pixel
 * bounds in decodeFits then decide whether a read header is acceptable.
 * readAcceptablePictureHeader and pictureTooLargeMessage share that test, so a header with two
 * nonzero sides gets exactly one of the two answers.
 */
#include "picture/PictureFormats.h"

#include "picture/GifCodec.h"
#include "picture/HeifCodec.h"
#include "picture/JpegCodec.h"
#include "picture/PngCodec.h"
#include "picture/WebpCodec.h"

#include <array>
#include <cstring>

namespace
{
    using Format = PictureHeader::Format;

    // In the order the signatures are tried.
    const std::array<PictureFormat, 6> formats{ {
        { Format::jpeg, "image/jpeg", jpeg::startsWithSignature, jpeg::readHeader, jpeg::decodeWhole, true, false },
        { Format::png, "image/png", png::startsWithSignature, png::readHeader, png::decode, true, true },
        { Format::gif, "image/gif", gif::startsWithSignature, gif::readHeader, gif::decode, true, false },
        { Format::webp, "image/webp", webp::startsWithSignature, webp::readHeader, webp::decode, true, false },
        { Format::heic, "image/heic", heif::startsWithHeicSignature, heif::readHeader, heif::decode, false, false },
        { Format::avif, "image/avif", heif::startsWithAvifSignature, heif::readHeader, heif::decode, true, false },
    } };
} // namespace

// The same six rows in the same order, so callers walk the formats in signature order.
std::span<const PictureFormat> pictureFormats()
{
    return formats;
}

// Each of the six enumerators has a row, so the fallback to the first row (JPEG) is reached only
// by a value outside the enumeration.
const PictureFormat& pictureFormat (PictureHeader::Format format)
{
    for (const auto& row : formats)
        if (row.format == format)
            return row;

    return formats.front();
}

const char* PictureHeader::mimeType() const noexcept
{
    return pictureFormat (format).mimeType;
}

// Every mime type in the table starts with "image/", so skipping its length leaves the subtype:
// "image/jpeg" gives "jpeg", "image/avif" gives "avif".
const char* PictureHeader::extension() const noexcept
{
    // Each format is saved under its MIME subtype.
    return mimeType() + std::strlen ("image/");
}

std::optional<PictureHeader> readPictureHeader (const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*> (data);

    // The signature tests are promised at least 4 bytes, and this check keeps that promise.
    if (bytes == nullptr || size < 4)
        return std::nullopt;

    // The first format whose signature the bytes start with reads them; a damaged header is not
    // read again as another format's.
    for (const auto& format : pictureFormats())
        if (format.startsWithSignature (bytes, size))
            return format.readHeader (bytes, size);

    return std::nullopt;
}

// The width and height are multiplied in 64 bits because two 32-bit sides overflow: 70000 x 70000
// is 4.9 billion. A 20000 x 20000 PNG gives 400 million, which is over maxDecodedPixels, so it
// does not fit. A JPEG must also keep each side and its held coefficients within the JPEG
// decoder's own limits before its scaled size is counted.
bool decodeFits (const PictureHeader& header, unsigned scaleEighths)
{
    if (header.format != PictureHeader::Format::jpeg)
        return (std::uint64_t) header.width * header.height <= maxDecodedPixels;

    return header.width <= jpeg::maxSide && header.height <= jpeg::maxSide && header.heldCoefficients <= jpeg::maxHeldCoefficients
           && (std::uint64_t) jpeg::scaledSide (header.width, scaleEighths) * jpeg::scaledSide (header.height, scaleEighths) <= maxDecodedPixels;
}

namespace
{
    // A scale of 1 is the smallest, one eighth, so a JPEG is acceptable when its eighth-scale
    // decode fits, even if its whole decode would not. Zero sides are refused here, before any
    // bound is checked.
    bool isAcceptable (const PictureHeader& header)
    {
        return header.width > 0 && header.height > 0 && decodeFits (header, 1);
    }
} // namespace

std::optional<PictureHeader> readAcceptablePictureHeader (const void* data, std::size_t size)
{
    const auto header = readPictureHeader (data, size);

    if (! header || ! isAcceptable (*header))
        return std::nullopt;

    return header;
}

// The message is made only for bytes whose header reads, has two nonzero sides and fails the
// bounds, so damaged, unknown or acceptable bytes all get nothing.
std::optional<juce::String> pictureTooLargeMessage (const void* data, std::size_t size)
{
    const auto header = readPictureHeader (data, size);

    if (! header || header->width == 0 || header->height == 0 || isAcceptable (*header))
        return std::nullopt;

    // The megapixels are counted in double and rounded half away from zero: 20000 x 20000 gives
    // 400.0 and reads "400 megapixels".
    const auto megapixels = (double) header->width * header->height / 1.0e6;
    return "The picture is too large: " + juce::String (header->width) + " x " + juce::String (header->height) + " pixels ("
           + juce::String (std::llround (megapixels)) + " megapixels)";
}
