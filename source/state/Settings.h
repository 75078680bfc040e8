#pragma once

// A setting of the settings file every instance shares, with its default: the one place the default
// is written. An instance writes the missing defaults when it starts; readers ask with the Setting
// and never repeat a default.
struct Setting
{
    const char* key;
    const char* defaultValue;
};

namespace settings
{
    inline constexpr Setting resize{ "resize", "1" };
    inline constexpr Setting resizeMaxDimensionLocal{ "resizeMaxDimensionLocal", "2268" };
    inline constexpr Setting resizeMaxDimensionCloud{ "resizeMaxDimensionCloud", "1134" };
    inline constexpr Setting localSave{ "localSave", "1" };
    inline constexpr Setting invertVerticalZoomScroll{ "invertVerticalZoomScroll", "0" };
    inline constexpr Setting invertHorizontalZoomScroll{ "invertHorizontalZoomScroll", "0" };
    // Off: the companion app's posts are refused, and only phones with an instance's capture link
    // add pictures.
    inline constexpr Setting acceptCompanionApp{ "acceptCompanionApp", "1" };
    // The editor's size on top of the host's or the desktop's scale, one of the page's choices.
    inline constexpr Setting editorZoom{ "editorZoom", "1" };

    // Written, when missing, by every instance that starts: a new setting needs only its line here.
    inline constexpr Setting withDefaults[] = { resize, resizeMaxDimensionLocal, resizeMaxDimensionCloud, localSave, invertVerticalZoomScroll, invertHorizontalZoomScroll, acceptCompanionApp, editorZoom };

    // Its default depends on the machine (the Rigshot folder in Documents); empty means none.
    inline constexpr const char* localSaveFolder = "localSaveFolder";
    inline constexpr const char* userToken = "userToken";
    inline constexpr const char* mode = "mode";
} // namespace settings
