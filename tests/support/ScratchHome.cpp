#include "support/ScratchHome.h"

#include <cstdlib>
#include <utility>

namespace testing_support
{
    void useScratchHome (const juce::File& home)
    {
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        for (const auto& [variable, child] : { std::pair{ "XDG_CONFIG_HOME", ".config" },
                                               std::pair{ "XDG_CACHE_HOME", ".cache" },
                                               std::pair{ "XDG_DATA_HOME", ".local/share" },
                                               std::pair{ "XDG_DOCUMENTS_DIR", "Documents" } })
        {
            const auto folder = home.getChildFile (child);
            folder.createDirectory();
            ::setenv (variable, folder.getFullPathName().toRawUTF8(), 1);
        }

        // Nothing under test may open the user's browser: a stand-in opener comes first on PATH
        // and records its calls in the scratch home.
        const auto path = juce::String (RIGSHOT_FAKE_OPENER_DIR) + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
        ::setenv ("PATH", path.toRawUTF8(), 1);

        // Nothing under test may reach the real service: requests go to a closed loopback port
        // and fail at once.
        ::setenv ("RIGSHOT_CLOUD_URL", "http://127.0.0.1:9", 0);
    }
} // namespace testing_support
