// How fast the LAN receiver takes phone photos: one post at a time, and four phones at once;
// and how fast it reads a hostile post of escapes.
#include "core/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "lan/JsonStringLifter.h"
#include "lan/LanReceiver.h"
#include "support/RawHttp.h"
#include "support/TestEnvironment.h"
#include "support/TestPictures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

using namespace testing_support;

namespace
{
    struct ListeningInstance
    {
        ListeningInstance()
        {
            onMessageThread ([this]
                             { processor = std::make_unique<RigshotAudioProcessor>(); });
            processor->prepareToPlay (48000, 256);
            waitUntil ([this]
                       { return processor->getLanPort() != 0; });
        }

        ~ListeningInstance()
        {
            onMessageThread ([this]
                             { processor.reset(); });
        }

        std::string request (const std::string& id) const
        {
            const nlohmann::json body{ { "id", id }, { "picture", { { "dataUrl", toDataUrl (phonePhoto()) } } } };
            return postRequest ("/picture", body.dump());
        }

        std::unique_ptr<RigshotAudioProcessor> processor;
    };

    void lanPostPhoneJpeg (benchmark::State& state)
    {
        ListeningInstance instance;
        const auto port = instance.processor->getLanPort();
        const auto request = instance.request ("post");
        state.counters["jpeg_MB"] = (double) phonePhoto().getSize() / 1.0e6;

        for (auto _ : state)
            if (rawExchange (port, request, 60000).rfind ("HTTP/1.1 200 OK", 0) != 0)
                state.SkipWithError ("the post was not accepted");
    }

    // The process's peak resident memory in bytes since the mark was last reset.
    double peakResidentBytes()
    {
        const auto status = juce::File ("/proc/self/status").loadFileAsString();
        const auto line = status.fromFirstOccurrenceOf ("VmHWM:", false, false).upToFirstOccurrenceOf ("\n", false, false);
        return line.trim().getDoubleValue() * 1024.0;
    }

    // How much more memory one phone photo's post takes at its peak than the process held
    // before it, as a multiple of the photo's own size. Run it on its own
    // (--benchmark_filter=lanPeakMemoryOfOnePost): after the other benchmarks the allocator
    // keeps what they freed resident, and the post grows into that without raising the peak.
    void lanPeakMemoryOfOnePost (benchmark::State& state)
    {
        ListeningInstance instance;
        const auto port = instance.processor->getLanPort();
        int iteration = 0;

        for (auto _ : state)
        {
            state.PauseTiming();
            const auto request = instance.request ("peak" + std::to_string (iteration++));
            juce::File ("/proc/self/clear_refs").replaceWithText ("5");
            const auto before = peakResidentBytes();
            state.ResumeTiming();

            if (rawExchange (port, request, 60000).rfind ("HTTP/1.1 200 OK", 0) != 0)
                state.SkipWithError ("the post was not accepted");

            const auto growth = peakResidentBytes() - before;
            state.counters["peak_growth_MB"] = growth / 1.0e6;
            state.counters["peak_growth_per_photo_size"] = growth / (double) phonePhoto().getSize();
        }
    }

    // POST to 200 while the editor is open against the same without it, in one run: the editor
    // builds every document again on each change, and the receiver must not wait for that. Each
    // post adds a picture, so the documents grow as in a session.
    void lanPostWithTheEditorOpen (benchmark::State& state)
    {
        ListeningInstance instance;
        const auto port = instance.processor->getLanPort();
        constexpr int posts = 8;
        int next = 0;

        const auto medianPostMs = [&]
        {
            std::vector<double> times;

            for (int i = 0; i < posts; ++i)
            {
                const auto request = instance.request ("editor" + std::to_string (next++));
                const auto start = juce::Time::getMillisecondCounterHiRes();

                if (rawExchange (port, request, 60000).rfind ("HTTP/1.1 200 OK", 0) != 0)
                    state.SkipWithError ("the post was not accepted");

                times.push_back (juce::Time::getMillisecondCounterHiRes() - start);
                // A phone's pace: the editor's work for this post overlaps the next one.
                juce::Thread::sleep (50);
            }

            std::sort (times.begin(), times.end());
            return times[times.size() / 2];
        };

        for (auto _ : state)
        {
            const auto without = medianPostMs();
            std::unique_ptr<RigshotAudioProcessorEditor> editor;
            onMessageThread ([&]
                             { editor = std::make_unique<RigshotAudioProcessorEditor> (*instance.processor); });
            const auto with = medianPostMs();
            onMessageThread ([&]
                             { editor.reset(); });

            state.counters["without_editor_ms"] = without;
            state.counters["with_editor_ms"] = with;
            state.counters["with_per_without"] = with / without;
        }
    }

    void lanFourConcurrentClients (benchmark::State& state)
    {
        ListeningInstance instance;
        const auto port = instance.processor->getLanPort();
        constexpr int clients = 4, postsPerClient = 3;
        std::atomic<int> accepted{ 0 };
        std::vector<std::string> requests;

        for (int client = 0; client < clients; ++client)
            requests.push_back (instance.request ("client" + std::to_string (client)));

        for (auto _ : state)
        {
            std::vector<std::thread> threads;

            for (int client = 0; client < clients; ++client)
                threads.emplace_back ([&, client]
                                      {
                                          for (int i = 0; i < postsPerClient; ++i)
                                              if (rawExchange (port, requests[(size_t) client], 120000).rfind ("HTTP/1.1 200 OK", 0) == 0)
                                                  ++accepted; });

            for (auto& thread : threads)
                thread.join();
        }

        // Every post of every phone must have been taken, or the time means nothing.
        if (accepted != (int) state.iterations() * clients * postsPerClient)
            state.SkipWithError ("a post was not accepted");

        state.SetItemsProcessed (state.iterations() * clients * postsPerClient);
    }

    // A post whose picture is 16 MB of escapes ("\n" over and over), against a plain pass over the
    // same bytes in the same run (a search for a byte it lacks, and a copy): the lifter alone, and
    // the whole post through the receiver's route, without a socket. Each is read once, so both
    // stay within a small multiple of the plain pass; reading from every escape again took minutes.
    void lanPostOfSixteenMegabytesOfEscapes (benchmark::State& state)
    {
        std::string body = R"({"id":"escapes","picture":{"dataUrl":")";

        while (body.size() < 16 * 1024 * 1024)
            body += "\\n";

        body += R"("}})";

        int posts = 0;
        LanReceiver receiver ({ [&] (std::optional<LanReceiver::PicturePost>)
                                { ++posts; },
                                [] {} });
        rigshot::HttpServer server;
        receiver.addRoutes (server);

        using Clock = std::chrono::steady_clock;
        const auto msSince = [] (Clock::time_point start)
        { return std::chrono::duration<double, std::milli> (Clock::now() - start).count(); };
        double baselineMs = 1e30, liftMs = 1e30, postMs = 1e30;

        for (auto _ : state)
        {
            // Into a block of its own, as the lifter writes the string's value.
            auto start = Clock::now();
            {
                const auto* absent = std::memchr (body.data(), 0, body.size());
                const auto copy = std::make_unique_for_overwrite<char[]> (body.size());
                std::memcpy (copy.get(), body.data(), body.size());
                benchmark::DoNotOptimize (absent);
                benchmark::DoNotOptimize (copy.get());
            }
            baselineMs = std::min (baselineMs, msSince (start));

            start = Clock::now();
            const rigshot::JsonStringLifter lifter (body, 64 * 1024);
            benchmark::DoNotOptimize (lifter.rest().data());
            liftMs = std::min (liftMs, msSince (start));

            rigshot::HttpServer::Request request;
            request.method = "POST";
            request.path = "/picture";
            request.body = body;
            std::string reply;
            start = Clock::now();
            server.handle (request, reply);
            postMs = std::min (postMs, msSince (start));

            if (reply.rfind ("HTTP/1.1 200 OK", 0) != 0)
                state.SkipWithError ("the post was not answered 200");
        }

        if (posts != (int) state.iterations())
            state.SkipWithError ("a post was not handed over");

        state.counters["body_MB"] = (double) body.size() / 1.0e6;
        state.counters["plain_pass_ms"] = baselineMs;
        state.counters["lift_ms"] = liftMs;
        state.counters["lift_per_plain_pass"] = liftMs / baselineMs;
        state.counters["post_ms"] = postMs;
        state.counters["post_per_plain_pass"] = postMs / baselineMs;
    }
} // namespace

BENCHMARK (lanPostPhoneJpeg)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5)->Repetitions (3)->ReportAggregatesOnly (true);
BENCHMARK (lanPeakMemoryOfOnePost)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
BENCHMARK (lanPostWithTheEditorOpen)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
BENCHMARK (lanFourConcurrentClients)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);
BENCHMARK (lanPostOfSixteenMegabytesOfEscapes)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
