// What an instance costs while it does nothing, as a session of many tracks has it: the threads,
// open files and memory each adds to the host, and the host's message-thread time that loading,
// opening a project into and closing the instances takes in all.
#include "core/PluginProcessor.h"
#include "support/TestEnvironment.h"
#include "support/ThisProcess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

using namespace testing_support;

namespace
{
    double residentMegabytes()
    {
        std::ifstream status ("/proc/self/status");

        for (std::string line; std::getline (status, line);)
            if (line.rfind ("VmRSS:", 0) == 0)
                return std::stod (line.substr (6)) / 1024.0;

        return 0.0;
    }

    void idleInstances (benchmark::State& state)
    {
        using Clock = std::chrono::steady_clock;
        const auto count = (size_t) state.range (0);

        // A project's state as a local instance saves it: what opening the project gives each.
        juce::MemoryBlock savedState;
        onMessageThread ([&]
                         {
                             RigshotAudioProcessor first;
                             first.toggleMode (Mode::local);
                             first.getStateInformation (savedState); });
        drainMessageThread();

        for (auto _ : state)
        {
            const auto threads = (double) threadsOfThisProcess(), files = (double) openFilesOfThisProcess();
            const auto memory = residentMegabytes();
            std::vector<std::unique_ptr<RigshotAudioProcessor>> instances;
            Clock::duration loading{}, closing{};

            onMessageThread ([&]
                             {
                                 const auto start = Clock::now();

                                 for (size_t i = 0; i < count; ++i)
                                 {
                                     instances.push_back (std::make_unique<RigshotAudioProcessor>());
                                     instances.back()->setStateInformation (savedState.getData(), (int) savedState.getSize());
                                     // As a host readies a track to play: a local instance's receiver
                                     // and advertisement start then.
                                     instances.back()->prepareToPlay (48000.0, 512);
                                 }

                                 loading = Clock::now() - start; });

            // What each started for later (its receiver, its advertisement) has settled.
            std::this_thread::sleep_for (std::chrono::seconds (2));
            drainMessageThread();
            state.counters["threads_per_instance"] = ((double) threadsOfThisProcess() - threads) / (double) count;
            state.counters["files_per_instance"] = ((double) openFilesOfThisProcess() - files) / (double) count;
            state.counters["MB_per_instance"] = (residentMegabytes() - memory) / (double) count;

            onMessageThread ([&]
                             {
                                 const auto start = Clock::now();
                                 instances.clear();
                                 closing = Clock::now() - start; });
            drainMessageThread();

            const auto ms = [] (Clock::duration d)
            { return std::chrono::duration<double, std::milli> (d).count(); };
            const auto milliseconds = ms (loading + closing);
            state.counters["message_thread_ms_in_all"] = milliseconds;
            state.counters["of_which_closing_ms"] = ms (closing);
            // The budget a session's instances have on the host's message thread: one second.
            state.counters["of_one_second"] = milliseconds / 1000.0;
        }
    }
} // namespace

BENCHMARK (idleInstances)->Arg (1)->Arg (16)->Arg (100)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
