#include "HostTestSupport.h"

#include "host/HostWindow.h"
#include "host/MessageThread.h"
#include "host/PluginHost.h"

#include "support/RawHttp.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace host_testing;

// What a DAW does when a track or a project is closed: it deletes the instances, often with the
// editor still open, while the phone may still be sending, and unloads the module once the last
// one is gone. This program runs that path and then ends the normal way, so that the framework's
// shutdown runs and, in the AddressSanitizer build, LeakSanitizer reports whatever was left.
namespace
{
    const juce::String okReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK";

    struct Track
    {
        PluginHost host;
        std::unique_ptr<HostWindow> window;
        unsigned short port = 0;

        void load()
        {
            const auto before = receiverPorts();
            const auto error = host.load (PluginHost::findBuiltPlugin());
            ASSERT_TRUE (error.isEmpty()) << error;
            host.startAudio();

            port = newReceiverPort (before);
            ASSERT_NE (port, 0);
        }

        void openEditorAndWaitForThePage()
        {
            traceFile().deleteFile();
            runOnMessageThread ([this]
                                { window = std::make_unique<HostWindow> ("Rigshot", host.getInstance()->createEditorIfNeeded(), [] {}); });
            ASSERT_TRUE (pageAnswered (std::chrono::seconds (60)));
        }

        // The DAW's order: the editor's window goes first, then the instance, both on the
        // message thread and in one go.
        void remove()
        {
            host.stopAudio();

            runOnMessageThread ([this]
                                {
                                    window.reset();
                                    host.unload(); });
        }
    };
} // namespace

TEST (HostTeardown, instancesDeletedWithTheEditorOpenOrClosedWhilePicturesArrive)
{
    const auto jpeg = testing_support::encodeJpeg (testing_support::makePatternImage (640, 480));

    Track first, second;
    ASSERT_NO_FATAL_FAILURE (first.load());
    ASSERT_NO_FATAL_FAILURE (second.load());
    ASSERT_NO_FATAL_FAILURE (first.openEditorAndWaitForThePage());

    // The phone keeps sending to the first instance, at a phone's pace, until its receiver is
    // gone.
    std::atomic<bool> sending{ true };
    std::atomic<int> accepted{ 0 };
    std::thread phone ([&]
                       {
                           for (int i = 0; sending.load() && i < 10; ++i)
                           {
                               if (postPicture (first.port, "late-" + juce::String (i), jpeg, {}) == okReply)
                                   ++accepted;

                               std::this_thread::sleep_for (std::chrono::milliseconds (100));
                           } });

    ASSERT_TRUE (waitUntil ([&]
                            { return accepted.load() >= 3; },
                            std::chrono::seconds (60)));
    first.remove();
    sending = false;
    phone.join();

    // The receiver went with the instance.
    std::atomic<bool> connected{ false };
    testing_support::rawExchange (first.port, "GET /picture HTTP/1.1\r\nHost: x\r\n\r\n", 2000, false, &connected);
    EXPECT_FALSE (connected.load());

    // The second one had its editor open once, closed, and is deleted later.
    ASSERT_NO_FATAL_FAILURE (second.openEditorAndWaitForThePage());
    EXPECT_EQ (postPicture (second.port, "kept", jpeg, {}), okReply);
    runOnMessageThread ([&]
                        { second.window.reset(); });
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    second.remove();

    testing_support::rawExchange (second.port, "GET /picture HTTP/1.1\r\nHost: x\r\n\r\n", 2000, false, &connected);
    EXPECT_FALSE (connected.load());
}
