// The main of the small test programs that need neither JUCE nor a message loop (the LAN layers):
// gtest's own, but a run that checks nothing fails.
#include "support/CrashReport.h"
#include "support/TestSelection.h"

int main (int argc, char** argv)
{
    testing_support::reportCrashes();
    ::testing::InitGoogleTest (&argc, argv);
    return testing_support::failWhenNothingWasChecked (RUN_ALL_TESTS());
}
