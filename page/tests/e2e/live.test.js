import { describe, expect, test } from 'vitest'
import { control, defaultAppProperties, emitEvent, nativeCalls, waitFor } from './harness.js'
import { signedInStatus as signedIn, useBrowser } from './fixture.js'

const env = useBrowser({ cloud: true })

function openLocal({
  userToken = 'good-token',
  status = signedIn,
  parameters = { mode: 2, uniqueId: 23817, localTrackTitle: 'Drums' },
} = {}) {
  return env.open({
    state: {
      appProperties: {
        ...defaultAppProperties,
        baseUrl: env.cloud.url,
        wsUrl: `ws://127.0.0.1:${env.cloud.port}/socket`,
        userToken,
      },
      status,
      parameters,
    },
    ready: 'local-view',
  })
}

const live = () => control(env.cloud, 'GET', '/__control/live')

async function joinedBoth() {
  return waitFor(async () => {
    const state = await live()
    return state.joins.length >= 2 && state
  })
}

// Joins of one connection that no leave has ended, counted per topic.
function openJoins(state, connection) {
  const open = new Map()
  for (const message of state.messages) {
    if (message.connection !== connection) continue
    if (message.event === 'phx_join') open.set(message.joinRef, message.topic)
    else if (message.event === 'phx_leave') open.delete(message.joinRef)
  }
  const perTopic = {}
  for (const topic of open.values()) perTopic[topic] = (perTopic[topic] ?? 0) + 1
  return perTopic
}

const bothTopics = (instance = 23817, account = 'acc1') => ({
  [`local:${account}`]: 1,
  [`local_instance:${account}_${instance}`]: 1,
})

async function joinedOn(connection, count = 2) {
  return waitFor(async () => {
    const state = await live()
    return (
      state.connections[connection]?.open &&
      state.joins.filter((j) => j.connection === connection).length >= count &&
      state
    )
  })
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 400))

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
    const first = { id: 'n1', url: `${env.cloud.url}/files/n1.jpg`, description: 'first' }
    const second = { id: 'n2', url: `${env.cloud.url}/files/n2.jpg` }
    await control(env.cloud, 'POST', '/__control/live/push', { topic, event: 'new_picture', payload: first })
    await control(env.cloud, 'POST', '/__control/live/push', { topic, event: 'new_picture', payload: second })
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

  test('after the socket drops and comes back, a rename reaches the service and later rejoins carry it', async () => {
    const page = await openLocal()
    await joinedBoth()
    await control(env.cloud, 'POST', '/__control/live/drop')
    await joinedOn(1)
    await settle()
    expect(openJoins(await live(), 1)).toEqual(bothTopics())

    await page.getByTestId('track-title').fill('Overheads')
    const update = await waitFor(async () =>
      (await live()).messages.find((m) => m.connection === 1 && m.event === 'update_track'),
    )
    expect([update.topic, update.payload]).toEqual(['local:acc1', { title: 'Overheads' }])
    expect(update.joinRef).toBe(
      (await live()).messages.find((m) => m.connection === 1 && m.topic === 'local:acc1' && m.event === 'phx_join')
        .joinRef,
    )

    await control(env.cloud, 'POST', '/__control/live/drop')
    await joinedOn(2)
    await settle()
    const state = await live()
    expect(state.joins.filter((j) => j.connection === 2).map((j) => [j.topic, j.payload])).toEqual([
      ['local:acc1', { presence: true, instance_id: 23817, title: 'Overheads' }],
      ['local_instance:acc1_23817', {}],
    ])
    expect(openJoins(state, 2)).toEqual(bothTopics())
  })

  test('a hidden editor reconnects after a drop on the same schedule as a shown one', async () => {
    const page = await openLocal()
    await joinedBoth()
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' })
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true })
      document.dispatchEvent(new Event('visibilitychange'))
    })
    await control(env.cloud, 'POST', '/__control/live/drop')
    // The first retry comes after a second; the wait allows for a loaded machine.
    await joinedOn(1)
    await settle()
    expect(openJoins(await live(), 1)).toEqual(bothTopics())
    await expect(page.evaluate(() => document.visibilityState)).resolves.toBe('hidden')
  })

  test('joins once the instance has an id, and moves when the instance or the account changes', async () => {
    const page = await openLocal({ parameters: { mode: 2, localTrackTitle: 'Drums' } })
    await waitFor(async () => (await live()).connections[0]?.open)
    await settle()
    expect((await live()).joins).toEqual([])

    await emitEvent(page, 'parametersUpdate', { mode: 2, uniqueId: 23817, localTrackTitle: 'Drums' })
    await joinedOn(0, 2)
    await settle()
    expect(openJoins(await live(), 0)).toEqual(bothTopics())

    await emitEvent(page, 'parametersUpdate', { mode: 2, uniqueId: 4242, localTrackTitle: 'Drums' })
    await joinedOn(0, 4)
    await settle()
    expect(openJoins(await live(), 0)).toEqual(bothTopics(4242))
    const local = (await live()).joins.filter((j) => j.topic === 'local:acc1').map((j) => j.payload.instance_id)
    expect(local).toEqual([23817, 4242])

    await emitEvent(page, 'statusUpdate', { status: { ...signedIn, userAccountId: 'acc2' } })
    await joinedOn(0, 6)
    await settle()
    expect(openJoins(await live(), 0)).toEqual(bothTopics(4242, 'acc2'))
    expect((await live()).connections).toHaveLength(1)
  })

  test('the refresh button announces the title again on an open socket', async () => {
    const page = await openLocal()
    await joinedBoth()
    await settle()
    await page.getByTestId('refresh-title').click()
    const update = await waitFor(async () => (await live()).messages.find((m) => m.event === 'update_track'))
    expect([update.topic, update.payload]).toEqual(['local:acc1', { title: 'Drums' }])
    expect((await nativeCalls(page, 'setLocalTrackTitle')).map((call) => call.params)).toEqual([['Drums_'], ['Drums']])
    expect((await live()).connections).toHaveLength(1)
  })
})
