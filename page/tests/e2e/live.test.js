import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from 'vitest'
import { startFakeCloud } from '../../../tests/cloud/fake-cloud.mjs'
import {
  control,
  defaultAppProperties,
  defaultStatus,
  initialisationTexts,
  launchBrowser,
  nativeCalls,
  openPage,
  startStaticServer,
  waitFor,
} from './harness.js'

let server
let browser
let cloud
let context

beforeAll(async () => {
  server = await startStaticServer()
  browser = await launchBrowser()
  cloud = await startFakeCloud()
})
beforeEach(() => control(cloud, 'POST', '/__control/reset'))
afterEach(async () => {
  await context?.close()
  context = null
})
afterAll(async () => {
  await browser?.close()
  await cloud?.close()
  await server?.close()
})

const signedIn = { ...defaultStatus, logged: true, userAccountId: 'acc1', userEmail: 'musician@example.com' }

async function openLocal({ userToken = 'good-token', status = signedIn } = {}) {
  const opened = await openPage(browser, server, {
    init: initialisationTexts({
      appProperties: {
        ...defaultAppProperties,
        baseUrl: cloud.url,
        wsUrl: `ws://127.0.0.1:${cloud.port}/socket`,
        userToken,
      },
      status,
      parameters: { mode: 2, uniqueId: 23817, localTrackTitle: 'Drums' },
    }),
  })
  context = opened.context
  await opened.page.goto(server.url)
  await opened.page.getByTestId('local-view').waitFor()
  return opened.page
}

const live = () => control(cloud, 'GET', '/__control/live')

async function joinedBoth() {
  return waitFor(async () => {
    const state = await live()
    return state.joins.length >= 2 && state
  })
}

describe('live channel', () => {
  test('joins the account channel with the instance and title, and the instance channel', async () => {
    const page = await openLocal()
    const state = await joinedBoth()
    expect(state.connections).toHaveLength(1)
    expect(state.connections[0].query).toMatchObject({ token: 'good-token', vsn: '2.0.0' })
    const byTopic = Object.fromEntries(state.joins.map((join) => [join.topic, join.payload]))
    expect(byTopic).toEqual({
      'local:acc1': { presence: true, instance_id: 23817, title: 'Drums' },
      'local_instance:acc1_23817': {},
    })
    const online = page.getByTestId('online-indicator')
    await waitFor(async () => (await online.getAttribute('class')).includes('text-success'))
    await expect(page.getByTestId('connection').getAttribute('title')).resolves.toBe(
      'Local network: connected, Internet sync: connected',
    )
  })

  test('a title change sends one "update_track" once typing has paused for a second', async () => {
    const page = await openLocal()
    await joinedBoth()
    const updates = async () => (await live()).messages.filter((m) => m.event === 'update_track')
    await page.getByTestId('track-title').fill('Overheads')
    await new Promise((resolve) => setTimeout(resolve, 600))
    expect(await updates()).toEqual([])
    const sent = await waitFor(async () => {
      const found = await updates()
      return found.length > 0 && found
    })
    expect(sent.map((m) => [m.topic, m.payload])).toEqual([['local:acc1', { title: 'Overheads' }]])
    expect((await nativeCalls(page, 'setLocalTrackTitle')).map((c) => c.params)).toEqual([['Overheads']])
    await new Promise((resolve) => setTimeout(resolve, 1500))
    expect(await updates()).toHaveLength(1)
  })

  test('two "new_picture" events reach the plug-in as two calls, in order', async () => {
    const page = await openLocal()
    await joinedBoth()
    const topic = 'local_instance:acc1_23817'
    const first = { id: 'n1', url: `${cloud.url}/files/n1.jpg`, description: 'first' }
    const second = { id: 'n2', url: `${cloud.url}/files/n2.jpg` }
    await control(cloud, 'POST', '/__control/live/push', { topic, event: 'new_picture', payload: first })
    await control(cloud, 'POST', '/__control/live/push', { topic, event: 'new_picture', payload: second })
    const calls = await waitFor(async () => {
      const found = await nativeCalls(page, 'onlineLocalPictureReceived')
      return found.length >= 2 && found
    })
    expect(calls.map((call) => call.params)).toEqual([[first], [second]])
  })

  test('no connection without a stored token, even when signed in', async () => {
    const page = await openLocal({ userToken: '' })
    await page.getByTestId('refresh-title').click()
    await new Promise((resolve) => setTimeout(resolve, 1500))
    const state = await live()
    expect(state.connections).toEqual([])
    await expect(page.getByTestId('online-indicator').getAttribute('class')).resolves.toContain('text-error')
  })
})
