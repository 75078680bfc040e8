// MarksDocument::read takes what the page sends for a picture and what a host project holds. Any
// list it accepts keeps the limits, reads back from what is written as the same marks and the same
// text, and comes back to itself after four quarter turns.
#include "marks/MarksDocument.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using rigshot::MarksDocument;

    // A copy of exactly the input's size, so that any read past its end is caught.
    const std::string text (reinterpret_cast<const char*> (data), size);
    const auto marks = MarksDocument::read (text);

    if (! marks)
        return 0;

    check (marks->size() <= MarksDocument::maxMarksPerPicture);

    for (const auto& mark : *marks)
    {
        check (! mark.points.empty() && mark.points.size() <= MarksDocument::maxPointsPerLine);

        for (const auto& [x, y] : mark.points)
            check (std::isfinite (x) && std::isfinite (y) && x >= 0.0 && x <= 1.0 && y >= 0.0 && y <= 1.0);

        check (mark.width == 1 || mark.width == 2);
        check ((mark.kind == rigshot::Mark::Kind::pin) == mark.number.has_value());
        check ((mark.kind == rigshot::Mark::Kind::knob) == mark.value.has_value());
    }

    const auto written = MarksDocument::write (*marks);
    const auto again = MarksDocument::read (written);
    check (again.has_value() && *again == *marks && MarksDocument::write (*again) == written);

    auto turned = *marks;

    for (int i = 0; i < 4; ++i)
        turned = MarksDocument::turned (turned, true);

    check (turned == *marks);
    check (MarksDocument::turned (MarksDocument::turned (*marks, false), true) == *marks);

    // As a saved state's document holds it, by picture id.
    const auto all = MarksDocument::readAll (nlohmann::json::parse (R"({"p":)" + written + "}"));
    check (all.size() == (marks->empty() ? 0u : 1u));
    return 0;
}
