#include "sheet/SheetLayout.h"

#include <algorithm>

namespace rigshot
{
    namespace
    {
        // Rows of blocks laid left to right and top to bottom over as many pages as they take.
        class Flow
        {
        public:
            Flow (std::vector<SheetPage>& pagesToFill, SheetBox area)
                : pages (pagesToFill)
                , printable (area)
            {
            }

            void newPage()
            {
                pages.emplace_back();
                x = printable.x;
                y = printable.y;
                rowHeight = 0.0;
            }

            // A line the width of the printable area.
            SheetBox line (double height)
            {
                endRow();

                if (y + height > printable.bottom() && y > printable.y)
                    newPage();

                const SheetBox box{ printable.x, y, printable.width, height };
                y += height;
                return box;
            }

            void space (double height)
            {
                endRow();
                y += height;
            }

            // Where a cell of this size goes: beside the last one when the row has room, else on a
            // new row, on a new page when the page has none.
            SheetBox cell (double width, double height)
            {
                if (x > printable.x && x + width > printable.right() + tolerance)
                    endRow();

                if (y + height > printable.bottom() + tolerance && y > printable.y)
                    newPage();

                const SheetBox box{ x, y, width, height };
                x += width + SheetLayout::gap;
                rowHeight = std::max (rowHeight, height);
                return box;
            }

            SheetPage& page() { return pages.back(); }

        private:
            // Sums of sizes that fit exactly must not spill over by a rounding error.
            static constexpr double tolerance = 1e-6;

            void endRow()
            {
                if (x > printable.x)
                    y += rowHeight + SheetLayout::gap;

                x = printable.x;
                rowHeight = 0.0;
            }

            std::vector<SheetPage>& pages;
            SheetBox printable;
            double x = 0.0, y = 0.0, rowHeight = 0.0;
        };

        // The largest size of the picture's shape within the bounds, never beyond its print size.
        void fit (double& width, double& height, double maxWidth, double maxHeight)
        {
            const auto scale = std::min ({ 1.0, maxWidth / width, maxHeight / height });
            width *= scale;
            height *= scale;
        }
    } // namespace

    SheetBox SheetLayout::paperSize (Paper paper)
    {
        // A4 is 210 x 297 mm, Letter 8.5 x 11 in.
        if (paper == Paper::letter)
            return { 0.0, 0.0, 612.0, 792.0 };

        return { 0.0, 0.0, 210.0 / 25.4 * 72.0, 297.0 / 25.4 * 72.0 };
    }

    SheetLayout::SheetLayout (const SheetContent& content, Paper paperToUse, const CaptionHeight& captionHeight)
        : paper (paperToUse)
    {
        const auto size = paperSize (paper);
        pageWidth = size.width;
        pageHeight = size.height;
        printable = { margin, margin, pageWidth - 2.0 * margin, pageHeight - 2.0 * margin };

        Flow flow (pages, printable);
        flow.newPage();
        flow.page().blocks.push_back ({ SheetBlock::Kind::title, 0, 0, flow.line (titleHeight), {} });
        flow.page().blocks.push_back ({ SheetBlock::Kind::summary, 0, 0, flow.line (summaryHeight), {} });
        flow.space (gap);

        for (std::size_t t = 0; t < content.tracks.size(); ++t)
        {
            const auto box = flow.line (lineHeight);
            flow.page().blocks.push_back ({ SheetBlock::Kind::trackLine, t, 0, box, {} });
        }

        // Any picture with its caption fits half a page under its track's heading: a track's
        // first page holds at least two, and a phone photo is still printed a hand wide.
        const auto areaHeight = (printable.height - headingHeight - 2.0 * gap) / 2.0;

        for (std::size_t t = 0; t < content.tracks.size(); ++t)
        {
            const auto& track = content.tracks[t];
            flow.newPage();
            flow.page().blocks.push_back ({ SheetBlock::Kind::heading, t, 0, flow.line (headingHeight), {} });
            flow.space (gap);

            if (track.pictures.empty())
                flow.page().blocks.push_back ({ SheetBlock::Kind::emptyTrack, t, 0, flow.line (lineHeight), {} });

            for (std::size_t p = 0; p < track.pictures.size(); ++p)
            {
                const auto& picture = track.pictures[p];
                auto width = std::max (1, picture.width) * pointsPerPixel;
                auto height = std::max (1, picture.height) * pointsPerPixel;
                fit (width, height, printable.width, areaHeight);

                // A caption longer than half the room is set in that half; the writers end it there.
                const auto widthFor = [this] (double pictureWidth)
                { return std::clamp (pictureWidth, std::min (minimumCaptionWidth, printable.width), printable.width); };
                auto captionWidth = widthFor (width);
                auto caption = std::min (captionHeight (picture, captionWidth), areaHeight / 2.0);
                fit (width, height, printable.width, areaHeight - captionGap - caption);

                // The picture shrank for its caption: the caption takes its width again when it
                // still fits there.
                if (widthFor (width) < captionWidth)
                {
                    const auto narrower = captionHeight (picture, widthFor (width));

                    if (height + captionGap + narrower <= areaHeight)
                    {
                        captionWidth = widthFor (width);
                        caption = narrower;
                    }
                }

                const auto cell = flow.cell (std::max (width, captionWidth), height + captionGap + caption);
                const SheetBox pictureBox{ cell.x, cell.y, width, height };
                const SheetBox captionBox{ cell.x, cell.y + height + captionGap, captionWidth, caption };
                flow.page().blocks.push_back ({ SheetBlock::Kind::picture, t, p, pictureBox, captionBox });
            }
        }
    }
} // namespace rigshot
