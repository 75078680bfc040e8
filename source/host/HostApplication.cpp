#include "host/HostWindow.h"
#include "host/PluginHost.h"

#include <juce_gui_extra/juce_gui_extra.h>

// Usage: RigshotHost [--plugin <bundle.vst3>] [--state <file>] [--content-scale <factor>]
// Loads the plug-in, restores the state file if there is one, runs silent audio through it,
// shows its editor, and writes the state back to the file when the window closes. A content
// scale (or RIGSHOT_HOST_CONTENT_SCALE) is given to the editor as a DAW on a scaled display does.
class HostApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Rigshot Host"; }
    const juce::String getApplicationVersion() override { return RIGSHOT_VERSION; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        const auto arguments = getCommandLineParameterArray();
        auto bundle = PluginHost::findBuiltPlugin();
        stateFile = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/state/rigshot-host/state.bin");
        auto contentScale = juce::SystemStats::getEnvironmentVariable ("RIGSHOT_HOST_CONTENT_SCALE", "1").getFloatValue();

        for (int i = 0; i + 1 < arguments.size(); ++i)
        {
            if (arguments[i] == "--plugin")
                bundle = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[i + 1]);
            else if (arguments[i] == "--state")
                stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[i + 1]);
            else if (arguments[i] == "--content-scale")
                contentScale = arguments[i + 1].getFloatValue();
        }

        if (const auto error = host.load (bundle); error.isNotEmpty())
        {
            std::cerr << "RigshotHost: " << error << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
        }

        if (stateFile.existsAsFile())
            host.restoreStateFromFile (stateFile);

        host.startAudio();

        auto* editor = host.getInstance()->createEditorIfNeeded();
        const auto onClose = [this]
        { systemRequestedQuit(); };
        window = std::make_unique<HostWindow> (host.getDescription().name, editor, onClose, contentScale > 0.0f ? contentScale : 1.0f);
    }

    void shutdown() override
    {
        if (host.getInstance() != nullptr)
            host.saveStateToFile (stateFile);

        window.reset();
        host.unload();
    }

    void systemRequestedQuit() override { quit(); }

private:
    PluginHost host;
    juce::File stateFile;
    std::unique_ptr<HostWindow> window;
};

START_JUCE_APPLICATION (HostApplication)
