import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest'
import {
  defaultAppProperties,
  defaultStatus,
  emitEvent,
  initialisationTexts,
  launchBrowser,
  nativeCalls,
  openPage,
  startStaticServer,
} from './harness.js'
import { makePictures } from './pictures.js'

let server
let browser
let context
let scenes

beforeAll(async () => {
  server = await startStaticServer()
  browser = await launchBrowser()
  scenes = await makePictures(browser, { width: 320, height: 240 })
})
afterEach(async () => {
  await context?.close()
  context = null
})
afterAll(async () => {
  await browser?.close()
  await server?.close()
})

async function openWithClock(init) {
  const opened = await openPage(browser, server, { init })
  context = opened.context
  const { page } = opened
  // a paused clock: page timers only move when the test says so
  await page.clock.install({ time: new Date('2024-03-05T12:00:00Z') })
  await page.clock.pauseAt(new Date('2024-03-05T12:00:01Z'))
  await page.goto(server.url)
  await page.waitForFunction(() => window.__fakeJuce.mountedAt !== null)
  return page
}

describe('page shell', () => {
  test('asks for the three basic documents 250 ms after mounting, in order', async () => {
    const page = await openWithClock(initialisationTexts({ appProperties: defaultAppProperties, status: defaultStatus }))
    await page.clock.runFor(200)
    expect(await nativeCalls(page)).toEqual([])
    await page.clock.runFor(100)
    const calls = await nativeCalls(page)
    expect(calls.map((call) => call.name)).toEqual(['sendAppProperties', 'sendStatus', 'sendParameters'])
    const mountedAt = await page.evaluate(() => window.__fakeJuce.mountedAt)
    for (const call of calls) expect(call.at - mountedAt).toBeCloseTo(250, -1)
  })

  test('reacts to all eight events once subscribed, and misses those sent before', async () => {
    const page = await openWithClock(
      initialisationTexts({ appProperties: defaultAppProperties, status: defaultStatus, parameters: { mode: 2 } }),
    )
    // before the subscriptions exist (150 ms) an event is lost
    await emitEvent(page, 'appPropertiesUpdate', { ...defaultAppProperties, versionText: 'v0.44' })
    await page.clock.runFor(200)
    await expect(page.getByTestId('plugin-version').textContent()).resolves.toBe('v0.45')

    await emitEvent(page, 'appPropertiesUpdate', { ...defaultAppProperties, versionText: 'v0.46' })
    await emitEvent(page, 'statusUpdate', { status: { ...defaultStatus, logged: true, userEmail: 'musician@example.com' } })
    await emitEvent(page, 'localPicturesUpdate', {
      a: { id: 'a', position: 0, type: 'picture', inserted_at: '2024-03-05T14:07:09Z', description: 'Room mic' },
    })
    await emitEvent(page, 'cachedPicturesUpdate', { a: scenes[0] })
    await emitEvent(page, 'cachedPicturesHDUpdate', { a: scenes[1] })
    await emitEvent(page, 'displayToast', { type: 'success', message: 'A new picture has been received' })
    await expect(page.getByTestId('plugin-version').textContent()).resolves.toBe('v0.46')
    await expect(page.getByTestId('account-button').textContent()).resolves.toContain('musician@example.com')
    await expect(page.getByTestId('counter').textContent()).resolves.toBe('1 / 1')
    await expect(page.getByTestId('description').inputValue()).resolves.toBe('Room mic')
    const background = await page.getByTestId('picture').evaluate((el) => el.style.backgroundImage)
    expect(background).toContain(scenes[1].slice(0, 60))
    await expect(page.locator('[data-toast-type="success"]').textContent()).resolves.toContain('A new picture has been received')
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
