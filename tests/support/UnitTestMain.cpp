#include "support/TestEnvironment.h"

int main (int argc, char** argv)
{
    return testing_support::runTestsWithMessageLoop (argc, argv);
}
