import { describe, expect, test } from 'vitest'
import { defaultAppProperties, defaultStatus, emitEvent, nativeCalls } from './harness.js'
import { signedInStatus, useBrowser } from './fixture.js'

const env = useBrowser({ pictures: { width: 320, height: 240 } })

// A paused clock: page timers only move when the test says so.
async function pauseClock(page) {
  await page.clock.install({ time: new Date('2024-03-05T12:00:00Z') })
  await page.clock.pauseAt(new Date('2024-03-05T12:00:01Z'))
}

async function openWithClock(state, options = {}) {
  const page = await env.open({ state, ...options, beforeLoad: pauseClock })
  await page.waitForFunction(() => window.__fakeJuce.mountedAt !== null)
  return page
}

const documentRequests = [
  'sendAppProperties',
  'sendStatus',
  'sendParameters',
  'sendProjects',
  'sendLocalPictures',
  'sendMarks',
  'sendConnectionInfo',
  'sendRecallSheetProgress',
]

describe('page shell', () => {
  test('asks for every document the plug-in holds as soon as it listens, in order', async () => {
    const page = await openWithClock({})
    // no timer has run yet
    const calls = await nativeCalls(page)
    expect(calls.map((call) => call.name)).toEqual(documentRequests)
    const mountedAt = await page.evaluate(() => window.__fakeJuce.mountedAt)
    for (const call of calls) expect(call.at).toBeLessThanOrEqual(mountedAt)
    await page.clock.runFor(1000)
    expect((await nativeCalls(page)).map((call) => call.name)).toEqual(documentRequests)
  })

  test('a picture sent while the page was loading is shown without waiting for the next sync', async () => {
    // The initialisation data predates the picture; the event that announced it went out before
    // the page listened, so only asking again can bring it.
    const item = {
      id: 'i1',
      type: 'picture',
      position: 0,
      inserted_at: '2024-03-05T14:07:09Z',
      url: { full: 'https://example.invalid/i1.jpg' },
    }
    const projects = {
      projects: {
        p1: {
          id: 'p1',
          title: 'Summer Sessions',
          versions: {
            v1: { id: 'v1', title: 'Tracking', tracks: { t1: { id: 't1', title: 'Kick', items: { i1: item } } } },
          },
        },
      },
    }
    const parameters = { mode: 1, selectedProjectId: 'p1', selectedVersionId: 'v1', selectedTrackId: 't1' }
    const page = await openWithClock(
      { status: signedInStatus, parameters, projects },
      {
        documents: {
          cachedPicturesUpdate: JSON.stringify({ i1: env.scenes[0] }),
          cachedPicturesHDUpdate: JSON.stringify({ i1: env.scenes[1] }),
          localPicturesUpdate: 'null',
        },
      },
    )
    // the stand-in answers on its next turn; no page timer needs to run for the picture to show
    await page.clock.runFor(1)
    await expect(page.getByTestId('counter').textContent()).resolves.toBe('1 / 1')
    // the display copy: the full-resolution one is drawn only when zoomed in
    const copies = await page
      .getByTestId('picture')
      .evaluate((el) => [...el.querySelectorAll('img')].map((i) => i.getAttribute('src')))
    expect(copies).toEqual([env.scenes[0]])
  })

  test('reacts to all eleven events from the moment it mounts', async () => {
    const page = await openWithClock(
      { parameters: { mode: 2 } },
      // sent the instant the root is in the page, before any of its timers
      { emitOnMount: [['appPropertiesUpdate', JSON.stringify({ ...defaultAppProperties, versionText: 'v0.44' })]] },
    )
    await expect(page.getByTestId('plugin-version').textContent()).resolves.toBe('v0.44')

    await emitEvent(page, 'appPropertiesUpdate', { ...defaultAppProperties, versionText: 'v0.46' })
    await emitEvent(page, 'statusUpdate', {
      status: { ...defaultStatus, logged: true, userEmail: 'musician@example.com' },
    })
    await emitEvent(page, 'localPicturesUpdate', {
      a: { id: 'a', position: 0, type: 'picture', inserted_at: '2024-03-05T14:07:09Z', description: 'Room mic' },
    })
    await emitEvent(page, 'cachedPicturesUpdate', { a: env.scenes[0] })
    await emitEvent(page, 'cachedPicturesHDUpdate', { a: env.scenes[1] })
    await emitEvent(page, 'marksUpdate', {
      a: [{ kind: 'pin', points: [[0.5, 0.5]], color: '#e53935', width: 2, number: 1 }],
    })
    await emitEvent(page, 'displayToast', { type: 'success', message: 'A new picture has been received' })
    await emitEvent(page, 'connectionInfoUpdate', {
      receiver: { listening: true, port: 9001 },
      addresses: [],
      advertisement: { state: 'daemon-missing' },
    })
    await emitEvent(page, 'recallSheetProgress', { state: 'running', done: 1, total: 4 })
    await expect(page.getByTestId('plugin-version').textContent()).resolves.toBe('v0.46')
    await expect(page.getByTestId('account-button').textContent()).resolves.toContain('musician@example.com')
    await expect(page.getByTestId('counter').textContent()).resolves.toBe('1 / 1')
    await expect(page.getByTestId('description').inputValue()).resolves.toBe('Room mic')
    const copies = await page
      .getByTestId('picture')
      .evaluate((el) => [...el.querySelectorAll('img')].map((i) => i.getAttribute('src')))
    expect(copies).toEqual([env.scenes[0]])
    await page.locator('[data-testid="mark"][data-kind="pin"]').waitFor()
    await expect(page.locator('[data-toast-type="success"]').textContent()).resolves.toContain(
      'A new picture has been received',
    )
    await expect(page.getByTestId('connection-details').getAttribute('data-attention')).resolves.toBe('true')
    await expect(page.getByTestId('recall-sheet-button').getAttribute('data-running')).resolves.toBe('true')
    await page.clock.runFor(4000)
    await expect(page.locator('[data-toast-type]').count()).resolves.toBe(0)

    await emitEvent(page, 'projectsUpdate', {
      projects: { p1: { id: 'p1', title: 'Summer Sessions', versions: {} } },
    })
    await emitEvent(page, 'parametersUpdate', { mode: 1, selectedProjectId: 'p1' })
    await page.getByTestId('cloud-view').waitFor()
    await expect(page.getByTestId('project-select').inputValue()).resolves.toBe('p1')
    await expect(page.getByTestId('footer-sync').isVisible()).resolves.toBe(true)
  })
})
