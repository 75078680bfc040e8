#include "SheetFixture.h"

#include "sheet/SheetJpeg.h"

#include <gtest/gtest.h>

using rigshot::SheetJpeg;

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    Bytes segment (std::uint8_t marker, const std::string& payload)
    {
        const auto length = payload.size() + 2;
        Bytes bytes (2 + length);
        bytes[0] = 0xFF;
        bytes[1] = marker;
        bytes[2] = (std::uint8_t) (length >> 8);
        bytes[3] = (std::uint8_t) length;
        std::copy (payload.begin(), payload.end(), bytes.begin() + 4);
        return bytes;
    }

    // The JPEG with segments put right after its start.
    Bytes withSegments (const Bytes& jpeg, const std::vector<Bytes>& segments)
    {
        Bytes out (jpeg.begin(), jpeg.begin() + 2);

        for (const auto& added : segments)
            out.insert (out.end(), added.begin(), added.end());

        out.insert (out.end(), jpeg.begin() + 2, jpeg.end());
        return out;
    }

    bool holds (const Bytes& bytes, const std::string& text)
    {
        return std::search (bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
    }
} // namespace

// What can say where, when or with what a photo was taken goes; the picture data and what says how
// to show it stay byte for byte, and a trailer after the end (a phone's appended video) goes too.
TEST (SheetJpeg, dropsWhatDescribesThePhotoAndKeepsThePicture)
{
    const auto plain = sheet_test::makeJpeg (64, 48, 7);
    const auto tagged = withSegments (plain, { segment (0xE1, std::string ("Exif\0\0", 6) + "GPS 51.5N 0.1W"), segment (0xE1, "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta>Camera</x:xmpmeta>"), segment (0xED, "Photoshop 3.0 caption"), segment (0xFE, "taken at the studio"), segment (0xE2, "ICC_PROFILE colours") });
    auto withTrailer = tagged;
    const std::string trailer = "MotionPhoto_Data GPS";
    withTrailer.insert (withTrailer.end(), trailer.begin(), trailer.end());

    const auto stripped = SheetJpeg::withoutMetadata (withTrailer.data(), withTrailer.size());
    ASSERT_TRUE (stripped.has_value());

    for (const auto* gone : { "Exif", "GPS", "xmpmeta", "Photoshop", "studio", "MotionPhoto" })
        EXPECT_FALSE (holds (*stripped, gone)) << gone;

    EXPECT_TRUE (holds (*stripped, "ICC_PROFILE"));
    // Everything else is the plain file's bytes in order: the colour profile is the one addition.
    EXPECT_EQ (stripped->size(), plain.size() + segment (0xE2, "ICC_PROFILE colours").size());
    EXPECT_TRUE (std::equal (plain.end() - 200, plain.end(), stripped->end() - 200));
}

TEST (SheetJpeg, refusesWhatItCannotCarryAsItIs)
{
    const auto plain = sheet_test::makeJpeg (32, 32, 3);
    ASSERT_TRUE (SheetJpeg::withoutMetadata (plain.data(), plain.size()).has_value());

    auto arithmetic = plain;
    auto cmyk = plain;

    for (std::size_t at = 2; at + 10 < plain.size(); ++at)
        if (plain[at] == 0xFF && plain[at + 1] == 0xC0)
        {
            arithmetic[at + 1] = 0xC9;
            cmyk[at + 9] = 4;
            break;
        }

    const std::vector<std::pair<std::string, Bytes>> cases{
        { "not a JPEG", Bytes{ 0x89, 'P', 'N', 'G', 0, 0, 0, 0 } },
        { "cut before its scan", Bytes (plain.begin(), plain.begin() + 40) },
        { "cut in its scan, no end", Bytes (plain.begin(), plain.end() - 2) },
        { "a segment longer than the file", withSegments (plain, { Bytes{ 0xFF, 0xE1, 0xFF, 0xFF } }) },
        { "arithmetic coding", arithmetic },
        { "four channels", cmyk },
    };

    for (const auto& [what, bytes] : cases)
        EXPECT_FALSE (SheetJpeg::withoutMetadata (bytes.data(), bytes.size()).has_value()) << what;
}
