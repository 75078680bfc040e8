// The X resources are read through the framework's own connection to the display.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/DisplayScale.h"

#include "editor/BridgeContract.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace display_scale
{
    namespace
    {
        // Far beyond any screen; a resource or a setting that says more is not believed.
        constexpr double largestScale = 8.0;

        bool isScale (double value) { return std::isfinite (value) && value > 0.0 && value <= largestScale; }

        // The resource database's text, as X keeps it on the root window.
        juce::String xResourcesOfDisplay()
        {
            auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
            auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

            if (display == nullptr)
                return {};

            auto* x11 = juce::X11Symbols::getInstance();
            const auto property = x11->xInternAtom (display, "RESOURCE_MANAGER", True);

            if (property == None)
                return {};

            const juce::XWindowSystemUtilities::GetXProperty resources (display, x11->xDefaultRootWindow (display), property, 0, 1 << 16, false, XA_STRING);

            if (! resources.success || resources.data == nullptr || resources.actualFormat != 8)
                return {};

            return juce::String::fromUTF8 (reinterpret_cast<const char*> (resources.data), (int) resources.numItems);
        }
    } // namespace

    double fromDesktop (const juce::String& gdkScale, const juce::String& xResources)
    {
        const auto trimmed = gdkScale.trim();

        if (trimmed.containsOnly ("0123456789") && trimmed.isNotEmpty())
            if (const auto whole = trimmed.getIntValue(); whole >= 1 && isScale (whole))
                return whole;

        for (const auto& line : juce::StringArray::fromLines (xResources))
        {
            if (line.upToFirstOccurrenceOf (":", false, false).trim() != "Xft.dpi")
                continue;

            const auto dpi = line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();

            if (isScale (dpi / 96.0))
                return dpi / 96.0;
        }

        return 1.0;
    }

    double ofDesktop()
    {
        return fromDesktop (juce::SystemStats::getEnvironmentVariable ("GDK_SCALE", {}), xResourcesOfDisplay());
    }

    double effective (double hostScale, double desktopScale)
    {
        return isScale (hostScale) && std::abs (hostScale - 1.0) > 0.001 ? hostScale : desktopScale;
    }

    double userZoom (const juce::String& setting)
    {
        const auto& choices = BridgeContract::get().editorZoomChoices();
        const auto zoom = setting.trim().getDoubleValue();

        // Any positive number is held to the choices; anything else is no zoom.
        if (choices.empty() || ! std::isfinite (zoom) || zoom <= 0.0)
            return 1.0;

        return juce::jlimit (choices.front(), choices.back(), zoom);
    }

    PageScale pageScale (double factor)
    {
        const auto whole = juce::jlimit (1, (int) largestScale, (int) std::floor (factor + 0.001));
        return { whole, factor / whole };
    }
} // namespace display_scale
