/*
 * Builds picture bytes for tests in several ways. Pattern images are encoded through the
 * framework, libwebp and libheif, and JPEGs are also written directly with libjpeg. Other JPEGs
 * are assembled by hand with EXIF or XMP segments or with many empty scans, and small files get
 * headers that claim huge or empty sizes. The builders reuse each other: the hostile HEIC, WebP
 * and JPEG start from real encodings of a 16 x 16 pattern and then have their size fields patched.
 * phonePhoto and photoOf200Megapixels keep their bytes in function statics, so each costly encode
 * runs once per program.
 */
#include "support/TestPictures.h"

#include <libheif/heif.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <jpeglib.h>

namespace testing_support
{
    juce::Image makePatternImage (int width, int height, juce::Image::PixelFormat format)
    {
        // Left uncleared because the loop below sets every pixel.
        juce::Image image (format, width, height, false);

        // Each channel wraps modulo 256 through the byte cast. At x = 40, y = 3, red is 283,
        // stored as 27. Green is 79, and blue is (40 ^ 3) * 5 = 215.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 7 + y), (juce::uint8) (y * 13 + x), (juce::uint8) ((x ^ y) * 5)));

        return image;
    }

    juce::MemoryBlock encodeJpeg (const juce::Image& image, float quality)
    {
        juce::MemoryOutputStream out;
        juce::JPEGImageFormat jpeg;
        // Quality is on the framework's 0 to 1 scale.
        jpeg.setQuality (quality);
        jpeg.writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock encodePng (const juce::Image& image)
    {
        juce::MemoryOutputStream out;
        juce::PNGImageFormat png;
        png.writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    std::vector<std::pair<std::string, juce::MemoryBlock>> hostilePictureHeaders()
    {
        // Writes the most significant byte first, as PNG stores lengths, sizes and checksums:
        // 0x01020304 becomes 01 02 03 04.
        const auto big32 = [] (juce::MemoryOutputStream& out, std::uint32_t v)
        {
            for (int shift = 24; shift >= 0; shift -= 8)
                out.writeByte ((char) ((v >> shift) & 0xff));
        };

        const auto png = [&] (std::uint32_t width, std::uint32_t height)
        {
            juce::MemoryOutputStream out;
            out.write ("\x89PNG\r\n\x1a\n", 8);

            // A chunk is its data length, then the type and data, then a CRC-32 over the type and
            // data only. typed gathers those bytes so that one crc32 call covers them. IEND, with
            // no data, gets length 0 and the checksum of its type alone.
            const auto chunk = [&] (const char* type, const juce::MemoryBlock& data)
            {
                big32 (out, (std::uint32_t) data.getSize());
                juce::MemoryOutputStream typed;
                typed.write (type, 4);
                typed.write (data.getData(), data.getSize());
                out.write (typed.getData(), typed.getDataSize());
                big32 (out, (std::uint32_t) crc32 (0, static_cast<const Bytef*> (typed.getData()), (uInt) typed.getDataSize()));
            };

            juce::MemoryOutputStream header;
            // The claimed width and height go in unchecked, so zero or sizes past any real
            // decoder's limit can be written.
            big32 (header, width);
            big32 (header, height);
            const unsigned char rest[] = { 8, 6, 0, 0, 0 };
            header.write (rest, sizeof (rest));
            chunk ("IHDR", header.getMemoryBlock());
            chunk ("IEND", {});
            return out.getMemoryBlock();
        };

        const auto gif = [] (int screenWidth, int screenHeight, int width, int height)
        {
            // Both sizes are stored low byte first as two bytes, so a value above 65,535 would
            // lose its high bits.
            const unsigned char bytes[] = { 'G', 'I', 'F', '8', '9', 'a', (unsigned char) (screenWidth & 0xff), (unsigned char) (screenWidth >> 8), (unsigned char) (screenHeight & 0xff), (unsigned char) (screenHeight >> 8), 0, 0, 0, '!', 0xf9, 4, 0, 0, 0, 0, 0, ',', 0, 0, 0, 0, (unsigned char) (width & 0xff), (unsigned char) (width >> 8), (unsigned char) (height & 0xff), (unsigned char) (height >> 8), 0, 2, 2, 'D', 1, 0, ';' };
            return juce::MemoryBlock (bytes, sizeof (bytes));
        };

        // Real small JPEGs whose frame headers claim a size: a JPEG is decoded at the scale its use
        // needs, so only a side longer than libjpeg takes, or a progressive frame whose
        // coefficients alone would fill gigabytes, is too large whatever the scale.
        const auto jpegClaiming = [] (std::uint32_t side, bool progressive)
        {
            // Starting from a real encoding keeps every segment except the frame header intact.
            auto jpeg = encodeJpeg (makePatternImage (16, 16));
            auto* bytes = static_cast<unsigned char*> (jpeg.getData());

            // Walks the segments from just after SOI. p sits on a marker's 0xFF, and the two bytes
            // after the code give a length that counts itself, so a segment of length 16 at p = 2
            // moves p to 20. The p + 9 bound keeps every byte the patch touches inside the buffer.
            for (std::size_t p = 2; p + 9 < jpeg.getSize();)
            {
                // At the baseline frame header, the marker code is set to the progressive one when
                // asked. The height (at p + 5) and the width (at p + 7) both get the same side,
                // high byte first.
                if (bytes[p + 1] == 0xC0)
                {
                    bytes[p + 1] = progressive ? 0xC2 : 0xC0;
                    bytes[p + 5] = (unsigned char) (side >> 8), bytes[p + 6] = (unsigned char) (side & 0xff);
                    bytes[p + 7] = (unsigned char) (side >> 8), bytes[p + 8] = (unsigned char) (side & 0xff);
                    break;
                }

                p += 2 + (std::size_t) ((bytes[p + 2] << 8) | bytes[p + 3]);
            }

            return jpeg;
        };

        // A real small HEIC whose size boxes claim 20000 x 20000.
        auto heic = encodeHeif (makePatternImage (16, 16), false);
        auto* heicBytes = static_cast<unsigned char*> (heic.getData());

        // Every ispe box is patched, not only the first. After the type come four bytes of version
        // and flags, then the 32-bit width at p + 8 and the height at p + 12, each written
        // big-endian. The p + 16 bound keeps all eight written bytes in range.
        for (std::size_t p = 0; p + 16 < heic.getSize(); ++p)
        {
            if (std::memcmp (heicBytes + p, "ispe", 4) == 0)
            {
                for (std::size_t field : { p + 8, p + 12 })
                    heicBytes[field] = 0, heicBytes[field + 1] = 0, heicBytes[field + 2] = 20000 >> 8, heicBytes[field + 3] = 20000 & 0xff;
            }
        }

        // A WebP whose extended header claims a 16384 x 16384 canvas, with a real small frame.
        const auto smallWebp = encodeWebp (makePatternImage (16, 16));
        // The small encoding's first 12 bytes (its RIFF header and form type) are dropped. Its
        // frame chunk is placed after a new extended header chunk.
        juce::MemoryOutputStream webp;
        {
            const auto* frame = static_cast<const char*> (smallWebp.getData()) + 12;
            const auto frameSize = smallWebp.getSize() - 12;
            const auto little32 = [&] (std::uint32_t v)
            { webp.writeInt ((int) v); };
            webp.write ("RIFF", 4);
            // The RIFF size counts the 4-byte form type, the 18-byte VP8X chunk (8 of header, 10
            // of payload) and the frame, so a 100-byte frame gives 122. writeInt stores
            // little-endian, as RIFF requires.
            little32 ((std::uint32_t) (4 + 18 + frameSize));
            webp.write ("WEBPVP8X", 8);
            little32 (10);
            const unsigned char extended[] = { 0, 0, 0, 0, 0xff, 0x3f, 0, 0xff, 0x3f, 0 };
            webp.write (extended, sizeof (extended));
            webp.write (frame, frameSize);
        }

        // Each entry pairs a label saying what the bytes claim with the bytes themselves.
        return {
            { "HEIC of 20,000 x 20,000", heic },
            { "WebP canvas of 16,384 x 16,384", webp.getMemoryBlock() },
            { "PNG of 1,000,000 x 1,000,000", png (1000000, 1000000) },
            { "PNG of 20,000 x 20,000", png (20000, 20000) },
            { "PNG of 0 x 5", png (0, 5) },
            { "GIF screen and frame of 65,535 x 65,535", gif (65535, 65535, 65535, 65535) },
            { "GIF of 1 x 1 with a frame of 65,535 x 65,535", gif (1, 1, 65535, 65535) },
            { "GIF frame of 0 x 0", gif (1, 1, 0, 0) },
            { "JPEG of 65,535 x 65,535", jpegClaiming (65535, false) },
            { "Progressive JPEG of 30,000 x 30,000", jpegClaiming (30000, true) },
        };
    }

    juce::MemoryBlock encodeWebp (const juce::Image& image)
    {
        // Converting first guarantees three-byte pixels whatever the input format. The framework's
        // RGB pixels lie in memory blue first, hence the BGR encoder here and the byte swap in
        // encodeHeif.
        const juce::Image::BitmapData pixels (image.convertedToFormat (juce::Image::RGB), juce::Image::BitmapData::readOnly);
        std::uint8_t* output = nullptr;
        const auto size = WebPEncodeBGR (pixels.getLinePointer (0), pixels.width, pixels.height, pixels.lineStride, 90.0f, &output);
        // The block copies the encoder's output, so that buffer can be handed back to WebPFree
        // straight away.
        juce::MemoryBlock result (output, size);
        WebPFree (output);
        return result;
    }

    juce::MemoryBlock encodeHeif (const juce::Image& image, bool avif, int orientation)
    {
        // Kept in a named value because pixels points into it for the whole copy below.
        const auto rgb = image.convertedToFormat (juce::Image::RGB);
        const juce::Image::BitmapData pixels (rgb, juce::Image::BitmapData::readOnly);
        heif_image* picture = nullptr;
        heif_image_create (pixels.width, pixels.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &picture);
        heif_image_add_plane (picture, heif_channel_interleaved, pixels.width, pixels.height, 8);
        int stride = 0;
        auto* rows = heif_image_get_plane (picture, heif_channel_interleaved, &stride);

        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
            {
                const auto* in = pixels.getPixelPointer (x, y);
                // Rows advance by libheif's own stride, which may exceed width * 3. Each pixel's
                // bytes are reversed into red, green, blue order.
                auto* out = rows + y * stride + x * 3;
                out[0] = in[2], out[1] = in[1], out[2] = in[0];
            }

        auto* context = heif_context_alloc();
        heif_encoder* encoder = nullptr;
        heif_context_get_encoder_for_format (context, avif ? heif_compression_AV1 : heif_compression_HEVC, &encoder);
        heif_encoder_set_lossy_quality (encoder, 90);

        // The HEVC encoder's threads hand work over through atomics of its own, which the thread
        // sanitizer cannot see (the library is not built with it): it then reports races inside
        // the encoder now and then. A test picture is small; one thread makes it as quickly.
        if (! avif)
            for (const auto* setting : { "x265:pools=none", "x265:frame-threads=1", "x265:lookahead-threads=0" })
            {
                const std::string text (setting);
                // Each setting is split at its '=', so "x265:frame-threads=1" gives the name
                // "x265:frame-threads" and the value "1". The assertion checks the result in debug
                // builds only.
                const auto equals = text.find ('=');
                const auto set = heif_encoder_set_parameter_string (encoder, text.substr (0, equals).c_str(), text.substr (equals + 1).c_str());
                jassert (set.code == heif_error_Ok);
                juce::ignoreUnused (set);
            }

        auto* options = heif_encoding_options_alloc();
        // The orientation code is passed through as given, with 1 as the default.
        options->image_orientation = static_cast<heif_orientation> (orientation);
        // The encoded picture stays in the context, so the encoder and the source picture can be
        // released before writing.
        heif_context_encode_image (context, picture, encoder, options, nullptr);
        heif_encoding_options_free (options);
        heif_encoder_release (encoder);
        heif_image_release (picture);

        juce::MemoryOutputStream out;
        heif_writer writer{};
        writer.writer_api_version = 1;
        // A captureless lambda converts to the function pointer libheif needs. target is the
        // stream given to heif_context_write, and every piece is appended to it, with success
        // reported each time.
        writer.write = [] (heif_context*, const void* data, size_t size, void* target) -> heif_error
        {
            static_cast<juce::MemoryOutputStream*> (target)->write (data, size);
            return { heif_error_Ok, heif_suberror_Unspecified, "" };
        };
        heif_context_write (context, &writer, &out);
        heif_context_free (context);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock tinyGif()
    {
        // Fixed bytes, copied into a new block on each call.
        static const unsigned char bytes[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0, '!', 0xf9, 4, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';' };
        return juce::MemoryBlock (bytes, sizeof (bytes));
    }

    namespace
    {
        juce::MemoryBlock exifSegment (int orientation, bool bigEndian)
        {
            // Holds a minimal TIFF structure: byte-order mark, the 0x2A magic, the offset of its
            // only directory, two 12-byte entries (tag, type, count, value) and a zero
            // next-directory offset. put16 and put32 follow the chosen byte order, so readers can
            // be tested with both orders.
            juce::MemoryOutputStream tiff;
            const auto put16 = [&] (int v)
            {
                if (bigEndian)
                    tiff.writeShortBigEndian ((short) v);
                else
                    tiff.writeShort ((short) v);
            };
            const auto put32 = [&] (int v)
            {
                if (bigEndian)
                    tiff.writeIntBigEndian (v);
                else
                    tiff.writeInt (v);
            };

            tiff.write (bigEndian ? "MM" : "II", 2);
            put16 (0x2A);
            put32 (8);      // first directory right after the header
            put16 (2);      // two entries: another tag first, then the orientation
            put16 (0x010F); // Make
            // A type-2 entry with a count of 4 and a zero value, so its value bytes sit inline.
            put16 (2);
            put32 (4);
            put32 (0);
            put16 (0x0112); // Orientation
            put16 (3);      // SHORT
            put32 (1);
            // A SHORT fills the first two of the entry's four value bytes; the zero after it pads
            // the rest.
            put16 (orientation);
            put16 (0);
            put32 (0); // no next directory

            juce::MemoryOutputStream segment;
            segment.writeByte ((char) 0xFF);
            segment.writeByte ((char) 0xE1);
            // The length counts its own two bytes, the six-byte identifier and the TIFF data. Here
            // that is 8 + 2 + 24 + 4 = 38 TIFF bytes, giving 46.
            segment.writeShortBigEndian ((short) (2 + 6 + tiff.getDataSize()));
            segment.write ("Exif\0\0", 6);
            segment.write (tiff.getData(), tiff.getDataSize());
            return segment.getMemoryBlock();
        }

        juce::MemoryBlock insertAfterSoi (const juce::MemoryBlock& jpeg, const juce::MemoryBlock& segments)
        {
            juce::MemoryBlock result;
            // Keeps the first two bytes (SOI), splices the segments in, then appends the rest
            // unchanged. The input must hold at least those two bytes.
            result.append (jpeg.getData(), 2);
            result.append (segments.getData(), segments.getSize());
            result.append (static_cast<const char*> (jpeg.getData()) + 2, jpeg.getSize() - 2);
            return result;
        }
    } // namespace

    juce::MemoryBlock withExifOrientation (const juce::MemoryBlock& jpeg, int orientation, bool bigEndian)
    {
        return insertAfterSoi (jpeg, exifSegment (orientation, bigEndian));
    }

    juce::MemoryBlock withXmpThenExif (const juce::MemoryBlock& jpeg, int orientation)
    {
        const juce::String xmp ("http://ns.adobe.com/xap/1.0/");
        juce::MemoryOutputStream segments;
        segments.writeByte ((char) 0xFF);
        segments.writeByte ((char) 0xE1);
        // The length counts itself, the namespace string with its terminating zero, and a 16-byte
        // space-padded packet. The EXIF segment follows at once, so a reader must step past an
        // APP1 that is not EXIF to reach the orientation.
        segments.writeShortBigEndian ((short) (2 + xmp.length() + 1 + 16));
        segments.write (xmp.toRawUTF8(), (size_t) xmp.length() + 1);
        segments.write ("<x:xmpmeta/>    ", 16);
        const auto exif = exifSegment (orientation, false);
        segments.write (exif.getData(), exif.getSize());
        return insertAfterSoi (jpeg, segments.getMemoryBlock());
    }

    const juce::MemoryBlock& phonePhoto()
    {
        // Built on the first call and kept for the rest of the program. The fixed seed gives the
        // same bytes on every run.
        static const auto bytes = []
        {
            // Smooth shading with fine noise, so that it compresses like a photograph.
            juce::Image image (juce::Image::RGB, 4032, 3024, false);
            juce::Random random (3);
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < image.getHeight(); ++y)
            {
                auto* row = pixels.getLinePointer (y);

                // The pointer advances three bytes per pixel, as the image is RGB. Each byte is a
                // slow ramp plus noise from 0 to 19, wrapped to a byte.
                for (int x = 0; x < image.getWidth(); ++x, row += 3)
                {
                    row[0] = (juce::uint8) (((x + y) / 28 + random.nextInt (20)) & 255);
                    row[1] = (juce::uint8) ((y / 12 + random.nextInt (20)) & 255);
                    row[2] = (juce::uint8) ((x / 16 + random.nextInt (20)) & 255);
                }
            }

            // The orientation segment is spliced in after encoding, so the pixels themselves stay
            // unturned.
            return withExifOrientation (encodeJpeg (image, 0.92f), 6);
        }();
        return bytes;
    }

    namespace
    {
        // libjpeg's compressor writing into memory, as every JPEG made with it here starts.
        struct MemoryCompressor
        {
            MemoryCompressor (int width, int height, int components, J_COLOR_SPACE space)
            {
                // jpeg_mem_dest makes libjpeg allocate and grow buffer and size as it writes.
                // jpeg_set_defaults comes last because its defaults depend on in_color_space.
                // Callers therefore change quality, sampling or progression after construction.
                info.err = jpeg_std_error (&errors);
                jpeg_create_compress (&info);
                jpeg_mem_dest (&info, &buffer, &size);
                info.image_width = (JDIMENSION) width;
                info.image_height = (JDIMENSION) height;
                info.input_components = components;
                info.in_color_space = space;
                jpeg_set_defaults (&info);
            }

            ~MemoryCompressor()
            {
                // The compressor owns the output buffer and frees it after libjpeg is torn down.
                jpeg_destroy_compress (&info);
                free (buffer);
            }

            // A copy would free the same buffer twice.
            MemoryCompressor (const MemoryCompressor&) = delete;
            MemoryCompressor& operator= (const MemoryCompressor&) = delete;

            // rowAt gives each row's pixels as they go in.
            juce::MemoryBlock write (const std::function<JSAMPROW (JDIMENSION)>& rowAt)
            {
                jpeg_start_compress (&info, TRUE);

                // Rows go in one at a time and in order; rowAt receives the index of the row
                // libjpeg expects next.
                while (info.next_scanline < info.image_height)
                {
                    JSAMPROW row = rowAt (info.next_scanline);
                    jpeg_write_scanlines (&info, &row, 1);
                }

                jpeg_finish_compress (&info);
                // The block copies the bytes, so the destructor still frees buffer.
                return { buffer, size };
            }

            jpeg_compress_struct info{};
            jpeg_error_mgr errors{};
            unsigned char* buffer = nullptr;
            unsigned long size = 0;
        };
    } // namespace

    juce::MemoryBlock twoColourJpeg (int width, int height, bool progressive)
    {
        MemoryCompressor compressor (width, height, 3, JCS_RGB);
        // TRUE limits the quantisation values to the baseline range.
        jpeg_set_quality (&compressor.info, 90, TRUE);

        if (progressive)
            jpeg_simple_progression (&compressor.info);

        // One row, written as every row: the left half red, the right half blue.
        std::vector<unsigned char> row ((std::size_t) width * 3, 0);

        // With a width of 4, pixels 0 and 1 get red 220 and pixels 2 and 3 get blue 220. For an
        // odd width, the middle pixel goes blue.
        for (int x = 0; x < width; ++x)
            row[(std::size_t) x * 3 + (x < width / 2 ? 0 : 2)] = 220;

        // The same pointer is returned for every row, so memory stays at one row whatever the
        // height.
        return compressor.write ([&row] (JDIMENSION)
                                 { return row.data(); });
    }

    juce::MemoryBlock encodeWithLibjpeg (const juce::Image& picture, int components, int lumaSampling, int restartRows)
    {
        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
        // JCS_EXT_BGR lets libjpeg read the framework's pixels in memory order.
        MemoryCompressor compressor (pixels.width, pixels.height, components, components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR);
        // Splits the sampling byte into nibbles: 0x22 gives horizontal 2 and vertical 2, and 0x21
        // gives 2 and 1.
        compressor.info.comp_info[0].h_samp_factor = lumaSampling >> 4;
        compressor.info.comp_info[0].v_samp_factor = lumaSampling & 15;
        // A value of 0 writes no restart markers.
        compressor.info.restart_in_rows = restartRows;
        std::vector<unsigned char> grey ((std::size_t) pixels.width);

        return compressor.write ([&] (JDIMENSION y)
                                 {
                                     auto* source = pixels.getLinePointer ((int) y);

                                     // Colour rows are handed over directly. Grey rows take the
                                     // first byte of each pixel (blue) into a buffer reused for
                                     // every row.
                                     if (components != 1)
                                         return static_cast<JSAMPROW> (source);

                                     for (int x = 0; x < pixels.width; ++x)
                                         grey[(std::size_t) x] = source[x * pixels.pixelStride];

                                     return grey.data(); });
    }

    const juce::MemoryBlock& photoOf200Megapixels()
    {
        // 16320 x 12240 is 199,756,800 pixels.
        static const auto bytes = twoColourJpeg (16320, 12240);
        return bytes;
    }

    juce::MemoryBlock jpegWithScans (int width, int height, int scans)
    {
        juce::MemoryOutputStream out;
        const auto marker = [&] (int code, std::initializer_list<int> body)
        {
            out.writeByte ((char) 0xFF);
            out.writeByte ((char) code);
            // The length counts its own two bytes plus the body, so a six-byte scan header gets 8.
            // Each body value is truncated to a byte.
            out.writeShortBigEndian ((short) (2 + body.size()));

            for (const auto byte : body)
                out.writeByte ((char) byte);
        };

        // SOI.
        out.writeShortBigEndian ((short) 0xFFD8);

        // One grey channel, every quantisation step 1.
        juce::MemoryOutputStream table;
        // The leading zero selects table 0 with 8-bit steps.
        table.writeByte (0);

        for (int i = 0; i < 64; ++i)
            table.writeByte (1);

        out.writeShortBigEndian ((short) 0xFFDB);
        out.writeShortBigEndian ((short) (2 + table.getDataSize()));
        out.write (table.getData(), table.getDataSize());

        // Progressive frame header. Each side is written as two bytes, so only sides up to 65,535
        // fit.
        marker (0xC2, { 8, height >> 8, height & 0xff, width >> 8, width & 0xff, 1, 1, 0x11, 0 });

        // A DC and an AC table with one code each.
        for (const auto tableClass : { 0x00, 0x10 })
            marker (0xC4, { tableClass, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });

        // The DC scan, then the same AC scan over and over, none with any data.
        marker (0xDA, { 1, 1, 0x00, 0, 0, 0 });

        // Each extra scan repeats the AC band 1 to 63 for the one component. With scans at 0, only
        // the DC scan is written.
        for (int i = 0; i < scans; ++i)
            marker (0xDA, { 1, 1, 0x00, 1, 63, 0 });

        // EOI.
        out.writeShortBigEndian ((short) 0xFFD9);
        return out.getMemoryBlock();
    }

    std::string toDataUrl (const juce::MemoryBlock& bytes, const std::string& mediaType)
    {
        // Every three input bytes become four base64 characters, padded at the end.
        return "data:" + mediaType + ";base64," + juce::Base64::toBase64 (bytes.getData(), bytes.getSize()).toStdString();
    }
} // namespace testing_support
