#pragma once

#include "HostTestSupport.h"

#include "host/HostWindow.h"
#include "host/MessageThread.h"
#include "host/PluginHost.h"

#include <gtest/gtest.h>

// The built plug-in, loaded through JUCE's VST3 hosting as a DAW would load it, with its
// editor in a window of our own.
class HostedPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto bundle = PluginHost::findBuiltPlugin();
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
        portsBeforeLoad = host_testing::receiverPorts();
        const auto error = host.load (bundle);
        ASSERT_TRUE (error.isEmpty()) << error;
    }

    void TearDown() override
    {
        closeEditor();
        host_testing::park (host);
    }

    // contentScale: the scale the host gives the editor, as a DAW on a scaled display does.
    juce::Rectangle<int> openEditor (float contentScale = 1.0f)
    {
        return runOnMessageThread ([this, contentScale]
                                   {
                                       auto* editor = host.getInstance()->createEditorIfNeeded();
                                       window = std::make_unique<HostWindow> ("Rigshot", editor, [] {}, contentScale);
                                       return editor->getLocalBounds(); });
    }

    void closeEditor()
    {
        runOnMessageThread ([this]
                            {
                                window.reset();
                                return true; });
    }

    // Parks this instance and loads a fresh one in its place.
    void reload()
    {
        closeEditor();
        host_testing::park (host);
        const auto error = host.load (PluginHost::findBuiltPlugin());
        ASSERT_TRUE (error.isEmpty()) << error;
    }

    // Parks this instance, loads a fresh one and returns the port its receiver took.
    unsigned short reloadAndFindNewReceiver();

    // The port the receiver of the instance loaded by SetUp took (parked instances listen too).
    unsigned short ownReceiverPort() { return host_testing::newReceiverPort (portsBeforeLoad); }

    PluginHost host;
    std::unique_ptr<HostWindow> window;
    std::vector<unsigned short> portsBeforeLoad;
};
