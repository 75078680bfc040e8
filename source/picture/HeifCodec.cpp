/*
 * Recognises HEIC and AVIF files by the brand after "ftyp" at byte 4, reads the size a decode
 * needs, and decodes the primary picture into RGB pixels. HeifContext owns a libheif context and
 * its primary picture's handle: open must succeed before handle is used, and the destructor
 * releases the handle before freeing the context. readHeader and decode each open their own
 * context from the same bytes. Decoded rows are copied pixel by pixel into the framework's byte
 * order.
 */
#include "picture/HeifCodec.h"

#include <algorithm>
#include <cstring>

#include <libheif/heif.h>

namespace
{
    // brand must have four readable bytes. AVIF brands are tried first and avif tells which list
    // matched: "mif1" gives true with avif false, "avis" true with avif true.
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
            // The bytes are not copied, so they must outlive the context. The handle is asked for
            // only once reading succeeded.
            return context != nullptr && heif_context_read_from_memory_without_copy (context, data, size, nullptr).code == heif_error_Ok
                   && heif_context_get_primary_image_handle (context, &handle).code == heif_error_Ok;
        }

        heif_context* context;
        heif_image_handle* handle = nullptr;
    };
} // namespace

namespace heif
{
    bool startsWithHeicSignature (const unsigned char* data, std::size_t size)
    {
        bool avif = false;
        // The size check comes first so bytes 4 to 11 exist before they are compared.
        return size >= 12 && std::memcmp (data + 4, "ftyp", 4) == 0 && isHeifBrand (data + 8, avif) && ! avif;
    }

    bool startsWithAvifSignature (const unsigned char* data, std::size_t size)
    {
        bool avif = false;
        return size >= 12 && std::memcmp (data + 4, "ftyp", 4) == 0 && isHeifBrand (data + 8, avif) && avif;
    }

    // The size the coded picture has before its turn: what the decoder allocates.
    std::optional<PictureHeader> readHeader (const unsigned char* data, std::size_t size)
    {
        bool avif = false;

        if (size < 12 || std::memcmp (data + 4, "ftyp", 4) != 0 || ! isHeifBrand (data + 8, avif))
            return std::nullopt;

        HeifContext heif;

        if (! heif.open (data, size))
            return std::nullopt;

        // Each side takes the larger of the coded and the shown size: a 4032x3024 picture turned
        // 90 degrees shows as 3024x4032, and the header says 4032x4032.
        const auto width = heif_image_handle_get_ispe_width (heif.handle), height = heif_image_handle_get_ispe_height (heif.handle);
        const auto shownWidth = heif_image_handle_get_width (heif.handle), shownHeight = heif_image_handle_get_height (heif.handle);

        // A non-positive side still yields a header, with 0 by 0, so the format stays known.
        if (width <= 0 || height <= 0 || shownWidth <= 0 || shownHeight <= 0)
            return PictureHeader{ avif ? PictureHeader::Format::avif : PictureHeader::Format::heic, 0, 0 };

        return PictureHeader{ avif ? PictureHeader::Format::avif : PictureHeader::Format::heic,
                              (std::uint32_t) std::max (width, shownWidth),
                              (std::uint32_t) std::max (height, shownHeight) };
    }

    juce::Image decode (const unsigned char* data, std::size_t size, const PictureHeader&)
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

        // The 64-bit product cannot overflow; past the bound the image stays invalid but decoded
        // is still released below.
        if (rows != nullptr && width > 0 && height > 0 && (std::uint64_t) width * (std::uint64_t) height <= maxDecodedPixels)
        {
            image = juce::Image (juce::Image::RGB, width, height, false);
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < height; ++y)
            {
                // Rows are stepped by libheif's stride, which can exceed three bytes per pixel.
                const auto* in = rows + (std::ptrdiff_t) y * stride;
                auto* out = pixels.getLinePointer (y);

                for (int x = 0; x < width; ++x, in += 3, out += pixels.pixelStride)
                {
                    // Interleaved RGB in, reversed into the framework's pixel byte order.
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                }
            }
        }

        heif_image_release (decoded);
        return image;
    }
} // namespace heif
