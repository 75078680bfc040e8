#include "SheetFixture.h"

#include "marks/MarksDocument.h"
#include "sheet/MarkShape.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using rigshot::MarkShape;

namespace
{
    void expectPoint (const nlohmann::json& page, const MarkShape::Point& point, const char* what)
    {
        EXPECT_NEAR (page[0].get<double>(), point[0], 1e-9) << what;
        EXPECT_NEAR (page[1].get<double>(), point[1], 1e-9) << what;
    }
} // namespace

// The sheet draws marks as the page does: the page's own geometry, run in Node, gives the same
// shapes for a mark of every kind, at a size where the page's smallest factor counts and at one
// where it does not.
TEST (MarkShape, isThePagesGeometry)
{
    const auto marks = sheet_test::session().tracks[0].pictures[0].marks;
    sheet_test::ScratchFolder folder;
    const auto script = folder.path() / "shapes.mjs";
    std::ofstream (script) << "import { markShape } from '" RIGSHOT_PAGE_SOURCE "/lib/markGeometry.js'\n"
                           << "const marks = " << rigshot::MarksDocument::write (marks) << "\n"
                           << "const sizes = [[500, 375], [200, 300]]\n"
                           << "console.log(JSON.stringify(sizes.map(([width, height]) => "
                              "marks.map((mark) => markShape(mark, { left: 0, top: 0, width, height })))))\n";
    const auto page = nlohmann::json::parse (sheet_test::run ("node '" + script.string() + "'"));
    const std::pair<double, double> sizes[] = { { 500.0, 375.0 }, { 200.0, 300.0 } };
    ASSERT_EQ (page.size(), std::size (sizes));

    for (std::size_t s = 0; s < std::size (sizes); ++s)
        for (std::size_t m = 0; m < marks.size(); ++m)
        {
            const auto& expected = page[s][m];
            const auto shape = MarkShape::of (marks[m], sizes[s].first, sizes[s].second);
            SCOPED_TRACE (expected.dump());

            EXPECT_EQ (shape.colour, expected["color"]);
            EXPECT_EQ (shape.edge, expected["edge"]);
            EXPECT_NEAR (shape.stroke, expected["stroke"].get<double>(), 1e-9);
            EXPECT_NEAR (shape.font, expected["font"].get<double>(), 1e-9);

            for (std::size_t i = 0; i < shape.points.size(); ++i)
                expectPoint (expected["points"][i], shape.points[i], "point");

            if (expected.contains ("shaft"))
            {
                for (std::size_t i = 0; i < 2; ++i)
                    expectPoint (expected["shaft"][i], shape.shaft[i], "shaft");

                for (std::size_t i = 0; i < 3; ++i)
                    expectPoint (expected["head"][i], shape.head[i], "head");
            }

            if (expected.contains ("box"))
            {
                EXPECT_NEAR (shape.box.x, expected["box"]["x"].get<double>(), 1e-9);
                EXPECT_NEAR (shape.box.y, expected["box"]["y"].get<double>(), 1e-9);
                EXPECT_NEAR (shape.box.width, expected["box"]["width"].get<double>(), 1e-9);
                EXPECT_NEAR (shape.box.height, expected["box"]["height"].get<double>(), 1e-9);
            }

            EXPECT_NEAR (shape.radius, expected.value ("radius", 0.0), 1e-9);

            if (expected.contains ("numberText"))
            {
                EXPECT_EQ (shape.number, expected["numberText"]);
                EXPECT_NEAR (shape.numberFont, expected["numberFont"].get<double>(), 1e-9);
            }

            if (expected.contains ("pointer"))
            {
                expectPoint (expected["pointer"], shape.pointer, "pointer");
            }

            ASSERT_EQ (shape.label.has_value(), expected.contains ("label"));

            if (shape.label)
            {
                EXPECT_EQ (shape.label->text, expected["label"]["text"]);
                EXPECT_NEAR (shape.label->x, expected["label"]["x"].get<double>(), 1e-9);
                EXPECT_NEAR (shape.label->y, expected["label"]["y"].get<double>(), 1e-9);
                EXPECT_NEAR (shape.label->baseline, expected["label"]["baseline"].get<double>(), 1e-9);
            }
        }
}
