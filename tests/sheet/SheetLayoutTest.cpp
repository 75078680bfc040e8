/*
 * Checks where SheetLayout places blocks, using only picture sizes and caption measurers that
 * return fixed heights, so no fonts or image bytes are involved. trackOf makes single-track
 * content from pixel sizes. checkLayout asserts what any layout must keep: every block and caption
 * inside the printable area, nothing overlapping on a page, pictures scaled without stretching and
 * never beyond pointsPerPixel, and pictures in order. The three tests exercise awkward picture
 * shapes on both papers, sixty tracks whose list runs past the first page, and captions that are
 * too tall or too narrow.
 */
#include "sheet/SheetLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

using rigshot::SheetBlock;
using rigshot::SheetBox;
using rigshot::SheetContent;
using rigshot::SheetLayout;
using rigshot::SheetPicture;

namespace
{
    // The caption height the measurers return unless a test needs a different one.
    constexpr double captionHeight = 24.0;

    SheetContent trackOf (const std::vector<std::pair<int, int>>& sizes)
    {
        SheetContent content;
        content.tracks.emplace_back();

        for (const auto& [width, height] : sizes)
        {
            SheetPicture picture;
            // Pictures are numbered from 1 in the order their sizes are given.
            picture.number = (int) content.tracks[0].pictures.size() + 1;
            picture.width = width;
            picture.height = height;
            content.tracks[0].pictures.push_back (picture);
        }

        return content;
    }

    bool inside (const SheetBox& box, const SheetBox& area)
    {
        // A box touching the area's edge, or passing it by floating-point rounding of at most
        // 1e-6, still counts as inside.
        constexpr double rounding = 1e-6;
        return box.x >= area.x - rounding && box.y >= area.y - rounding && box.right() <= area.right() + rounding && box.bottom() <= area.bottom() + rounding;
    }

    bool overlap (const SheetBox& a, const SheetBox& b)
    {
        constexpr double rounding = 1e-6;
        // The comparisons are strict and shrunk by the tolerance, so boxes that merely share an
        // edge do not count as overlapping.
        return a.x < b.right() - rounding && b.x < a.right() - rounding && a.y < b.bottom() - rounding && b.y < a.bottom() - rounding;
    }

    struct Placed
    {
        std::size_t page;
        SheetBlock block;
    };

    // Flattens the layout's pictures in page order, then block order, keeping each one's page
    // index for order and per-page checks.
    std::vector<Placed> picturesOf (const SheetLayout& layout)
    {
        std::vector<Placed> placed;

        for (std::size_t p = 0; p < layout.pages.size(); ++p)
            for (const auto& block : layout.pages[p].blocks)
                if (block.kind == SheetBlock::Kind::picture)
                    placed.push_back ({ p, block });

        return placed;
    }

    // What holds for any layout: everything inside the printable area, nothing over anything
    // else, and the pictures in their order, page by page, row by row.
    void checkLayout (const SheetLayout& layout, const SheetContent& content, const std::string& what)
    {
        SCOPED_TRACE (what);
        std::size_t pictures = 0;

        for (const auto& page : layout.pages)
        {
            std::vector<SheetBox> taken;

            for (const auto& block : page.blocks)
            {
                EXPECT_TRUE (inside (block.box, layout.printable));
                taken.push_back (block.box);

                if (block.kind == SheetBlock::Kind::picture)
                {
                    ++pictures;
                    EXPECT_TRUE (inside (block.caption, layout.printable));
                    // The caption starts at or below the picture's bottom edge, never over it.
                    EXPECT_GE (block.caption.y, block.box.bottom());
                    taken.push_back (block.caption);

                    // Scaled, never stretched.
                    const auto& picture = content.tracks[block.track].pictures[block.picture];
                    // The aspect ratio may differ by 1%. For 4032x3024 the ratio is 1.3333, with a
                    // tolerance of 0.01333.
                    EXPECT_NEAR (block.box.width / block.box.height, (double) picture.width / picture.height, 0.01 * picture.width / picture.height);
                    // A picture's width never exceeds its pixel width times pointsPerPixel, so
                    // small pictures are not blown up.
                    EXPECT_LE (block.box.width, picture.width * SheetLayout::pointsPerPixel + 1e-6);
                }
            }

            // Every pair of picture boxes, captions and other blocks on the page is checked once.
            for (std::size_t a = 0; a < taken.size(); ++a)
                for (std::size_t b = a + 1; b < taken.size(); ++b)
                    EXPECT_FALSE (overlap (taken[a], taken[b])) << "boxes " << a << " and " << b;
        }

        // Each picture of the content is placed exactly once across all pages.
        EXPECT_EQ (pictures, content.pictureCount());

        const auto placed = picturesOf (layout);

        for (std::size_t i = 1; i < placed.size(); ++i)
        {
            const auto& [page, block] = placed[i];
            const auto& [previousPage, previous] = placed[i - 1];
            // A picture counts as later when it is on a later page, starts below the previous
            // caption (a new row), or shares the previous top and lies to its right. For example,
            // two 400x300 pictures side by side have the same y, and the second has the larger x.
            const auto later = page > previousPage || block.box.y >= previous.caption.bottom() || (block.box.y == previous.box.y && block.box.x > previous.box.x);
            // (track, picture) must rise strictly, which also rules out placing one picture twice.
            EXPECT_TRUE (std::make_pair (block.track, block.picture) > std::make_pair (previous.track, previous.picture)) << i;
            EXPECT_TRUE (later) << "picture " << i << " is not after the one before it";
        }
    }
} // namespace

TEST (SheetLayout, placesPicturesOfAnySizeInsideThePageInOrder)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, int>> sizes;
        // How many of them the track's first page holds.
        std::size_t onFirstPage;
    };

    // Each case gives how many pictures share the first page. Three phone photos give two there,
    // while six small ones fit on one page together.
    const Case cases[] = {
        { "small pictures share rows and a page", { { 400, 300 }, { 400, 300 }, { 300, 400 }, { 400, 300 }, { 200, 200 }, { 400, 300 } }, 6 },
        { "phone photos, two to a page", { { 4032, 3024 }, { 4032, 3024 }, { 4032, 3024 } }, 2 },
        { "a tall picture fits the page's height", { { 300, 9000 }, { 400, 300 } }, 2 },
        { "a very wide picture fits the page's width", { { 20000, 150 }, { 20000, 150 } }, 2 },
        { "a picture of one pixel", { { 1, 1 } }, 1 },
        { "a portrait photo beside small ones", { { 3024, 4032 }, { 100, 80 }, { 100, 80 } }, 3 },
    };

    for (const auto paper : { SheetLayout::Paper::a4, SheetLayout::Paper::letter })
        for (const auto& c : cases)
        {
            const auto content = trackOf (c.sizes);
            // The measurer ignores both the picture and the width it is asked about.
            const SheetLayout layout (content, paper, [] (const SheetPicture&, double)
                                      { return captionHeight; });
            checkLayout (layout, content, c.what);

            const auto placed = picturesOf (layout);
            ASSERT_FALSE (placed.empty()) << c.what;
            const auto firstPage = placed.front().page;
            // Counts the pictures on the page that holds the first picture.
            EXPECT_EQ (std::count_if (placed.begin(), placed.end(), [&] (const Placed& p)
                                      { return p.page == firstPage; }),
                       (std::ptrdiff_t) c.onFirstPage)
                << c.what;
        }
}

TEST (SheetLayout, startsWithTheTrackListAndGivesEachTrackItsOwnPages)
{
    SheetContent content;

    // More tracks than one page lists.
    for (int t = 0; t < 60; ++t)
    {
        content.tracks.emplace_back();
        content.tracks.back().name = "Track " + std::to_string (t + 1);

        // Even-numbered indices get one 640x480 picture, so 30 tracks have a picture and 30 do
        // not.
        if (t % 2 == 0)
            content.tracks.back().pictures.push_back ({ 1, {}, "", 640, 480, {}, {} });
    }

    const SheetLayout layout (content, SheetLayout::Paper::a4, [] (const SheetPicture&, double)
                              { return captionHeight; });
    checkLayout (layout, content, "sixty tracks");

    // A4 in points: 210 mm is 595.28 and 297 mm is 841.89.
    EXPECT_NEAR (layout.pageWidth, 595.28, 0.01);
    EXPECT_NEAR (layout.pageHeight, 841.89, 0.01);
    ASSERT_GE (layout.pages.size(), 2u);
    // The first page opens with the title block, followed by the summary.
    EXPECT_EQ (layout.pages[0].blocks[0].kind, SheetBlock::Kind::title);
    EXPECT_EQ (layout.pages[0].blocks[1].kind, SheetBlock::Kind::summary);

    // The list runs on to a second page, then each track begins a page with its heading.
    std::vector<std::size_t> listed, headed;
    std::size_t emptyNotes = 0;

    for (const auto& page : layout.pages)
        for (const auto& block : page.blocks)
        {
            if (block.kind == SheetBlock::Kind::trackLine)
                listed.push_back (block.track);

            if (block.kind == SheetBlock::Kind::heading)
            {
                // Comparing addresses checks that the heading is the very first block of its page.
                EXPECT_EQ (&block, &page.blocks.front());
                headed.push_back (block.track);
            }

            emptyNotes += block.kind == SheetBlock::Kind::emptyTrack ? 1 : 0;
        }

    // Two pages of track list plus one page per track gives 62 pages; each single 640x480 picture
    // fits its track's page.
    EXPECT_EQ (layout.pages.size(), 2 + content.tracks.size());
    std::vector<std::size_t> inOrder (content.tracks.size());
    std::iota (inOrder.begin(), inOrder.end(), 0);
    EXPECT_EQ (listed, inOrder);
    EXPECT_EQ (headed, inOrder);
    // One empty-track note for each of the 30 tracks without a picture.
    EXPECT_EQ (emptyNotes, 30u);
}

TEST (SheetLayout, aLongCaptionTakesRoomFromItsPictureAndIsMeasuredAtItsWidth)
{
    // A phone photo that is given an oversized caption, and a 60x900 picture narrower than the
    // minimum caption width.
    auto content = trackOf ({ { 4032, 3024 }, { 60, 900 } });
    std::vector<double> widths;
    const SheetLayout layout (content, SheetLayout::Paper::letter, [&widths] (const SheetPicture& picture, double width)
                              {
                                  widths.push_back (width);
                                  // Picture 1 claims 10000 points of caption, more than any page
                                  // holds.
                                  return picture.number == 1 ? 10000.0 : captionHeight; });
    checkLayout (layout, content, "long caption");

    const auto placed = picturesOf (layout);
    ASSERT_EQ (placed.size(), 2u);
    // The share of height per picture when the two pictures share a page: the printable height,
    // less the heading and two gaps, split in half.
    const auto area = (layout.printable.height - SheetLayout::headingHeight - 2.0 * SheetLayout::gap) / 2.0;
    // A caption longer than the room for a picture gets half of it; the picture the rest.
    EXPECT_NEAR (placed[0].block.caption.height, area / 2.0, 1e-6);
    // Picture, caption gap and caption together stay within that share.
    EXPECT_LE (placed[0].block.box.height + SheetLayout::captionGap + placed[0].block.caption.height, area + 1e-6);
    // A narrow picture's caption is set wider than the picture.
    EXPECT_EQ (widths.back(), SheetLayout::minimumCaptionWidth);
    EXPECT_EQ (placed[1].block.caption.width, SheetLayout::minimumCaptionWidth);
    EXPECT_LT (placed[1].block.box.width, placed[1].block.caption.width);
}
