import { beforeEach, describe, expect, test, vi } from 'vitest'

// The real bridge over the real frontend library, with a stand-in for the
// plug-in's side of the web view installed before the library loads.
let posted
async function loadBridge(initialisation = {}) {
  posted = []
  window.__JUCE__ = {
    initialisationData: {
      __juce__platform: ['linux'],
      __juce__functions: ['sendStatus', 'createProject'],
      __juce__registeredGlobalEventIds: [],
      __juce__sliders: [],
      __juce__toggles: [],
      __juce__comboBoxes: [],
      ...initialisation,
    },
    postMessage: (message) => posted.push(JSON.parse(message)),
  }
  vi.resetModules()
  return import('../../src/bridge.js')
}

// What the plug-in does to deliver an event: the payload is JSON-encoded again.
function emitFromPlugin(eventId, payload) {
  window.__JUCE__.backend.emitByBackend(eventId, JSON.stringify(payload))
}

beforeEach(() => {
  delete window.__JUCE__
})

describe('bridge', () => {
  test('initialisation entries are read from their one-element lists', async () => {
    const bridge = await loadBridge({ status: ['{"status":{"logged":true}}'] })
    expect(bridge.getInitialisationText('status')).toBe('{"status":{"logged":true}}')
    expect(bridge.getInitialisationText('projects')).toBeUndefined()
  })

  test('a native call is sent as an invocation and resolves with the completion value', async () => {
    const bridge = await loadBridge()
    const result = bridge.callNative('createProject', 'Winter EP')
    expect(posted).toEqual([
      {
        eventId: '__juce__invoke',
        payload: { name: 'createProject', params: ['Winter EP'], resultId: expect.any(Number) },
      },
    ])
    emitFromPlugin('__juce__complete', { promiseId: posted[0].payload.resultId, result: false })
    await expect(result).resolves.toBe(false)
  })

  test('events reach the handler as JSON text until unsubscribed', async () => {
    const bridge = await loadBridge()
    const handler = vi.fn()
    const subscription = bridge.subscribe('statusUpdate', handler)
    emitFromPlugin('statusUpdate', '{"status":{"internet":false}}')
    expect(handler).toHaveBeenCalledWith('{"status":{"internet":false}}')
    bridge.unsubscribe(subscription)
    emitFromPlugin('statusUpdate', '{"status":{"internet":true}}')
    expect(handler).toHaveBeenCalledTimes(1)
  })
})
