/*
 * Turns a sheet's content into one byte stream and back. The stream is a fixed format line, the
 * JSON document's length in decimal on its own line, the JSON itself, and then every picture's
 * JPEG bytes back to back, in track and picture order. No separators mark where the pictures begin
 * or end: each picture's length comes from the "bytes" member of its JSON entry. write and read
 * mirror each other. read checks every field, applies the caps on size and count before it
 * allocates, and returns nothing at the first thing it cannot accept.
 */
#include "sheet/SheetRequest.h"

#include "marks/MarksDocument.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>
#include <string>
#include <type_traits>

namespace rigshot
{
    namespace
    {
        // read compares the whole line, newline included, so any other version or format is turned
        // away.
        constexpr char formatLine[] = "rigshot-sheet 1\n";
        // The document's length, in decimal, ends its own line.
        constexpr std::size_t maxLengthDigits = 12;

        // These strings are the only values read accepts back for paper, form and mode.
        const char* paperName (SheetLayout::Paper paper) { return paper == SheetLayout::Paper::letter ? "letter" : "a4"; }
        const char* formName (SheetRequest::Form form) { return form == SheetRequest::Form::html ? "html" : "pdf"; }
        const char* modeName (SheetTrack::Mode mode) { return mode == SheetTrack::Mode::cloud ? "cloud" : "local"; }

        // Describes everything except the JPEG bytes. "bytes" records each picture's length so
        // that read knows where one picture ends and the next begins; description and colour are
        // written only when present.
        nlohmann::json describe (const SheetContent& content, SheetLayout::Paper paper, SheetRequest::Form form)
        {
            auto tracks = nlohmann::json::array();

            for (const auto& track : content.tracks)
            {
                auto pictures = nlohmann::json::array();

                for (const auto& picture : track.pictures)
                {
                    nlohmann::json entry{ { "number", picture.number },
                                          { "time", picture.time },
                                          { "width", picture.width },
                                          { "height", picture.height },
                                          { "bytes", picture.jpeg.size() },
                                          { "marks", MarksDocument::toJson (picture.marks) } };

                    if (picture.description)
                        entry["description"] = *picture.description;

                    pictures.push_back (std::move (entry));
                }

                nlohmann::json entry{ { "name", track.name }, { "mode", modeName (track.mode) }, { "pictures", std::move (pictures) } };

                if (track.colour)
                    entry["colour"] = *track.colour;

                tracks.push_back (std::move (entry));
            }

            return { { "paper", paperName (paper) }, { "form", formName (form) }, { "date", content.date }, { "tracks", std::move (tracks) } };
        }

        // Returns nothing when the member is missing, of another JSON kind, or out of the range of
        // Value. A float such as 2.0 is not an integer kind and is refused.
        template <typename Value>
        std::optional<Value> member (const nlohmann::json& object, const char* name)
        {
            const auto found = object.find (name);

            if (found == object.end())
                return std::nullopt;

            if constexpr (std::is_same_v<Value, std::string>)
            {
                if (found->is_string())
                    return found->template get<std::string>();
            }
            else
            {
                // Example: for uint32 a colour of -1 takes the signed branch and fails the min
                // check (0); for int, 3000000000 is unsigned and above INT_MAX, so it is refused
                // rather than wrapped.
                if (found->is_number_integer() || found->is_number_unsigned())
                {
                    // get<> of an integer kind wraps a value out of range; compare as the widest kinds.
                    if (found->is_number_unsigned())
                    {
                        const auto value = found->template get<std::uint64_t>();
                        if (value <= static_cast<std::uint64_t> (std::numeric_limits<Value>::max()))
                            return static_cast<Value> (value);
                    }
                    else
                    {
                        const auto value = found->template get<std::int64_t>();
                        if (value >= static_cast<std::int64_t> (std::numeric_limits<Value>::min())
                            && (value < 0 || static_cast<std::uint64_t> (value) <= static_cast<std::uint64_t> (std::numeric_limits<Value>::max())))
                            return static_cast<Value> (value);
                    }
                }
            }

            return std::nullopt;
        }

        // Reads one byte at a time so that nothing after the newline is consumed, since the bytes
        // that follow belong to the next part. A line of up to longest characters is accepted;
        // with longest 12, a 12-digit length passes and a 13-digit one returns false. The newline
        // is not kept.
        bool readLine (const SheetRequest::Source& source, std::string& line, std::size_t longest)
        {
            line.clear();

            for (char character = 0; line.size() <= longest;)
            {
                if (! source (&character, 1))
                    return false;

                if (character == '\n')
                    return true;

                line.push_back (character);
            }

            return false;
        }
    } // namespace

    bool SheetRequest::write (const SheetContent& content, SheetLayout::Paper paper, Form form, const Sink& sink)
    {
        // The replace handler writes invalid UTF-8 in a name or caption as U+FFFD instead of
        // throwing, so odd track names cannot stop the export.
        const auto document = describe (content, paper, form).dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // The length counts the document's bytes, which is the exact amount read takes as JSON.
        const auto head = std::string (formatLine) + std::to_string (document.size()) + "\n";

        if (! sink (head.data(), head.size()) || ! sink (document.data(), document.size()))
            return false;

        // An empty picture writes nothing, which matches read, where a count of zero reads
        // nothing.
        for (const auto& track : content.tracks)
            for (const auto& picture : track.pictures)
                if (! picture.jpeg.empty() && ! sink (picture.jpeg.data(), picture.jpeg.size()))
                    return false;

        return true;
    }

    std::optional<SheetRequest> SheetRequest::read (const Source& source)
    {
        std::string line;

        // Any failure here, or later, returns nothing; a partly read request is never returned.
        if (! readLine (source, line, sizeof (formatLine)) || line + "\n" != formatLine)
            return std::nullopt;

        if (! readLine (source, line, maxLengthDigits) || line.empty())
            return std::nullopt;

        std::size_t length = 0;
        // from_chars refuses signs, spaces and values too large for size_t, and the end check
        // refuses trailing characters such as "12x".
        const auto [end, error] = std::from_chars (line.data(), line.data() + line.size(), length);

        // The cap is checked before text is allocated, so a huge stated length costs no memory.
        if (error != std::errc() || end != line.data() + line.size() || length > maxDocumentBytes)
            return std::nullopt;

        std::string text (length, '\0');

        if (! source (text.data(), text.size()))
            return std::nullopt;

        // With exceptions off, invalid JSON gives a discarded value, which fails the object check
        // below.
        const auto document = nlohmann::json::parse (text, nullptr, false);

        if (! document.is_object() || ! document.contains ("tracks") || ! document["tracks"].is_array())
            return std::nullopt;

        SheetRequest request;
        const auto paper = member<std::string> (document, "paper");
        const auto form = member<std::string> (document, "form");
        const auto date = member<std::string> (document, "date");

        if (! paper || (*paper != "a4" && *paper != "letter") || ! form || (*form != "pdf" && *form != "html") || ! date)
            return std::nullopt;

        request.paper = *paper == "letter" ? SheetLayout::Paper::letter : SheetLayout::Paper::a4;
        request.form = *form == "html" ? Form::html : Form::pdf;
        request.content.date = *date;

        std::size_t pictureCount = 0;
        std::vector<std::size_t> byteCounts;

        for (const auto& entry : document["tracks"])
        {
            const auto name = entry.is_object() ? member<std::string> (entry, "name") : std::nullopt;
            const auto mode = entry.is_object() ? member<std::string> (entry, "mode") : std::nullopt;

            // A track that is not an object yields no name and is refused along with the whole
            // request.
            if (! name || ! mode || (*mode != "local" && *mode != "cloud") || ! entry.contains ("pictures") || ! entry["pictures"].is_array())
                return std::nullopt;

            SheetTrack track;
            track.name = *name;
            track.mode = *mode == "cloud" ? SheetTrack::Mode::cloud : SheetTrack::Mode::local;

            // A colour that is present but not a valid uint32 rejects the request instead of being
            // dropped.
            if (entry.contains ("colour"))
            {
                const auto colour = member<std::uint32_t> (entry, "colour");

                if (! colour)
                    return std::nullopt;

                track.colour = *colour;
            }

            for (const auto& item : entry["pictures"])
            {
                // The count runs across all tracks, so maxPictures caps the whole sheet, not each
                // track.
                if (! item.is_object() || ++pictureCount > maxPictures)
                    return std::nullopt;

                SheetPicture picture;
                const auto number = member<int> (item, "number");
                const auto time = member<std::string> (item, "time");
                const auto width = member<int> (item, "width");
                const auto height = member<int> (item, "height");
                const auto bytes = member<std::size_t> (item, "bytes");
                // marks are required: a missing or invalid marks member leaves this empty and
                // rejects the picture.
                const auto marks = item.contains ("marks") ? MarksDocument::fromJson (item["marks"]) : std::nullopt;

                // number may be any int, but width and height must be positive, and each stated
                // byte count is capped.
                if (! number || ! time || ! width || ! height || *width <= 0 || *height <= 0 || ! bytes || *bytes > maxPictureBytes || ! marks)
                    return std::nullopt;

                if (item.contains ("description"))
                {
                    auto description = member<std::string> (item, "description");

                    if (! description)
                        return std::nullopt;

                    picture.description = std::move (description);
                }

                picture.number = *number;
                picture.time = *time;
                picture.width = *width;
                picture.height = *height;
                picture.marks = *marks;
                // Sized only when its bytes are read: a document that lies about them asks for
                // no memory ahead of bytes that never come.
                byteCounts.push_back (*bytes);
                track.pictures.push_back (std::move (picture));
            }

            request.content.tracks.push_back (std::move (track));
        }

        // byteCounts holds one entry per stored picture, in the same order as this loop walks
        // them, so the iterator stays in step. The bytes arrive in the order write sent them.
        auto count = byteCounts.begin();

        for (auto& track : request.content.tracks)
            for (auto& picture : track.pictures)
            {
                picture.jpeg.resize (*count++);

                // A zero count reads nothing, which matches write skipping empty pictures.
                if (! picture.jpeg.empty() && ! source (picture.jpeg.data(), picture.jpeg.size()))
                    return std::nullopt;
            }

        // Bytes after the last picture are left unread in the source.
        return request;
    }
} // namespace rigshot
