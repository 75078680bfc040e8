import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import * as bridge from '../../src/bridge.js'
import { useGlobalStore } from '../../src/stores/global.js'
import { resetUpdateFilter } from '../../src/lib/updateFilter.js'
import Toast from '../../src/components/Toast.vue'
import { freshStore } from './helpers.js'

vi.mock('../../src/bridge.js', async () => (await import('./bridgeMock.js')).bridgeMock())

beforeEach(() => {
  resetUpdateFilter()
  bridge.getInitialisationText.mockImplementation(() => undefined)
})

describe('initialisation data', () => {
  test('entries are parsed, absent ones and JSON null become empty objects', () => {
    const texts = {
      appProperties: '{"baseUrl":"https://cloud.example"}',
      status: '{"status":{"internet":true,"logged":false}}',
      parameters: '{"mode":2,"uniqueId":23817}',
      localPictures: 'null',
    }
    bridge.getInitialisationText.mockImplementation((key) => texts[key])
    const { store } = freshStore()
    expect(store.appProperties).toEqual({ baseUrl: 'https://cloud.example' })
    expect(store.status).toEqual({ internet: true, logged: false })
    expect(store.parameters.mode).toBe(2)
    expect(store.localPicturesData).toEqual({})
    expect(store.projectsData).toEqual({})
    expect(store.cachedPicturesHD).toEqual({})
  })
  test('a document sent again as the initialisation data gave it is not read again; a changed one is', () => {
    const records = { a: { id: 'a', position: 0 }, b: { id: 'b', position: 1 } }
    const texts = {
      localPictures: JSON.stringify(records),
      cachedPictures: '{"a":"/pictures/61/display?v=1","b":"/pictures/62/display?v=1"}',
      marks: '{"a":[{"kind":"pin","points":[[0.5,0.5]],"color":"#e53935","width":2,"number":1}]}',
    }
    bridge.getInitialisationText.mockImplementation((key) => texts[key])
    const { store } = freshStore()
    const held = [store.localPicturesData, store.cachedPictures, store.marks]
    store.updateLocalPicturesFromJuce(texts.localPictures)
    store.updateCachedPicturesFromJuce(texts.cachedPictures)
    store.updateMarksFromJuce(texts.marks)
    held.forEach((document, i) =>
      expect([store.localPicturesData, store.cachedPictures, store.marks][i]).toBe(document),
    )

    store.updateLocalPicturesFromJuce(JSON.stringify({ b: { id: 'b', position: 0 } }))
    expect(store.localPicturesData).toEqual({ b: { id: 'b', position: 0 } })
  })
})

describe('update filter', () => {
  test('the same status text twice is applied once', () => {
    const { store } = freshStore()
    const text = '{"status":{"internet":true,"logged":true}}'
    store.updateStatusFromJuce(text)
    expect(store.status.logged).toBe(true)
    // a second copy of the same text must not reach the store again
    store.status = { marker: 'kept' }
    store.updateStatusFromJuce(text)
    expect(store.status).toEqual({ marker: 'kept' })
    store.updateStatusFromJuce('{"status":{"internet":false}}')
    expect(store.status).toEqual({ internet: false })
  })

  test('each document has its own memory', () => {
    const { store } = freshStore()
    store.updateParametersFromJuce('{"mode":1}')
    store.updateProjectsFromJuce('{"mode":1}')
    expect(store.parameters).toEqual({ mode: 1 })
    expect(store.projectsData).toEqual({ mode: 1 })
  })

  test('a status document without "status" or a malformed one leaves the status unchanged', () => {
    const { store } = freshStore({ status: { internet: true, logged: true } })
    store.updateStatusFromJuce('{"other":1}')
    store.updateStatusFromJuce('{"status":')
    store.updateParametersFromJuce('not json')
    expect(store.status).toEqual({ internet: true, logged: true })
    expect(store.parameters).toEqual({})
  })

  test('a null local pictures document is stored as an empty object', () => {
    const { store } = freshStore({ localPicturesData: { a: { id: 'a' } } })
    store.updateLocalPicturesFromJuce('null')
    expect(store.localPicturesData).toEqual({})
  })

  test('the marks document, at start and from events, keeps valid marks only; a malformed one changes nothing, null clears them', () => {
    const pin = { kind: 'pin', points: [[0.5, 0.5]], color: '#e53935', width: 2, number: 1 }
    const texts = { marks: JSON.stringify({ a: [pin, { ...pin, kind: 'star' }], b: [] }) }
    bridge.getInitialisationText.mockImplementation((key) => texts[key])
    const { store } = freshStore()
    expect(store.marks).toEqual({ a: [pin] })
    store.updateMarksFromJuce(JSON.stringify({ c: [{ ...pin, number: 2 }] }))
    expect(store.marks).toEqual({ c: [{ ...pin, number: 2 }] })
    store.updateMarksFromJuce('{"c":')
    expect(store.marks).toEqual({ c: [{ ...pin, number: 2 }] })
    store.updateMarksFromJuce('null')
    expect(store.marks).toEqual({})
  })
})

describe('toasts', () => {
  afterEach(() => vi.useRealTimers())

  test('a toast entry has the message, a "t<time>-<n>" id, a type defaulting to error and 3500 ms', () => {
    vi.useFakeTimers({ now: 1700000000000 })
    const { store } = freshStore()
    store.displayToast('{"message":"Upload failed"}')
    store.displayToast('{"type":"success","message":"A new picture has been received"}')
    store.displayToast('{"type":"","message":"empty type"}')
    store.displayToast('{broken')
    expect(store.toasts).toHaveLength(3)
    const [first, second, third] = store.toasts
    expect(first).toEqual({
      message: 'Upload failed',
      id: expect.stringMatching(/^t1700000000000-\d{1,2}$/),
      type: 'error',
      duration: 3500,
    })
    expect(second.type).toBe('success')
    expect(third.type).toBe('error')
  })

  test('a shown toast is removed 4000 ms after it appears', async () => {
    vi.useFakeTimers()
    const pinia = createPinia()
    setActivePinia(pinia)
    const store = useGlobalStore()
    const Stack = defineComponent({
      setup: () => () =>
        h(
          'div',
          store.toasts.map((toast) => h(Toast, { toast, key: toast.id })),
        ),
    })
    const wrapper = mount(Stack, { global: { plugins: [pinia] } })
    store.displayToast('{"type":"info","message":"Hello"}')
    await wrapper.vm.$nextTick()
    expect(wrapper.text()).toContain('Hello')
    vi.advanceTimersByTime(3999)
    expect(store.toasts).toHaveLength(1)
    vi.advanceTimersByTime(1)
    expect(store.toasts).toHaveLength(0)
    wrapper.unmount()
  })
})

describe('derived values', () => {
  const picture = { p1: 'data:image/jpeg;base64,AAAA' }
  test.each([
    // mode, logged, fromAnotherAccount, cachedPictures, canChangeMode
    [2, true, false, {}, true],
    [2, true, false, picture, false],
    [2, false, false, {}, false],
    [2, true, true, {}, false],
    [1, false, false, picture, true],
    [1, true, false, picture, true],
    [1, true, true, {}, false],
  ])('mode %i, logged %s, other account %s, pictures %o: canChangeMode %s', (mode, logged, other, cached, expected) => {
    const { store } = freshStore({
      parameters: { mode },
      status: { logged, fromAnotherAccount: other },
      cachedPictures: cached,
    })
    expect(store.canChangeMode).toBe(expected)
  })

  test.each([
    [{ internet: true, logged: true, fromAnotherAccount: false }, false],
    [{ internet: true, logged: true }, false],
    [{ internet: false, logged: true, fromAnotherAccount: false }, true],
    [{ internet: true, logged: false, fromAnotherAccount: false }, true],
    [{ internet: true, logged: true, fromAnotherAccount: true }, true],
    [{}, true],
  ])('status %o: isReadOnly %s', (status, expected) => {
    const { store } = freshStore({ status })
    expect(store.isReadOnly).toBe(expected)
  })

  test('online connection needs both the socket and the local channel', () => {
    const { store } = freshStore({ status: { localLanConnected: true } })
    expect(store.isLocalLanConnected).toBe(true)
    store.socketConnected = true
    expect(store.isLocalOnlineConnected).toBe(false)
    store.localChannel = {}
    expect(store.isLocalOnlineConnected).toBe(true)
  })
})

describe('live channel guard', () => {
  test.each([
    [{ logged: true }, '', 'ws://127.0.0.1:9/socket'],
    [{ logged: false }, 'token', 'ws://127.0.0.1:9/socket'],
    // the plug-in gives no address where the token may not travel
    [{ logged: true }, 'token', ''],
  ])('no client is made for status %o, token "%s" and address "%s"', (status, userToken, wsUrl) => {
    const { store } = freshStore({ status, appProperties: { userToken, wsUrl } })
    store.connectSocket()
    store.updatedLocalChannelTitle('Bass')
    expect(store.socket).toBeNull()
  })
})

describe('sign-in in progress', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  test('lasts until the status says logged, or gives up after 30 s', () => {
    const { store } = freshStore({ status: { logged: false } })
    store.beginSignIn()
    expect(store.signInPending).toBe(true)
    store.updateStatusFromJuce('{"status":{"logged":true}}')
    expect(store.signInPending).toBe(false)

    store.updateStatusFromJuce('{"status":{"logged":false}}')
    store.beginSignIn()
    vi.advanceTimersByTime(29999)
    expect(store.signInPending).toBe(true)
    vi.advanceTimersByTime(1)
    expect(store.signInPending).toBe(false)
  })
})
