/*
 * Reads and writes the page's mark lists. read caps the text's size and nesting before parsing.
 * fromJson checks each mark through readMark and refuses the whole list at the first bad one.
 * toJson and write put accepted marks back in one form. Points are rounded to four decimals on
 * reading and on turning, and 0 and 1 are written as integers, so a list read and written again
 * gives the same text. readAll and the map toJson apply the same rules per picture id, leaving out
 * lists that are damaged or empty.
 */
#include "marks/MarksDocument.h"

#include "utils/NestingDepth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace rigshot
{
    namespace
    {
        // kindNamed and nameOf both search this table, so a kind added to Mark::Kind needs its row
        // here to be read or written under its own name.
        constexpr std::pair<const char*, Mark::Kind> kindNames[] = {
            { "arrow", Mark::Kind::arrow },
            { "ellipse", Mark::Kind::ellipse },
            { "rect", Mark::Kind::rect },
            { "line", Mark::Kind::line },
            { "text", Mark::Kind::text },
            { "pin", Mark::Kind::pin },
            { "knob", Mark::Kind::knob },
        };

        // The page's palette.
        constexpr const char* colours[] = { "#e53935", "#fdd835", "#43a047", "#1e88e5", "#ffffff", "#000000" };

        // A list, a mark, its points, a point: nothing the page sends nests deeper.
        constexpr std::size_t listDepth = 4;

        // The largest integer a double (and so the page) holds exactly.
        constexpr double largestPinNumber = 9007199254740991.0;

        // Four decimals: a tenth of a pixel on a 4000-pixel photo, and what the page keeps.
        double rounded (double value)
        {
            // Adding 0 makes a negative zero positive, so that it is written as the page writes it.
            return std::round (value * 10000.0) / 10000.0 + 0.0;
        }

        // An exact, case-sensitive match: "Arrow" names no kind, and readMark then refuses the
        // mark.
        std::optional<Mark::Kind> kindNamed (const std::string& name)
        {
            for (const auto& [text, kind] : kindNames)
                if (name == text)
                    return kind;

            return std::nullopt;
        }

        const char* nameOf (Mark::Kind kind)
        {
            for (const auto& [text, named] : kindNames)
                if (named == kind)
                    return text;

            // Reached only by a value outside the enumeration, which is then written as an arrow.
            return "arrow";
        }

        bool pointCountFits (Mark::Kind kind, std::size_t count)
        {
            switch (kind)
            {
                // Shapes drawn between two points take exactly two; a one-point or three-point
                // rectangle is refused.
                case Mark::Kind::arrow:
                case Mark::Kind::ellipse:
                case Mark::Kind::rect:
                    return count == 2;
                case Mark::Kind::text:
                case Mark::Kind::pin:
                case Mark::Kind::knob:
                    return count == 1;
                case Mark::Kind::line:
                    // A freehand line takes 2 to 500 points, both ends included.
                    return count >= 2 && count <= MarksDocument::maxPointsPerLine;
            }

            // Only a value outside the enumeration gets here.
            return false;
        }

        std::optional<double> finiteNumber (const nlohmann::json& value)
        {
            // A string such as "0.5", a boolean or null is not a number here, so it is refused
            // rather than converted.
            if (! value.is_number())
                return std::nullopt;

            const auto number = value.get<double>();
            // Infinity and NaN are refused; an integer such as 1 comes back as 1.0.
            return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
        }

        std::optional<Mark::Point> readPoint (const nlohmann::json& value)
        {
            // A point is exactly a pair: [0.5] and [0.5, 0.5, 0] are both refused.
            if (! value.is_array() || value.size() != 2)
                return std::nullopt;

            const auto x = finiteNumber (value[0]);
            const auto y = finiteNumber (value[1]);

            // Both ends of the 0 to 1 range are accepted; -0.0001 or 1.0001 refuses the point.
            if (! x || ! y || *x < 0.0 || *x > 1.0 || *y < 0.0 || *y > 1.0)
                return std::nullopt;

            // Rounded on reading, so 0.123456 is kept as 0.1235 (1234.56 rounds to 1235), as the
            // page keeps it.
            return Mark::Point{ rounded (*x), rounded (*y) };
        }

        // The code points of UTF-8 text the parser has already checked.
        template <typename Visit>
        void forEachCodePoint (const std::string& text, Visit&& visit)
        {
            for (std::size_t i = 0; i < text.size();)
            {
                const auto lead = (unsigned char) text[i];
                // The lead byte gives the sequence's length. For "é", stored as C3 A9, C3 is below
                // E0, so the length is 2.
                const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2
                                                         : lead < 0xf0   ? 3
                                                                         : 4;
                // Keeps the lead's payload bits. For C3 that leaves 0x03; 233 then appends the six
                // low bits of A9 (0x29), giving 0x03 << 6 | 0x29 = 0xE9.
                std::uint32_t point = length == 1 ? lead : length == 2 ? (lead & 0x1fu)
                                                       : length == 3   ? (lead & 0x0fu)
                                                                       : (lead & 0x07u);

                // The bound stops a sequence cut short at the end of the text from reading past
                // it.
                for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
                    point = (point << 6) | ((unsigned char) text[i + k] & 0x3fu);

                visit (point);
                i += length;
            }
        }

        // As the page counts: a character beyond the first 65536 takes two.
        std::size_t utf16Length (const std::string& text)
        {
            std::size_t length = 0;
            // A character above U+FFFF counts 2, so 100 of them already reach the 200-unit label
            // limit.
            forEachCodePoint (text, [&length] (std::uint32_t point)
                              { length += point >= 0x10000 ? 2 : 1; });
            return length;
        }

        // What the page's trim() takes away: white space and line ends, Unicode's included.
        bool isBlank (const std::string& text)
        {
            // An empty text stays blank, since no code point clears the flag.
            bool blank = true;
            forEachCodePoint (text, [&blank] (std::uint32_t c)
                              {
                                  const auto space = (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0xa0 || c == 0x1680
                                                     || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f
                                                     || c == 0x205f || c == 0x3000 || c == 0xfeff;
                                  // One character outside the set makes the whole text not blank.
                                  blank = blank && space; });
            return blank;
        }

        bool isLabel (const nlohmann::json& value)
        {
            // Any string within the length passes here, including an empty one; readMark decides
            // what an empty or blank label means for each kind.
            return value.is_string() && utf16Length (value.get_ref<const std::string&>()) <= MarksDocument::maxTextLength;
        }

        // A clock position: hours 1 to 12, two-digit minutes.
        bool isKnobValue (const std::string& value)
        {
            const auto digit = [] (char c)
            { return c >= '0' && c <= '9'; };
            // Checks a colon at `at` followed by two digits, the first 0 to 5, so ":60" is
            // refused.
            const auto minutes = [&] (std::size_t at)
            { return value[at] == ':' && value[at + 1] >= '0' && value[at + 1] <= '5' && digit (value[at + 2]); };

            // Four characters means a one-digit hour: "9:30" passes, while "0:30" is refused.
            if (value.size() == 4)
                return value[0] >= '1' && value[0] <= '9' && minutes (1);

            // Five characters means hours 10 to 12: "12:05" passes, while "13:00" is refused.
            return value.size() == 5 && value[0] == '1' && value[1] >= '0' && value[1] <= '2' && minutes (2);
        }

        std::optional<std::int64_t> readPinNumber (const nlohmann::json& value)
        {
            const auto number = finiteNumber (value);

            // 3.0 gives 3; 2.5, 0 and -1 are refused. The upper bound keeps the cast within the
            // integer's range.
            if (! number || *number < 1.0 || *number > largestPinNumber || std::floor (*number) != *number)
                return std::nullopt;

            return (std::int64_t) *number;
        }

        // Checks run in a fixed order, and the first failure refuses the mark. Members a kind does
        // not use, such as a number on an arrow, are never read, so they are not written back
        // either.
        std::optional<Mark> readMark (const nlohmann::json& value)
        {
            if (! value.is_object())
                return std::nullopt;

            // Gives null for an absent member, so each check below can treat a missing member and
            // a wrong one alike.
            const auto member = [&value] (const char* name) -> const nlohmann::json*
            {
                const auto found = value.find (name);
                return found != value.end() ? &*found : nullptr;
            };

            const auto* kindValue = member ("kind");
            // A kind given as a number or any other non-string counts as no kind.
            const auto kind = kindValue != nullptr && kindValue->is_string() ? kindNamed (kindValue->get<std::string>()) : std::nullopt;

            if (! kind)
                return std::nullopt;

            Mark mark;
            mark.kind = *kind;

            const auto* points = member ("points");

            // The count is checked before any point is read, so an overlong line is refused
            // without walking its points.
            if (points == nullptr || ! points->is_array() || ! pointCountFits (*kind, points->size()))
                return std::nullopt;

            for (const auto& item : *points)
            {
                const auto point = readPoint (item);

                if (! point)
                    return std::nullopt;

                mark.points.push_back (*point);
            }

            const auto* colour = member ("color");

            // The colour must equal a palette entry exactly, letter case included.
            if (colour == nullptr || ! colour->is_string()
                || std::none_of (std::begin (colours), std::end (colours), [&] (const char* c)
                                 { return colour->get_ref<const std::string&>() == c; }))
                return std::nullopt;

            mark.color = colour->get<std::string>();

            // A width of 2.0 is accepted as 2, while the string "2" or 1.5 refuses the mark.
            const auto width = member ("width") != nullptr ? finiteNumber (*member ("width")) : std::nullopt;

            if (! width || (*width != 1.0 && *width != 2.0))
                return std::nullopt;

            mark.width = (int) *width;

            // A text member that is not a string, or is too long, refuses the mark even on a
            // shape.
            if (const auto* text = member ("text"))
            {
                if (! isLabel (*text))
                    return std::nullopt;

                // An empty label beside a shape is no label.
                if (*kind == Mark::Kind::text || ! text->get_ref<const std::string&>().empty())
                    mark.text = text->get<std::string>();
            }

            // A text mark needs a label with something beyond white space; "  " is refused.
            if (*kind == Mark::Kind::text && (! mark.text || isBlank (*mark.text)))
                return std::nullopt;

            if (*kind == Mark::Kind::pin)
            {
                const auto* number = member ("number");
                // A pin with a missing or invalid number is refused.
                mark.number = number != nullptr ? readPinNumber (*number) : std::nullopt;

                if (! mark.number)
                    return std::nullopt;
            }

            if (*kind == Mark::Kind::knob)
            {
                const auto* clock = member ("value");

                // A knob needs a valid clock string; a number such as 230 is refused.
                if (clock == nullptr || ! clock->is_string() || ! isKnobValue (clock->get_ref<const std::string&>()))
                    return std::nullopt;

                mark.value = clock->get<std::string>();
            }

            return mark;
        }

        // 0 and 1 as the page writes them, without a decimal point.
        nlohmann::json coordinate (double value)
        {
            if (value == 0.0)
                return 0;

            if (value == 1.0)
                return 1;

            // Any other coordinate is written as a double, e.g. 0.25.
            return value;
        }
    } // namespace

    std::optional<Marks> MarksDocument::read (std::string_view text)
    {
        // The size and nesting depth are checked on the raw text, so an oversized or too deeply
        // nested input is never parsed.
        if (text.size() > maxTextBytes || NestingDepth::jsonExceeds (text, listDepth))
            return std::nullopt;

        // Parsing with exceptions off yields a discarded value on malformed JSON, which is refused
        // here.
        const auto parsed = nlohmann::json::parse (text.begin(), text.end(), nullptr, false);
        return parsed.is_discarded() ? std::nullopt : fromJson (parsed);
    }

    std::optional<Marks> MarksDocument::fromJson (const nlohmann::json& list)
    {
        // More than 200 marks refuses the list; an empty array is read as a valid empty list.
        if (! list.is_array() || list.size() > maxMarksPerPicture)
            return std::nullopt;

        Marks marks;
        marks.reserve (list.size());

        for (const auto& item : list)
        {
            auto mark = readMark (item);

            if (! mark)
                return std::nullopt;

            marks.push_back (std::move (*mark));
        }

        return marks;
    }

    nlohmann::json MarksDocument::toJson (const Marks& marks)
    {
        auto list = nlohmann::json::array();

        for (const auto& mark : marks)
        {
            auto points = nlohmann::json::array();

            for (const auto& [x, y] : mark.points)
                points.push_back ({ coordinate (x), coordinate (y) });

            // kind, points, color and width are always written; the optional members follow only
            // when set.
            nlohmann::json item = { { "kind", nameOf (mark.kind) }, { "points", std::move (points) }, { "color", mark.color }, { "width", mark.width } };

            if (mark.text)
                item["text"] = *mark.text;

            if (mark.number)
                item["number"] = *mark.number;

            if (mark.value)
                item["value"] = *mark.value;

            list.push_back (std::move (item));
        }

        return list;
    }

    std::string MarksDocument::write (const Marks& marks)
    {
        // Compact output, with non-ASCII characters written as they are rather than escaped, and
        // invalid UTF-8 replaced instead of throwing.
        return toJson (marks).dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    std::map<std::string, Marks> MarksDocument::readAll (const nlohmann::json& document)
    {
        std::map<std::string, Marks> all;

        // A document that is not an object gives an empty map.
        if (document.is_object())
            for (const auto& [id, list] : document.items())
                if (auto marks = fromJson (list); marks && ! marks->empty())
                    all[id] = std::move (*marks);

        return all;
    }

    nlohmann::json MarksDocument::toJson (const std::map<std::string, SharedMarks>& document)
    {
        auto all = nlohmann::json::object();

        // Null or empty lists are left out, as readAll would leave them out on reading.
        for (const auto& [id, marks] : document)
            if (marks != nullptr && ! marks->empty())
                all[id] = toJson (*marks);

        return all;
    }

    // Clockwise, (0.25, 0.1) becomes (1 - 0.1, 0.25) = (0.9, 0.25); counter-clockwise it becomes
    // (0.1, 0.75). Rounding again keeps four decimals after the subtraction.
    Marks MarksDocument::turned (const Marks& marks, bool clockwise)
    {
        auto result = marks;

        for (auto& mark : result)
            for (auto& [x, y] : mark.points)
            {
                // A copy is taken because x is overwritten before y is worked out from the old x.
                const auto was = Mark::Point{ x, y };
                x = rounded (clockwise ? 1.0 - was[1] : was[1]);
                y = rounded (clockwise ? was[0] : 1.0 - was[0]);
            }

        return result;
    }
} // namespace rigshot
