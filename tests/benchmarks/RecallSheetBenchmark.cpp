// The recall sheet of 200 pictures, as the editor exports it (the copies made on the instance's
// thread, then the writer program), beside the floor of encoding the same pictures once at the
// sheet's size. Memory: the growth of the host's peak while it exports, and the writer's peak.
#include "benchmarks/CodecFloor.h"
#include "core/PluginProcessor.h"
#include "core/RecallSheetExport.h"
#include "core/SheetGathering.h"
#include "core/SheetWriterProcess.h"
#include "support/TestEnvironment.h"
#include "support/TestPictures.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace codec_floor;
using namespace testing_support;

namespace
{
    constexpr int sheetPictures = 200;
    constexpr int photoWidth = 1600, photoHeight = 1200;
    const juce::String aMark = R"([{"kind":"arrow","points":[[0.1,0.2],[0.6,0.7]],"color":"#fdd835","width":2,"text":"Gain at 2 o'clock"}])";

    // Kilobytes of the process's resident memory: now, or at its peak since the last reset.
    long residentKilobytes (const char* field, const std::string& process = "self")
    {
        std::ifstream status ("/proc/" + process + "/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind (field, 0) == 0)
                return std::atol (line.c_str() + std::strlen (field));

        return 0;
    }

    // The highest peak of memory among the programs this process's threads have started and
    // that still run (the sheet's writer): looked at while they run, since once a child is
    // collected its own figure is gone (the kernel's count for children includes this process's
    // memory, which the child shared until it started its program).
    long childrensPeakKilobytes()
    {
        long peak = 0;

        for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
        {
            std::ifstream children (task.path() / "children");
            std::string child;

            // Only once it runs the writer: until then it shares this process's memory and figures.
            while (children >> child)
                if (std::string name; std::getline (std::ifstream ("/proc/" + child + "/comm"), name) && SheetWriterProcess::program().getFileName().startsWith (name))
                    peak = std::max (peak, residentKilobytes ("VmHWM:", child));
        }

        return peak;
    }

    void resetPeak()
    {
        std::ofstream ("/proc/self/clear_refs") << "5";
    }

    // The pictures, each a little different, so that no encoder sees the same pixels twice.
    std::vector<juce::Image> photos()
    {
        std::vector<juce::Image> images;

        for (int i = 0; i < sheetPictures; ++i)
        {
            auto image = makePatternImage (photoWidth, photoHeight);
            juce::Graphics (image).fillAll (juce::Colour ((juce::uint32) (0x20000000u | (juce::uint32) (i * 2654435761u >> 8))));
            images.push_back (image);
        }

        return images;
    }

    void encodeSheetPicturesOnce (benchmark::State& state)
    {
        std::vector<std::vector<unsigned char>> rows;

        for (const auto& photo : photos())
        {
            const auto bytes = encodeJpeg (photo);
            int width = 0, height = 0;
            rows.push_back (decodeWithLibjpeg (bytes, width, height));
        }

        for (auto _ : state)
            for (const auto& pixels : rows)
                benchmark::DoNotOptimize (encodeWithLibjpeg (pixels, photoWidth, photoHeight));
    }

    void exportSheet (benchmark::State& state, RecallSheetExport::Form form)
    {
        std::unique_ptr<RigshotAudioProcessor> processor;
        onMessageThread ([&]
                         { processor = std::make_unique<RigshotAudioProcessor>(); });
        processor->setAppProperty ("localSave", "0");
        int number = 0;

        for (const auto& photo : photos())
        {
            const auto id = "sheet-" + juce::String (number++);
            processor->insertLocalPictureBytes (id, encodeJpeg (photo), "Outboard " + juce::String (number));

            if (number % 4 == 0)
                processor->setPictureMarks (id, aMark);
        }

        const auto target = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (juce::String ("rigshot-sheet-benchmark") + RecallSheetExport::extensionOf (form));
        auto& sheet = processor->getRecallSheet();
        long hostGrowth = 0, writerPeak = 0;

        for (auto _ : state)
        {
            const auto before = residentKilobytes ("VmRSS:");
            resetPeak();
            sheet.start (RecallSheetExport::Scope::track, rigshot::SheetLayout::Paper::a4, form, target);
            while (sheet.isRunning())
            {
                writerPeak = std::max (writerPeak, childrensPeakKilobytes());
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }

            hostGrowth = std::max (hostGrowth, residentKilobytes ("VmHWM:") - before);
        }

        if (sheet.getProgress()["state"] != "done")
            state.SkipWithError ("the export did not finish");

        state.counters["pictures"] = sheetPictures;
        state.counters["sheet_MB"] = (double) target.getSize() / 1.0e6;
        state.counters["host_peak_growth_MB"] = (double) hostGrowth / 1024.0;
        state.counters["writer_peak_MB"] = (double) writerPeak / 1024.0;
        target.deleteFile();

        onMessageThread ([&]
                         { processor.reset(); });
    }

    void recallSheetPdf (benchmark::State& state) { exportSheet (state, RecallSheetExport::Form::pdf); }
    void recallSheetHtml (benchmark::State& state) { exportSheet (state, RecallSheetExport::Form::html); }
} // namespace

BENCHMARK (encodeSheetPicturesOnce)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK (recallSheetPdf)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK (recallSheetHtml)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
