#include "editor/PluginEditor.h"

namespace
{
    juce::var argument (const juce::Array<juce::var>& arguments, int index)
    {
        return juce::isPositiveAndBelow (index, arguments.size()) ? arguments.getReference (index) : juce::var();
    }

    juce::String asString (const juce::Array<juce::var>& arguments, int index)
    {
        return argument (arguments, index).toString();
    }

    std::optional<juce::String> asOptionalString (const juce::Array<juce::var>& arguments, int index)
    {
        const auto value = argument (arguments, index);

        if (value.isVoid() || value.isUndefined())
            return std::nullopt;

        return value.toString();
    }
} // namespace

// Every adapter converts its arguments, runs one operation on the message thread and
// returns the value the page's promise resolves to.
std::vector<std::pair<juce::String, RigshotAudioProcessorEditor::NativeAdapter>> RigshotAudioProcessorEditor::createNativeFunctions()
{
    auto& proc = audioProcessor;
    const juce::var done (true);

    return {
        { "sendAppProperties", [this, done] (auto&) { sendAppProperties(); return done; } },
        { "sendStatus", [this, done] (auto&) { sendStatus(); return done; } },
        { "sendParameters", [this, done] (auto&) { sendParameters(); return done; } },
        { "sendProjects", [this, done] (auto&) { sendProjects(); return done; } },
        { "syncProjects", [&proc, done] (auto&) { proc.loadProjects(); return done; } },
        { "sendLocalPictures", [this, done] (auto&) { sendLocalPictures(); return done; } },
        { "loginWithToken", [&proc, done] (auto& args) { proc.loginUser (asString (args, 0)); return done; } },
        { "logout", [&proc, done] (auto&) { proc.logoutUser(); return done; } },
        { "toggleMode", [&proc, done] (auto& args) { proc.toggleMode ((int) argument (args, 0)); return done; } },
        { "editAppProperty", [&proc, done] (auto& args) { proc.editAppProperty (asString (args, 0), asString (args, 1)); return done; } },
        { "resizeEditor", [this, done] (auto& args)
          {
              const auto width = juce::jmax (600, (int) (double) argument (args, 0));
              const auto height = juce::jmax (500, (int) (double) argument (args, 1));

              juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<RigshotAudioProcessorEditor> (this), width, height]
                                               {
                                                   if (safeThis != nullptr)
                                                       safeThis->setSize (width, height);
                                               });
              return done;
          } },
        { "setSelectedProjectId", [this, done] (auto& args) { setSelectedProjectId (asOptionalString (args, 0)); return done; } },
        { "setSelectedVersionId", [this, done] (auto& args) { setSelectedVersionId (asOptionalString (args, 0)); return done; } },
        { "setSelectedTrackId", [this, done] (auto& args) { setSelectedTrackId (asOptionalString (args, 0)); return done; } },
        { "createProject", [&proc] (auto& args) { return juce::var (proc.createProject (asString (args, 0))); } },
        { "createTrack", [&proc] (auto& args) { return juce::var (proc.createTrack (asString (args, 0))); } },
        { "editPictureDescription", [&proc, done] (auto& args) { proc.updateDescription (asString (args, 0), asString (args, 1)); return done; } },
        { "setLocalTrackTitle", [&proc, done] (auto& args) { proc.updateLocalTrackTitle (asString (args, 0)); return done; } },
        { "editLocalDescription", [&proc, done] (auto& args) { proc.editLocalDescription (asString (args, 0), asString (args, 1)); return done; } },
        { "deleteLocalPicture", [&proc, done] (auto& args) { proc.deleteLocalPicture (asString (args, 0)); return done; } },
        { "rotateLocalPicture", [&proc, done] (auto& args) { proc.rotateLocalPicture (asString (args, 0), (bool) argument (args, 1)); return done; } },
        { "moveLocalPictureToPosition", [&proc, done] (auto& args) { proc.moveLocalPictureToPosition (asString (args, 0), (int) argument (args, 1)); return done; } },
        { "addLocalPicture", [&proc] (auto& args) { return juce::var (proc.addLocalPicture (asString (args, 0), asString (args, 1))); } },
        { "onlineLocalPictureReceived", [&proc, done] (auto& args) { proc.addLocalPictureFromWebsocket (argument (args, 0)); return done; } },
        { "downloadPicture", [&proc, done] (auto& args) { proc.loadPicture (asString (args, 0)); return done; } },
        { "openInFullscreen", [this, done] (auto& args) { openFullscreen (asString (args, 0)); return done; } },
        { "closeFullscreen", [this, done] (auto&) { hideFullscreenWindow(); return done; } },
        { "openToExternal", [this, done] (auto& args) { openToExternal (asString (args, 0)); return done; } },
    };
}

juce::var RigshotAudioProcessorEditor::callNativeFunction (const juce::String& name, const juce::Array<juce::var>& arguments)
{
    for (const auto& [functionName, adapter] : nativeFunctions)
        if (functionName == name)
            return adapter (arguments);

    return {};
}

juce::StringArray RigshotAudioProcessorEditor::getNativeFunctionNames() const
{
    juce::StringArray names;

    for (const auto& entry : nativeFunctions)
        names.add (entry.first);

    return names;
}
