/*
 * Builds the table of named native functions the web page can call and dispatches each call by
 * name. Every entry is an adapter taking the page's argument array and a completion. The entries
 * made with sync call their operation and complete before returning. The service-bound edits
 * instead pass the completion, wrapped by whileOpen, to an asynchronous processor call that
 * completes later. callNativeFunction and getNativeFunctionNames read nativeFunctions, which holds
 * pairs of the type createNativeFunctions returns.
 */
#include "editor/PluginEditor.h"

#include "editor/BridgeContract.h"

#include <cmath>

namespace
{
    // Any index outside the array, negative ones included, yields a void var rather than failing,
    // so a page sending fewer arguments than expected gets defaults; for example, index 1 of a
    // one-element array is void.
    juce::var argument (const juce::Array<juce::var>& arguments, int index)
    {
        return juce::isPositiveAndBelow (index, arguments.size()) ? arguments.getReference (index) : juce::var();
    }

    juce::String asString (const juce::Array<juce::var>& arguments, int index)
    {
        // A void var converts to an empty string, so a missing argument becomes "" rather than an
        // error.
        return argument (arguments, index).toString();
    }

    // A size the page asked for, within the editor's limits whatever number arrived: converting
    // NaN, an infinity or a number beyond int's range is undefined.
    int editorSide (const juce::var& value, int minimum)
    {
        // For example, with a minimum of 400: a request of 20000 gives 16384, 100 gives 400, and
        // NaN gives 400. A missing argument converts to 0 and so also lands on the minimum.
        constexpr double maximum = 16384.0;
        const auto requested = (double) value;
        return std::isfinite (requested) ? (int) juce::jlimit ((double) minimum, maximum, requested) : minimum;
    }

    // An operation that answers at once.
    template <typename Operation>
    RigshotAudioProcessorEditor::NativeAdapter sync (Operation operation)
    {
        // The completion runs before the adapter returns, which is what lets the value-returning
        // callNativeFunction overload read it.
        return [operation] (const juce::Array<juce::var>& arguments, juce::WebBrowserComponent::NativeFunctionCompletion complete)
        { complete (operation (arguments)); };
    }

    std::optional<juce::String> asOptionalString (const juce::Array<juce::var>& arguments, int index)
    {
        const auto value = argument (arguments, index);

        // Only an absent or undefined argument becomes no id; an empty string stays a present,
        // empty id.
        if (value.isVoid() || value.isUndefined())
            return std::nullopt;

        return value.toString();
    }
} // namespace

// Every adapter converts its arguments, runs one operation on the message thread and hands
// on the value the page's promise resolves to.
std::vector<std::pair<juce::String, RigshotAudioProcessorEditor::NativeAdapter>> RigshotAudioProcessorEditor::createNativeFunctions()
{
    // Lambdas that only touch the processor capture it by reference; those that call the editor's
    // own methods capture this.
    auto& proc = audioProcessor;
    // Most promises resolve to true, which tells the page only that the call ran, not what it
    // changed.
    const juce::var done (true);

    return {
        { "sendAppProperties", sync ([this, done] (auto&)
                                     { sendAppProperties(); return done; }) },
        { "sendStatus", sync ([this, done] (auto&)
                              { sendStatus(); return done; }) },
        { "sendParameters", sync ([this, done] (auto&)
                                  { sendParameters(); return done; }) },
        { "sendProjects", sync ([this, done] (auto&)
                                { sendProjects(); return done; }) },
        { "syncProjects", sync ([&proc, done] (auto&)
                                { proc.loadProjects(); return done; }) },
        { "sendLocalPictures", sync ([this, done] (auto&)
                                     { sendLocalPictures(); return done; }) },
        { "loginWithToken", sync ([&proc, done] (auto& args)
                                  { proc.loginUser (asString (args, 0)); return done; }) },
        { "logout", sync ([&proc, done] (auto&)
                          { proc.logoutUser(); return done; }) },
        { "toggleMode", sync ([&proc, done] (auto& args)
                              {
                                  // A number that names no mode leaves the mode as it was, yet the
                                  // promise still resolves to true. A missing argument converts to
                                  // 0 and goes through modeFromNumber like any other number.
                                  if (const auto mode = modeFromNumber ((int) argument (args, 0)))
                                      proc.toggleMode (*mode);
                                  return done; }) },
        { "editAppProperty", sync ([&proc, done] (auto& args)
                                   { proc.editAppProperty (asString (args, 0), asString (args, 1)); return done; }) },
        { "resizeEditor", sync ([this, done] (auto& args)
                                {
              const auto& contract = BridgeContract::get();
              // Width and height are clamped independently, each to its own minimum from the
              // contract and to the shared maximum.
              const auto width = editorSide (argument (args, 0), contract.minimumEditorWidth());
              const auto height = editorSide (argument (args, 1), contract.minimumEditorHeight());

              // The page asks in its own pixels, which the user's zoom makes larger.
              juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<RigshotAudioProcessorEditor> (this), width, height]
                                               {
                                                   // The resize is posted, so it runs after this call
                                                   // has returned. If the editor was deleted in
                                                   // between, the SafePointer is null and nothing
                                                   // happens.
                                                   if (safeThis != nullptr)
                                                   {
                                                       // The header defines the page's size as the editor's
                                                       // logical size over the user's zoom; this converts
                                                       // the requested page size back to an editor size.
                                                       const auto size = safeThis->logicalSizeForPage (width, height);
                                                       safeThis->setSize (size.x, size.y);
                                                   }
                                               });
              // The promise resolves before the posted resize has run.
              return done; }) },
        { "setSelectedProjectId", sync ([this, done] (auto& args)
                                        { setSelectedProjectId (asOptionalString (args, 0)); return done; }) },
        { "setSelectedVersionId", sync ([this, done] (auto& args)
                                        { setSelectedVersionId (asOptionalString (args, 0)); return done; }) },
        { "setSelectedTrackId", sync ([this, done] (auto& args)
                                      { setSelectedTrackId (asOptionalString (args, 0)); return done; }) },
        // The three edits wait for the service: they run on a worker, and the page's promise
        // resolves when the answer is in, while the host's message thread goes on.
        { "createProject", [this] (auto& args, auto complete)
          { audioProcessor.createProjectAsync (asString (args, 0), whileOpen (std::move (complete))); } },
        { "createTrack", [this] (auto& args, auto complete)
          { audioProcessor.createTrackAsync (asString (args, 0), whileOpen (std::move (complete))); } },
        { "editPictureDescription", [this, done] (auto& args, auto complete)
          { audioProcessor.updateDescriptionAsync (asString (args, 0), asString (args, 1), [completeWhileOpen = whileOpen (std::move (complete)), done] (bool)
                                                   { completeWhileOpen (done); }); } },
        { "setLocalTrackTitle", sync ([&proc, done] (auto& args)
                                      { proc.updateLocalTrackTitle (asString (args, 0)); return done; }) },
        { "editLocalDescription", sync ([&proc, done] (auto& args)
                                        { proc.editLocalDescription (asString (args, 0), asString (args, 1)); return done; }) },
        { "deleteLocalPicture", [this, done] (auto& args, auto complete)
          { audioProcessor.deleteLocalPictureAsync (asString (args, 0), [completeWhileOpen = whileOpen (std::move (complete)), done] (bool)
                                                    { completeWhileOpen (done); }); } },
        { "rotateLocalPicture", [this] (auto& args, auto complete)
          { audioProcessor.rotateLocalPictureAsync (asString (args, 0), (bool) argument (args, 1), whileOpen (std::move (complete))); } },
        { "moveLocalPictureToPosition", sync ([&proc, done] (auto& args)
                                              { proc.moveLocalPictureToPosition (asString (args, 0), (int) argument (args, 1)); return done; }) },
        { "addLocalPicture", [this] (auto& args, auto complete)
          { audioProcessor.addLocalPictureAsync (asString (args, 0), asString (args, 1), whileOpen (std::move (complete))); } },
        { "onlineLocalPictureReceived", sync ([&proc, done] (auto& args)
                                              { proc.addLocalPictureFromWebsocket (argument (args, 0)); return done; }) },
        { "downloadPicture", sync ([&proc, done] (auto& args)
                                   { proc.loadPicture (asString (args, 0)); return done; }) },
        // The second argument is the page's marks toggle; a page that does not send it shows them.
        { "openInFullscreen", sync ([this, done] (auto& args)
                                    {
                                        const auto shown = argument (args, 1);
                                        // Only a real boolean counts as the toggle; a number, a
                                        // string or nothing leaves the marks shown.
                                        openFullscreen (asString (args, 0), shown.isBool() ? (bool) shown : true);
                                        return done; }) },
        { "closeFullscreen", sync ([this, done] (auto&)
                                   { hideFullscreenWindow(); return done; }) },
        { "openToExternal", sync ([this, done] (auto& args)
                                  { openToExternal (asString (args, 0)); return done; }) },
        { "sendConnectionInfo", sync ([this, done] (auto&)
                                      {
                                          // The page first gets what is known now, so it does not
                                          // wait on the refresh.
                                          sendConnectionInfo();
                                          audioProcessor.refreshConnectionInfoAsync();
                                          return done; }) },
        { "emptyDeletedPictures", [this] (auto&, auto complete)
          { audioProcessor.emptyDeletedPicturesAsync (whileOpen (std::move (complete))); } },
        // Answered with the marks the plug-in holds, refused or not: the page takes them over
        // when they differ from what it drew.
        { "setPictureMarks", sync ([this] (auto& args)
                                   {
                                       // Whatever setPictureMarks returns becomes the promise's
                                       // value. sendMarks uses Send::always, so the marks document
                                       // goes out even when it is unchanged, and the page can
                                       // compare against it.
                                       const auto stored = audioProcessor.setPictureMarks (asString (args, 0), asString (args, 1));
                                       sendMarks();
                                       return juce::var (stored); }) },
        { "sendMarks", sync ([this, done] (auto&)
                             { sendMarks(); return done; }) },
        // The old link is refused from here on; the page hears the new one at once.
        { "renewCaptureLink", sync ([this, done] (auto&)
                                    {
                                        // The link is renewed before the connection info is sent,
                                        // so the document the page receives already carries the
                                        // new link.
                                        audioProcessor.renewCaptureLink();
                                        sendConnectionInfo();
                                        return done; }) },
    };
}

// Converts the worker's bool into the promise's value. The description and delete edits ignore
// that bool and pass done instead, so their promises always resolve to true.
std::function<void (bool)> RigshotAudioProcessorEditor::whileOpen (juce::WebBrowserComponent::NativeFunctionCompletion complete)
{
    // The answer may come after the window closed, when there is no page left to tell.
    return [safeThis = juce::Component::SafePointer<RigshotAudioProcessorEditor> (this), complete = std::move (complete)] (bool result)
    {
        // Once the editor is destroyed the completion is dropped, so the promise of a closed page
        // is never resolved.
        if (safeThis != nullptr)
            complete (juce::var (result));
    };
}

void RigshotAudioProcessorEditor::callNativeFunction (const juce::String& name, const juce::Array<juce::var>& arguments, juce::WebBrowserComponent::NativeFunctionCompletion complete)
{
    // Names are compared in table order and the first match wins. Returning straight from the
    // adapter keeps the fallback below from also completing.
    for (const auto& [functionName, adapter] : nativeFunctions)
        if (functionName == name)
            return adapter (arguments, std::move (complete));

    // An unknown name resolves the page's promise with void instead of leaving it pending.
    complete (juce::var());
}

juce::var RigshotAudioProcessorEditor::callNativeFunction (const juce::String& name, const juce::Array<juce::var>& arguments)
{
    // Stays void unless the adapter completes before callNativeFunction returns, so every
    // asynchronous edit yields void here.
    juce::var result;
    callNativeFunction (name, arguments, [&result] (const juce::var& value)
                        { result = value; });
    return result;
}

juce::StringArray RigshotAudioProcessorEditor::getNativeFunctionNames() const
{
    // Names come out in table order, one per entry, duplicates included.
    juce::StringArray names;

    for (const auto& entry : nativeFunctions)
        names.add (entry.first);

    return names;
}
