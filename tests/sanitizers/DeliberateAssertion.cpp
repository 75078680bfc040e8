// A failed assertion on purpose, inside the framework as the plug-in's library builds it: a check
// of scripts/test-sanitize itself, built only in the AddressSanitizer folder (assertions on) and
// never run as a test. It ends normally with 0, so only the assertion's report can fail it.
#include <juce_core/juce_core.h>

int main()
{
    juce::Random random (1);
    // The framework asserts that the range is not empty.
    (void) random.nextInt (0);
    return 0;
}
