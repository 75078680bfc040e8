import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { callNative } from '../../src/bridge.js'
import ResizeHandle from '../../src/components/ResizeHandle.vue'
import { callsOf } from './helpers.js'

vi.mock('../../src/bridge.js', async () => (await import('./bridgeMock.js')).bridgeMock())

let frames
beforeEach(() => {
  frames = new Map()
  let next = 1
  vi.stubGlobal('requestAnimationFrame', (fn) => {
    frames.set(next, fn)
    return next++
  })
  vi.stubGlobal('cancelAnimationFrame', (id) => frames.delete(id))
  vi.stubGlobal('innerWidth', 850)
  vi.stubGlobal('innerHeight', 650)
})
afterEach(() => vi.unstubAllGlobals())

function runFrames() {
  const pending = [...frames.values()]
  frames.clear()
  pending.forEach((fn) => fn(0))
}

const pointer = (type, x, y, target = window) =>
  target.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, bubbles: true, cancelable: true }))

describe('resize handle', () => {
  test('one request per frame with the latest size, never below 600 × 500', () => {
    const wrapper = mount(ResizeHandle)
    pointer('pointerdown', 840, 640, wrapper.element)
    pointer('pointermove', 900, 700)
    pointer('pointermove', 950.4, 719.6)
    expect(frames.size).toBe(1)
    runFrames()
    pointer('pointermove', 100, 100) // far left and up of the start point
    runFrames()
    expect(callsOf(callNative, 'resizeEditor')).toEqual([
      [960, 730],
      [600, 500],
    ])
    pointer('pointerup', 100, 100)
    wrapper.unmount()
  })

  test('pointer up sends the last size at once and stops following the pointer', () => {
    const wrapper = mount(ResizeHandle)
    pointer('pointerdown', 840, 640, wrapper.element)
    pointer('pointermove', 1000, 700)
    pointer('pointerup', 1000, 700)
    expect(callsOf(callNative, 'resizeEditor')).toEqual([[1010, 710]])
    expect(frames.size).toBe(0)
    pointer('pointermove', 1200, 900)
    runFrames()
    expect(callsOf(callNative, 'resizeEditor')).toHaveLength(1)
    wrapper.unmount()
  })
})
