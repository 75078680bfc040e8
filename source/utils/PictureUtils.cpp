#include "utils/PictureUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <gif_lib.h>
#include <libheif/heif.h>
#include <png.h>
#include <webp/decode.h>

namespace
{
    // Where the result pixel (x, y) comes from, for one orientation code.
    struct SourceMapping
    {
        int code, width, height;

        juce::Point<int> operator() (int x, int y) const noexcept
        {
            switch (code)
            {
                case 2:
                    return { width - 1 - x, y };
                case 3:
                    return { width - 1 - x, height - 1 - y };
                case 4:
                    return { x, height - 1 - y };
                case 5:
                    return { y, x };
                case 6:
                    return { y, height - 1 - x };
                case 7:
                    return { width - 1 - y, height - 1 - x };
                case 8:
                    return { width - 1 - y, x };
                default:
                    return { x, y };
            }
        }
    };

    template <int PixelBytes>
    void copyPixels (const juce::Image::BitmapData& source, juce::Image::BitmapData& result, SourceMapping mapping)
    {
        // Walk the result in tiles so that the column-wise reads of a quarter turn stay in cache.
        constexpr int tile = 64;

        for (int ty = 0; ty < result.height; ty += tile)
        {
            const auto yEnd = juce::jmin (ty + tile, result.height);

            for (int tx = 0; tx < result.width; tx += tile)
            {
                const auto xEnd = juce::jmin (tx + tile, result.width);

                for (int y = ty; y < yEnd; ++y)
                {
                    auto* out = result.getPixelPointer (tx, y);

                    for (int x = tx; x < xEnd; ++x, out += result.pixelStride)
                    {
                        const auto from = mapping (x, y);
                        std::memcpy (out, source.getPixelPointer (from.x, from.y), PixelBytes);
                    }
                }
            }
        }
    }
} // namespace

juce::Image applyExifOrientation (const juce::Image& image, int orientation)
{
    if (orientation < 2 || orientation > 8 || ! image.isValid())
        return image;

    const auto width = image.getWidth(), height = image.getHeight();
    const bool swapSides = orientation >= 5;
    juce::Image result (image.getFormat(), swapSides ? height : width, swapSides ? width : height, false);

    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (result, juce::Image::BitmapData::writeOnly);
    const SourceMapping mapping{ orientation, width, height };

    // Pixels are copied as stored, so colour and alpha come over exactly.
    switch (source.pixelStride)
    {
        case 1:
            copyPixels<1> (source, target, mapping);
            break;
        case 3:
            copyPixels<3> (source, target, mapping);
            break;
        case 4:
            copyPixels<4> (source, target, mapping);
            break;
        default:
            for (int y = 0; y < target.height; ++y)
                for (int x = 0; x < target.width; ++x)
                {
                    const auto from = mapping (x, y);
                    target.setPixelColour (x, y, source.getPixelColour (from.x, from.y));
                }
            break;
    }

    return result;
}

namespace
{
    // The size a picture is shrunk to so that its longer side is at most maxDimension; its own
    // size when it is no larger, or the limit is below one pixel (a broken setting, not a request
    // for an empty picture).
    juce::Rectangle<int> sizeWithin (int width, int height, int maxDimension)
    {
        const auto longest = juce::jmax (width, height);

        if (maxDimension < 1 || maxDimension >= longest)
            return { width, height };

        const float scale = (float) maxDimension / (float) longest;
        return { juce::jmax (1, (int) ((float) width * scale)), juce::jmax (1, (int) ((float) height * scale)) };
    }
} // namespace

juce::Image resizeToMax (const juce::Image& image, const int& maxDimension)
{
    const auto size = sizeWithin (image.getWidth(), image.getHeight(), maxDimension);

    if (size.getWidth() == image.getWidth() && size.getHeight() == image.getHeight())
        return image;

    return image.rescaled (size.getWidth(), size.getHeight(), juce::Graphics::highResamplingQuality);
}

namespace
{
    std::uint32_t bigEndian32 (const unsigned char* p)
    {
        return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | p[3];
    }

    std::uint32_t littleEndian16 (const unsigned char* p) { return ((std::uint32_t) p[1] << 8) | p[0]; }

    // The size in IHDR, which a valid file has as its first chunk.
    std::optional<PictureHeader> readPngHeader (const unsigned char* data, std::size_t size)
    {
        if (size < 24 || std::memcmp (data + 12, "IHDR", 4) != 0)
            return std::nullopt;

        return PictureHeader{ PictureHeader::Format::png, bigEndian32 (data + 16), bigEndian32 (data + 20) };
    }

    // The framework's reader allocates the logical screen's size and then the first image
    // descriptor's, found by the same walk over the blocks that it makes: the larger counts.
    std::optional<PictureHeader> readGifHeader (const unsigned char* data, std::size_t size)
    {
        if (size < 13)
            return std::nullopt;

        PictureHeader header{ PictureHeader::Format::gif, littleEndian16 (data + 6), littleEndian16 (data + 8) };
        std::size_t p = 13;

        if ((data[10] & 0x80) != 0)
            p += 3u * (2u << (data[10] & 7));

        const auto skipSubBlocks = [&]
        {
            while (p < size)
            {
                const auto length = data[p++];

                if (length == 0)
                    return true;

                p += length;
            }

            return false;
        };

        while (p < size)
        {
            const auto introducer = data[p++];

            if (introducer == ';')
                break;

            if (introducer == '!')
            {
                if (p >= size)
                    break;

                ++p; // the extension's label

                if (! skipSubBlocks())
                    break;

                continue;
            }

            if (introducer != ',')
                continue;

            if (p + 9 > size)
                break;

            const auto width = littleEndian16 (data + p + 4), height = littleEndian16 (data + p + 6);

            // A frame with no pixels is refused like an oversized one: neither can be shown.
            if (width == 0 || height == 0)
                return PictureHeader{ PictureHeader::Format::gif, 0, 0 };

            if ((std::uint64_t) width * height > (std::uint64_t) header.width * header.height)
                header.width = width, header.height = height;

            break;
        }

        return header;
    }

    bool isHeifBrand (const unsigned char* brand, bool& avif)
    {
        static const char* const heic[] = { "heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1" };
        static const char* const av1[] = { "avif", "avis" };

        for (const auto* name : av1)
        {
            if (std::memcmp (brand, name, 4) == 0)
            {
                avif = true;
                return true;
            }
        }

        for (const auto* name : heic)
        {
            if (std::memcmp (brand, name, 4) == 0)
            {
                avif = false;
                return true;
            }
        }

        return false;
    }

    struct HeifContext
    {
        HeifContext()
            : context (heif_context_alloc())
        {
        }
        ~HeifContext()
        {
            if (handle != nullptr)
                heif_image_handle_release (handle);

            heif_context_free (context);
        }

        // Reads the boxes (nothing is decoded) and finds the primary picture.
        bool open (const void* data, std::size_t size)
        {
            return context != nullptr && heif_context_read_from_memory_without_copy (context, data, size, nullptr).code == heif_error_Ok
                   && heif_context_get_primary_image_handle (context, &handle).code == heif_error_Ok;
        }

        heif_context* context;
        heif_image_handle* handle = nullptr;
    };

    // The size the coded picture has before its turn: what the decoder allocates.
    std::optional<PictureHeader> readHeifHeader (const unsigned char* data, std::size_t size)
    {
        bool avif = false;

        if (size < 12 || std::memcmp (data + 4, "ftyp", 4) != 0 || ! isHeifBrand (data + 8, avif))
            return std::nullopt;

        HeifContext heif;

        if (! heif.open (data, size))
            return std::nullopt;

        const auto width = heif_image_handle_get_ispe_width (heif.handle), height = heif_image_handle_get_ispe_height (heif.handle);
        const auto shownWidth = heif_image_handle_get_width (heif.handle), shownHeight = heif_image_handle_get_height (heif.handle);

        if (width <= 0 || height <= 0 || shownWidth <= 0 || shownHeight <= 0)
            return PictureHeader{ avif ? PictureHeader::Format::avif : PictureHeader::Format::heic, 0, 0 };

        return PictureHeader{ avif ? PictureHeader::Format::avif : PictureHeader::Format::heic,
                              (std::uint32_t) std::max (width, shownWidth),
                              (std::uint32_t) std::max (height, shownHeight) };
    }

    std::optional<PictureHeader> readWebpHeader (const unsigned char* data, std::size_t size)
    {
        int width = 0, height = 0;

        if (WebPGetInfo (data, size, &width, &height) == 0)
            return std::nullopt;

        return PictureHeader{ PictureHeader::Format::webp, (std::uint32_t) width, (std::uint32_t) height };
    }

    juce::Image decodeWebp (const unsigned char* data, std::size_t size, const PictureHeader& header)
    {
        juce::Image image (juce::Image::RGB, (int) header.width, (int) header.height, false);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        // The framework's RGB pixels are stored blue first, one byte a channel.
        if (pixels.pixelStride != 3 || WebPDecodeBGRInto (data, size, pixels.getLinePointer (0), (std::size_t) pixels.lineStride * (std::size_t) pixels.height, pixels.lineStride) == nullptr)
            return {};

        return image;
    }

    juce::Image decodeHeif (const unsigned char* data, std::size_t size)
    {
        HeifContext heif;

        if (! heif.open (data, size))
            return {};

        heif_image* decoded = nullptr;

        // The picture's own transform (turn, mirror, crop) is applied: it comes out upright.
        if (heif_decode_image (heif.handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code != heif_error_Ok || decoded == nullptr)
            return {};

        const auto width = heif_image_get_width (decoded, heif_channel_interleaved);
        const auto height = heif_image_get_height (decoded, heif_channel_interleaved);
        int stride = 0;
        const auto* rows = heif_image_get_plane_readonly (decoded, heif_channel_interleaved, &stride);
        juce::Image image;

        if (rows != nullptr && width > 0 && height > 0 && (std::uint64_t) width * (std::uint64_t) height <= maxDecodedPixels)
        {
            image = juce::Image (juce::Image::RGB, width, height, false);
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < height; ++y)
            {
                const auto* in = rows + (std::ptrdiff_t) y * stride;
                auto* out = pixels.getLinePointer (y);

                for (int x = 0; x < width; ++x, in += 3, out += pixels.pixelStride)
                {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                }
            }
        }

        heif_image_release (decoded);
        return image;
    }

    // The framework's PNG reader, built against the system's libpng, crashes in libpng's warning
    // path on some damaged files. libpng's own simplified reader stops cleanly on any error.
    juce::Image decodePng (const unsigned char* data, std::size_t size)
    {
        png_image png{};
        png.version = PNG_IMAGE_VERSION;

        if (png_image_begin_read_from_memory (&png, data, size) == 0)
            return {};

        if (png.width == 0 || png.height == 0 || (std::uint64_t) png.width * png.height > maxDecodedPixels)
        {
            png_image_free (&png);
            return {};
        }

        // The framework's pixels are stored blue first; with alpha, premultiplied.
        const bool hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
        png.format = hasAlpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
        juce::Image image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, (int) png.width, (int) png.height, false);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        if (pixels.pixelStride != (hasAlpha ? 4 : 3)
            || png_image_finish_read (&png, nullptr, pixels.getLinePointer (0), (png_int_32) pixels.lineStride, nullptr) == 0)
        {
            png_image_free (&png);
            return {};
        }

        if (hasAlpha)
            for (int y = 0; y < pixels.height; ++y)
                for (int x = 0; x < pixels.width; ++x)
                    reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->premultiply();

        return image;
    }

    struct GifBytes
    {
        const unsigned char* data;
        std::size_t size, at;
    };

    int readGifBytes (GifFileType* gif, GifByteType* out, int wanted)
    {
        auto& bytes = *static_cast<GifBytes*> (gif->UserData);
        const auto count = std::min ((std::size_t) std::max (wanted, 0), bytes.size - bytes.at);
        std::memcpy (out, bytes.data + bytes.at, count);
        bytes.at += count;
        return (int) count;
    }

    // The first frame, as the framework's reader showed it, read with giflib: the framework's
    // reader trusts the code size and the tables in the file and corrupts memory on damaged ones.
    // Only the first frame is read, so no later frame can ask for more memory.
    juce::Image decodeGif (const unsigned char* data, std::size_t size)
    {
        GifBytes bytes{ data, size, 0 };
        int error = 0;
        auto* gif = DGifOpen (&bytes, readGifBytes, &error);

        if (gif == nullptr)
            return {};

        juce::Image image;
        int transparent = -1;
        GifRecordType record = UNDEFINED_RECORD_TYPE;

        while (! image.isValid() && DGifGetRecordType (gif, &record) == GIF_OK && record != TERMINATE_RECORD_TYPE)
        {
            if (record == EXTENSION_RECORD_TYPE)
            {
                int code = 0;
                GifByteType* extension = nullptr;

                if (DGifGetExtension (gif, &code, &extension) != GIF_OK)
                    break;

                if (code == GRAPHICS_EXT_FUNC_CODE && extension != nullptr)
                {
                    GraphicsControlBlock control{};

                    if (DGifExtensionToGCB (extension[0], extension + 1, &control) == GIF_OK)
                        transparent = control.TransparentColor;
                }

                while (extension != nullptr)
                    if (DGifGetExtensionNext (gif, &extension) != GIF_OK)
                        break;

                continue;
            }

            if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc (gif) != GIF_OK)
                break;

            const auto& frame = gif->Image;
            const auto* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;

            if (colours == nullptr || frame.Width <= 0 || frame.Height <= 0 || (std::uint64_t) frame.Width * (std::uint64_t) frame.Height > maxDecodedPixels)
                break;

            std::vector<GifPixelType> indices ((std::size_t) frame.Width * (std::size_t) frame.Height);

            // Interlaced frames come in four passes of rows.
            const int starts[] = { 0, 4, 2, 1 }, steps[] = { 8, 8, 4, 2 };
            bool complete = true;

            for (int pass = 0; pass < (frame.Interlace ? 4 : 1) && complete; ++pass)
                for (int y = frame.Interlace ? starts[pass] : 0; y < frame.Height && complete; y += frame.Interlace ? steps[pass] : 1)
                    complete = DGifGetLine (gif, indices.data() + (std::size_t) y * (std::size_t) frame.Width, frame.Width) == GIF_OK;

            if (! complete)
                break;

            const bool hasAlpha = transparent >= 0;
            image = juce::Image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, frame.Width, frame.Height, true);
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < frame.Height; ++y)
            {
                for (int x = 0; x < frame.Width; ++x)
                {
                    const int index = indices[(std::size_t) y * (std::size_t) frame.Width + (std::size_t) x];

                    if (index == transparent || index >= colours->ColorCount)
                        continue;

                    const auto& colour = colours->Colors[index];
                    auto* out = pixels.getPixelPointer (x, y);
                    out[0] = colour.Blue, out[1] = colour.Green, out[2] = colour.Red;

                    if (hasAlpha)
                        out[3] = 0xff;
                }
            }
        }

        DGifCloseFile (gif, &error);
        return image;
    }
} // namespace

const char* PictureHeader::mimeType() const noexcept
{
    switch (format)
    {
        case Format::png:
            return "image/png";
        case Format::gif:
            return "image/gif";
        case Format::webp:
            return "image/webp";
        case Format::heic:
            return "image/heic";
        case Format::avif:
            return "image/avif";
        case Format::jpeg:
            break;
    }

    return "image/jpeg";
}

const char* PictureHeader::extension() const noexcept
{
    // Each format is saved under its MIME subtype.
    return mimeType() + std::strlen ("image/");
}

std::optional<PictureHeader> readPictureHeader (const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*> (data);

    if (bytes == nullptr || size < 4)
        return std::nullopt;

    if (bytes[0] == 0xFF && bytes[1] == 0xD8)
    {
        const auto frame = jpeg::readFrame (bytes, size);

        if (! frame)
            return std::nullopt;

        return PictureHeader{ PictureHeader::Format::jpeg, frame->width, frame->height, frame->heldCoefficients };
    }

    if (size >= 8 && std::memcmp (bytes, "\x89PNG\r\n\x1a\n", 8) == 0)
        return readPngHeader (bytes, size);

    if (size >= 6 && (std::memcmp (bytes, "GIF87a", 6) == 0 || std::memcmp (bytes, "GIF89a", 6) == 0))
        return readGifHeader (bytes, size);

    if (size >= 12 && std::memcmp (bytes, "RIFF", 4) == 0 && std::memcmp (bytes + 8, "WEBP", 4) == 0)
        return readWebpHeader (bytes, size);

    if (size >= 12 && std::memcmp (bytes + 4, "ftyp", 4) == 0)
        return readHeifHeader (bytes, size);

    return std::nullopt;
}

namespace
{
    // Whether a decode at scaleEighths / 8 (JPEG; the other formats decode whole) stays within the
    // bounds.
    bool decodeFits (const PictureHeader& header, unsigned scaleEighths)
    {
        if (header.format != PictureHeader::Format::jpeg)
            return (std::uint64_t) header.width * header.height <= maxDecodedPixels;

        return header.width <= jpeg::maxSide && header.height <= jpeg::maxSide && header.heldCoefficients <= jpeg::maxHeldCoefficients
               && (std::uint64_t) jpeg::scaledSide (header.width, scaleEighths) * jpeg::scaledSide (header.height, scaleEighths) <= maxDecodedPixels;
    }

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

std::optional<juce::String> pictureTooLargeMessage (const void* data, std::size_t size)
{
    const auto header = readPictureHeader (data, size);

    if (! header || header->width == 0 || header->height == 0 || isAcceptable (*header))
        return std::nullopt;

    const auto megapixels = (double) header->width * header->height / 1.0e6;
    return "The picture is too large: " + juce::String (header->width) + " x " + juce::String (header->height) + " pixels ("
           + juce::String (std::llround (megapixels)) + " megapixels)";
}

juce::Image decodeImage (const void* data, std::size_t size)
{
    const auto header = readAcceptablePictureHeader (data, size);

    if (! header || ! decodeFits (*header, 8))
        return {};

    switch (header->format)
    {
        case PictureHeader::Format::jpeg:
            return jpeg::decode (static_cast<const unsigned char*> (data), size, 8, maxDecodedPixels);
        case PictureHeader::Format::png:
            return decodePng (static_cast<const unsigned char*> (data), size);
        case PictureHeader::Format::gif:
            return decodeGif (static_cast<const unsigned char*> (data), size);
        case PictureHeader::Format::webp:
            return decodeWebp (static_cast<const unsigned char*> (data), size, *header);
        case PictureHeader::Format::heic:
        case PictureHeader::Format::avif:
            return decodeHeif (static_cast<const unsigned char*> (data), size);
    }

    return {};
}

juce::Image decodeUpright (const void* data, std::size_t size)
{
    auto image = decodeImage (data, size);

    if (! image.isValid())
        return {};

    const auto orientation = readJpegOrientation (static_cast<const unsigned char*> (data), size);
    return orientation > 1 ? applyExifOrientation (image, orientation) : image;
}

juce::MemoryBlock encodeJpegBytes (const juce::Image& image)
{
    juce::MemoryOutputStream stream (256);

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
    return juce::String ("data:") + (header ? header->mimeType() : "image/jpeg") + ";base64," + juce::Base64::toBase64 (data, size);
}

namespace
{
    // One axis of the result: for each result pixel, the two stored pixels along the stored axis
    // it reads and the weight (of 256) of the second.
    struct Tap
    {
        int first, second, weight;
    };

    // Result pixels sample at their centres, as the framework's high-quality resampling does;
    // flipped reads the stored axis backwards (a turn or mirror of the picture).
    std::vector<Tap> tapsFor (int resultSize, int storedSize, bool flipped)
    {
        std::vector<Tap> taps ((std::size_t) resultSize);
        const auto scale = (double) storedSize / (double) resultSize;

        for (int i = 0; i < resultSize; ++i)
        {
            auto position = juce::jlimit (0.0, (double) (storedSize - 1), (i + 0.5) * scale - 0.5);

            if (flipped)
                position = (storedSize - 1) - position;

            const auto first = juce::jmin ((int) position, storedSize - 1);
            const auto weight = (int) std::lround ((position - first) * 256.0);
            taps[(std::size_t) i] = { first, juce::jmin (first + 1, storedSize - 1), weight };
        }

        return taps;
    }

    // Turns an RGB picture upright by its EXIF code and resamples it to width x height (bilinear,
    // at pixel centres) in two passes over the stored picture: first whole stored rows are mixed,
    // which the compiler vectorises, then each mixed row is resampled along itself and written
    // where the turn puts it. A turn of the whole picture and a resample of it would each walk
    // every pixel in the costlier way.
    juce::Image turnAndResample (const juce::Image& stored, int orientation, int width, int height)
    {
        const juce::Image::BitmapData source (stored, juce::Image::BitmapData::readOnly);

        if (source.pixelStride != 3)
            return resizeToMax (applyExifOrientation (stored, orientation), juce::jmax (width, height));

        const auto swapsAxes = orientation >= 5 && orientation <= 8;

        // Which stored axis each result axis reads, and whether backwards.
        const auto flipsStoredX = orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
        const auto flipsStoredY = orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
        const auto alongStoredX = tapsFor (swapsAxes ? height : width, source.width, flipsStoredX);
        const auto alongStoredY = tapsFor (swapsAxes ? width : height, source.height, flipsStoredY);

        juce::Image result (juce::Image::RGB, width, height, false);
        juce::Image::BitmapData target (result, juce::Image::BitmapData::writeOnly);
        const auto rowBytes = (std::size_t) source.width * 3;

        // Mixed rows are made a few at a time: when the turn swaps axes they become neighbouring
        // columns, so each result row is written a run of pixels at once rather than one.
        constexpr std::size_t rowsAtOnce = 16;
        std::vector<std::uint8_t> mixed (rowBytes * rowsAtOnce);

        const auto resample = [&alongStoredX] (const std::uint8_t* row, std::uint8_t* out, std::size_t step)
        {
            for (const auto& along : alongStoredX)
            {
                const auto* a = row + along.first * 3;
                const auto* b = row + along.second * 3;
                const auto w = (unsigned) along.weight, r = 256u - w;
                out[0] = (std::uint8_t) ((a[0] * r + b[0] * w + 128u) >> 8);
                out[1] = (std::uint8_t) ((a[1] * r + b[1] * w + 128u) >> 8);
                out[2] = (std::uint8_t) ((a[2] * r + b[2] * w + 128u) >> 8);
                out += step;
            }
        };

        for (std::size_t first = 0; first < alongStoredY.size(); first += rowsAtOnce)
        {
            const auto count = std::min (rowsAtOnce, alongStoredY.size() - first);

            for (std::size_t k = 0; k < count; ++k)
            {
                const auto& tap = alongStoredY[first + k];
                const auto* upper = source.getLinePointer (tap.first);
                const auto* lower = source.getLinePointer (tap.second);
                const auto weight = (unsigned) tap.weight, rest = 256u - weight;
                auto* into = mixed.data() + k * rowBytes;

                for (std::size_t i = 0; i < rowBytes; ++i)
                    into[i] = (std::uint8_t) ((upper[i] * rest + lower[i] * weight + 128u) >> 8);
            }

            if (! swapsAxes)
            {
                for (std::size_t k = 0; k < count; ++k)
                    resample (mixed.data() + k * rowBytes, target.getLinePointer ((int) (first + k)), 3);

                continue;
            }

            // Mixed row k is the result's column first + k.
            for (std::size_t j = 0; j < alongStoredX.size(); ++j)
            {
                const auto& along = alongStoredX[j];
                const auto w = (unsigned) along.weight, r = 256u - w;
                auto* out = target.getPixelPointer ((int) first, (int) j);

                for (std::size_t k = 0; k < count; ++k, out += 3)
                {
                    const auto* row = mixed.data() + k * rowBytes;
                    const auto* a = row + along.first * 3;
                    const auto* b = row + along.second * 3;
                    out[0] = (std::uint8_t) ((a[0] * r + b[0] * w + 128u) >> 8);
                    out[1] = (std::uint8_t) ((a[1] * r + b[1] * w + 128u) >> 8);
                    out[2] = (std::uint8_t) ((a[2] * r + b[2] * w + 128u) >> 8);
                }
            }
        }

        return result;
    }
} // namespace

juce::Image makeDisplayCopy (const void* data, std::size_t size, int maxDimension)
{
    const auto header = readAcceptablePictureHeader (data, size);

    if (! header)
        return {};

    if (header->format != PictureHeader::Format::jpeg)
        return resizeToMax (decodeUpright (data, size), maxDimension);

    const auto* bytes = static_cast<const unsigned char*> (data);
    const auto orientation = readJpegOrientation (bytes, size);
    const auto turnsSides = orientation >= 5;
    const auto width = (int) header->width, height = (int) header->height;
    const auto target = sizeWithin (turnsSides ? height : width, turnsSides ? width : height, maxDimension);
    const auto targetWidth = turnsSides ? target.getHeight() : target.getWidth();
    const auto targetHeight = turnsSides ? target.getWidth() : target.getHeight();

    // The smallest scale libjpeg-turbo decodes at (it rounds its sides up) that still covers the
    // display size: turning and resampling then handle a fraction of the photo's pixels.
    unsigned eighths = 8;

    for (unsigned m = 1; m < 8; ++m)
    {
        if ((int) jpeg::scaledSide (header->width, m) >= targetWidth && (int) jpeg::scaledSide (header->height, m) >= targetHeight)
        {
            eighths = m;
            break;
        }
    }

    auto resultWidth = target.getWidth(), resultHeight = target.getHeight();

    // More pixels than a decode may make (a 200-megapixel photo kept at its own size): the largest
    // scale that does not decides the copy's size. An acceptable header fits at the smallest.
    if (! decodeFits (*header, eighths))
    {
        while (eighths > 1 && ! decodeFits (*header, eighths))
            --eighths;

        const auto decodedWidth = (int) jpeg::scaledSide (header->width, eighths), decodedHeight = (int) jpeg::scaledSide (header->height, eighths);
        resultWidth = turnsSides ? decodedHeight : decodedWidth;
        resultHeight = turnsSides ? decodedWidth : decodedHeight;
    }

    const auto stored = jpeg::decode (bytes, size, eighths, maxDecodedPixels);

    if (! stored.isValid())
        return {};

    // Already upright and of the copy's size.
    if (orientation <= 1 && stored.getWidth() == resultWidth && stored.getHeight() == resultHeight)
        return stored;

    return turnAndResample (stored, orientation, resultWidth, resultHeight);
}
