#pragma once

namespace testing_support
{
    // Ends a test program with result once its tests are over, without destroying static objects:
    // the framework is never shut down, so its threads and the web view's still run and could still
    // be using them. Under AddressSanitizer the leak check runs here first, where every test is
    // over, and fails the program as it would at exit. It ends through _exit, which the sanitizers'
    // own exit path sees: ThreadSanitizer turns the result into its failure code when it reported
    // anything (std::_Exit would pass its reports by with the tests' result).
    [[noreturn]] void endTestProgram (int result);
} // namespace testing_support
