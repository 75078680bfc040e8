#include "lan/BonjourService.h"

#include "support/ThisProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using rigshot::BonjourService;

namespace
{
    // Everything that talks to a daemon runs only next to the private one that scripts/with-avahi
    // starts in a loopback-only namespace, so nothing is ever announced beyond this machine.
    bool besidePrivateDaemon()
    {
        const char* flag = std::getenv ("RIGSHOT_AVAHI_NAMESPACE");
        return flag != nullptr && std::string (flag) == "1";
    }

    struct Browsed
    {
        std::string interface, protocol, name, type, domain, address;
        int port = 0;
    };

    // What a DNS-SD browser on this machine resolves for the type right now. A browser that could
    // not ask the daemon throws: an empty answer must mean that nothing is advertised, never that
    // nobody looked.
    std::vector<Browsed> browse (const std::string& type)
    {
        std::vector<Browsed> found;
        auto* pipe = ::popen (("timeout 10 avahi-browse -rpt " + type + " 2>/dev/null").c_str(), "r");

        if (pipe == nullptr)
            throw std::runtime_error ("avahi-browse could not be started");

        char line[1024];

        while (std::fgets (line, sizeof (line), pipe) != nullptr)
        {
            // =;lo;IPv4;23817-Track;_rigshot._udp;local;host.local;127.0.0.1;9000;
            if (line[0] != '=')
                continue;

            std::vector<std::string> fields;
            std::stringstream stream (line);

            for (std::string field; std::getline (stream, field, ';');)
                fields.push_back (field);

            if (fields.size() >= 9)
                found.push_back ({ fields[1], fields[2], fields[3], fields[4], fields[5], fields[7], std::atoi (fields[8].c_str()) });
        }

        if (const auto status = ::pclose (pipe); status != 0)
            throw std::runtime_error ("avahi-browse failed (status " + std::to_string (status) + "), so nothing can be said about what is advertised");

        return found;
    }

    bool isAdvertised (const std::vector<Browsed>& found, const std::string& name, int port)
    {
        for (auto& b : found)
            if (b.name == name && b.port == port && b.interface == "lo" && b.protocol == "IPv4"
                && b.type == "_rigshot._udp" && b.domain == "local" && b.address == "127.0.0.1")
                return true;

        return false;
    }

    // Polls the browser until the condition holds; the daemon needs a moment to probe and announce.
    template <typename Condition>
    bool eventually (Condition condition)
    {
        const auto giveUp = std::chrono::steady_clock::now() + 15s;

        while (std::chrono::steady_clock::now() < giveUp)
        {
            if (condition (browse ("_rigshot._udp")))
                return true;

            std::this_thread::sleep_for (200ms);
        }

        return false;
    }

    // Registers and waits for the daemon's answer.
    struct Registered
    {
        // Several can be asked for at once and waited for together: the daemon probes a new name
        // for about a second before it answers.
        enum class Wait
        {
            now,
            later
        };

        Registered (const std::string& name, unsigned short port, Wait wait = Wait::now)
            : service (std::make_unique<BonjourService> ("_rigshot._udp", name, "local"))
        {
            started = service->registerAsync ([this] (BonjourService&, bool ok, std::string message)
                                              {
                                                  if (! reported.exchange (true))
                                                      answer.set_value (ok ? "" : message); },
                                              htons (port));

            if (wait == Wait::now)
                waitForAnswer();
        }

        void waitForAnswer()
        {
            if (started && answered.wait_for (15s) == std::future_status::ready)
                error = answered.get();
            else
                error = "no answer";
        }

    private:
        // Declared before the service, which is therefore destroyed (and its answers no longer delivered) first.
        std::promise<std::string> answer;
        std::future<std::string> answered = answer.get_future();
        std::atomic<bool> reported{ false };

    public:
        bool started = false;
        std::string error;
        std::unique_ptr<BonjourService> service;
    };

    class BonjourServiceTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (! besidePrivateDaemon())
                GTEST_SKIP() << "needs the private avahi-daemon: run under scripts/with-avahi";
        }
    };

    //==============================================================================
    TEST_F (BonjourServiceTest, AdvertisesTheNameAndPortAndWithdrawsOnDestruction)
    {
        Registered track ("23817-Track", 9000);
        ASSERT_TRUE (track.started);
        ASSERT_EQ (track.error, "");
        EXPECT_EQ (track.service->getRegisteredName(), "23817-Track");

        // The port goes to the daemon as given, so a port that was not byte-swapped would show as 10275.
        EXPECT_TRUE (eventually ([] (const std::vector<Browsed>& found)
                                 { return isAdvertised (found, "23817-Track", 9000); }));

        // One object holds one registration.
        EXPECT_FALSE (track.service->registerAsync ([] (BonjourService&, bool, std::string) {}, htons (9001)));

        track.service.reset();
        EXPECT_TRUE (eventually ([] (const std::vector<Browsed>& found)
                                 { return found.empty(); }));
    }

    TEST_F (BonjourServiceTest, TwoServicesLiveSideBySide)
    {
        Registered track ("23817-Track", 9000);
        Registered drums ("31002-Drums", 9001);
        ASSERT_EQ (track.error, "");
        ASSERT_EQ (drums.error, "");

        EXPECT_TRUE (eventually ([] (const std::vector<Browsed>& found)
                                 { return isAdvertised (found, "23817-Track", 9000) && isAdvertised (found, "31002-Drums", 9001); }));

        track.service.reset();
        EXPECT_TRUE (eventually ([] (const std::vector<Browsed>& found)
                                 { return ! isAdvertised (found, "23817-Track", 9000) && isAdvertised (found, "31002-Drums", 9001); }));
    }

    // A session's instances each advertise: they share one connection to the daemon and its thread,
    // and each adds only the descriptor its answers are handed over on. The thread goes with the last.
    TEST_F (BonjourServiceTest, RegistrationsShareOneConnectionAndItsThread)
    {
        const auto threadsBefore = testing_support::threadsOfThisProcess();
        auto first = std::make_unique<Registered> ("10000-Track", 9000);
        ASSERT_EQ (first->error, "");
        const auto threads = testing_support::threadsOfThisProcess();
        const auto files = testing_support::openFilesOfThisProcess();

        std::vector<std::unique_ptr<Registered>> more;

        for (int i = 1; i < 20; ++i)
            more.push_back (std::make_unique<Registered> (std::to_string (10000 + i) + "-Track", (unsigned short) (9000 + i), Registered::Wait::later));

        for (auto& each : more)
        {
            each->waitForAnswer();
            ASSERT_EQ (each->error, "");
        }

        EXPECT_EQ (testing_support::threadsOfThisProcess(), threads);
        EXPECT_LE (testing_support::openFilesOfThisProcess(), files + more.size());
        EXPECT_TRUE (eventually ([] (const std::vector<Browsed>& found)
                                 { return isAdvertised (found, "10000-Track", 9000) && isAdvertised (found, "10019-Track", 9019); }));

        more.clear();
        first.reset();
        EXPECT_EQ (testing_support::threadsOfThisProcess(), threadsBefore) << "the connection outlived its last registration";
        EXPECT_TRUE (eventually ([] (const std::vector<Browsed>& found)
                                 { return found.empty(); }));
    }

    // Another instance on this machine already holds the name: refused at once, never renamed.
    TEST_F (BonjourServiceTest, ANameTakenOnThisMachineIsRefusedAtOnce)
    {
        Registered track ("23817-Track", 9000);
        ASSERT_EQ (track.error, "");

        BonjourService again ("_rigshot._udp", "23817-Track", "local");
        std::atomic<bool> called{ false };
        EXPECT_FALSE (again.registerAsync ([&] (BonjourService&, bool, std::string)
                                           { called = true; },
                                           htons (9001)));
        EXPECT_NE (again.getStartError(), 0);
        EXPECT_FALSE (BonjourService::meansNoDaemon (again.getStartError()));
        std::this_thread::sleep_for (200ms);
        EXPECT_FALSE (called);
    }

    // The daemon restarts (an update, a crash): the registration says it is over, and the next one
    // reaches the new daemon instead of the connection the old one dropped.
    TEST_F (BonjourServiceTest, AfterADaemonRestartTheNextRegistrationReachesTheNewDaemon)
    {
        const char* config = std::getenv ("RIGSHOT_AVAHI_CONFIG");
        ASSERT_NE (config, nullptr) << "scripts/with-avahi names the daemon's configuration";

        std::mutex lock;
        std::vector<bool> answers;
        const auto answersSoFar = [&]
        {
            const std::scoped_lock hold (lock);
            return answers;
        };
        const auto waitFor = [&] (const std::vector<bool>& wanted)
        {
            for (int i = 0; i < 150 && answersSoFar() != wanted; ++i)
                std::this_thread::sleep_for (100ms);

            return answersSoFar() == wanted;
        };

        BonjourService track ("_rigshot._udp", "23817-Track", "local");
        ASSERT_TRUE (track.registerAsync ([&] (BonjourService&, bool ok, std::string)
                                          {
                                              const std::scoped_lock hold (lock);
                                              answers.push_back (ok); },
                                          htons (9000)));
        ASSERT_TRUE (waitFor ({ true }));

        ASSERT_EQ (std::system ("avahi-daemon --kill"), 0);
        EXPECT_TRUE (waitFor ({ true, false })) << "the lost daemon was not reported";

        const auto start = std::string ("avahi-daemon --no-drop-root --no-chroot --no-rlimits --daemonize -f '") + config + "'";
        ASSERT_EQ (std::system (start.c_str()), 0);
        bool answering = false;

        for (int i = 0; i < 100 && ! answering; ++i)
        {
            answering = std::system ("avahi-browse -at >/dev/null 2>&1") == 0;
            std::this_thread::sleep_for (100ms);
        }

        ASSERT_TRUE (answering);
        Registered drums ("31002-Drums", 9001);
        EXPECT_EQ (drums.error, "");
        EXPECT_TRUE (eventually ([] (const std::vector<Browsed>& found)
                                 { return isAdvertised (found, "31002-Drums", 9001); }));
    }

    // Needs no daemon, so it runs anywhere: the library is pointed at a bus that does not exist, so no
    // daemon, not even the machine's own, can be reached. The bus address is read only once per process,
    // so the case runs in a freshly started copy of this program.
    void registerWithoutDaemon()
    {
        ::setenv ("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/rigshot-test-bus", 1);
        std::atomic<bool> called{ false };
        bool started = true, toldNoDaemon = false;

        {
            BonjourService service ("_rigshot._udp", "23817-Track", "local");
            started = service.registerAsync ([&] (BonjourService&, bool, std::string)
                                             { called = true; },
                                             htons (9000));
            toldNoDaemon = BonjourService::meansNoDaemon (service.getStartError());
        }

        std::exit (started ? 1 : called       ? 2
                             : ! toldNoDaemon ? 3
                                              : 0);
    }

    TEST (BonjourServiceWithoutDaemon, RegistrationFailsAtOnceAndNeverCallsBack)
    {
        GTEST_FLAG_SET (death_test_style, "threadsafe");
        EXPECT_EXIT (registerWithoutDaemon(), ::testing::ExitedWithCode (0), "");
    }
} // namespace

TEST (BonjourServiceName, longNamesAreCutOnACharacterBoundary)
{
    using rigshot::BonjourService;
    const std::string ascii (80, 'a');
    EXPECT_EQ (BonjourService::shortenName (ascii), std::string (63, 'a'));
    EXPECT_EQ (BonjourService::shortenName ("12345-Track"), "12345-Track");

    // "é" is two bytes, "🎸" four: a cut inside either backs off to the character's start.
    for (const auto* tail : { "é", "🎸" })
    {
        for (std::size_t prefix = 55; prefix < 64; ++prefix)
        {
            std::string name (prefix, 'x');

            while (name.size() < 80)
                name += tail;

            const auto shortened = BonjourService::shortenName (name);
            EXPECT_LE (shortened.size(), 63u);
            EXPECT_GE (shortened.size(), 60u);
            EXPECT_EQ (name.compare (0, shortened.size(), shortened), 0);
            // The next byte starts a character: nothing was cut in two.
            EXPECT_NE ((static_cast<unsigned char> (name[shortened.size()]) & 0xC0), 0x80) << prefix << " " << tail;
        }
    }
}
