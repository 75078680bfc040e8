// What every browser test file sets up: the built page served on loopback,
// Debian's Chromium, and on request pictures drawn in it and the fake cloud
// service. Each test's pages are closed after it and the pictures it held
// (env.server.pictures) are dropped; a test during which a page threw an
// uncaught error fails.
import { afterAll, afterEach, beforeAll, beforeEach, expect } from 'vitest'
import { startFakeCloud } from '../../../tests/cloud/fake-cloud.mjs'
import {
  control,
  defaultAppProperties,
  defaultStatus,
  initialisationTexts,
  launchBrowser,
  openPage,
  startStaticServer,
} from './harness.js'
import { makePictures } from './pictures.js'

export const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/

export const signedInStatus = {
  ...defaultStatus,
  logged: true,
  userAccountId: 'acc1',
  userEmail: 'musician@example.com',
}

export const CAPTURE_SECRET = '5f0c2a9e7b3d41c68e2f9a0b1c3d4e5f'

// A signed-in account's projects with one project "Summer Sessions" whose version "Tracking"
// holds one track of two pictures, i1 and i2, as the service sends them.
export function oneTrackOfTwoPictures(trackTitle) {
  const item = (id, position) => ({
    id,
    type: 'picture',
    position,
    description: null,
    inserted_at: '2024-02-01T10:00:00Z',
    url: { full: `https://example.invalid/${id}.jpg` },
  })
  return {
    projects: {
      p1: {
        id: 'p1',
        title: 'Summer Sessions',
        versions: {
          v1: {
            id: 'v1',
            title: 'Tracking',
            tracks: { t1: { id: 't1', title: trackTitle, items: { i1: item('i1', 0), i2: item('i2', 1) } } },
          },
        },
      },
    },
  }
}

// What the plug-in sends as "connectionInfoUpdate": a listening receiver with
// a wired IPv4 and a wireless IPv6 address, each with the capture page's link
// for `secret` (none when null), advertised, no VPN, the companion app let in
// or not (`companionApp`, left out when null).
export function connectionDocument({
  port = 9001,
  state = 'registered',
  error = null,
  vpn = [],
  addresses,
  secret = CAPTURE_SECRET,
  companionApp = true,
} = {}) {
  const withLink = (url) => (secret === null ? {} : { captureUrl: `${url}/#${secret}` })
  return {
    receiver: { listening: true, port },
    addresses: addresses ?? [
      {
        interface: 'eth0',
        family: 'IPv4',
        address: '192.168.1.20',
        url: `http://192.168.1.20:${port}`,
        ...withLink(`http://192.168.1.20:${port}`),
      },
      {
        interface: 'wlan0',
        family: 'IPv6',
        address: '2001:db8::5',
        url: `http://[2001:db8::5]:${port}`,
        ...withLink(`http://[2001:db8::5]:${port}`),
      },
    ],
    advertisement: { state, name: state === 'registered' ? '23817-Drums' : '', error },
    vpn,
    ...(companionApp === null ? {} : { capture: { companionApp } }),
  }
}

// `pictures`: true for 800 × 600 scenes, or their size; they are in `scenes`.
// `cloud`: start the fake cloud service (in `cloud`), reset before each test.
export function useBrowser({ pictures = false, cloud = false } = {}) {
  const env = { server: null, browser: null, cloud: null, scenes: null, open }
  let opened = []

  beforeAll(async () => {
    if (cloud) env.cloud = await startFakeCloud()
    env.server = await startStaticServer()
    env.browser = await launchBrowser()
    if (pictures) env.scenes = await makePictures(env.browser, pictures === true ? undefined : pictures)
  })
  if (cloud) beforeEach(() => control(env.cloud, 'POST', '/__control/reset'))
  afterEach(async () => {
    const pages = opened
    opened = []
    for (const { context } of pages) await context.close()
    env.server.pictures.clear()
    expect(pages.flatMap(({ errors }) => errors)).toEqual([])
  })
  afterAll(async () => {
    await env.browser?.close()
    await env.cloud?.close()
    await env.server?.close()
  })

  // Opens the page with the stand-in bridge (see openPage for `results`,
  // `documents`, `emitOnMount` and `viewport`). The initialisation data is
  // `init` as given, or made from `state`, whose application properties and
  // status default to the harness's. `beforeLoad(page)` runs before the page
  // loads (to install a clock); `ready` is the test id to wait for after.
  async function open({ state = {}, init, beforeLoad, ready, ...options } = {}) {
    const result = await openPage(env.browser, env.server, {
      init: init ?? initialisationTexts({ appProperties: defaultAppProperties, status: defaultStatus, ...state }),
      ...options,
    })
    opened.push(result)
    if (beforeLoad) await beforeLoad(result.page)
    await result.page.goto(env.server.url)
    if (ready) await result.page.getByTestId(ready).waitFor()
    return result.page
  }

  return env
}
