#pragma once

#include "sheet/SheetContent.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace rigshot
{
    // A rectangle on a page, in points (1/72 inch) from the page's top-left corner.
    struct SheetBox
    {
        double x = 0.0, y = 0.0, width = 0.0, height = 0.0;

        double right() const { return x + width; }
        double bottom() const { return y + height; }
    };

    // One thing on a page and where it goes.
    struct SheetBlock
    {
        enum class Kind
        {
            // The first page: the sheet's title with the date, the count of tracks and pictures,
            // and a line per track.
            title,
            summary,
            trackLine,
            // A track's own pages: its heading, a note when it has no pictures, its pictures.
            heading,
            emptyTrack,
            picture
        };

        Kind kind = Kind::title;
        std::size_t track = 0;
        std::size_t picture = 0;
        // The picture itself for a picture; the whole line for everything else.
        SheetBox box;
        // A picture's caption, under it; as wide as the caption was measured at.
        SheetBox caption;
    };

    struct SheetPage
    {
        std::vector<SheetBlock> blocks;
    };

    // Where everything of a sheet goes on paper: the first page (more when the track list is
    // long), then each track from a new page, its heading and its pictures in rows, in order.
    // A picture is printed at most at pointsPerPixel, and scaled down to fit the printable width
    // and half a page's height under the heading with its caption, so nothing is cut and a page
    // holds at least two; small ones share a row, and rows share a page.
    class SheetLayout
    {
    public:
        enum class Paper
        {
            a4,
            letter
        };

        // How tall a picture's caption is when set at the given width, in points.
        using CaptionHeight = std::function<double (const SheetPicture& picture, double width)>;

        static constexpr double margin = 36.0;
        static constexpr double gap = 12.0;
        static constexpr double captionGap = 4.0;
        // 144 pixels an inch: sharp on paper without making a small picture tiny.
        static constexpr double pointsPerPixel = 0.5;
        // A caption is never narrower than this, however narrow its picture.
        static constexpr double minimumCaptionWidth = 144.0;
        static constexpr double titleHeight = 56.0;
        static constexpr double summaryHeight = 20.0;
        static constexpr double lineHeight = 18.0;
        static constexpr double headingHeight = 30.0;

        SheetLayout (const SheetContent& content, Paper paper, const CaptionHeight& captionHeight);

        Paper paper;
        double pageWidth = 0.0, pageHeight = 0.0;
        // Inside the margins: nothing is placed outside it.
        SheetBox printable;
        std::vector<SheetPage> pages;

        static SheetBox paperSize (Paper paper);
    };
} // namespace rigshot
