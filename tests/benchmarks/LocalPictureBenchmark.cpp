// Compares the cost of taking one phone photo into the local library with the floor set by
// the codecs alone: decoding the received JPEG at the scale the display copy is made from, and
// encoding the display copy. The floor with the photo decoded in full, which earlier runs used,
// is measured beside it.
#include "benchmarks/CodecFloor.h"
#include "core/PluginProcessor.h"
#include "local/LocalPictureFiles.h"
#include "local/LocalPictureStore.h"
#include "local/LocalRecordsDocument.h"
#include "picture/DisplayCopy.h"
#include "picture/PictureDecoding.h"
#include "state/SavedStateFormat.h"
#include "support/TestEnvironment.h"
#include "support/TestPictures.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

using namespace codec_floor;
using namespace testing_support;

namespace
{
    // The display copy the plug-in makes of the photo, as rows of pixels: encoding it costs what
    // encoding a real photo costs, which a flat buffer would not.
    std::vector<unsigned char> displayCopyPixels (int& width, int& height)
    {
        const auto& photo = phonePhoto();
        const auto display = resizeToMax (decodeUpright (photo.getData(), photo.getSize()), displayMaxDimension()).convertedToFormat (juce::Image::RGB);
        const juce::Image::BitmapData rows (display, juce::Image::BitmapData::readOnly);
        width = rows.width;
        height = rows.height;
        std::vector<unsigned char> pixels ((size_t) width * (size_t) height * 3);

        for (int y = 0; y < height; ++y)
            std::memcpy (pixels.data() + (size_t) y * (size_t) width * 3, rows.getLinePointer (y), (size_t) width * 3);

        return pixels;
    }

    // The photo decoded at eighths / 8 and the display copy encoded.
    void decodeAndEncode (benchmark::State& state, unsigned eighths)
    {
        const auto& photo = phonePhoto();
        int displayWidth = 0, displayHeight = 0;
        const auto display = displayCopyPixels (displayWidth, displayHeight);
        int width = 0, height = 0;
        decodeWithLibjpeg (photo, width, height, eighths);
        state.counters["decoded_MP"] = (double) width * height / 1.0e6;

        for (auto _ : state)
        {
            benchmark::DoNotOptimize (decodeWithLibjpeg (photo, width, height, eighths));
            benchmark::DoNotOptimize (encodeWithLibjpeg (display, displayWidth, displayHeight));
        }
    }

    void codecFloor (benchmark::State& state)
    {
        decodeAndEncode (state, displayDecodeEighths (phonePhoto(), displayMaxDimension()));
    }

    void codecFloorFullDecode (benchmark::State& state)
    {
        decodeAndEncode (state, 8);
    }

    void insertLocalPicture (benchmark::State& state)
    {
        const auto dataUrl = juce::String (toDataUrl (phonePhoto()));
        std::unique_ptr<RigshotAudioProcessor> processor;
        onMessageThread ([&]
                         { processor = std::make_unique<RigshotAudioProcessor>(); });
        int round = 0;

        for (auto _ : state)
            benchmark::DoNotOptimize (processor->insertLocalPicture ("bench" + juce::String (round++), dataUrl, nullptr));

        onMessageThread ([&]
                         { processor.reset(); });
    }

    std::unique_ptr<RigshotAudioProcessor> makeProcessor()
    {
        std::unique_ptr<RigshotAudioProcessor> processor;
        onMessageThread ([&]
                         { processor = std::make_unique<RigshotAudioProcessor>(); });
        return processor;
    }

    void destroy (std::unique_ptr<RigshotAudioProcessor>& processor)
    {
        onMessageThread ([&]
                         { processor.reset(); });
    }

    // A project of count local pictures as a session leaves it: one phone photo taken in through
    // the instance, so that the tree, the display copy and the file are the plug-in's own, then
    // given count ids, each with its display copy in the state and, when withFiles, its file in
    // the instance's folder.
    struct SavedProject
    {
        juce::MemoryBlock state;
        std::size_t displayBytes = 0;
        std::size_t fileBytes = 0;
        juce::File folder;
    };

    SavedProject makeSavedProject (const juce::String& prefix, int count, bool withFiles)
    {
        auto first = makeProcessor();
        const auto& photo = phonePhoto();
        first->insertLocalPictureBytes ("seed", photo, std::nullopt);
        const auto display = first->getPictureStore().find ("seed")->display;
        juce::MemoryBlock seedState;
        first->getStateInformation (seedState);
        const juce::File folder (first->getLocalFolderForInstance (false));
        const auto contents = SavedStateFormat::read (seedState.getData(), seedState.getSize());
        destroy (first);

        LocalRecordsDocument::Records records;
        std::vector<SavedStateFormat::PictureBytes> pictures;
        const auto now = juce::Time::getCurrentTime();

        for (int i = 0; i < count; ++i)
        {
            const auto id = prefix + juce::String (i);
            std::optional<juce::String> fileName;

            if (withFiles)
            {
                const auto file = LocalPictureFiles::makeFreeFile (folder, now, "Bench", id, "jpeg");
                LocalPictureFiles::writeWhole (file, photo);
                fileName = file.getFileName();
            }

            records[id] = CachedImageData{ "2026-01-01T00:00:00Z", "picture", std::nullopt, i, fileName, nullptr };
            pictures.push_back ({ id, display->getData(), display->getSize() });
        }

        return { SavedStateFormat::write (contents->tree.get(), LocalRecordsDocument::write (records), pictures), display->getSize(), photo.getSize(), folder };
    }

    constexpr int savedPictures = 500;

    const SavedProject& projectToSave()
    {
        static const auto project = makeSavedProject ("save-", savedPictures, false);
        return project;
    }

    // What a host does at every save of a project of 500 pictures.
    void saveState (benchmark::State& state)
    {
        auto processor = makeProcessor();
        const auto& project = projectToSave();
        processor->setStateInformation (project.state.getData(), (int) project.state.getSize());
        std::size_t saved = 0;

        for (auto _ : state)
        {
            juce::MemoryBlock block;
            processor->getStateInformation (block);
            saved = block.getSize();
            benchmark::DoNotOptimize (block.getData());
        }

        state.counters["MB"] = (double) saved / 1.0e6;
        state.counters["display_KB"] = (double) project.displayBytes / 1.0e3;
        destroy (processor);
    }

    // Its floor: one copy of the saved state's bytes into a block of their own.
    void copyOfTheSavedState (benchmark::State& state)
    {
        const auto& project = projectToSave();

        for (auto _ : state)
        {
            juce::MemoryBlock copy (project.state.getData(), project.state.getSize());
            benchmark::DoNotOptimize (copy.getData());
        }
    }

    // The bytes the allocator has handed out and not had back.
    std::size_t bytesInUse()
    {
        const auto info = ::mallinfo2();
        return info.uordblks + info.hblkhd;
    }

    std::size_t residentBytes()
    {
        long pages = 0, resident = 0;

        if (auto* statm = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
                resident = 0;

            std::fclose (statm);
        }

        return (std::size_t) resident * (std::size_t)::sysconf (_SC_PAGESIZE);
    }

    // What a project of local pictures costs once reopened and its full-resolution pass is done,
    // per picture, beside its display copy. A figure of memory: one pass is enough.
    void reopenMemory (benchmark::State& state)
    {
        const auto count = (int) state.range (0);
        const auto project = makeSavedProject ("reopen-", count, true);

        for (auto _ : state)
        {
            // An instance costs what it costs before it holds any picture.
            auto processor = makeProcessor();
            juce::Thread::sleep (500);
            ::malloc_trim (0);
            const auto inUseBefore = bytesInUse();
            const auto residentBefore = residentBytes();

            // The restore queues the full-resolution pass on a worker, as in a host; it has run
            // to its end once the last picture has its copy.
            processor->setStateInformation (project.state.getData(), (int) project.state.getSize());
            const auto withFull = [&]
            {
                int found = 0;

                for (const auto& [id, picture] : processor->getPictureStore().snapshot().pictures)
                    found += picture.hasFull() ? 1 : 0;

                return found;
            };
            waitUntil ([&]
                       { return withFull() == count; },
                       std::chrono::minutes (5));
            juce::Thread::sleep (500);
            ::malloc_trim (0);

            const auto perPicture = (double) (bytesInUse() - inUseBefore) / count;
            const auto residentPerPicture = ((double) residentBytes() - (double) residentBefore) / count;
            state.counters["pictures_with_full"] = withFull();
            state.counters["heap_KB_per_picture"] = perPicture / 1.0e3;
            state.counters["rss_KB_per_picture"] = residentPerPicture / 1.0e3;
            state.counters["display_KB"] = (double) project.displayBytes / 1.0e3;
            state.counters["file_KB"] = (double) project.fileBytes / 1.0e3;
            std::printf ("reopenMemory/%d: %.0f KB heap (%.0f KB resident) per picture, display copy %.0f KB, file %.0f KB: heap / display = %.2f, resident / display = %.2f\n",
                         count,
                         perPicture / 1.0e3,
                         residentPerPicture / 1.0e3,
                         (double) project.displayBytes / 1.0e3,
                         (double) project.fileBytes / 1.0e3,
                         perPicture / (double) project.displayBytes,
                         residentPerPicture / (double) project.displayBytes);
            destroy (processor);
        }

        // A thousand photos are gigabytes on disk.
        project.folder.deleteRecursively();
    }

    // Remembers each benchmark's time (the mean where repetitions are reported as aggregates),
    // so that every figure can be printed as a ratio to its baseline from the same run.
    class RatioReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            for (const auto& run : runs)
            {
                const auto name = run.run_name.function_name;

                if (run.run_type == Run::RT_Iteration || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean"))
                    seconds[name] = run.GetAdjustedRealTime() / std::max<double> (1.0, perItem.count (name) != 0 ? perItem[name] : 1.0);
            }
        }

        void printRatio (const std::string& what, const std::string& baseline)
        {
            if (seconds.count (what) != 0 && seconds.count (baseline) != 0 && seconds[baseline] > 0)
                std::printf ("%s / %s = %.2f\n", what.c_str(), baseline.c_str(), seconds[what] / seconds[baseline]);
        }

        std::map<std::string, double> seconds;
        // Benchmarks whose one iteration stands for several items: their time is per item.
        std::map<std::string, double> perItem{ { "lanFourConcurrentClients", 12.0 } };
    };
} // namespace

BENCHMARK (codecFloor)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (codecFloorFullDecode)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (insertLocalPicture)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (copyOfTheSavedState)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (saveState)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (reopenMemory)->Arg (200)->Arg (1000)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

int main (int argc, char** argv)
{
    const auto home = isolateHome();
    benchmark::Initialize (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    auto* messageManager = juce::MessageManager::getInstance();
    RatioReporter reporter;

    std::thread runner ([&]
                        {
                            benchmark::RunSpecifiedBenchmarks (&reporter);
                            messageManager->stopDispatchLoop(); });
    messageManager->runDispatchLoop();
    runner.join();

    // Each figure against its baseline: the library against the codecs alone, a post over the
    // network against the library alone, a post among four phones against a post alone, our
    // event script against the framework's, a recall sheet against encoding its pictures once, a
    // save against a copy of its bytes (reopenMemory prints its own ratio, of memory to the
    // display copy). The codecs' floor is the display-scale decode; the ratios to the full
    // decode, the floor of earlier runs, follow it.
    std::printf ("codec floor: the photo decoded at %u/8 for a display copy of %d px\n", displayDecodeEighths (phonePhoto(), displayMaxDimension()), displayMaxDimension());
    reporter.printRatio ("insertLocalPicture", "codecFloor");
    reporter.printRatio ("insertLocalPicture", "codecFloorFullDecode");
    reporter.printRatio ("lanPostPhoneJpeg", "insertLocalPicture");
    reporter.printRatio ("lanPostPhoneJpeg", "codecFloor");
    reporter.printRatio ("lanPostPhoneJpeg", "codecFloorFullDecode");
    reporter.printRatio ("lanFourConcurrentClients", "lanPostPhoneJpeg");
    reporter.printRatio ("oursEventScript", "frameworkEventEscaping");
    reporter.printRatio ("recallSheetPdf", "encodeSheetPicturesOnce");
    reporter.printRatio ("recallSheetHtml", "encodeSheetPicturesOnce");
    reporter.printRatio ("saveState", "copyOfTheSavedState");

    home.deleteRecursively();
    return 0;
}
