/*
 * Tests the ProjectsDocument helpers that walk the projects, versions, tracks and items JSON the
 * service returns. withItems builds the smallest document that reaches the items of track path
 * p/v/t, which is held in selected. The tests check that links of the wrong kind make every lookup
 * report nothing rather than throw, that picture ids, items and tracks are found, and that the
 * latest version is chosen by inserted_at. They also check that item pointers escape separators
 * and that a merge of bad JSON leaves the document as it was.
 */
#include "cloud/ProjectsDocument.h"

#include <gtest/gtest.h>

namespace
{
    using ProjectsDocument::TrackPath;

    // The track path that every lookup in these tests uses; withItems places the items exactly
    // under it.
    const TrackPath selected{ "p", "v", "t" };

    nlohmann::json withItems (nlohmann::json items)
    {
        auto document = nlohmann::json::object();
        // operator[] on a json object creates each missing level as an object, so only the items
        // value differs between documents.
        document["projects"]["p"]["versions"]["v"]["tracks"]["t"]["items"] = std::move (items);
        return document;
    }
} // namespace

// The document comes from the service: every shape it can take is walked without throwing, and
// a link of the wrong kind counts as missing.
TEST (ProjectsDocument, oddShapesCountAsMissing)
{
    // The first four entries break the chain at or above the project itself, which is why only
    // they are also checked with holdsProject; the rest break it deeper down.
    const std::vector<nlohmann::json> broken = {
        nullptr,
        nlohmann::json::array(),
        { { "projects", "p" } },
        { { "projects", { { "p", nullptr } } } },
        { { "projects", { { "p", { { "versions", 3 } } } } } },
        nlohmann::json::parse (R"({"projects": {"p": {"versions": {"v": {"tracks": ["t"]}}}}})"),
        withItems ("items"),
        withItems (nullptr),
    };

    for (const auto& document : broken)
    {
        SCOPED_TRACE (document.dump());
        EXPECT_FALSE (ProjectsDocument::findPictureIds (document, selected).has_value());
        EXPECT_EQ (ProjectsDocument::findItem (document, selected, "a"), nullptr);
        EXPECT_FALSE (ProjectsDocument::findTrackHolding (document, "a").has_value());
        EXPECT_FALSE (ProjectsDocument::findMostRecentVersionId (document, "p").has_value());
    }

    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_FALSE (ProjectsDocument::holdsProject (broken[i], "p")) << broken[i].dump();

    // isUsable refuses projects of the wrong kind but accepts a null projects value or a document
    // without the key.
    EXPECT_FALSE (ProjectsDocument::isUsable ({ { "projects", "p" } }));
    EXPECT_TRUE (ProjectsDocument::isUsable ({ { "projects", nullptr } }));
    EXPECT_TRUE (ProjectsDocument::isUsable (nlohmann::json::object()));
}

TEST (ProjectsDocument, findsPicturesTracksAndTheLatestVersion)
{
    auto document = withItems ({ { "a", { { "type", "picture" }, { "id", "a" } } },
                                 { "n", { { "type", "note" }, { "id", "n" } } },
                                 { "b", { { "type", "picture" }, { "id", 7 } } },
                                 { "c", { { "type", "picture" }, { "id", "c" } } } });

    // b's id is a number rather than text and n is a note, so only a and c count. They come out in
    // key order, because nlohmann::json stores object members sorted by key.
    EXPECT_EQ (ProjectsDocument::findPictureIds (document, selected), (std::vector<std::string>{ "a", "c" }));
    // findItem also returns items that are not pictures.
    ASSERT_NE (ProjectsDocument::findItem (document, selected, "n"), nullptr);
    EXPECT_EQ (ProjectsDocument::findTrackHolding (document, "c").value().trackId, "t");
    EXPECT_TRUE (ProjectsDocument::findProjectHoldingTrack (document, selected).has_value());
    EXPECT_FALSE (ProjectsDocument::findProjectHoldingTrack (document, { "p", "v", "other" }).has_value());

    // Versions by "inserted_at", whether an object or an array; a date that is not text is passed over.
    document["projects"]["p"]["versions"]["old"] = { { "inserted_at", "2024-01-01T00:00:00Z" } };
    document["projects"]["p"]["versions"]["new"] = { { "inserted_at", "2025-01-01T00:00:00Z" } };
    // odd's numeric date is passed over, so the choice is between old and new by their time, and
    // new wins.
    document["projects"]["p"]["versions"]["odd"] = { { "inserted_at", 99 } };
    EXPECT_EQ (ProjectsDocument::findMostRecentVersionId (document, "p"), "new");
    document["projects"]["q"]["versions"] = nlohmann::json::array ({ { { "inserted_at", "2025" } }, { { "inserted_at", "2026" } } });
    // When versions is an array, the id returned is the index of the latest element as text; here
    // "2026" is at index 1.
    EXPECT_EQ (ProjectsDocument::findMostRecentVersionId (document, "q"), "1");

    // Ids holding the pointer's own separators stay one token.
    EXPECT_EQ (ProjectsDocument::itemPointer ({ "a/b", "v~1", "t" }, "i"), "/projects/a~1b/versions/v~01/tracks/t/items/i");
    ProjectsDocument::mergeProject (document, "x/y", R"({"title": "shared"})");
    EXPECT_EQ (document["projects"]["x/y"]["title"], "shared");
    const auto before = document;
    // Text that does not parse throws before anything is written, which leaves the document equal
    // to the copy taken before.
    EXPECT_ANY_THROW (ProjectsDocument::mergeProject (document, "z", "not json"));
    EXPECT_EQ (document, before);
}
