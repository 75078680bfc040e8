#include "picture/JpegCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

#include <jpeglib.h>

namespace
{
    struct Reader
    {
        const unsigned char* base;
        bool littleEndian;

        unsigned int u16 (std::size_t offset) const
        {
            const auto a = base[offset], b = base[offset + 1];
            return littleEndian ? (unsigned int) (a | (b << 8)) : (unsigned int) ((a << 8) | b);
        }

        std::uint32_t u32 (std::size_t offset) const
        {
            std::uint32_t value = 0;

            for (int i = 0; i < 4; ++i)
            {
                const auto byte = (std::uint32_t) base[offset + (std::size_t) (littleEndian ? 3 - i : i)];
                value = (value << 8) | byte;
            }

            return value;
        }
    };

    int readOrientationFromTiff (const unsigned char* tiff, std::size_t tlen)
    {
        if (tlen < 8)
            return 1;

        Reader reader{ tiff, true };

        if (tiff[0] == 'I' && tiff[1] == 'I' && tiff[2] == 0x2A && tiff[3] == 0x00)
            reader.littleEndian = true;
        else if (tiff[0] == 'M' && tiff[1] == 'M' && tiff[2] == 0x00 && tiff[3] == 0x2A)
            reader.littleEndian = false;
        else
            return 1;

        const std::uint64_t ifd = reader.u32 (4);

        if (ifd + 2 > tlen)
            return 1;

        const auto count = reader.u16 ((std::size_t) ifd);

        for (unsigned int i = 0; i < count; ++i)
        {
            const std::uint64_t entry = ifd + 2 + 12ull * i;

            if (entry + 12 > tlen)
                return 1;

            if (reader.u16 ((std::size_t) entry) == 0x0112)
            {
                const auto value = (int) reader.u16 ((std::size_t) entry + 8);
                return value >= 1 && value <= 8 ? value : 1;
            }
        }

        return 1;
    }

    std::uint32_t bigEndian16 (const unsigned char* p) { return ((std::uint32_t) p[0] << 8) | p[1]; }

    std::uint64_t roundUp (std::uint64_t value, std::uint64_t multiple) { return (value + multiple - 1) / multiple * multiple; }

    // The coefficients of one colour channel as the decoder lays out its whole-picture buffer: its
    // blocks, rounded up to whole groups of its sampling factors.
    std::uint64_t channelCoefficients (std::uint64_t width, std::uint64_t height, unsigned h, unsigned v, unsigned maxH, unsigned maxV)
    {
        const auto widthInBlocks = (width * h + maxH * 8 - 1) / (maxH * 8);
        const auto heightInBlocks = (height * v + maxV * 8 - 1) / (maxV * 8);
        return roundUp (widthInBlocks, h) * roundUp (heightInBlocks, v) * 64;
    }
} // namespace

int readJpegOrientation (const unsigned char* data, std::size_t size)
{
    if (data == nullptr || size < 4)
        return 1;

    if (data[0] != 0xFF || data[1] != 0xD8)
        return 1;

    std::size_t p = 2;

    while (p + 4 <= size)
    {
        if (data[p] != 0xFF)
            return 1;

        const auto marker = data[p + 1];

        if (marker == 0xD9 || marker == 0xDA)
            return 1;

        const std::size_t length = ((std::size_t) data[p + 2] << 8) | data[p + 3];

        if (length < 2)
            return 1;

        const auto next = p + 2 + length;

        if (next > size)
            return 1;

        if (marker == 0xE1 && p + 10 <= size && std::memcmp (data + p + 4, "Exif\0\0", 6) == 0)
        {
            if (length < 8)
                return 1;

            // The first EXIF segment decides, whatever it holds.
            return readOrientationFromTiff (data + p + 10, length - 8);
        }

        p = next;
    }

    return 1;
}

namespace jpeg
{
    int scanLimit (std::uint64_t heldCoefficients)
    {
        if (heldCoefficients == 0)
            return maxScans;

        return (int) std::clamp<std::uint64_t> (maxCoefficientVisits / heldCoefficients, 1, maxScans);
    }

    std::uint32_t scaledSide (std::uint32_t side, unsigned scaleEighths)
    {
        return (std::uint32_t) (((std::uint64_t) side * std::clamp (scaleEighths, 1u, 8u) + 7) / 8);
    }

    std::optional<Frame> readFrame (const unsigned char* data, std::size_t size)
    {
        if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
            return std::nullopt;

        std::optional<Frame> frame;
        bool progressive = false;
        unsigned channels = 0;
        std::uint64_t coefficients = 0;
        std::size_t p = 2;

        while (p + 4 <= size)
        {
            if (data[p] != 0xFF)
                return frame;

            const auto marker = data[p + 1];

            // Fill bytes and markers without a length.
            if (marker == 0xFF)
            {
                ++p;
                continue;
            }

            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            {
                p += 2;
                continue;
            }

            if (marker == 0xD9 || (marker == 0xDA && ! frame))
                return frame;

            // The first scan tells whether the picture comes in one pass: a progressive file never
            // does, a sequential one only when its first scan carries every colour channel.
            if (marker == 0xDA)
            {
                if (progressive || (p + 4 < size && data[p + 4] < channels))
                    frame->heldCoefficients = coefficients;

                return frame;
            }

            const std::size_t length = bigEndian16 (data + p + 2);

            if (length < 2)
                return frame;

            const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;

            if (startOfFrame && ! frame)
            {
                if (length < 7 || p + 9 > size)
                    return std::nullopt;

                frame = Frame{ bigEndian16 (data + p + 7), bigEndian16 (data + p + 5), 0 };
                progressive = (marker & 0x03) == 0x02;

                // Each channel: an id, its sampling factors (horizontal and vertical, 1 to 4) and a
                // table number. libjpeg refuses other factors, so they count as 1 here.
                const std::size_t first = p + 10;
                channels = p + 9 < size ? data[p + 9] : 0;

                if (first + 3 * (std::size_t) channels > size || 8 + 3 * (std::size_t) channels > length)
                {
                    channels = 0;
                }
                else
                {
                    const auto factor = [] (unsigned value)
                    { return value >= 1 && value <= 4 ? value : 1u; };
                    unsigned maxH = 1, maxV = 1;

                    for (unsigned c = 0; c < channels; ++c)
                    {
                        maxH = std::max (maxH, factor (data[first + 3 * c + 1] >> 4u));
                        maxV = std::max (maxV, factor (data[first + 3 * c + 1] & 0x0Fu));
                    }

                    for (unsigned c = 0; c < channels; ++c)
                        coefficients += channelCoefficients (frame->width, frame->height, factor (data[first + 3 * c + 1] >> 4u), factor (data[first + 3 * c + 1] & 0x0Fu), maxH, maxV);
                }
            }

            p += 2 + length;
        }

        // Cut off before the first scan: what the frame says is all there is to go by.
        if (frame && progressive)
            frame->heldCoefficients = coefficients;

        return frame;
    }
} // namespace jpeg

namespace
{
    struct JpegErrors
    {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    [[noreturn]] void leaveDecoder (j_common_ptr info)
    {
        std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1);
    }

    void ignoreMessage (j_common_ptr) {}

    // libjpeg calls its progress monitor before it reads each row of blocks of each scan, so a
    // file with too many scans is left before the first one too many is decoded.
    struct ScanCounter
    {
        jpeg_progress_mgr manager;
        int limit;
    };

    void stopAfterScanLimit (j_common_ptr info)
    {
        const auto* counter = reinterpret_cast<const ScanCounter*> (info->progress);

        if (info->is_decompressor && reinterpret_cast<j_decompress_ptr> (info)->input_scan_number > counter->limit)
            leaveDecoder (info);
    }

    // The coefficients the decoder is about to hold, as it counts them once it has read the
    // markers up to the first scan.
    std::uint64_t heldCoefficients (const jpeg_decompress_struct& info)
    {
        if (! info.progressive_mode && info.comps_in_scan >= info.num_components)
            return 0;

        std::uint64_t count = 0;

        for (int c = 0; c < info.num_components; ++c)
        {
            const auto& channel = info.comp_info[c];
            count += roundUp (channel.width_in_blocks, (std::uint64_t) channel.h_samp_factor) * roundUp (channel.height_in_blocks, (std::uint64_t) channel.v_samp_factor) * 64;
        }

        return count;
    }
} // namespace

namespace
{
    // Rows of one decode, and where each goes.
    struct RowsToDecode
    {
        const unsigned char* data;
        std::size_t size;
        unsigned scaleEighths;
        std::uint8_t* firstRow;
        std::ptrdiff_t rowStride;
        JDIMENSION width, height;
        JDIMENSION first, end;
    };

    // What a decode of the whole file would make, read from its markers; nothing when libjpeg
    // cannot read them or the decode is out of bounds.
    struct DecodePlan
    {
        JDIMENSION width = 0, height = 0;
        // Rows that share their blocks: a split between two parts falls on such a boundary.
        JDIMENSION rowsPerBand = 1;
        // One scan holds the whole picture, so a part below the top can be reached by reading
        // (not decoding) the blocks above it.
        bool singleScan = false;
    };

    // The framework's JPEG reader lets libjpeg carry on after a fatal error, which with the
    // system's libjpeg-turbo crashes on damaged files. These stop cleanly instead.
    std::optional<DecodePlan> planDecode (const unsigned char* data, std::size_t size, unsigned scaleEighths, std::uint64_t maxPixels)
    {
        jpeg_decompress_struct info{};
        JpegErrors errors{};
        info.err = jpeg_std_error (&errors.manager);
        errors.manager.error_exit = leaveDecoder;
        errors.manager.output_message = ignoreMessage;

        // Nothing with a destructor lives between a setjmp and the libjpeg calls it guards.
        if (setjmp (errors.jump) != 0)
        {
            jpeg_destroy_decompress (&info);
            return std::nullopt;
        }

        jpeg_create_decompress (&info);
        jpeg_mem_src (&info, data, (unsigned long) size);
        jpeg_read_header (&info, TRUE);

        const auto held = heldCoefficients (info);
        info.out_color_space = JCS_EXT_BGR;
        info.scale_num = std::clamp (scaleEighths, 1u, 8u);
        info.scale_denom = 8;
        jpeg_calc_output_dimensions (&info);

        if (info.num_components > 3 || held > jpeg::maxHeldCoefficients || (std::uint64_t) info.output_width * info.output_height > maxPixels)
        {
            jpeg_destroy_decompress (&info);
            return std::nullopt;
        }

        DecodePlan plan;
        plan.width = info.output_width;
        plan.height = info.output_height;
        plan.rowsPerBand = (JDIMENSION) std::max (1, info.max_v_samp_factor * info.min_DCT_scaled_size);
        plan.singleScan = ! info.progressive_mode && info.comps_in_scan >= info.num_components;
        jpeg_destroy_decompress (&info);
        return plan;
    }

    bool decodeRows (const RowsToDecode& rows)
    {
        jpeg_decompress_struct info{};
        JpegErrors errors{};
        ScanCounter scans{};
        info.err = jpeg_std_error (&errors.manager);
        errors.manager.error_exit = leaveDecoder;
        errors.manager.output_message = ignoreMessage;
        scans.manager.progress_monitor = stopAfterScanLimit;

        if (setjmp (errors.jump) != 0)
        {
            jpeg_destroy_decompress (&info);
            return false;
        }

        jpeg_create_decompress (&info);

        // Should the count below ever differ from libjpeg's own, its whole-picture buffer still
        // cannot grow past the bound: libjpeg refuses to go over this.
        info.mem->max_memory_to_use = (long) (2 * jpeg::maxHeldCoefficients + 64 * 1024 * 1024);

        jpeg_mem_src (&info, rows.data, (unsigned long) rows.size);
        jpeg_read_header (&info, TRUE);

        scans.limit = jpeg::scanLimit (heldCoefficients (info));
        info.progress = &scans.manager;
        info.out_color_space = JCS_EXT_BGR; // the byte order of the framework's RGB pixels
        info.scale_num = std::clamp (rows.scaleEighths, 1u, 8u);
        info.scale_denom = 8;
        jpeg_start_decompress (&info);

        // The plan was read from the same bytes: anything else would write outside the picture.
        if (info.output_width != rows.width || info.output_height != rows.height)
        {
            jpeg_destroy_decompress (&info);
            return false;
        }

        if (rows.first > 0 && jpeg_skip_scanlines (&info, rows.first) != rows.first)
        {
            jpeg_destroy_decompress (&info);
            return false;
        }

        while (info.output_scanline < rows.end)
        {
            JSAMPROW row = rows.firstRow + rows.rowStride * (std::ptrdiff_t) info.output_scanline;
            jpeg_read_scanlines (&info, &row, 1);
        }

        // The part above the end is all this decode makes: the rest of the file is not read.
        jpeg_abort_decompress (&info);
        jpeg_destroy_decompress (&info);
        return true;
    }

    // Below this many rows out a second thread costs more than it saves.
    constexpr JDIMENSION minRowsToSplit = 512;

    // Where the upper part ends, of every row: the lower part's thread reads (without decoding)
    // the blocks above its first row, which takes about half the time decoding them would; this
    // share gives both threads about the same work.
    constexpr double upperShare = 0.66;
} // namespace

namespace jpeg
{
    // A single-scan photo of many rows is decoded by two threads, each into its own part of the
    // picture: a phone waits for the decode of each photo it sends.
    juce::Image decode (const unsigned char* data, std::size_t size, unsigned scaleEighths, std::uint64_t maxPixels)
    {
        const auto plan = planDecode (data, size, scaleEighths, maxPixels);

        if (! plan)
            return {};

        juce::Image image (juce::Image::RGB, (int) plan->width, (int) plan->height, false);
        RowsToDecode all{ data, size, scaleEighths, nullptr, 0, plan->width, plan->height, 0, plan->height };
        {
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
            all.firstRow = pixels.getLinePointer (0);
            all.rowStride = pixels.lineStride;
        }

        if (! plan->singleScan || plan->height < minRowsToSplit)
            return decodeRows (all) ? image : juce::Image();

        const auto split = (JDIMENSION) (plan->height * upperShare) / plan->rowsPerBand * plan->rowsPerBand;
        auto upper = all, lower = all;
        upper.end = split;
        lower.first = split;

        auto lowerDecoded = std::async (std::launch::async, [lower]
                                        { return decodeRows (lower); });
        const auto upperDecoded = decodeRows (upper);
        return lowerDecoded.get() && upperDecoded ? image : juce::Image();
    }

    // Opaque pictures go straight from their rows into libjpeg-turbo; the framework's writer
    // converts every pixel through a colour object first, which costs as much as the encoding.
    bool encodeOpaque (const juce::Image& image, int quality, juce::MemoryOutputStream& out)
    {
        if (image.getFormat() != juce::Image::RGB || ! image.isValid())
            return false;

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        jpeg_compress_struct info{};
        JpegErrors errors{};
        info.err = jpeg_std_error (&errors.manager);
        errors.manager.error_exit = leaveDecoder;
        errors.manager.output_message = ignoreMessage;
        unsigned char* buffer = nullptr;
        unsigned long size = 0;

        if (setjmp (errors.jump) != 0)
        {
            jpeg_destroy_compress (&info);
            free (buffer);
            return false;
        }

        jpeg_create_compress (&info);
        jpeg_mem_dest (&info, &buffer, &size);
        info.image_width = (JDIMENSION) pixels.width;
        info.image_height = (JDIMENSION) pixels.height;
        info.input_components = 3;
        info.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults (&info);
        jpeg_set_quality (&info, quality, TRUE);
        jpeg_start_compress (&info, TRUE);

        while (info.next_scanline < info.image_height)
        {
            JSAMPROW row = pixels.getLinePointer ((int) info.next_scanline);
            jpeg_write_scanlines (&info, &row, 1);
        }

        jpeg_finish_compress (&info);
        jpeg_destroy_compress (&info);
        out.write (buffer, size);
        free (buffer);
        return true;
    }

    bool startsWithSignature (const unsigned char* data, std::size_t)
    {
        return data[0] == 0xFF && data[1] == 0xD8;
    }

    std::optional<PictureHeader> readHeader (const unsigned char* data, std::size_t size)
    {
        const auto frame = readFrame (data, size);

        if (! frame)
            return std::nullopt;

        return PictureHeader{ PictureHeader::Format::jpeg, frame->width, frame->height, frame->heldCoefficients };
    }

    juce::Image decodeWhole (const unsigned char* data, std::size_t size, const PictureHeader&)
    {
        return decode (data, size, 8, maxDecodedPixels);
    }
} // namespace jpeg
