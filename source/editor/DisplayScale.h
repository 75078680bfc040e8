#pragma once

#include <juce_core/juce_core.h>

// How large the editor is drawn: the host's content scale when it gives one, the desktop's
// otherwise, times the user's zoom from the settings.
namespace display_scale
{
    // The scale the desktop asks of GTK programs: GDK_SCALE when it is a whole number of at least
    // 1, else Xft.dpi / 96 from the X resources, else 1. Both texts may be empty.
    double fromDesktop (const juce::String& gdkScale, const juce::String& xResources);

    // The same, read from this process's environment and the display's X resources.
    double ofDesktop();

    // The host's scale when it set one other than 1 (a host that never calls leaves the
    // framework's 1), the desktop's otherwise.
    double effective (double hostScale, double desktopScale);

    // The zoom a settings text asks for, kept within what the settings offer; 1 for anything else.
    double userZoom (const juce::String& setting);

    // How the web view draws a factor: whole device pixels per logical pixel (its
    // devicePixelRatio) and the zoom left over.
    struct PageScale
    {
        int windowScale;
        double zoom;
    };

    PageScale pageScale (double factor);
} // namespace display_scale
