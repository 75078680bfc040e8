#include "FuzzSupport.h"

#include "state/SavedStateFormat.h"
#include "support/ScratchHome.h"

#include <cstdlib>
#include <utility>

namespace juce::detail
{
    // The framework's own step of its message loop (juce_Messaging_linux.cpp). Its public loop
    // runs until quit, which a fuzz program that owns its main thread never asks for.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace fuzzing
{
    namespace
    {
        // Never shut down: the framework's own statics are destroyed at exit in an order that
        // its shutdown does not expect.
        juce::ScopedJuceInitialiser_GUI* framework = nullptr;
        RigshotAudioProcessor* sharedProcessor = nullptr;

        juce::File makeScratchHome()
        {
            if (const auto* given = std::getenv ("RIGSHOT_FUZZ_HOME"); given != nullptr && *given != 0)
                return juce::File (given);

            char pattern[] = "/tmp/rigshot-fuzz-home-XXXXXX";
            const auto* made = ::mkdtemp (pattern);
            return juce::File (made != nullptr ? made : "/tmp/rigshot-fuzz-home");
        }

        void shutDown()
        {
            // Before static destruction: the processor's workers must not outlive the statics
            // they use.
            delete std::exchange (sharedProcessor, nullptr);
            dispatchPendingMessages();
        }
    } // namespace

    void initialise()
    {
        testing_support::useScratchHome (makeScratchHome());

        framework = new juce::ScopedJuceInitialiser_GUI();
        sharedProcessor = new RigshotAudioProcessor();
        std::atexit (shutDown);
        dispatchPendingMessages();
    }

    RigshotAudioProcessor& processor()
    {
        return *sharedProcessor;
    }

    void dispatchPendingMessages()
    {
        for (int i = 0; i < 1000 && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }

    juce::File instanceFolder()
    {
        return juce::File (processor().getLocalFolderForInstance (false));
    }

    juce::MemoryBlock makeSavedState (const juce::ValueTree& tree, const std::string& document, const std::vector<std::pair<juce::String, juce::MemoryBlock>>& pictures)
    {
        std::vector<SavedStateFormat::Picture> saved;

        for (const auto& [id, bytes] : pictures)
            saved.push_back ({ id, bytes });

        const auto xml = tree.createXml();
        return SavedStateFormat::write (xml.get(), document, saved);
    }

    void resetProcessor()
    {
        juce::ValueTree tree ("savedParams");
        tree.setProperty ("mode", 2, nullptr);
        tree.setProperty ("localFolderName", "fuzz", nullptr);
        tree.setProperty ("captureSecret", captureSecret, nullptr);
        const auto state = makeSavedState (tree, "null", {});

        auto& p = processor();
        p.setStateInformation (state.getData(), (int) state.getSize());
        p.setProjects (nlohmann::json());
        p.resetPictures();
        p.takeToasts();
    }

    const juce::MemoryBlock& smallJpeg()
    {
        static const auto bytes = []
        {
            juce::Image image (juce::Image::RGB, 8, 6, true);
            image.clear (image.getBounds(), juce::Colours::orange);
            juce::MemoryOutputStream out;
            juce::JPEGImageFormat jpeg;
            jpeg.writeImageToStream (image, out);
            return out.getMemoryBlock();
        }();
        return bytes;
    }
} // namespace fuzzing
