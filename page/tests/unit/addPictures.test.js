import { afterEach, describe, expect, test, vi } from 'vitest'
import { callNative } from '../../src/bridge.js'
import { addPictureFiles, adding, isPicture, pastedFiles, refusalMessage } from '../../src/lib/addPictures.js'
import { callsOf } from './helpers.js'

vi.mock('../../src/bridge.js', async () => (await import('./bridgeMock.js')).bridgeMock())

afterEach(() => {
  vi.unstubAllGlobals()
  callNative.mockImplementation(() => Promise.resolve(true))
})

const file = (name, type = 'image/jpeg', body = name) => new File([body], name, { type })

describe('which files are pictures', () => {
  test.each([
    ['snare.jpg', 'image/jpeg', true],
    ['scan.tiff', 'image/tiff', true],
    ['IMG_0042.HEIC', '', true],
    ['IMG_0043.heif', '', true],
    ['still.avif', 'application/octet-stream', true],
    ['photo.JPEG', '', true],
    ['notes.txt', 'text/plain', false],
    ['rider.pdf', 'application/pdf', false],
    ['jpg', '', false],
    ['archive.jpg.zip', 'application/zip', false],
  ])('%s (%s): %s', (name, type, expected) => {
    expect(isPicture(file(name, type))).toBe(expected)
  })

  test('the refusal names three files and counts the rest', () => {
    expect(refusalMessage([file('a.txt')])).toBe('Only pictures can be added: a.txt')
    expect(refusalMessage(['a.txt', 'b.pdf', 'c.doc', 'd.zip', 'e.mp3'].map((name) => file(name)))).toBe(
      'Only pictures can be added: a.txt, b.pdf, c.doc and 2 more',
    )
  })

  test('a paste takes its files from the clipboard items, or from its file list, never both', () => {
    const picture = file('image.png', 'image/png')
    const items = [
      { kind: 'string', getAsFile: () => null },
      { kind: 'file', getAsFile: () => picture },
    ]
    expect(pastedFiles({ items, files: [picture] })).toEqual([picture])
    expect(pastedFiles({ items: [], files: [picture] })).toEqual([picture])
    expect(pastedFiles(null)).toEqual([])
  })
})

// callNative answers only when the test says so, as a slow plug-in would.
function holdAddCalls() {
  const waiting = []
  callNative.mockImplementation(() => new Promise((resolve) => waiting.push(resolve)))
  return async () => {
    await vi.waitFor(() => expect(waiting.length).toBeGreaterThan(0))
    waiting.shift()(true)
  }
}

describe('adding pictures', () => {
  test('a second batch waits behind the first, and the count covers both', async () => {
    const release = holdAddCalls()
    const first = addPictureFiles([file('a.jpg'), file('b.jpg')])
    await vi.waitFor(() => expect(adding.value).toEqual({ done: 1, total: 2 }))
    const second = addPictureFiles([file('c.jpg')])
    expect(adding.value).toEqual({ done: 1, total: 3 })
    for (const done of [2, 3]) {
      await release()
      await vi.waitFor(() => expect(adding.value).toEqual({ done, total: 3 }))
    }
    await release()
    await Promise.all([first, second])
    expect(adding.value).toBeNull()
    const sent = callsOf(callNative, 'addLocalPicture').map(([, dataUrl]) => atob(dataUrl.split(',')[1]))
    expect(sent).toEqual(['a.jpg', 'b.jpg', 'c.jpg'])
  })

  test('a file that cannot be read gives up the rest of its batch, not the next batch', async () => {
    const RealReader = FileReader
    vi.stubGlobal(
      'FileReader',
      class extends RealReader {
        readAsDataURL(blob) {
          if (blob.name === 'broken.jpg') setTimeout(() => this.onerror?.())
          else super.readAsDataURL(blob)
        }
      },
    )
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await Promise.all([
      addPictureFiles([file('a.jpg'), file('broken.jpg'), file('skipped.jpg')]),
      addPictureFiles([file('c.jpg')]),
    ])
    const sent = callsOf(callNative, 'addLocalPicture').map(([, dataUrl]) => atob(dataUrl.split(',')[1]))
    expect(sent).toEqual(['a.jpg', 'c.jpg'])
    expect(adding.value).toBeNull()
  })
})
