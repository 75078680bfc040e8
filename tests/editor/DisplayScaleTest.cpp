#include "editor/DisplayScale.h"

#include <gtest/gtest.h>

#include <limits>

// What a desktop tells GTK programs, read as a scale: GDK_SCALE first (whole numbers only, as
// GTK takes it), then Xft.dpi from the X resources.
TEST (DisplayScale, readsTheDesktopsScaleAsGtkProgramsDo)
{
    const struct
    {
        const char* gdkScale;
        const char* resources;
        double expected;
    } cases[] = {
        { "", "", 1.0 },
        { "2", "", 2.0 },
        { " 3 ", "Xft.dpi:\t96\n", 3.0 },
        { "", "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 2.0 },
        { "", "Xft.dpi: 144", 1.5 },
        { "1.5", "Xft.dpi:\t120", 1.25 },
        { "0", "", 1.0 },
        { "-2", "", 1.0 },
        { "two", "Xft.dpi:\tlots", 1.0 },
        { "", "Xft.dpi:\t0", 1.0 },
        { "", "Xft.dpi:\t100000", 1.0 },
        { "", "Xft.dpix:\t192\n*dpi:\t192", 1.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (display_scale::fromDesktop (c.gdkScale, c.resources), c.expected) << "GDK_SCALE '" << c.gdkScale << "', resources '" << c.resources << "'";
}

TEST (DisplayScale, aHostsScaleWinsOnlyWhenItGaveOne)
{
    EXPECT_EQ (display_scale::effective (2.0, 1.0), 2.0);
    EXPECT_EQ (display_scale::effective (1.5, 2.0), 1.5);
    // The framework passes 1 when the host never set a scale.
    EXPECT_EQ (display_scale::effective (1.0, 2.0), 2.0);
    EXPECT_EQ (display_scale::effective (0.0, 2.0), 2.0);
    EXPECT_EQ (display_scale::effective (std::numeric_limits<double>::quiet_NaN(), 1.25), 1.25);
}

TEST (DisplayScale, theZoomStaysWithinWhatTheSettingsOffer)
{
    EXPECT_EQ (display_scale::userZoom ("1.5"), 1.5);
    EXPECT_EQ (display_scale::userZoom ("9"), 2.0);
    EXPECT_EQ (display_scale::userZoom ("0.1"), 0.75);
    EXPECT_EQ (display_scale::userZoom (""), 1.0);
    EXPECT_EQ (display_scale::userZoom ("nan"), 1.0);
    EXPECT_EQ (display_scale::userZoom ("-2"), 1.0);
}

// The web view's window scale is whole device pixels per logical one; the zoom gives the rest.
TEST (DisplayScale, thePageDrawsAtWholeDevicePixelsAndZoomsTheRest)
{
    const struct
    {
        double factor;
        int windowScale;
        double zoom;
    } cases[] = {
        { 1.0, 1, 1.0 },
        { 2.0, 2, 1.0 },
        { 1.5, 1, 1.5 },
        { 3.0, 3, 1.0 },
        { 2.5, 2, 1.25 },
        { 0.75, 1, 0.75 },
        { 1.9999999, 2, 1.0 },
    };

    for (const auto& c : cases)
    {
        const auto page = display_scale::pageScale (c.factor);
        EXPECT_EQ (page.windowScale, c.windowScale) << c.factor;
        EXPECT_NEAR (page.zoom, c.zoom, 1e-6) << c.factor;
    }
}
