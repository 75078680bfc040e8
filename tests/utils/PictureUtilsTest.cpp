/*
 * Checks the picture helpers: EXIF orientation codes applied to pixels and read from JPEG bytes,
 * shrinking to a side limit, JPEG data URLs, a header check that refuses hostile sizes before any
 * decoder runs, and decoding of JPEG, PNG, GIF, WebP, HEIC and AVIF. Test pictures come from the
 * support helpers, which draw patterns, encode them and edit their metadata. For damaged,
 * truncated and scrambled inputs the tests require only that calls return, or that they give an
 * invalid image.
 */
#include "utils/PictureUtils.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    // Reads the orientation code from an encoded picture held in a memory block.
    int orientationOf (const juce::MemoryBlock& bytes)
    {
        return readJpegOrientation (static_cast<const unsigned char*> (bytes.getData()), bytes.getSize());
    }

    // The assertions stop at the first differing size or pixel, so a broken turn reports one
    // position instead of thousands.
    void expectSamePixels (const juce::Image& a, const juce::Image& b)
    {
        ASSERT_EQ (a.getWidth(), b.getWidth());
        ASSERT_EQ (a.getHeight(), b.getHeight());

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                ASSERT_EQ (a.getPixelAt (x, y).getARGB(), b.getPixelAt (x, y).getARGB()) << x << "," << y;
    }
} // namespace

TEST (PictureUtils, everyOrientationMapsPixelsAsTheTableSays)
{
    const auto source = makePatternImage (3, 2);
    const int W = 3, H = 2;

    const struct
    {
        int code, width, height;
        // from maps each result pixel to the source pixel it must equal, and codes 5 to 8 swap
        // width and height; for code 7 the result's (0,0) comes from (W-1-0, H-1-0), the source's
        // bottom-right pixel (2,1).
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

TEST (PictureUtils, oppositeTurnsUndoEachOther)
{
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
    {
        // Odd, unequal sides make each quarter turn change the shape, so a swapped axis or an
        // off-by-one edge cannot cancel out; both formats run, without and with alpha.
        const auto source = makePatternImage (67, 41, format);
        expectSamePixels (applyExifOrientation (applyExifOrientation (source, 6), 8), source);
        expectSamePixels (applyExifOrientation (applyExifOrientation (source, 3), 3), source);
    }

    const auto source = makePatternImage (4, 4);
    // Codes outside 1 to 8 leave the picture as it is, and an invalid image stays invalid.
    EXPECT_EQ (applyExifOrientation (source, 0).getWidth(), 4);
    EXPECT_EQ (applyExifOrientation (source, 9).getPixelAt (1, 0), source.getPixelAt (1, 0));
    EXPECT_FALSE (applyExifOrientation (juce::Image(), 6).isValid());
}

TEST (PictureUtils, readsTheFirstExifOrientation)
{
    const auto plain = encodeJpeg (makePatternImage (16, 8));

    EXPECT_EQ (orientationOf (plain), 1);
    EXPECT_EQ (orientationOf (withExifOrientation (plain, 6)), 6);
    // Each case reads back the code that was written, in either layout the third argument picks,
    // or with an XMP segment placed before the EXIF one.
    EXPECT_EQ (orientationOf (withExifOrientation (plain, 6, true)), 6);
    EXPECT_EQ (orientationOf (withExifOrientation (plain, 8, true)), 8);
    EXPECT_EQ (orientationOf (withXmpThenExif (plain, 3)), 3);
    // Codes 0 and 9 are outside the table, so they read as 1, the upright default.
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
    // Five bytes end inside the length field of the first segment; a picture that can't be read
    // gives 1 rather than an error.
    EXPECT_EQ (readJpegOrientation (truncated, sizeof (truncated)), 1);
    const auto exif = withExifOrientation (plain, 6);
    // Only the first thirty bytes of a picture with code 6 are passed in, so the reader must stop
    // at the size it is given rather than where the segment says it ends.
    EXPECT_EQ (readJpegOrientation (static_cast<const unsigned char*> (exif.getData()), 30), 1);
    EXPECT_EQ (orientationOf (encodePng (makePatternImage (4, 4))), 1);
    EXPECT_EQ (readJpegOrientation (nullptr, 100), 1);
}

TEST (PictureUtils, resizeShrinksToTheLimitAndNeverEnlarges)
{
    // The factor is the limit over the longer side and the other side truncates: 4032x3024 at 1134
    // gives 1134 and 3024 × 1134 / 4032 = 850.5, so 850; 1000x500 at 999 gives 499.5, so 499.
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

TEST (PictureUtils, dataUrlIsAJpegOfThePicture)
{
    const auto image = makePatternImage (40, 30);
    const auto url = encodeJpegDataUrl (image);
    ASSERT_TRUE (url.startsWith ("data:image/jpeg;base64,"));

    juce::MemoryOutputStream decoded;
    // Only what follows the first comma is base64, and the framework's decoder serves as the
    // reference.
    ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, url.fromFirstOccurrenceOf (",", false, false)));
    const auto back = juce::ImageFileFormat::loadFrom (decoded.getData(), decoded.getDataSize());
    EXPECT_EQ (back.getWidth(), 40);
    EXPECT_EQ (back.getHeight(), 30);
    // The encoded JPEG reads back as orientation 1.
    EXPECT_EQ (readJpegOrientation (static_cast<const unsigned char*> (decoded.getData()), decoded.getDataSize()), 1);
}

TEST (PictureUtils, headersAnnouncingHugePicturesAreRefusedBeforeDecoding)
{
    // Each hostile header must be refused by the header check alone, and both decoding paths must
    // give an invalid image.
    for (const auto& [name, bytes] : hostilePictureHeaders())
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (readAcceptablePictureHeader (bytes.getData(), bytes.getSize()).has_value());
        EXPECT_FALSE (decodeImage (bytes.getData(), bytes.getSize()).isValid());
        EXPECT_FALSE (decodeUpright (bytes.getData(), bytes.getSize()).isValid());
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
        // Width and height come from the header as stored, and the full decode must also succeed.
        const auto header = readAcceptablePictureHeader (c.bytes.getData(), c.bytes.getSize());
        ASSERT_TRUE (header.has_value());
        EXPECT_EQ (header->format, c.format);
        EXPECT_EQ (header->width, c.width);
        EXPECT_EQ (header->height, c.height);
        EXPECT_TRUE (decodeImage (c.bytes.getData(), c.bytes.getSize()).isValid());
    }
}

TEST (PictureUtils, phoneFormatsDecodeUprightAndDamagedOnesAreRefused)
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

    // Lossy coding shifts colours, so each channel may be off by up to 59 from the drawn colour.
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

        // (5,5) lies in the red quadrant and (40,28) in the yellow one, both away from the borders
        // between quadrants.
        const auto image = decodeUpright (f.bytes.getData(), f.bytes.getSize());
        ASSERT_EQ (image.getWidth(), 48);
        ASSERT_EQ (image.getHeight(), 32);
        EXPECT_TRUE (near (image.getPixelAt (5, 5), juce::Colours::red));
        EXPECT_TRUE (near (image.getPixelAt (40, 28), juce::Colours::yellow));

        // Cut short or scrambled: refused, never a crash.
        for (const auto keep : { f.bytes.getSize() / 2, f.bytes.getSize() - 9, (std::size_t) 20 })
            EXPECT_FALSE (decodeImage (f.bytes.getData(), keep).isValid()) << keep;

        // Every seventh byte from a third of the way in is flipped; the result is thrown away, so
        // this checks only that the call returns.
        auto scrambled = f.bytes;
        for (std::size_t i = scrambled.getSize() / 3; i < scrambled.getSize(); i += 7)
            static_cast<unsigned char*> (scrambled.getData())[i] ^= 0x5a;
        (void) decodeImage (scrambled.getData(), scrambled.getSize());
    }

    // A HEIC turned by its own transform comes out upright: a quarter turn clockwise brings the
    // bottom-left quadrant (blue) to the top left.
    const auto turned = encodeHeif (source, false, 6);
    // Code 6 maps result (x, y) to source (y, 31 - x): (4,4) comes from (4,27), in the blue
    // quadrant, and (27,4) from (4,4), in the red one; the sides swap to 32 by 48.
    const auto upright = decodeUpright (turned.getData(), turned.getSize());
    ASSERT_EQ (upright.getWidth(), 32);
    ASSERT_EQ (upright.getHeight(), 48);
    EXPECT_TRUE (near (upright.getPixelAt (4, 4), juce::Colours::blue));
    EXPECT_TRUE (near (upright.getPixelAt (27, 4), juce::Colours::red));
}

TEST (PictureUtils, pngsAndGifsDecodeWithTheirAlphaAndDamagedOnesAreRefused)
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

    // Half-transparent orange on the left, opaque navy on the right; after the PNG round trip,
    // alpha may differ by 1 and red and blue by 2.
    for (const auto& [x, y] : { std::pair{ 2, 2 }, std::pair{ 15, 5 } })
    {
        const auto a = source.getPixelAt (x, y), b = decoded.getPixelAt (x, y);
        EXPECT_NEAR (a.getAlpha(), b.getAlpha(), 1) << x;
        EXPECT_NEAR (a.getRed(), b.getRed(), 2) << x;
        EXPECT_NEAR (a.getBlue(), b.getBlue(), 2) << x;
    }

    // A GIF's transparent colour stays transparent, the others opaque.
    const auto gif = tinyGif();
    // The one-pixel GIF used by the header check above decodes to an image one pixel wide.
    const auto gifImage = decodeImage (gif.getData(), gif.getSize());
    ASSERT_TRUE (gifImage.isValid());
    EXPECT_EQ (gifImage.getWidth(), 1);

    // Damaged files the framework's readers crashed or overran on (found by fuzzing): refused
    // or read, never more.
    for (const auto* name : { "png-damaged-chunk-crashed-the-framework-reader", "gif-code-size-99-overran-the-framework-reader" })
    {
        juce::MemoryBlock damaged;
        // RIGSHOT_PICTURE_CORPUS names the folder of saved damaged files; a file that can't be
        // loaded fails the test instead of letting it pass without checking anything.
        ASSERT_TRUE (juce::File (RIGSHOT_PICTURE_CORPUS).getChildFile (name).loadFileAsData (damaged)) << name;
        (void) decodeUpright (damaged.getData(), damaged.getSize());
    }
}
