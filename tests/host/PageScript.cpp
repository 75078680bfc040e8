/*
 * Builds the page-test script file and reads back the page's progress from the fake cloud's
 * request log. writeScript fills the shared JavaScript prelude with the cloud's URL, appends the
 * test's body and writes the result to the path the environment names. Each report() in the page
 * becomes a request to "/__page/<step>", which pageSteps recovers in order and pageReached polls
 * for. ScopedPageScript ties the file's existence to its own lifetime, so editors opened while it
 * lives find a script and those opened after stop or destruction find none.
 */
#include "PageScript.h"

#include <stdexcept>

#include "HostTestSupport.h"

using testing_support::FakeCloud;

namespace host_testing
{
    namespace
    {
        // Shared by both scripts: find by test id, wait, report.
        constexpr auto pagePrelude = R"js(
const cloud = '@CLOUD@'
const byId = (id) => document.querySelector(`[data-testid="${id}"]`)
const report = (step) => fetch(`${cloud}/__page/${encodeURIComponent(step)}`).catch(() => {})
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
async function until(step, test, ms = 40000) {
  const end = Date.now() + ms
  while (Date.now() < end) {
    try { if (await test()) return } catch (e) {}
    await sleep(100)
  }
  await report('timed-out-' + step)
  throw new Error(step)
}
// A step that throws reports why, so a failing run says where the page stopped.
const run = (steps) => steps().catch((error) => report('failed-' + error))
// A picture is its frame's first image: the address of the first one a list shows, and whether
// the web view can load it.
const shownPictureUrl = (list) => byId(list)?.querySelector('[data-testid="picture"] img')?.getAttribute('src') ?? undefined
const loads = (url) => new Promise((resolve) => {
  if (!url) return resolve(false)
  const image = new Image()
  image.onload = () => resolve(image.naturalWidth > 0)
  image.onerror = () => resolve(false)
  image.src = url
})
const pictureShown = () => loads(shownPictureUrl('cloud-pictures'))
const options = (id) => [...(byId(id)?.options ?? [])].filter((o) => !o.hidden).map((o) => [o.value, o.textContent.trim()])
function choose(id, value) {
  const select = byId(id)
  select.value = value
  select.dispatchEvent(new Event('change', { bubbles: true }))
}
function type(element, text) {
  element.value = text
  element.dispatchEvent(new Event('input', { bubbles: true }))
}
// Calls a native function over the page's bridge as the page's own code does, with result ids
// the page never reaches.
let nextCall = 1e9
const native = (name, ...params) => new Promise((resolve) => {
  const id = nextCall++
  window.__JUCE__.backend.addEventListener('__juce__complete', ({ promiseId, result }) => { if (promiseId === id) resolve(result) })
  window.__JUCE__.backend.emitEvent('__juce__invoke', { name, params, resultId: id })
})
)js";

    } // namespace

    // Rewrites the whole file on every call, so the last body written wins for editors opened
    // afterwards.
    juce::File writeScript (const juce::String& body, const juce::String& cloudUrl)
    {
        // scripts/run-gui-test names the file before the program starts: the tests write and
        // remove the file, never the variable, since plug-in threads may read the environment.
        const auto path = juce::SystemStats::getEnvironmentVariable ("RIGSHOT_PAGE_TEST_SCRIPT", {});

        // An unset variable reads as empty, which is not absolute, so it throws here rather than
        // writing a file relative to the working directory.
        if (! juce::File::isAbsolutePath (path))
            throw std::runtime_error ("RIGSHOT_PAGE_TEST_SCRIPT is not set: run the host tests through scripts/run-gui-test");

        const juce::File file (path);
        // Every @CLOUD@ in the prelude becomes cloudUrl; the body follows the prelude unchanged,
        // so it can call byId, until, run and the other helpers directly.
        file.replaceWithText (juce::String (pagePrelude).replace ("@CLOUD@", cloudUrl) + body);
        return file;
    }

    // The steps the page has reported so far, in order.
    juce::StringArray pageSteps (FakeCloud& cloud)
    {
        juce::StringArray steps;

        for (const auto& request : cloud.getRequests())
        {
            // A request without a path yields an empty string and is skipped below.
            const juce::String path (request.value ("path", std::string()));

            if (path.startsWith ("/__page/"))
                steps.add (juce::URL::removeEscapeChars (path.fromFirstOccurrenceOf ("/__page/", false, false)));
        }

        return steps;
    }

    ScopedPageScript::ScopedPageScript (const juce::String& body, FakeCloud& cloudToReport)
        : cloud (cloudToReport)
    {
        replace (body);
    }

    // Writes to the same environment-named path again, replacing the previous body.
    void ScopedPageScript::replace (const juce::String& body)
    {
        script = writeScript (body, cloud.getUrl());
    }

    void ScopedPageScript::stop()
    {
        // Deleting the file is what makes later editors run no script; replace can write it again
        // afterwards.
        script.deleteFile();
    }

    ScopedPageScript::~ScopedPageScript()
    {
        stop();
    }

    // Re-reads the whole request log on each poll and matches by prefix, so "timed-out-" matches a
    // timeout at any step.
    bool pageReached (FakeCloud& cloud, const juce::String& prefix, std::chrono::seconds timeout)
    {
        return waitUntil ([&]
                          {
                              for (const auto& step : pageSteps (cloud))
                                  if (step.startsWith (prefix))
                                      return true;
                              return false; },
                          timeout);
    }
} // namespace host_testing
