#pragma once

// Included first by the server's sources. Sanitizer builds only: GCC 12 then reports false
// positives in code that is not ours, inside std::regex (maybe-uninitialized) and at Asio's memory
// fences, which ThreadSanitizer cannot model (tsan). The pragmas hold for the rest of the file.
#if defined(__GNUC__) && ! defined(__clang__)
#if defined(__SANITIZE_ADDRESS__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif
#endif
