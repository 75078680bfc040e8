/*
 * Checks the data helpers against fixed expectations: base-36 ids made from the low eight bytes of
 * a UUID, whole-second UTC timestamps, the part of a data URL after its first comma, a base64
 * decoder compared case by case with the framework's own, and JSON text made from value trees and
 * string pairs. Most JSON checks parse the produced text back rather than compare raw strings, so
 * key order and spacing do not matter.
 */
#include "utils/DataUtils.h"
#include "utils/JsonUtils.h"

#include <gtest/gtest.h>

namespace
{
    // Builds a UUID whose first eight bytes are fixed and whose last eight are given, so each case
    // varies only the bytes that the base-36 form is read from.
    juce::Uuid uuidEndingWith (std::array<juce::uint8, 8> lastBytes)
    {
        juce::uint8 raw[16] = { 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0 };
        std::copy (lastBytes.begin(), lastBytes.end(), raw + 8);
        return juce::Uuid (raw);
    }
} // namespace

TEST (DataUtils, uuidToBase36UsesTheLowSixtyFourBits)
{
    EXPECT_EQ (uuidToBase36 (uuidEndingWith ({ 0, 0, 0, 0, 0, 0, 0, 0 })), "0");
    // 0x23 is 35, the last single base-36 digit, and 0x24 is 36, the first two-digit value; all
    // eight bytes at 0xff give the largest 64-bit value, so nothing of the fixed high half reaches
    // the result.
    EXPECT_EQ (uuidToBase36 (uuidEndingWith ({ 0, 0, 0, 0, 0, 0, 0, 0x23 })), "z");
    EXPECT_EQ (uuidToBase36 (uuidEndingWith ({ 0, 0, 0, 0, 0, 0, 0, 0x24 })), "10");
    EXPECT_EQ (uuidToBase36 (uuidEndingWith ({ 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff })), "3w5e11264sgsf");
}

TEST (DataUtils, isoTimeIsUtcWholeSeconds)
{
    EXPECT_EQ (formatISODateTimeUTC (1709622489), "2024-03-05T07:08:09Z");
    // 23:59:59.999 truncates to the same day.
    EXPECT_EQ (formatISODateTimeUTC (1704067199), "2023-12-31T23:59:59Z");

    // The current time can't be compared exactly, so only its shape is checked: twenty characters,
    // T at index 10 between date and time, and a closing Z.
    const auto now = getCurrentISODateTimeUTC();
    EXPECT_EQ (now.size(), 20u);
    EXPECT_EQ (now[10], 'T');
    EXPECT_EQ (now.back(), 'Z');
}

TEST (DataUtils, extractBase64DataTakesEverythingAfterTheFirstComma)
{
    // No comma, a trailing comma and an empty input each give an empty result; with several
    // commas, only the first one splits.
    const std::pair<std::string, std::string> cases[] = {
        { "data:image/jpeg;base64,QUJD", "QUJD" },
        { "no comma here", "" },
        { "a,b,c", "b,c" },
        { "ends with,", "" },
        { "", "" },
    };

    for (const auto& [input, expected] : cases)
        EXPECT_EQ (extractBase64Data (input), expected) << input;
}

// The decoder is our own for speed; it must accept and produce exactly what the framework's does.
TEST (DataUtils, base64DecodingAgreesWithTheFramework)
{
    // Cases mix padding in the middle, wrong or missing padding, spaces, newlines, URL-safe
    // letters, non-ASCII bytes and zero bytes; the expectation for each is whatever the framework
    // decides.
    const std::string cases[] = {
        "",
        "QQ==",
        "QUI=",
        "QUJD",
        "QUJDRA==",
        "QQ==QUI=",
        "QQ=A",
        "Q===",
        "=QQ=",
        "QQ",
        "QUJ",
        "QUJDR",
        "QU JD",
        "QUJD\n",
        "QU-_",
        "QUJD\xc3\xa9",
        std::string ("QUJD\0QQ==", 9),
        std::string ("QU\0JD", 6),
        "////",
        "++++",
    };

    for (const auto& text : cases)
    {
        juce::MemoryOutputStream expected;
        // The framework gets the text through c_str, so it sees only what comes before a zero
        // byte, while decodeBase64 gets the full length; for the cases holding a zero byte to
        // pass, decodeBase64 must end there too.
        const auto frameworkAccepts = juce::Base64::convertFromBase64 (expected, juce::StringRef (text.c_str()));
        // Starts non-empty, so an accepted decode that kept or appended to the old contents fails
        // the comparison below.
        juce::MemoryBlock decoded ("leftover", 8);
        EXPECT_EQ (decodeBase64 (text.data(), text.size(), decoded), frameworkAccepts) << text;

        // Compared as text: the framework compares two empty blocks with a null pointer.
        if (frameworkAccepts)
        {
            EXPECT_EQ (std::string (static_cast<const char*> (decoded.getData()), decoded.getSize()),
                       std::string (static_cast<const char*> (expected.getData()), expected.getDataSize()))
                << text;
        }
    }

    // A fixed seed gives the same 100000 bytes on every run; they make a full round trip through a
    // data URL.
    juce::Random random (7);
    juce::MemoryBlock bytes (100000);
    random.fillBitsRandomly (bytes.getData(), bytes.getSize());
    juce::MemoryBlock decoded;
    ASSERT_TRUE (decodeDataUrl ("data:image/jpeg;base64," + juce::Base64::toBase64 (bytes.getData(), bytes.getSize()).toStdString(), decoded));
    EXPECT_EQ (decoded, bytes);
}

TEST (JsonUtils, valueTreeKeepsValueKindsAndChildren)
{
    // Parsing and reprinting on one line normalises the text, so a tree with no properties or
    // children must come out as an empty object.
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (valueTreeToJsonString (juce::ValueTree ("savedParams"))), true), "{}");

    juce::ValueTree tree ("savedParams");
    tree.setProperty ("mode", 2, nullptr);
    tree.setProperty ("selectedTrackId", "abc", nullptr);
    juce::ValueTree child ("child");
    child.setProperty ("x", 1.5, nullptr);
    tree.appendChild (child, nullptr);

    // The int property must stay an int rather than turn into a double or a string, and the child
    // tree appears under its type name as a nested object.
    const auto parsed = juce::JSON::parse (valueTreeToJsonString (tree));
    EXPECT_TRUE (parsed["mode"].isInt());
    EXPECT_EQ ((int) parsed["mode"], 2);
    EXPECT_TRUE (parsed["selectedTrackId"].isString());
    EXPECT_EQ (parsed["selectedTrackId"].toString(), "abc");
    EXPECT_DOUBLE_EQ ((double) parsed["child"]["x"], 1.5);
}

TEST (JsonUtils, stringPairsBecomeStrings)
{
    juce::StringPairArray pairs;
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (stringPairArrayToJsonString (pairs)), true), "{}");

    pairs.set ("resize", "1");
    pairs.set ("versionNumber", "10");
    // Values stay strings even when they look like numbers, as the 10 of versionNumber does.
    const auto parsed = juce::JSON::parse (stringPairArrayToJsonString (pairs));
    EXPECT_TRUE (parsed["resize"].isString());
    EXPECT_EQ (parsed["resize"].toString(), "1");
    EXPECT_TRUE (parsed["versionNumber"].isString());
}
