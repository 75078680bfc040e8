/*
 * Drives libjpeg directly, with none of the product's code around it, to decode and encode JPEG,
 * and picks the decode scale the product uses for display copies. HeaderRead opens a decompressor
 * on the bytes and reads the header, and its destructor releases it; displayDecodeEighths and
 * decodeWithLibjpeg each start from one. encodeWithLibjpeg writes into a buffer libjpeg allocates
 * and reports only its size.
 */
#include "benchmarks/CodecFloor.h"

#include "state/Settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace codec_floor
{
    namespace
    {
        // A decompressor that has read the photo's header, released however its use ends.
        struct HeaderRead
        {
            // jpeg_std_error's handler exits the process on a fatal error, so damaged bytes end
            // the benchmark rather than throwing.
            explicit HeaderRead (const juce::MemoryBlock& jpeg)
            {
                info.err = jpeg_std_error (&errors);
                jpeg_create_decompress (&info);
                jpeg_mem_src (&info, static_cast<const unsigned char*> (jpeg.getData()), (unsigned long) jpeg.getSize());
                jpeg_read_header (&info, TRUE);
            }

            ~HeaderRead() { jpeg_destroy_decompress (&info); }

            HeaderRead (const HeaderRead&) = delete;
            HeaderRead& operator= (const HeaderRead&) = delete;

            jpeg_decompress_struct info{};
            jpeg_error_mgr errors{};
        };
    } // namespace

    int displayMaxDimension()
    {
        return juce::String (settings::resizeMaxDimensionLocal.defaultValue).getIntValue();
    }

    unsigned displayDecodeEighths (const juce::MemoryBlock& jpeg, int maxDimension)
    {
        HeaderRead read (jpeg);
        auto& info = read.info;

        // The display size, in the photo's stored orientation: its longer side shrunk to the limit.
        const auto width = (double) info.image_width, height = (double) info.image_height;
        // Shrink is at most 1, so a photo already within the limit keeps its size. For 4032 x 3024
        // and 2268, shrink is 0.5625, giving a target of 2268 x 1701.
        const auto shrink = std::min (1.0, (double) maxDimension / std::max (width, height));
        const auto targetWidth = (JDIMENSION) juce::roundToInt (width * shrink);
        const auto targetHeight = (JDIMENSION) juce::roundToInt (height * shrink);
        unsigned eighths = 8;

        // Tries 1/8 up to 7/8 and keeps the first scale whose output covers both sides. For the
        // photo above, 4/8 gives only 2016 x 1512, while 5/8 gives 2520 x 1890 and is taken.
        for (unsigned m = 1; m < 8; ++m)
        {
            info.scale_num = m;
            info.scale_denom = 8;
            jpeg_calc_output_dimensions (&info);

            if (info.output_width >= targetWidth && info.output_height >= targetHeight)
            {
                eighths = m;
                break;
            }
        }

        return eighths;
    }

    std::vector<unsigned char> decodeWithLibjpeg (const juce::MemoryBlock& jpeg, int& width, int& height, unsigned scaleEighths)
    {
        HeaderRead read (jpeg);
        auto& info = read.info;
        // JCS_EXT_BGR is a libjpeg-turbo extension with three bytes a pixel, which is what the
        // vector below is sized for.
        info.out_color_space = JCS_EXT_BGR;
        info.scale_num = scaleEighths;
        info.scale_denom = 8;
        jpeg_start_decompress (&info);
        width = (int) info.output_width;
        height = (int) info.output_height;
        std::vector<unsigned char> pixels ((size_t) width * (size_t) height * 3);

        while (info.output_scanline < info.output_height)
        {
            JSAMPROW row = pixels.data() + (size_t) info.output_scanline * (size_t) width * 3;
            jpeg_read_scanlines (&info, &row, 1);
        }

        jpeg_finish_decompress (&info);
        return pixels;
    }

    size_t encodeWithLibjpeg (const std::vector<unsigned char>& pixels, int width, int height)
    {
        jpeg_compress_struct info{};
        jpeg_error_mgr errors{};
        info.err = jpeg_std_error (&errors);
        jpeg_create_compress (&info);
        unsigned char* out = nullptr;
        unsigned long outSize = 0;
        // With out null, libjpeg allocates the buffer and fills in out and outSize as it writes.
        // It is released with free, and only the size is kept.
        jpeg_mem_dest (&info, &out, &outSize);
        info.image_width = (JDIMENSION) width;
        info.image_height = (JDIMENSION) height;
        info.input_components = 3;
        info.in_color_space = JCS_EXT_BGR;
        // jpeg_set_defaults reads in_color_space, so the fields above must be set before it.
        jpeg_set_defaults (&info);
        jpeg_set_quality (&info, 90, TRUE);
        jpeg_start_compress (&info, TRUE);

        while (info.next_scanline < info.image_height)
        {
            auto* row = const_cast<JSAMPROW> (pixels.data() + (size_t) info.next_scanline * (size_t) width * 3);
            jpeg_write_scanlines (&info, &row, 1);
        }

        jpeg_finish_compress (&info);
        jpeg_destroy_compress (&info);
        free (out);
        return outSize;
    }
} // namespace codec_floor
