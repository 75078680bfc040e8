#include "support/CrashReport.h"

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <initializer_list>
#include <sys/prctl.h>
#include <unistd.h>

namespace testing_support
{
    namespace
    {
        void writeText (const char* text)
        {
            const auto length = std::strlen (text);
            [[maybe_unused]] const auto written = ::write (STDERR_FILENO, text, length);
        }

        // Only async-signal-safe calls here, apart from backtrace, whose first call (which may
        // load the unwinder) is made before any handler can run.
        void onFault (int signalNumber)
        {
            char threadName[17] = {};
            ::prctl (PR_GET_NAME, threadName, 0, 0, 0);

            writeText ("\n*** test program died of ");
            writeText (strsignal (signalNumber));
            writeText (" in thread \"");
            writeText (threadName);
            writeText ("\"; stack (resolve with addr2line -Cfpe <program> <offset>):\n");

            void* frames[64];
            const auto count = ::backtrace (frames, 64);
            ::backtrace_symbols_fd (frames, count, STDERR_FILENO);

            // The handler was installed to run once: the signal raised again ends the process
            // as it would have ended without it.
            ::raise (signalNumber);
        }
    } // namespace

    void reportCrashes()
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        return;
#else
        void* warmUp[1];
        ::backtrace (warmUp, 1);

        struct sigaction action
        {
        };
        action.sa_handler = onFault;
        action.sa_flags = SA_RESETHAND | SA_ONSTACK;
        sigemptyset (&action.sa_mask);

        for (const auto signalNumber : { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT })
            ::sigaction (signalNumber, &action, nullptr);
#endif
    }
} // namespace testing_support
