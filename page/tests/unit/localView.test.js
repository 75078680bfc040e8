import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { nextTick } from 'vue'
import { callNative } from '../../src/bridge.js'
import Local from '../../src/components/local/Local.vue'
import LocalTrack from '../../src/components/local/LocalTrack.vue'
import { callsOf, mountWith } from './helpers.js'

vi.mock('../../src/bridge.js', async () => (await import('./bridgeMock.js')).bridgeMock())

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

function spyOnChannel(store) {
  return {
    connect: vi.spyOn(store, 'connectSocket').mockImplementation(() => {}),
    disconnect: vi.spyOn(store, 'disconnectSocket').mockImplementation(() => {}),
    title: vi.spyOn(store, 'updatedLocalChannelTitle').mockImplementation(() => {}),
  }
}

describe('local view', () => {
  test('asks for its pictures and connects 250 ms after mounting, and follows sign-in and token', async () => {
    const { wrapper, store } = mountWith(Local, {
      fields: { status: { logged: true }, appProperties: { userToken: 'tok' }, parameters: { mode: 2 } },
    })
    const channel = spyOnChannel(store)
    vi.advanceTimersByTime(249)
    expect(callsOf(callNative, 'sendLocalPictures')).toEqual([])
    vi.advanceTimersByTime(1)
    expect(callsOf(callNative, 'sendLocalPictures')).toEqual([[]])
    expect(channel.connect).toHaveBeenCalledTimes(1)

    store.status = { logged: false }
    await nextTick()
    expect(channel.disconnect).toHaveBeenCalledTimes(1)
    store.appProperties = { userToken: '' }
    await nextTick()
    expect(channel.disconnect).toHaveBeenCalledTimes(2)
    store.appProperties = { userToken: 'tok2' }
    await nextTick()
    expect(channel.connect).toHaveBeenCalledTimes(2)

    wrapper.unmount()
    expect(channel.disconnect).toHaveBeenCalledTimes(3)
  })

  test('the file chooser offers every format the plug-in reads, JPEG and PNG first', () => {
    const { wrapper } = mountWith(LocalTrack, { fields: { parameters: { mode: 2 } } })
    const accept = wrapper.find('[data-testid="file-input"]').attributes('accept')
    expect(accept.startsWith('image/png, image/jpeg')).toBe(true)
    for (const kind of ['image/gif', 'image/webp', 'image/heic', 'image/avif', '.heic', '.heif', '.avif', '.webp'])
      expect(accept.split(', ')).toContain(kind)
    wrapper.unmount()
  })

  test('only the title bar shows without pictures', () => {
    const { wrapper } = mountWith(Local, { fields: { parameters: { mode: 2 } } })
    expect(wrapper.find('[data-testid="local-track"]').exists()).toBe(true)
    expect(wrapper.find('[data-testid="local-pictures"]').exists()).toBe(false)
    wrapper.unmount()
  })
})

describe('track title', () => {
  test('saved 1000 ms after the last change, and told to the live channel', async () => {
    const { wrapper, store } = mountWith(LocalTrack, { fields: { parameters: { localTrackTitle: '' } } })
    const channel = spyOnChannel(store)
    const field = wrapper.get('[data-testid="track-title"]')
    expect(field.element.value).toBe('Track')
    await field.setValue('Ba')
    vi.advanceTimersByTime(500)
    await field.setValue('Bass')
    vi.advanceTimersByTime(999)
    expect(callsOf(callNative, 'setLocalTrackTitle')).toEqual([])
    vi.advanceTimersByTime(1)
    expect(callsOf(callNative, 'setLocalTrackTitle')).toEqual([['Bass']])
    expect(channel.title.mock.calls).toEqual([['Bass']])
  })

  test('a title from the plug-in replaces the field and is announced', async () => {
    const { wrapper, store } = mountWith(LocalTrack, { fields: { parameters: { localTrackTitle: 'Drums' } } })
    const channel = spyOnChannel(store)
    store.parameters = { localTrackTitle: 'Overheads' }
    await nextTick()
    expect(wrapper.get('[data-testid="track-title"]').element.value).toBe('Overheads')
    expect(channel.title.mock.calls).toEqual([['Overheads']])
  })

  test('refresh sets the title with "_" and back 100 ms later, then connects', async () => {
    const { wrapper, store } = mountWith(LocalTrack, { fields: { parameters: { localTrackTitle: 'Drums' } } })
    const channel = spyOnChannel(store)
    await wrapper.get('[data-testid="refresh-title"]').trigger('click')
    expect(callsOf(callNative, 'setLocalTrackTitle')).toEqual([['Drums_']])
    vi.advanceTimersByTime(100)
    expect(callsOf(callNative, 'setLocalTrackTitle')).toEqual([['Drums_'], ['Drums']])
    expect(channel.connect).toHaveBeenCalledTimes(1)
  })

  test('a pending title save is dropped when the view goes away', async () => {
    const { wrapper } = mountWith(LocalTrack, { fields: { parameters: { localTrackTitle: 'Drums' } } })
    await wrapper.get('[data-testid="track-title"]').setValue('Keys')
    wrapper.unmount()
    vi.advanceTimersByTime(2000)
    expect(callsOf(callNative, 'setLocalTrackTitle')).toEqual([])
  })
})
