import { afterEach, describe, expect, test, vi } from 'vitest'
import { defineComponent, nextTick, reactive } from 'vue'
import { mount } from '@vue/test-utils'
import { callNative } from '../../src/bridge.js'
import { useAnnotation } from '../../src/lib/useAnnotation.js'
import { resetUpdateFilter } from '../../src/lib/updateFilter.js'
import { callsOf, freshStore } from './helpers.js'

vi.mock('../../src/bridge.js', async () => (await import('./bridgeMock.js')).bridgeMock())

const rect = { left: 0, top: 0, width: 1000, height: 500 }
const pin = (x, number) => ({ kind: 'pin', points: [[x, 0.5]], color: '#e53935', width: 2, number })

// A drawing session on picture "p" whose native calls wait until the test completes them.
function session(marks) {
  resetUpdateFilter()
  const { pinia, store } = freshStore({ marks: { p: marks } })
  const pending = []
  callNative.mockImplementation(() => new Promise((resolve) => pending.push(resolve)))
  let result
  const wrapper = mount(
    defineComponent({
      setup() {
        result = reactive(useAnnotation(() => 'p'))
        return () => null
      },
    }),
    { global: { plugins: [pinia] } },
  )
  result.open()
  result.setTool('pin')
  const place = (x) => {
    result.pointerDown([x * rect.width, 250], rect)
    result.pointerUp([x * rect.width, 250], rect)
  }
  // the plug-in's answer to one call: its document, then the completion
  const answer = async (document) => {
    if (document) store.updateMarksFromJuce(JSON.stringify(document))
    pending.shift()(true)
    await nextTick()
    await Promise.resolve()
  }
  return { session: result, store, place, answer, wrapper }
}

afterEach(() => vi.restoreAllMocks())

describe('the drawing session and the plug-in', () => {
  test('an echo of an older list never replaces a newer one', async () => {
    const { session: s, place, answer } = session([pin(0.1, 1)])
    place(0.2)
    place(0.3)
    expect(s.marks.map((m) => m.number)).toEqual([1, 2, 3])
    const sent = callsOf(callNative, 'setPictureMarks').map(([, text]) => JSON.parse(text))
    expect(sent.map((list) => list.length)).toEqual([2, 3])
    await answer({ p: sent[0] })
    expect(s.marks.map((m) => m.number)).toEqual([1, 2, 3])
    await answer({ p: sent[1] })
    expect(s.marks.map((m) => m.number)).toEqual([1, 2, 3])
    expect(s.canUndo).toBe(true)
  })

  test('a list the plug-in kept otherwise is taken once the page’s changes are answered', async () => {
    const { session: s, place, answer } = session([pin(0.1, 1)])
    place(0.2)
    // the plug-in refused the list and still holds the old one
    await answer({ p: [pin(0.1, 1)] })
    expect(s.marks).toEqual([pin(0.1, 1)])
    expect(s.canUndo).toBe(false)
  })

  test('marks the plug-in changed by itself are taken at once, and undo starts from them', async () => {
    const { session: s, store, place } = session([pin(0.1, 1)])
    store.updateMarksFromJuce(JSON.stringify({ p: [pin(0.9, 1)] }))
    await nextTick()
    expect(s.marks).toEqual([pin(0.9, 1)])
    place(0.5)
    s.undo()
    expect(s.marks).toEqual([pin(0.9, 1)])
    expect(s.canUndo).toBe(false)
    // undo goes to the plug-in like any change
    expect(JSON.parse(callsOf(callNative, 'setPictureMarks').at(-1)[1])).toEqual([pin(0.9, 1)])
  })
})
