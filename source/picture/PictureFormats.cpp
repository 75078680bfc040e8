#include "picture/PictureFormats.h"

#include "picture/GifCodec.h"
#include "picture/HeifCodec.h"
#include "picture/JpegCodec.h"
#include "picture/PngCodec.h"
#include "picture/WebpCodec.h"

#include <array>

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

std::span<const PictureFormat> pictureFormats()
{
    return formats;
}

const PictureFormat& pictureFormat (PictureHeader::Format format)
{
    for (const auto& row : formats)
        if (row.format == format)
            return row;

    return formats.front();
}
