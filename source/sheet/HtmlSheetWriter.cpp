/*
 * Writes a sheet as a single HTML file, with every picture embedded as a base64 JPEG data URL and
 * its marks drawn as an SVG laid over it. A SheetLayout is built with estimated caption heights,
 * so pictures are grouped and sized as the PDF sizes them, while the browser sets the text. The
 * header, with title, date, summary and track list, is followed by one section per track holding
 * its figures in layout order. Text is built up and flushed to the SheetFile after each figure,
 * with a check for cancellation and a progress report every time. The file is committed only after
 * the closing tags are written.
 */
#include "sheet/HtmlSheetWriter.h"

#include "sheet/MarkShape.h"
#include "sheet/SheetFile.h"
#include "sheet/SheetText.h"

#include <cmath>
#include <cstdio>

namespace rigshot
{
    namespace
    {
        // Points of a caption's line, and of its characters on average: enough to size the
        // pictures as the PDF does; the browser sets the text itself.
        constexpr double captionLine = 9.0 * 1.35;
        // At 9 pt, a caption line is 12.15 pt high and an average character 4.95 pt wide.
        constexpr double captionCharacter = 9.0 * 0.55;

        // The number is formatted to two decimals, then its trailing zeros and point are trimmed:
        // 12.50 gives "12.5", 100.00 gives "100" (the point stops the trim before the integer
        // zeros), and -0.001 gives "-0.00", then "-0", then "0".
        std::string number (double value)
        {
            char text[32];
            std::snprintf (text, sizeof (text), "%.2f", value);
            std::string result = text;

            while (result.back() == '0')
                result.pop_back();

            if (result.back() == '.')
                result.pop_back();

            return result == "-0" ? "0" : result;
        }

        // Standard base64 with "=" padding. A single byte 0x4D makes the chunk 0x4D0000, whose top
        // two 6-bit groups are 19 and 16, giving "TQ==".
        std::string base64 (const std::vector<std::uint8_t>& bytes)
        {
            static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            std::string text;
            // Four characters are written for every three bytes, rounded up, so 4 bytes reserve 8.
            text.reserve ((bytes.size() + 2) / 3 * 4);

            for (std::size_t i = 0; i < bytes.size(); i += 3)
            {
                const auto left = bytes.size() - i;
                const std::uint32_t chunk = (std::uint32_t) bytes[i] << 16 | (left > 1 ? (std::uint32_t) bytes[i + 1] << 8 : 0u) | (left > 2 ? bytes[i + 2] : 0u);
                text += alphabet[(chunk >> 18) & 63];
                text += alphabet[(chunk >> 12) & 63];
                text += left > 1 ? alphabet[(chunk >> 6) & 63] : '=';
                text += left > 2 ? alphabet[chunk & 63] : '=';
            }

            return text;
        }

        // The code points of UTF-8 text, roughly, for a caption's length.
        std::size_t characters (const std::string& text)
        {
            // Only UTF-8 continuation bytes (10xxxxxx) are skipped, so each code point counts
            // once: a two-byte "é" counts as 1.
            std::size_t count = 0;

            for (const auto c : text)
                count += ((unsigned char) c & 0xc0) != 0x80 ? 1 : 0;

            return count;
        }

        // A caption's height is its heading's lines plus each description line's wrapped lines,
        // times 12.15 pt. For a width of 99 pt, floor(99 / 4.95) = 20 characters fit per line, so
        // a 45-character heading takes ceil(2.25) = 3 lines.
        double estimatedCaptionHeight (const SheetPicture& picture, double width)
        {
            // At least one character per line, so a width under 4.95 pt still divides by a nonzero
            // count.
            const auto perLine = std::max (1.0, std::floor (width / captionCharacter));
            auto lines = std::ceil ((double) characters (SheetText::captionHeading (picture)) / perLine);

            // A description "ab\n" adds two lines, one for "ab" and one for the empty text after
            // the break, because start may equal the size. An empty description adds one line.
            if (picture.description)
            {
                std::size_t start = 0;

                // Each of the description's own lines, wrapped.
                while (start <= picture.description->size())
                {
                    auto end = picture.description->find ('\n', start);
                    end = end == std::string::npos ? picture.description->size() : end;
                    lines += std::max (1.0, std::ceil ((double) characters (picture.description->substr (start, end - start)) / perLine));
                    start = end + 1;
                }
            }

            return lines * captionLine;
        }

        // The attribute starts with a space, so attributes can be appended straight after an
        // element name or another attribute.
        std::string attribute (const char* name, double value)
        {
            return std::string (" ") + name + "=\"" + number (value) + "\"";
        }

        // Points are written as "x,y x,y", the form SVG's points attribute takes.
        std::string pointList (const std::vector<MarkShape::Point>& points)
        {
            std::string text;

            for (const auto& [x, y] : points)
                text += (text.empty() ? "" : " ") + number (x) + "," + number (y);

            return text;
        }

        // Strokes are drawn twice, as the page draws them: a faint edge of the contrasting colour
        // under the coloured line.
        std::string twice (const std::string& element, const MarkShape& shape, const std::string& extra)
        {
            // The edge is drawn first and 2 * factor wider at 0.45 opacity. The coloured stroke
            // drawn after it lies on top, leaving factor of edge showing on each side.
            return "<" + element + " fill=\"none\" stroke=\"" + shape.edge + "\"" + attribute ("stroke-width", shape.stroke + 2.0 * shape.factor)
                   + " stroke-opacity=\"0.45\"" + extra + "/><" + element + " fill=\"none\" stroke=\"" + shape.colour + "\""
                   + attribute ("stroke-width", shape.stroke) + extra + "/>";
        }

        std::string markSvg (const MarkShape& shape)
        {
            // A mark with no points writes nothing, not even an empty group; the first point below
            // is then always present.
            if (shape.points.empty())
                return {};

            const auto& [x1, y1] = shape.points.front();
            std::string svg = "<g>";

            switch (shape.kind)
            {
                // SVG paints in document order. The faint edge shaft goes down first, then the
                // filled head, then the coloured shaft over both, so the shaft covers the head's
                // edge where they meet.
                case Mark::Kind::arrow:
                {
                    const auto shaft = attribute ("x1", shape.shaft[0][0]) + attribute ("y1", shape.shaft[0][1]) + attribute ("x2", shape.shaft[1][0])
                                       + attribute ("y2", shape.shaft[1][1]);
                    svg += "<line" + shaft + " stroke=\"" + shape.edge + "\"" + attribute ("stroke-width", shape.stroke + 2.0 * shape.factor)
                           + " stroke-opacity=\"0.45\" stroke-linecap=\"round\"/>";
                    svg += "<polygon points=\"" + pointList ({ shape.head.begin(), shape.head.end() }) + "\" fill=\"" + shape.colour + "\" stroke=\"" + shape.edge
                           + "\" stroke-opacity=\"0.45\"" + attribute ("stroke-width", shape.factor) + " stroke-linejoin=\"round\"/>";
                    svg += "<line" + shaft + " stroke=\"" + shape.colour + "\"" + attribute ("stroke-width", shape.stroke) + " stroke-linecap=\"round\"/>";
                    break;
                }

                case Mark::Kind::rect:
                    svg += twice ("rect", shape, attribute ("x", shape.box.x) + attribute ("y", shape.box.y) + attribute ("width", shape.box.width) + attribute ("height", shape.box.height) + " stroke-linejoin=\"round\"");
                    break;

                case Mark::Kind::ellipse:
                    svg += twice ("ellipse",
                                  shape,
                                  attribute ("cx", shape.box.x + shape.box.width / 2.0) + attribute ("cy", shape.box.y + shape.box.height / 2.0)
                                      + attribute ("rx", shape.box.width / 2.0) + attribute ("ry", shape.box.height / 2.0));
                    break;

                case Mark::Kind::line:
                    svg += twice ("polyline", shape, " points=\"" + pointList (shape.points) + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"");
                    break;

                // A text mark has no shape of its own; only its label, added below, draws it.
                case Mark::Kind::text:
                    break;

                case Mark::Kind::pin:
                    svg += "<circle" + attribute ("cx", x1) + attribute ("cy", y1) + attribute ("r", shape.radius) + " fill=\"" + shape.colour + "\" stroke=\""
                           + shape.edge + "\"" + attribute ("stroke-width", 1.5 * shape.factor) + "/>";
                    // The number is centred horizontally by text-anchor, and its baseline sits
                    // 0.36 font sizes below the pin's centre.
                    svg += "<text" + attribute ("x", x1) + attribute ("y", y1 + shape.numberFont * 0.36) + " text-anchor=\"middle\""
                           + attribute ("font-size", shape.numberFont) + " font-weight=\"700\" fill=\"" + shape.edge + "\">" + shape.number + "</text>";
                    break;

                case Mark::Kind::knob:
                    svg += "<circle" + attribute ("cx", x1) + attribute ("cy", y1) + attribute ("r", shape.radius) + " fill=\"#000000\" fill-opacity=\"0.35\" stroke=\""
                           + shape.colour + "\"" + attribute ("stroke-width", shape.stroke) + "/>";
                    svg += "<line" + attribute ("x1", x1) + attribute ("y1", y1) + attribute ("x2", shape.pointer[0]) + attribute ("y2", shape.pointer[1]) + " stroke=\""
                           + shape.colour + "\"" + attribute ("stroke-width", shape.stroke) + " stroke-linecap=\"round\"/>";
                    break;
            }

            // paint-order puts the edge-coloured outline under the fill, and white-space: pre
            // keeps the label's runs of spaces.
            if (shape.label)
                svg += "<text" + attribute ("x", shape.label->x) + attribute ("y", shape.label->baseline) + attribute ("font-size", shape.font)
                       + " font-weight=\"600\" fill=\"" + shape.colour + "\" stroke=\"" + shape.edge + "\"" + attribute ("stroke-width", MarkShape::outline * shape.factor)
                       + " stroke-linejoin=\"round\" paint-order=\"stroke\" style=\"white-space: pre\">" + HtmlSheetWriter::escaped (shape.label->text) + "</text>";

            return svg + "</g>";
        }

        // The paper's size and margin serve twice. They are the printed @page, and on screen a
        // body as wide as the paper padded by the margin. Printing drops that padding, since @page
        // already supplies the margin.
        std::string style (SheetLayout::Paper paper)
        {
            const auto size = paper == SheetLayout::Paper::letter ? "letter" : "A4";
            const auto width = number (SheetLayout::paperSize (paper).width);
            const auto margin = number (SheetLayout::margin);
            return "<style>\n"
                   "@page { size: "
                   + std::string (size) + "; margin: " + margin
                   + "pt; }\n"
                     "* { box-sizing: border-box; }\n"
                     "html { color: #111; background: #fff; font: 11pt/1.35 system-ui, sans-serif; }\n"
                     "body { margin: 0 auto; padding: "
                   + margin + "pt; max-width: " + width
                   + "pt; }\n"
                     "@media print { body { padding: 0; max-width: none; } }\n"
                     "h1 { font-size: 22pt; margin: 0; }\n"
                     ".date, .details, .empty { color: #595959; }\n"
                     ".date { font-size: 12pt; margin: 0 0 8pt; }\n"
                     ".summary { font-weight: bold; margin: 0 0 12pt; }\n"
                     ".tracks { list-style: none; padding: 0; margin: 0; }\n"
                     ".tracks li { line-height: 18pt; }\n"
                     ".swatch { display: inline-block; width: 12pt; height: 12pt; margin-right: 6pt; vertical-align: -1.5pt; border: 0.5pt solid rgba(0, 0, 0, 0.4); }\n"
                     ".track { break-before: page; page-break-before: always; margin-top: 24pt; }\n"
                     "h2 { font-size: 16pt; margin: 0 0 12pt; }\n"
                     "h2 .details { font-size: 11pt; font-weight: normal; }\n"
                     ".pictures { display: flex; flex-wrap: wrap; gap: 12pt; align-items: flex-start; }\n"
                     "figure { margin: 0; max-width: 100%; break-inside: avoid; page-break-inside: avoid; }\n"
                     ".frame { position: relative; max-width: 100%; }\n"
                     ".frame img { display: block; width: 100%; height: auto; }\n"
                     ".frame svg { position: absolute; left: 0; top: 0; width: 100%; height: 100%; overflow: hidden; font-family: sans-serif; }\n"
                     "figcaption { font-size: 9pt; margin-top: 4pt; overflow-wrap: anywhere; }\n"
                     "figcaption b { display: block; }\n"
                     "figcaption span { white-space: pre-wrap; }\n"
                     "</style>\n";
        }

        // The swatch is written only for a track that has a colour; the name and details are
        // escaped.
        std::string trackLine (const SheetTrack& track, const char* nameElement)
        {
            std::string line;

            if (track.colour)
                line += "<span class=\"swatch\" style=\"background: " + SheetText::colourCode (*track.colour) + "\"></span>";

            return line + "<" + nameElement + ">" + HtmlSheetWriter::escaped (track.name) + "</" + nameElement + "> <span class=\"details\">"
                   + HtmlSheetWriter::escaped (SheetText::trackDetails (track)) + "</span>";
        }

        // The figure is as wide as the layout's caption and the frame as wide as its picture box.
        // The img width and height give the browser the aspect ratio before the image loads. The
        // SVG's viewBox is the marks' reference size with preserveAspectRatio none, so its
        // coordinates stretch to cover the frame exactly.
        std::string figure (const SheetPicture& picture, const SheetBlock& block)
        {
            const auto [width, height] = MarkShape::referenceSize (picture.width, picture.height);
            std::string html = "<figure style=\"width: " + number (block.caption.width) + "pt\"><div class=\"frame\" style=\"width: " + number (block.box.width)
                               + "pt\"><img alt=\"" + HtmlSheetWriter::escaped (SheetText::captionHeading (picture)) + "\"" + attribute ("width", picture.width)
                               + attribute ("height", picture.height) + " src=\"data:image/jpeg;base64,";
            html += base64 (picture.jpeg);
            html += "\">";

            if (! picture.marks.empty())
            {
                html += "<svg viewBox=\"0 0 " + number (width) + " " + number (height) + "\" preserveAspectRatio=\"none\">";

                for (const auto& mark : picture.marks)
                    html += markSvg (MarkShape::of (mark, width, height));

                html += "</svg>";
            }

            html += "</div><figcaption><b>" + HtmlSheetWriter::escaped (SheetText::captionHeading (picture)) + "</b>";

            // The description is written only when it is non-empty; pre-wrap in the style keeps
            // its line breaks.
            if (picture.description && ! picture.description->empty())
                html += "<span>" + HtmlSheetWriter::escaped (*picture.description) + "</span>";

            return html + "</figcaption></figure>\n";
        }
    } // namespace

    // Each of the five characters is replaced by its entity, and every other byte, UTF-8 included,
    // is copied as it is. The result can stand in text or in a double-quoted attribute value.
    std::string HtmlSheetWriter::escaped (const std::string& text)
    {
        std::string result;
        result.reserve (text.size());

        for (const auto c : text)
        {
            switch (c)
            {
                case '&':
                    result += "&amp;";
                    break;
                case '<':
                    result += "&lt;";
                    break;
                case '>':
                    result += "&gt;";
                    break;
                case '"':
                    result += "&quot;";
                    break;
                case '\'':
                    result += "&#39;";
                    break;
                default:
                    result += c;
            }
        }

        return result;
    }

    SheetWriteResult HtmlSheetWriter::write (const SheetContent& content,
                                             SheetLayout::Paper paper,
                                             const std::filesystem::path& path,
                                             std::atomic<bool>& cancel,
                                             const SheetProgress& progress)
    {
        SheetFile file (path);
        // The estimate sizes the captions, so the layout's blocks carry the widths that figure
        // uses.
        const SheetLayout layout (content, paper, estimatedCaptionHeight);
        const auto total = content.pictureCount();
        std::size_t done = 0;

        // Progress is reported as 0 of total before anything is written.
        if (progress)
            progress (0, total);

        // The browser title joins the date after a separator only when there is a date; the h1
        // shows the title alone.
        const auto title = SheetText::title() + (content.date.empty() ? "" : " \xe2\x80\x93 " + content.date);
        std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"
                           + escaped (title) + "</title>\n" + style (paper) + "</head>\n<body>\n<header>\n<h1>" + escaped (SheetText::title()) + "</h1>\n<p class=\"date\">"
                           + escaped (content.date) + "</p>\n<p class=\"summary\">" + escaped (SheetText::summary (content)) + "</p>\n<ol class=\"tracks\">\n";

        for (const auto& track : content.tracks)
            html += "<li>" + trackLine (track, "span") + "</li>\n";

        html += "</ol>\n</header>\n";

        for (std::size_t t = 0; t < content.tracks.size(); ++t)
        {
            const auto& track = content.tracks[t];
            html += "<section class=\"track\">\n<h2>" + trackLine (track, "span") + "</h2>\n";

            if (track.pictures.empty())
                html += "<p class=\"empty\">" + escaped (SheetText::noPictures()) + "</p>\n";
            else
                html += "<div class=\"pictures\">\n";

            // Each track scans every page's blocks and keeps only its own picture blocks, so
            // figures follow the layout's page order.
            for (const auto& page : layout.pages)
                for (const auto& block : page.blocks)
                {
                    if (block.kind != SheetBlock::Kind::picture || block.track != t)
                        continue;

                    // Cancellation is checked before each figure and returns before the file is
                    // committed.
                    if (cancel.load())
                        return { SheetWriteResult::Outcome::cancelled, {} };

                    html += figure (track.pictures[block.picture], block);

                    // The first write also carries the header and any sections built before it.
                    // Clearing after each write keeps at most one figure's base64 in memory.
                    if (! file.write (html))
                        return { SheetWriteResult::Outcome::failed, file.error() };

                    html.clear();

                    if (progress)
                        progress (++done, total);
                }

            // The pictures div is closed only for a track that opened one.
            html += track.pictures.empty() ? "</section>\n" : "</div>\n</section>\n";
        }

        html += "</body>\n</html>\n";

        // The closing tags are written, then the file is committed; either step failing returns
        // the file's error.
        if (! file.write (html) || ! file.commit())
            return { SheetWriteResult::Outcome::failed, file.error() };

        return { SheetWriteResult::Outcome::written, {} };
    }
} // namespace rigshot
