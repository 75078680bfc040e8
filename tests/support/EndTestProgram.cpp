#include "support/EndTestProgram.h"

#include <cstdio>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define RIGSHOT_CHECKS_LEAKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RIGSHOT_CHECKS_LEAKS 1
#endif
#endif

#if RIGSHOT_CHECKS_LEAKS
#include <sanitizer/lsan_interface.h>
#endif

namespace testing_support
{
    void endTestProgram (int result)
    {
        std::fflush (nullptr);

#if RIGSHOT_CHECKS_LEAKS
        // Ends the program with the leak checker's exit code when it finds a leak.
        __lsan_do_leak_check();
#endif

        ::_exit (result);
    }
} // namespace testing_support
