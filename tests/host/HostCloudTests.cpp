#include "HostedPlugin.h"
#include "PageScript.h"

#include "support/FakeCloud.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace host_testing;
using testing_support::FakeCloud;

// The whole system in cloud mode: the real page in the hosted editor, driven by a script that
// does what a user does (sign in, switch to cloud, choose, type, create), against the fake
// cloud service. The script reports each step it reaches as a request to the fake service,
// so the test sees the page's progress in the same log as the plug-in's requests.
namespace
{
    constexpr auto firstVisitScript = R"js(
run(async () => {
  await report('started')
  await until('login-button', () => byId('login-button'))
  byId('login-button').click()
  // the popup polls the service until the phone has confirmed the code
  await until('signed-in', () => byId('account-button'))
  await report('signed-in')

  await until('mode-toggle', () => !byId('mode-toggle').querySelector('input').disabled)
  byId('mode-toggle').querySelector('input').click()
  await until('cloud-view', () => byId('cloud-view'))
  await report('cloud-view')

  await until('projects', () => !byId('project-select').disabled && options('project-select').some(([v]) => v === 'p1'))
  choose('project-select', 'p1')
  await until('version', () => byId('version-select').value === 'v2')
  await until('tracks', () => options('track-select').some(([v]) => v === 't2'))
  choose('track-select', 't2')
  await until('pictures', pictureShown)
  await report('pictures-shown-' + byId('counter').textContent.replace(/\s+/g, ''))

  type(byId('description'), 'Ribbon mic, two feet back')
  await report('description-typed')
  // the text is saved a second after the last keystroke; stay on this track until it is
  await until('description-saved', async () => {
    const requests = await (await fetch(`${cloud}/__control/requests`)).json()
    return requests.some((r) => r.method === 'PUT' && r.path === '/api/v1/pictures/i1')
  })

  byId('create-track-open').click()
  await until('create-popover', () => byId('create-track-title'))
  type(byId('create-track-title'), '  Room mics ')
  await until('create-enabled', () => !byId('create-track-submit').disabled)
  byId('create-track-submit').click()
  await until('track-created', () => {
    const select = byId('track-select')
    return select.value !== 't2' && select.selectedOptions[0]?.textContent.trim() === 'Room mics'
  })
  await report('track-selected-' + byId('track-select').value)

  // back to the track with pictures, which is what the project is saved with
  choose('track-select', 't2')
  await until('pictures-again', pictureShown)
  await report('done')
})
)js";

    constexpr auto reopenedScript = R"js(
run(async () => {
  await report('reopened')
  await until('restored-pictures', pictureShown, 20000)
  await report('restored-shown-' + byId('counter').textContent.replace(/\s+/g, ''))
})
)js";

} // namespace

TEST_F (HostedPlugin, cloudModeSignsInSyncsEditsAndReopensFromTheSavedState)
{
    auto& cloud = FakeCloud::get();
    cloud.reset();

    for (const auto* name : { "i1.jpg", "i2.jpg", "i3.jpg" })
        cloud.putFile (name, testing_support::encodeJpeg (testing_support::makePatternImage (640, 480)));

    // What the phone's confirmation of the login code leads to.
    cloud.setLoginJwt ("good-token");

    ScopedPageScript pageScript (firstVisitScript, cloud);

    // A fresh instance: it reads the cloud address now.
    reload();
    traceFile().deleteFile();
    openEditor();

    const auto steps = [&]
    { return pageSteps (cloud).joinIntoString (", "); };
    ASSERT_TRUE (pageReached (cloud, "signed-in", std::chrono::seconds (60))) << steps();
    EXPECT_FALSE (cloud.requestsTo ("GET", "/api/v1/me").empty());

    const auto shown = pageReached (cloud, "pictures-shown", std::chrono::seconds (60));
    if (! shown)
        screenshot ("host-cloud-failed.png");
    ASSERT_TRUE (shown) << steps();
    EXPECT_TRUE (pageSteps (cloud).contains ("pictures-shown-1/4")) << steps();

    // The three pictures of the track were fetched (the note item is not a picture, though the
    // pager counts every item of the track) and sent to the page.
    for (const auto* name : { "/files/i1.jpg", "/files/i2.jpg", "/files/i3.jpg" })
        EXPECT_FALSE (cloud.requestsTo ("GET", name).empty()) << name;

    EXPECT_GT (largestTracedSize ("event cachedPicturesUpdate"), 2);

    // The description reaches the service once the typing has settled.
    ASSERT_TRUE (waitUntil ([&]
                            { return ! cloud.requestsTo ("PUT", "/api/v1/pictures/i1").empty(); },
                            std::chrono::seconds (20)))
        << steps();
    const auto edit = cloud.requestsTo ("PUT", "/api/v1/pictures/i1").back();
    const auto editBody = nlohmann::json::parse (edit.value ("body", std::string()));
    EXPECT_EQ (editBody["picture"]["description"], "Ribbon mic, two feet back");
    EXPECT_EQ (editBody["project_id"], "p1");
    EXPECT_EQ (editBody["track_id"], "t2");
    EXPECT_EQ (edit["headers"].value ("authorization", std::string()), "Bearer good-token");

    // The new track is created under the selected version, merged and selected.
    ASSERT_TRUE (pageReached (cloud, "track-selected-", std::chrono::seconds (30))) << steps();
    const auto creations = cloud.requestsTo ("POST", "/api/v1/tracks/");
    ASSERT_EQ (creations.size(), 1u);
    const auto creation = nlohmann::json::parse (creations[0].value ("body", std::string()));
    EXPECT_EQ (creation["version_id"], "v2");
    EXPECT_EQ (creation["track"]["title"], "Room mics");
    EXPECT_TRUE (cloud.getProjects()["p1"]["versions"]["v2"]["tracks"].size() == 3u);

    ASSERT_TRUE (pageReached (cloud, "done", std::chrono::seconds (30))) << steps();
    std::this_thread::sleep_for (std::chrono::seconds (2));
    screenshot ("host-cloud-picture.png");

    // Saved and reopened while the service is slow to answer: the pictures come from the saved
    // state, before any sync could have brought them.
    const auto state = host.saveState();

    for (const auto* path : { "/api/v1/projects", "/api/v1/projects/p1", "/api/v1/me", "/files/i1.jpg", "/files/i2.jpg", "/files/i3.jpg" })
        cloud.script ({ { "method", "GET" }, { "path", path }, { "delayMs", 30000 }, { "status", 503 }, { "body", "slow" } });

    pageScript.replace (reopenedScript);
    cloud.clearRequests();
    reload();
    host.restoreState (state);
    const auto restoredAt = std::chrono::steady_clock::now();
    traceFile().deleteFile();
    openEditor();

    ASSERT_TRUE (pageReached (cloud, "restored-shown", std::chrono::seconds (25))) << steps();
    EXPECT_LT (std::chrono::steady_clock::now() - restoredAt, std::chrono::seconds (25));
    EXPECT_TRUE (pageSteps (cloud).contains ("restored-shown-1/4")) << steps();
    EXPECT_GT (lastTracedSize ("init cachedPictures"), 2);
    screenshot ("host-cloud-reopened.png");
}
