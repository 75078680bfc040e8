import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { nextTick } from 'vue'
import { callNative } from '../../src/bridge.js'
import LocalPictures from '../../src/components/local/Pictures.vue'
import CloudPictures from '../../src/components/cloud/Pictures.vue'
import { callsOf, mountWith } from './helpers.js'

vi.mock('../../src/bridge.js', async () => (await import('./bridgeMock.js')).bridgeMock())

const three = [
  { id: 'a', position: 0, description: 'first', inserted_at: '2024-03-05T14:07:09Z' },
  { id: 'b', position: 1 },
  { id: 'c', position: 2, description: 'third' },
]

beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

const signedIn = { status: { logged: true, internet: true, fromAnotherAccount: false } }

function counter(wrapper) {
  return wrapper.get('[data-testid="counter"]').text()
}

async function click(wrapper, testId) {
  await wrapper.get(`[data-testid="${testId}"]`).trigger('click')
}

describe.each([
  ['local', LocalPictures, 'editLocalDescription'],
  ['cloud', CloudPictures, 'editPictureDescription'],
])('%s pager', (_, Pictures, editCall) => {
  test('wraps around both ways and resets the index when the list shrinks', async () => {
    const { wrapper } = mountWith(Pictures, { props: { pictures: three }, fields: signedIn })
    expect(counter(wrapper)).toBe('1 / 3')
    await click(wrapper, 'previous')
    expect(counter(wrapper)).toBe('3 / 3')
    await click(wrapper, 'next')
    expect(counter(wrapper)).toBe('1 / 3')
    await click(wrapper, 'next')
    await click(wrapper, 'next')
    expect(counter(wrapper)).toBe('3 / 3')
    await wrapper.setProps({ pictures: three.slice(0, 2) })
    expect(counter(wrapper)).toBe('1 / 2')
  })

  test('a description is saved 1000 ms after the last keystroke, to the picture it was typed for', async () => {
    const { wrapper } = mountWith(Pictures, { props: { pictures: three }, fields: signedIn })
    const area = () => wrapper.get('[data-testid="description"]')
    expect(area().element.value).toBe('first')

    await area().setValue('first, edited')
    vi.advanceTimersByTime(600)
    await area().setValue('first, edited again')
    vi.advanceTimersByTime(600)
    expect(callsOf(callNative, editCall)).toEqual([])

    // moving on before the delay ends must not redirect or drop the save
    await click(wrapper, 'next')
    expect(area().element.value).toBe('')
    vi.advanceTimersByTime(400)
    expect(callsOf(callNative, editCall)).toEqual([['a', 'first, edited again']])

    // showing pictures alone never saves
    await click(wrapper, 'next')
    await click(wrapper, 'previous')
    vi.advanceTimersByTime(5000)
    expect(callsOf(callNative, editCall)).toHaveLength(1)
  })

  test('texts typed for two pictures in quick succession are both saved', async () => {
    const { wrapper } = mountWith(Pictures, { props: { pictures: three }, fields: signedIn })
    await wrapper.get('[data-testid="description"]').setValue('one')
    await click(wrapper, 'next')
    await wrapper.get('[data-testid="description"]').setValue('two')
    vi.advanceTimersByTime(1000)
    expect(callsOf(callNative, editCall)).toEqual([
      ['a', 'one'],
      ['b', 'two'],
    ])
  })
})

describe('local reordering', () => {
  test('"Move up" on the first and "Move down" on the last do nothing', async () => {
    const { wrapper } = mountWith(LocalPictures, { props: { pictures: three } })
    await click(wrapper, 'move-up')
    await click(wrapper, 'previous')
    expect(counter(wrapper)).toBe('3 / 3')
    await click(wrapper, 'move-down')
    expect(counter(wrapper)).toBe('3 / 3')
    expect(callsOf(callNative, 'moveLocalPictureToPosition')).toEqual([])
  })

  test('moving steps the index with the picture', async () => {
    const { wrapper } = mountWith(LocalPictures, { props: { pictures: three } })
    await click(wrapper, 'move-down')
    expect(counter(wrapper)).toBe('2 / 3')
    // the plug-in reorders: the moved picture is now second
    await wrapper.setProps({ pictures: [three[1], three[0], three[2]].map((p, position) => ({ ...p, position })) })
    expect(wrapper.get('[data-testid="description"]').element.value).toBe('first')
    await click(wrapper, 'move-up')
    expect(counter(wrapper)).toBe('1 / 3')
    expect(callsOf(callNative, 'moveLocalPictureToPosition')).toEqual([
      ['a', 1],
      ['a', 0],
    ])
  })

  test('rotate, full screen, open file and a confirmed delete act on the shown picture', async () => {
    const pictures = three.map((p) => ({ ...p, local_path: `/pics/${p.id} $(x).jpeg` }))
    const { wrapper } = mountWith(LocalPictures, { props: { pictures } })
    await click(wrapper, 'next')
    await click(wrapper, 'rotate-left')
    await click(wrapper, 'rotate-right')
    await click(wrapper, 'fullscreen')
    await click(wrapper, 'open-file')
    await click(wrapper, 'delete')
    await click(wrapper, 'delete-cancel')
    expect(callsOf(callNative, 'deleteLocalPicture')).toEqual([])
    await click(wrapper, 'delete')
    await click(wrapper, 'delete-confirm')
    await nextTick()
    expect(callNative.mock.calls.map(([name, ...args]) => [name, ...args])).toEqual([
      ['rotateLocalPicture', 'b', false],
      ['rotateLocalPicture', 'b', true],
      ['openInFullscreen', 'b', true],
      ['openToExternal', 'file:///pics/b%20%24%28x%29.jpeg'],
      ['deleteLocalPicture', 'b'],
    ])
  })
})

describe('cloud pager', () => {
  test('asks for the full-resolution picture while only the display size is there', async () => {
    const { wrapper, store } = mountWith(CloudPictures, {
      props: { pictures: three },
      fields: {
        ...signedIn,
        cachedPictures: { a: 'data:image/jpeg;base64,AA' },
        cachedPicturesHD: { c: 'data:image/jpeg;base64,CC' },
      },
    })
    expect(callsOf(callNative, 'downloadPicture')).toEqual([['a']])
    store.cachedPicturesHD = { a: 'data:image/jpeg;base64,AAHD', c: 'data:image/jpeg;base64,CC' }
    await nextTick()
    await click(wrapper, 'previous') // c has its full-resolution version
    expect(callsOf(callNative, 'downloadPicture')).toEqual([['a']])
  })

  test.each([
    [{ logged: false }, 'description-readonly'],
    [{ logged: true, fromAnotherAccount: false }, 'description'],
    [{ logged: true, fromAnotherAccount: true }, null],
  ])('status %o shows %s', (status, shown) => {
    const { wrapper } = mountWith(CloudPictures, { props: { pictures: three }, fields: { status } })
    for (const id of ['description', 'description-readonly']) {
      expect(wrapper.find(`[data-testid="${id}"]`).exists()).toBe(id === shown)
    }
  })
})
