#pragma once

// Put in front of every C++ file of a build with assertions on (RIGSHOT_ASSERTIONS, the
// AddressSanitizer folder): a failed assertion, the framework's or ours (jassert,
// JUCE_ASSERT_MESSAGE_THREAD), prints where it failed and the stack that led there, and the run
// goes on so that one run shows every assertion it meets. scripts/test-sanitize fails a run whose
// output holds the line; with RIGSHOT_ASSERTIONS_ABORT set the program aborts instead (to keep
// a fuzz input that trips one, run its fuzzer with it set).

#include <cstdio>
#include <cstdlib>

// The stack comes from the sanitizer's runtime, when there is one.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#include <sanitizer/common_interface_defs.h>
#define RIGSHOT_ASSERTION_STACK 1
#endif
#endif

inline void rigshotReportFailedAssertion (const char* file, int line) noexcept
{
    std::fprintf (stderr, "JUCE Assertion failure in %s:%d\n", file, line);

#if RIGSHOT_ASSERTION_STACK
    __sanitizer_print_stack_trace();
#endif

    std::fflush (stderr);

    if (std::getenv ("RIGSHOT_ASSERTIONS_ABORT") != nullptr)
        std::abort();
}

#define JUCE_LOG_CURRENT_ASSERTION ::rigshotReportFailedAssertion (__FILE__, __LINE__);
