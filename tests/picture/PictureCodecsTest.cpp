#include "picture/DisplayCopy.h"
#include "picture/JpegCodec.h"
#include "picture/PictureDecoding.h"
#include "picture/PictureFormats.h"
#include "picture/PictureOrientation.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

using namespace testing_support;

namespace
{
    int orientationOf (const juce::MemoryBlock& bytes)
    {
        return readJpegOrientation (static_cast<const unsigned char*> (bytes.getData()), bytes.getSize());
    }

    void expectSamePixels (const juce::Image& a, const juce::Image& b)
    {
        ASSERT_EQ (a.getWidth(), b.getWidth());
        ASSERT_EQ (a.getHeight(), b.getHeight());

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                ASSERT_EQ (a.getPixelAt (x, y).getARGB(), b.getPixelAt (x, y).getARGB()) << x << "," << y;
    }
} // namespace

TEST (PictureCodecs, everyOrientationMapsPixelsAsTheTableSays)
{
    const auto source = makePatternImage (3, 2);
    const int W = 3, H = 2;

    const struct
    {
        int code, width, height;
        std::function<juce::Point<int> (int, int)> from;
    } cases[] = {
        { 1, 3, 2, [] (int x, int y)
          { return juce::Point<int>{ x, y }; } },
        { 2, 3, 2, [=] (int x, int y)
          { return juce::Point<int>{ W - 1 - x, y }; } },
        { 3, 3, 2, [=] (int x, int y)
          { return juce::Point<int>{ W - 1 - x, H - 1 - y }; } },
        { 4, 3, 2, [=] (int x, int y)
          { return juce::Point<int>{ x, H - 1 - y }; } },
        { 5, 2, 3, [] (int x, int y)
          { return juce::Point<int>{ y, x }; } },
        { 6, 2, 3, [=] (int x, int y)
          { return juce::Point<int>{ y, H - 1 - x }; } },
        { 7, 2, 3, [=] (int x, int y)
          { return juce::Point<int>{ W - 1 - y, H - 1 - x }; } },
        { 8, 2, 3, [=] (int x, int y)
          { return juce::Point<int>{ W - 1 - y, x }; } },
    };

    for (const auto& c : cases)
    {
        const auto result = applyExifOrientation (source, c.code);
        ASSERT_EQ (result.getWidth(), c.width) << c.code;
        ASSERT_EQ (result.getHeight(), c.height) << c.code;

        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                const auto from = c.from (x, y);
                EXPECT_EQ (result.getPixelAt (x, y), source.getPixelAt (from.x, from.y)) << "code " << c.code << " at " << x << "," << y;
            }
    }

    // The worked examples: code 6 brings the bottom-left pixel to the top left, code 8 the top-right one.
    EXPECT_EQ (applyExifOrientation (source, 6).getPixelAt (0, 0), source.getPixelAt (0, 1));
    EXPECT_EQ (applyExifOrientation (source, 8).getPixelAt (0, 0), source.getPixelAt (2, 0));
}

TEST (PictureCodecs, oppositeTurnsUndoEachOther)
{
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
    {
        const auto source = makePatternImage (67, 41, format);
        expectSamePixels (applyExifOrientation (applyExifOrientation (source, 6), 8), source);
        expectSamePixels (applyExifOrientation (applyExifOrientation (source, 3), 3), source);
    }

    const auto source = makePatternImage (4, 4);
    EXPECT_EQ (applyExifOrientation (source, 0).getWidth(), 4);
    EXPECT_EQ (applyExifOrientation (source, 9).getPixelAt (1, 0), source.getPixelAt (1, 0));
    EXPECT_FALSE (applyExifOrientation (juce::Image(), 6).isValid());
}

TEST (PictureCodecs, readsTheFirstExifOrientation)
{
    const auto plain = encodeJpeg (makePatternImage (16, 8));

    EXPECT_EQ (orientationOf (plain), 1);
    EXPECT_EQ (orientationOf (withExifOrientation (plain, 6)), 6);
    EXPECT_EQ (orientationOf (withExifOrientation (plain, 6, true)), 6);
    EXPECT_EQ (orientationOf (withExifOrientation (plain, 8, true)), 8);
    EXPECT_EQ (orientationOf (withXmpThenExif (plain, 3)), 3);
    EXPECT_EQ (orientationOf (withExifOrientation (plain, 0)), 1);
    EXPECT_EQ (orientationOf (withExifOrientation (plain, 9)), 1);

    // Only the first EXIF segment counts.
    EXPECT_EQ (orientationOf (withExifOrientation (withExifOrientation (plain, 6), 1)), 1);

    // A directory without the tag.
    auto noTag = withExifOrientation (plain, 6);
    auto* bytes = static_cast<unsigned char*> (noTag.getData());
    bytes[2 + 2 + 2 + 6 + 8 + 2 + 12] = 0x13; // rename the orientation tag (0x0112 -> 0x0113)
    EXPECT_EQ (orientationOf (noTag), 1);

    // Cut short, or not a JPEG at all.
    const unsigned char truncated[] = { 0xFF, 0xD8, 0xFF, 0xE1, 0x00 };
    EXPECT_EQ (readJpegOrientation (truncated, sizeof (truncated)), 1);
    const auto exif = withExifOrientation (plain, 6);
    EXPECT_EQ (readJpegOrientation (static_cast<const unsigned char*> (exif.getData()), 30), 1);
    EXPECT_EQ (orientationOf (encodePng (makePatternImage (4, 4))), 1);
    EXPECT_EQ (readJpegOrientation (nullptr, 100), 1);
}

TEST (PictureCodecs, resizeShrinksToTheLimitAndNeverEnlarges)
{
    const struct
    {
        int width, height, limit, expectedWidth, expectedHeight;
    } cases[] = {
        { 1000, 500, 2268, 1000, 500 },
        { 1000, 500, 1000, 1000, 500 },
        { 1000, 500, 999, 999, 499 },
        { 4032, 3024, 2268, 2268, 1701 },
        { 4032, 3024, 1134, 1134, 850 },
        { 3024, 4032, 1134, 850, 1134 },
        { 4000, 2, 100, 100, 1 },    // a side that would truncate to 0 stays 1 pixel
        { 1000, 500, 0, 1000, 500 }, // a limit below 1 keeps the picture
        { 1000, 500, -5, 1000, 500 },
    };

    for (const auto& c : cases)
    {
        const juce::Image image (juce::Image::RGB, c.width, c.height, true);
        const auto result = resizeToMax (image, c.limit);
        EXPECT_EQ (result.getWidth(), c.expectedWidth) << c.width << "x" << c.height << " limit " << c.limit;
        EXPECT_EQ (result.getHeight(), c.expectedHeight) << c.width << "x" << c.height << " limit " << c.limit;
    }
}

TEST (PictureCodecs, dataUrlIsAJpegOfThePicture)
{
    const auto image = makePatternImage (40, 30);
    const auto encoded = encodeJpegBytes (image);
    const auto url = pictureDataUrl (encoded.getData(), encoded.getSize());
    ASSERT_TRUE (url.startsWith ("data:image/jpeg;base64,"));

    juce::MemoryOutputStream decoded;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, url.fromFirstOccurrenceOf (",", false, false)));
    const auto back = juce::ImageFileFormat::loadFrom (decoded.getData(), decoded.getDataSize());
    EXPECT_EQ (back.getWidth(), 40);
    EXPECT_EQ (back.getHeight(), 30);
    EXPECT_EQ (readJpegOrientation (static_cast<const unsigned char*> (decoded.getData()), decoded.getDataSize()), 1);
}

TEST (PictureCodecs, headersAnnouncingHugePicturesAreRefusedBeforeDecoding)
{
    for (const auto& [name, bytes] : hostilePictureHeaders())
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (readAcceptablePictureHeader (bytes.getData(), bytes.getSize()).has_value());
        EXPECT_FALSE (decodeImage (bytes.getData(), bytes.getSize()).isValid());
        EXPECT_FALSE (decodeUpright (bytes.getData(), bytes.getSize()).isValid());
        EXPECT_FALSE (makeDisplayCopy (bytes.getData(), bytes.getSize(), 2268).isValid());
    }

    // The user learns the size of what was refused for it; a side of zero is damage, not size.
    const std::map<std::string, std::optional<juce::String>> messages = {
        { "PNG of 20,000 x 20,000", "The picture is too large: 20000 x 20000 pixels (400 megapixels)" },
        { "Progressive JPEG of 30,000 x 30,000", "The picture is too large: 30000 x 30000 pixels (900 megapixels)" },
        { "JPEG of 65,535 x 65,535", "The picture is too large: 65535 x 65535 pixels (4295 megapixels)" },
        { "PNG of 0 x 5", std::nullopt },
    };

    for (const auto& [name, bytes] : hostilePictureHeaders())
    {
        if (const auto expected = messages.find (name); expected != messages.end())
        {
            EXPECT_EQ (pictureTooLargeMessage (bytes.getData(), bytes.getSize()), expected->second) << name;
        }
    }

    // Every format the decoders take is read from its header as it is.
    const struct
    {
        juce::MemoryBlock bytes;
        PictureHeader::Format format;
        std::uint32_t width, height;
    } readable[] = {
        { encodeJpeg (makePatternImage (33, 17)), PictureHeader::Format::jpeg, 33, 17 },
        { encodePng (makePatternImage (33, 17)), PictureHeader::Format::png, 33, 17 },
        { tinyGif(), PictureHeader::Format::gif, 1, 1 },
    };

    for (const auto& c : readable)
    {
        const auto header = readAcceptablePictureHeader (c.bytes.getData(), c.bytes.getSize());
        ASSERT_TRUE (header.has_value());
        EXPECT_EQ (header->format, c.format);
        EXPECT_EQ (header->width, c.width);
        EXPECT_EQ (header->height, c.height);
        EXPECT_TRUE (decodeImage (c.bytes.getData(), c.bytes.getSize()).isValid());
    }
}

TEST (PictureCodecs, phoneFormatsDecodeUprightAndDamagedOnesAreRefused)
{
    // Quadrants of clear colours survive lossy coding well enough to tell them apart.
    juce::Image source (juce::Image::RGB, 48, 32, true);
    {
        juce::Graphics g (source);
        g.setColour (juce::Colours::red), g.fillRect (0, 0, 24, 16);
        g.setColour (juce::Colours::lime), g.fillRect (24, 0, 24, 16);
        g.setColour (juce::Colours::blue), g.fillRect (0, 16, 24, 16);
        g.setColour (juce::Colours::yellow), g.fillRect (24, 16, 24, 16);
    }

    const auto near = [] (juce::Colour a, juce::Colour b)
    { return std::abs (a.getRed() - b.getRed()) < 60 && std::abs (a.getGreen() - b.getGreen()) < 60 && std::abs (a.getBlue() - b.getBlue()) < 60; };

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        PictureHeader::Format format;
        const char* extension;
    } formats[] = {
        { "WebP", encodeWebp (source), PictureHeader::Format::webp, "webp" },
        { "HEIC", encodeHeif (source, false), PictureHeader::Format::heic, "heic" },
        { "AVIF", encodeHeif (source, true), PictureHeader::Format::avif, "avif" },
    };

    for (const auto& f : formats)
    {
        SCOPED_TRACE (f.name);
        const auto header = readAcceptablePictureHeader (f.bytes.getData(), f.bytes.getSize());
        ASSERT_TRUE (header.has_value());
        EXPECT_EQ (header->format, f.format);
        EXPECT_STREQ (header->extension(), f.extension);

        const auto image = decodeUpright (f.bytes.getData(), f.bytes.getSize());
        ASSERT_EQ (image.getWidth(), 48);
        ASSERT_EQ (image.getHeight(), 32);
        EXPECT_TRUE (near (image.getPixelAt (5, 5), juce::Colours::red));
        EXPECT_TRUE (near (image.getPixelAt (40, 28), juce::Colours::yellow));

        // Cut short or scrambled: refused, never a crash.
        for (const auto keep : { f.bytes.getSize() / 2, f.bytes.getSize() - 9, (std::size_t) 20 })
            EXPECT_FALSE (decodeImage (f.bytes.getData(), keep).isValid()) << keep;

        auto scrambled = f.bytes;
        for (std::size_t i = scrambled.getSize() / 3; i < scrambled.getSize(); i += 7)
            static_cast<unsigned char*> (scrambled.getData())[i] ^= 0x5a;
        (void) decodeImage (scrambled.getData(), scrambled.getSize());
    }

    // A HEIC turned by its own transform comes out upright: a quarter turn clockwise brings the
    // bottom-left quadrant (blue) to the top left.
    const auto turned = encodeHeif (source, false, 6);
    const auto upright = decodeUpright (turned.getData(), turned.getSize());
    ASSERT_EQ (upright.getWidth(), 32);
    ASSERT_EQ (upright.getHeight(), 48);
    EXPECT_TRUE (near (upright.getPixelAt (4, 4), juce::Colours::blue));
    EXPECT_TRUE (near (upright.getPixelAt (27, 4), juce::Colours::red));
}

TEST (PictureCodecs, pngsAndGifsDecodeWithTheirAlphaAndDamagedOnesAreRefused)
{
    // Semi-transparent pixels come back as they were drawn (the framework keeps them premultiplied).
    juce::Image source (juce::Image::ARGB, 20, 10, true);
    {
        juce::Graphics g (source);
        g.setColour (juce::Colours::orange.withAlpha (0.5f));
        g.fillRect (0, 0, 10, 10);
        g.setColour (juce::Colours::navy);
        g.fillRect (10, 0, 10, 10);
    }

    const auto bytes = encodePng (source);
    const auto decoded = decodeImage (bytes.getData(), bytes.getSize());
    ASSERT_EQ (decoded.getWidth(), 20);
    ASSERT_EQ (decoded.getHeight(), 10);

    for (const auto& [x, y] : { std::pair{ 2, 2 }, std::pair{ 15, 5 } })
    {
        const auto a = source.getPixelAt (x, y), b = decoded.getPixelAt (x, y);
        EXPECT_NEAR (a.getAlpha(), b.getAlpha(), 1) << x;
        EXPECT_NEAR (a.getRed(), b.getRed(), 2) << x;
        EXPECT_NEAR (a.getBlue(), b.getBlue(), 2) << x;
    }

    // A GIF's transparent colour stays transparent, the others opaque.
    const auto gif = tinyGif();
    const auto gifImage = decodeImage (gif.getData(), gif.getSize());
    ASSERT_TRUE (gifImage.isValid());
    EXPECT_EQ (gifImage.getWidth(), 1);

    // Damaged files the framework's readers crashed or overran on (found by fuzzing): refused
    // or read, never more.
    for (const auto* name : { "png-damaged-chunk-crashed-the-framework-reader", "gif-code-size-99-overran-the-framework-reader" })
    {
        juce::MemoryBlock damaged;
        ASSERT_TRUE (juce::File (RIGSHOT_PICTURE_CORPUS).getChildFile (name).loadFileAsData (damaged)) << name;
        (void) decodeUpright (damaged.getData(), damaged.getSize());
    }
}

namespace
{
    // Mean absolute difference of two same-sized pictures' channels, as a share of full scale.
    double meanAbsoluteDifference (const juce::Image& a, const juce::Image& b)
    {
        const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly), second (b, juce::Image::BitmapData::readOnly);
        double sum = 0;

        for (int y = 0; y < first.height; ++y)
            for (int x = 0; x < first.width; ++x)
            {
                const auto p = first.getPixelColour (x, y), q = second.getPixelColour (x, y);
                sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
            }

        return sum / (3.0 * 255.0 * first.width * first.height);
    }

    // A phone photo's worth of pixels as a camera leaves them: flat areas with edges between them,
    // gradients, and a little sensor noise; stored sideways, as a phone held upright stores it.
    const juce::MemoryBlock& photoLikeJpeg()
    {
        static const auto bytes = []
        {
            juce::Image image (juce::Image::RGB, 4032, 3024, false);
            juce::Random random (5);
            {
                const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

                for (int y = 0; y < image.getHeight(); ++y)
                {
                    auto* row = pixels.getLinePointer (y);

                    for (int x = 0; x < image.getWidth(); ++x, row += 3)
                    {
                        const auto tile = (x / 400 + y / 300) % 2 == 0 ? 60 : 160;
                        row[0] = (juce::uint8) (tile + (x + y) / 80 + random.nextInt (8));
                        row[1] = (juce::uint8) (y / 16 + random.nextInt (8));
                        row[2] = (juce::uint8) (x / 20 + random.nextInt (8));
                    }
                }
            }

            return withExifOrientation (encodeJpeg (image, 0.92f), 6);
        }();
        return bytes;
    }
} // namespace

// The display copy is decoded at a reduced scale; it must come out the size and the look of a full
// decode turned upright and then shrunk.
TEST (PictureCodecs, displayCopyMatchesAFullDecodeShrunk)
{
    const auto& photo = photoLikeJpeg();
    const auto png = encodePng (makePatternImage (300, 200));

    const struct
    {
        const juce::MemoryBlock& bytes;
        int limit;
    } cases[] = { { photo, 2268 }, { photo, 1134 }, { photo, 5000 }, { photo, 0 }, { png, 100 } };

    for (const auto& c : cases)
    {
        const auto expected = resizeToMax (decodeUpright (c.bytes.getData(), c.bytes.getSize()), c.limit);
        const auto copy = makeDisplayCopy (c.bytes.getData(), c.bytes.getSize(), c.limit);
        ASSERT_EQ (copy.getBounds(), expected.getBounds()) << c.limit;
        EXPECT_LT (meanAbsoluteDifference (copy, expected), 0.01) << c.limit;
    }

    // Every turn and mirror: a picture with one bright corner, so that a wrong turn shows; small,
    // and large enough for its copy to be made by two threads.
    for (const auto& [width, height, limit] : { std::tuple{ 400, 300, 150 }, std::tuple{ 1600, 1200, 1500 } })
    {
        juce::Image corner (juce::Image::RGB, width, height, false);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                corner.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 255 / width), (juce::uint8) (y * 255 / height), (juce::uint8) (x < width / 4 && y < height / 3 ? 255 : 0)));

        for (int orientation = 1; orientation <= 8; ++orientation)
        {
            const auto bytes = withExifOrientation (encodeJpeg (corner), orientation);
            const auto expected = resizeToMax (decodeUpright (bytes.getData(), bytes.getSize()), limit);
            const auto copy = makeDisplayCopy (bytes.getData(), bytes.getSize(), limit);
            ASSERT_EQ (copy.getBounds(), expected.getBounds()) << orientation << " at " << limit;
            EXPECT_LT (meanAbsoluteDifference (copy, expected), 0.01) << orientation << " at " << limit;
        }
    }

    const char damaged[] = "\xFF\xD8\xFF\xC0\x00\x11\x08\x0b\xc0\x0f\xc0\x03";
    EXPECT_FALSE (makeDisplayCopy (damaged, sizeof (damaged), 2268).isValid());
}

namespace
{
    // Every row by one decoder, top to bottom, as libjpeg's own example reads a file.
    juce::Image decodeInOnePass (const juce::MemoryBlock& jpeg, unsigned eighths)
    {
        jpeg_decompress_struct info{};
        jpeg_error_mgr errors{};
        info.err = jpeg_std_error (&errors);
        jpeg_create_decompress (&info);
        jpeg_mem_src (&info, static_cast<const unsigned char*> (jpeg.getData()), (unsigned long) jpeg.getSize());
        jpeg_read_header (&info, TRUE);
        info.out_color_space = JCS_EXT_BGR;
        info.scale_num = eighths;
        info.scale_denom = 8;
        jpeg_start_decompress (&info);
        juce::Image image (juce::Image::RGB, (int) info.output_width, (int) info.output_height, false);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        while (info.output_scanline < info.output_height)
        {
            JSAMPROW row = pixels.getLinePointer ((int) info.output_scanline);
            jpeg_read_scanlines (&info, &row, 1);
        }

        jpeg_finish_decompress (&info);
        jpeg_destroy_decompress (&info);
        return image;
    }
} // namespace

// A photo of many rows is decoded in two parts at once, the lower one reached by skipping the
// rows above it: every pixel must come out as one pass over the file makes it, whatever the
// chroma sampling, scale or restart markers.
TEST (PictureCodecs, aPhotoDecodedInTwoPartsMatchesOnePass)
{
    const auto picture = makePatternImage (1203, 1701);

    const struct
    {
        int components, lumaSampling, restartRows;
        unsigned eighths;
    } cases[] = {
        { 3, 0x22, 0, 8 }, // 4:2:0, a phone's usual
        { 3, 0x22, 0, 5 },
        { 3, 0x22, 0, 3 },
        { 3, 0x21, 0, 5 }, // 4:2:2
        { 3, 0x11, 0, 5 }, // 4:4:4
        { 1, 0x11, 0, 5 }, // grey
        { 3, 0x22, 1, 5 }, // a restart marker every row of blocks
    };

    for (const auto& c : cases)
    {
        const auto bytes = encodeWithLibjpeg (picture, c.components, c.lumaSampling, c.restartRows);
        const auto expected = decodeInOnePass (bytes, c.eighths);
        const auto decoded = jpeg::decode (static_cast<const unsigned char*> (bytes.getData()), bytes.getSize(), c.eighths, maxDecodedPixels);
        ASSERT_GE (expected.getHeight(), 512) << "too few rows to be split";
        SCOPED_TRACE (testing::Message() << "components " << c.components << ", sampling " << std::hex << c.lumaSampling << std::dec << ", restarts " << c.restartRows << ", " << c.eighths << "/8");
        expectSamePixels (decoded, expected);
    }
}

namespace
{
    bool isRed (juce::Colour c) { return c.getRed() > 180 && c.getGreen() < 60 && c.getBlue() < 60; }
    bool isBlue (juce::Colour c) { return c.getBlue() > 180 && c.getRed() < 60 && c.getGreen() < 60; }
} // namespace

// Decoded whole, a 200-megapixel photo is 600 MB; its display copy is decoded at a quarter of its
// sides (a sixteenth of the pixels), and kept at its own size it comes from the largest scale
// within the bound. A progressive JPEG's decoder holds every coefficient at any scale, so its
// frame alone decides.
TEST (PictureCodecs, a200MegapixelJpegIsDecodedAtTheScaleItsUseNeeds)
{
    const auto& photo = photoOf200Megapixels();
    const auto header = readAcceptablePictureHeader (photo.getData(), photo.getSize());
    ASSERT_TRUE (header.has_value());
    EXPECT_EQ (header->width, 16320u);
    EXPECT_EQ (header->height, 12240u);
    EXPECT_FALSE (pictureTooLargeMessage (photo.getData(), photo.getSize()).has_value());

    const struct
    {
        int limit, width, height;
    } copies[] = {
        { 2268, 2268, 1701 }, // the local display size, from a decode at 2/8
        { 0, 10200, 7650 },   // no limit: the largest scale within 100 megapixels is 5/8
    };

    for (const auto& c : copies)
    {
        const auto copy = makeDisplayCopy (photo.getData(), photo.getSize(), c.limit);
        ASSERT_EQ (copy.getWidth(), c.width) << c.limit;
        ASSERT_EQ (copy.getHeight(), c.height) << c.limit;
        EXPECT_TRUE (isRed (copy.getPixelAt (c.width / 4, c.height / 2))) << c.limit;
        EXPECT_TRUE (isBlue (copy.getPixelAt (c.width * 3 / 4, c.height / 2))) << c.limit;
    }

    // A whole decode would go over the bound.
    EXPECT_FALSE (decodeImage (photo.getData(), photo.getSize()).isValid());

    // The same frame, progressive: colours at half resolution fit the coefficient bound, colours at
    // full resolution (twice as many coefficients) do not.
    const auto progressiveFrame = [] (int width, int height, int colourSampling)
    {
        auto bytes = encodeJpeg (makePatternImage (16, 16));
        auto* b = static_cast<unsigned char*> (bytes.getData());

        for (std::size_t p = 2; p + 19 < bytes.getSize(); p += 2 + (std::size_t) ((b[p + 2] << 8) | b[p + 3]))
        {
            if (b[p + 1] == 0xC0)
            {
                b[p + 1] = 0xC2;
                b[p + 5] = (unsigned char) (height >> 8), b[p + 6] = (unsigned char) (height & 0xff);
                b[p + 7] = (unsigned char) (width >> 8), b[p + 8] = (unsigned char) (width & 0xff);
                b[p + 11] = (unsigned char) colourSampling; // the first channel's sampling factors
                break;
            }
        }

        return bytes;
    };

    const auto halfColour = progressiveFrame (16320, 12240, 0x22), fullColour = progressiveFrame (16320, 12240, 0x11);
    EXPECT_TRUE (readAcceptablePictureHeader (halfColour.getData(), halfColour.getSize()).has_value());
    EXPECT_EQ (pictureTooLargeMessage (fullColour.getData(), fullColour.getSize()), juce::String ("The picture is too large: 16320 x 12240 pixels (200 megapixels)"));
}

// Each scan of a progressive JPEG is another pass over every coefficient of its frame: 30,000
// scans that carry nothing over a 4-megapixel frame kept the receiver's thread busy for minutes.
// The decoder now gives up after a few hundred, in a fraction of a second; real progressive files,
// with libjpeg's ten scans, still decode.
TEST (PictureCodecs, aJpegWithThousandsOfScansIsRefusedAtOnce)
{
    const auto progressive = twoColourJpeg (64, 48, true);
    EXPECT_TRUE (decodeImage (progressive.getData(), progressive.getSize()).isValid());
    EXPECT_EQ (makeDisplayCopy (progressive.getData(), progressive.getSize(), 32).getWidth(), 32);

    const auto bomb = std::make_shared<const juce::MemoryBlock> (jpegWithScans (2048, 2048, 30000));
    EXPECT_LT (bomb->getSize(), 400u * 1024);
    ASSERT_TRUE (readAcceptablePictureHeader (bomb->getData(), bomb->getSize()).has_value());

    std::promise<bool> refused;
    auto answer = refused.get_future();
    std::thread decoder ([bomb, refused = std::move (refused)]() mutable
                         { refused.set_value (! makeDisplayCopy (bomb->getData(), bomb->getSize(), 2268).isValid()
                                              && ! decodeImage (bomb->getData(), bomb->getSize()).isValid()); });

    // Refused within a second or so even on a loaded machine; each whole decode took minutes.
    const auto answered = answer.wait_for (std::chrono::seconds (15)) == std::future_status::ready;

    if (answered)
        decoder.join();
    else
        decoder.detach(); // it holds its own bytes; the program ends before it does

    ASSERT_TRUE (answered) << "still decoding";
    EXPECT_TRUE (answer.get());
}
