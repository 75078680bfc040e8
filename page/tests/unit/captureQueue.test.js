import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { Reason, describeOutcome, infoOutcome, reasonText, uploadOutcome } from '../../src/capture/api.js'
import { takeLink } from '../../src/capture/link.js'
import {
  BUSY_RETRY_MS,
  DESCRIBE_DELAY_MS,
  DescriptionState,
  ItemState,
  createUploadQueue,
} from '../../src/capture/uploadQueue.js'

const body = (value) => JSON.stringify(value)

describe("the receiver's answers", () => {
  test.each([
    ['added', 200, body({ status: 'added', id: 'ab12' }), { ok: true, id: 'ab12' }],
    ['added without an id', 200, body({ status: 'added' }), { ok: false, reason: Reason.Unexpected }],
    ['a success that is not JSON', 200, 'OK', { ok: false, reason: Reason.Unexpected }],
    ['not a picture', 400, body({ error: 'not-a-picture' }), { ok: false, reason: Reason.NotAPicture }],
    [
      'too large, with its words',
      413,
      body({ error: 'too-large', detail: '41 MB is more than 40 MB' }),
      { ok: false, reason: Reason.TooLarge, detail: '41 MB is more than 40 MB' },
    ],
    ['cloud mode', 409, body({ error: 'cloud-mode' }), { ok: false, reason: Reason.CloudMode }],
    ['a bad link', 401, body({ error: 'link' }), { ok: false, reason: Reason.Link }],
    ['too many wrong links', 429, body({ error: 'attempts' }), { ok: false, reason: Reason.Attempts }],
    ['busy', 503, body({ error: 'busy' }), { ok: false, reason: Reason.Busy }],
    // a proxy's or an older receiver's page: the status alone decides
    [
      '413 without a body',
      413,
      '<html>Request Entity Too Large</html>',
      { ok: false, reason: Reason.TooLarge, detail: '' },
    ],
    ['an unknown error name', 400, body({ error: 'teapot' }), { ok: false, reason: Reason.NotAPicture }],
    ['a server error', 500, '', { ok: false, reason: Reason.Unexpected }],
    ['no answer at all', 0, '', { ok: false, reason: Reason.Unreachable }],
  ])('upload: %s', (_, status, text, expected) => {
    expect(uploadOutcome(status, text)).toMatchObject(expected)
  })

  test('every reason has its words, as the page shows them', () => {
    for (const reason of Object.values(Reason)) expect(reasonText[reason]).toMatch(/^[A-Z]/)
    expect(reasonText[Reason.NotAPicture]).toBe('Not a picture')
    expect(reasonText[Reason.TooLarge]).toBe('Too large')
    expect(reasonText[Reason.CloudMode]).toBe('The track is in cloud mode')
    expect(reasonText[Reason.Link]).toBe('The link is no longer valid')
  })

  test.each([
    ['a local track', 200, body({ title: 'Drums', mode: 'local' }), { ok: true, title: 'Drums', mode: 'local' }],
    ['a cloud track', 200, body({ title: 'Kick', mode: 'cloud' }), { ok: true, title: 'Kick', mode: 'cloud' }],
    ['fields mistyped', 200, body({ title: 5, mode: 'x' }), { ok: true, title: '', mode: 'local' }],
    ['a bad link', 401, body({ error: 'link' }), { ok: false, reason: Reason.Link }],
    ['locked out', 429, body({ error: 'attempts' }), { ok: false, reason: Reason.Attempts }],
  ])('link check: %s', (_, status, text, expected) => {
    expect(infoOutcome(status, text)).toEqual(expect.objectContaining(expected))
  })

  test.each([
    [200, body({ status: 'described' }), { ok: true }],
    [404, body({ error: 'unknown' }), { ok: false, reason: Reason.Unknown }],
    [401, body({ error: 'link' }), { ok: false, reason: Reason.Link }],
  ])('description: %i', (status, text, expected) => {
    expect(describeOutcome(status, text)).toMatchObject(expected)
  })
})

// A receiver the test answers by hand: each request waits until it is resolved.
function scriptedReceiver() {
  const uploads = []
  const descriptions = []
  return {
    uploads,
    descriptions,
    send: (file, options) => new Promise((resolve) => uploads.push({ file, ...options, resolve })),
    describe: (id, description) => new Promise((resolve) => descriptions.push({ id, description, resolve })),
  }
}

const picture = (name) => new File([name], name, { type: 'image/jpeg' })
const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

describe('the upload queue', () => {
  let receiver
  let queue
  const states = () => queue.state.items.map((item) => item.state)

  beforeEach(() => {
    receiver = scriptedReceiver()
    queue = createUploadQueue({ send: receiver.send, describe: receiver.describe })
  })
  afterEach(() => {
    queue.dispose()
    vi.useRealTimers()
  })

  test('sends two at a time, in the order picked, and the next as soon as one is through', async () => {
    queue.add(['a.jpg', 'b.jpg', 'c.jpg', 'd.jpg', 'e.jpg'].map(picture))
    expect(states()).toEqual(['sending', 'sending', 'waiting', 'waiting', 'waiting'])
    expect(receiver.uploads.map((upload) => upload.file.name)).toEqual(['a.jpg', 'b.jpg'])

    receiver.uploads[1].onProgress(0.25)
    receiver.uploads[1].onProgress(7)
    expect(queue.state.items[1].progress).toBe(1)

    receiver.uploads[1].resolve({ ok: true, id: 'b' })
    await settle()
    expect(states()).toEqual(['sending', 'added', 'sending', 'waiting', 'waiting'])
    receiver.uploads[0].resolve({ ok: false, reason: Reason.NotAPicture, detail: '' })
    receiver.uploads[2].resolve({ ok: true, id: 'c' })
    await settle()
    expect(states()).toEqual(['failed', 'added', 'added', 'sending', 'sending'])
    expect(receiver.uploads.map((upload) => upload.file.name)).toEqual(['a.jpg', 'b.jpg', 'c.jpg', 'd.jpg', 'e.jpg'])
    expect(queue.state.items[1].id).toBe('b')
  })

  test('"Retry" sends a refused picture again; rows that did not fail ignore it', async () => {
    queue.add([picture('a.jpg'), picture('b.jpg')])
    receiver.uploads[0].resolve({ ok: false, reason: Reason.TooLarge, detail: '41 MB' })
    receiver.uploads[1].resolve({ ok: true, id: 'b' })
    await settle()
    expect(queue.state.items[0]).toMatchObject({ state: 'failed', reason: Reason.TooLarge, detail: '41 MB' })

    queue.retry(queue.state.items[1])
    queue.retry(queue.state.items[0])
    expect(states()).toEqual(['sending', 'added'])
    expect(queue.state.items[0]).toMatchObject({ reason: null, detail: '', progress: 0 })
    receiver.uploads[2].resolve({ ok: true, id: 'a' })
    await settle()
    expect(states()).toEqual(['added', 'added'])
    expect(receiver.uploads).toHaveLength(3)
  })

  test('a busy plug-in is asked again after a pause, and after the last pause the row says so', async () => {
    vi.useFakeTimers()
    queue.add([picture('a.jpg')])
    for (const pause of BUSY_RETRY_MS) {
      receiver.uploads.at(-1).resolve({ ok: false, reason: Reason.Busy, detail: '' })
      await vi.advanceTimersByTimeAsync(0)
      expect(states()).toEqual(['waiting'])
      const sent = receiver.uploads.length
      await vi.advanceTimersByTimeAsync(pause - 1)
      expect(receiver.uploads).toHaveLength(sent)
      await vi.advanceTimersByTimeAsync(1)
      expect(receiver.uploads).toHaveLength(sent + 1)
    }
    receiver.uploads.at(-1).resolve({ ok: false, reason: Reason.Busy, detail: '' })
    await vi.advanceTimersByTimeAsync(0)
    expect(queue.state.items[0]).toMatchObject({ state: 'failed', reason: Reason.Busy })
    expect(receiver.uploads).toHaveLength(BUSY_RETRY_MS.length + 1)
  })

  test('a picture waiting out a busy answer lets the next one go meanwhile', async () => {
    vi.useFakeTimers()
    queue.add(['a.jpg', 'b.jpg', 'c.jpg'].map(picture))
    receiver.uploads[0].resolve({ ok: false, reason: Reason.Busy, detail: '' })
    await vi.advanceTimersByTimeAsync(0)
    expect(states()).toEqual(['waiting', 'sending', 'sending'])
  })

  test.each([Reason.Link, Reason.Attempts])(
    'a refused link (%s) stops everything waiting; a good link sends those rows again',
    async (reason) => {
      queue.add(['a.jpg', 'b.jpg', 'c.jpg', 'd.jpg'].map(picture))
      receiver.uploads[0].resolve({ ok: false, reason, detail: '' })
      await settle()
      // nothing more is tried with that link: the plug-in counts wrong tries against the phone
      expect(states()).toEqual(['failed', 'sending', 'failed', 'failed'])
      expect(receiver.uploads).toHaveLength(2)
      expect(queue.state.halted).toBe(reason)
      queue.add([picture('e.jpg')])
      expect(queue.state.items[4]).toMatchObject({ state: 'failed', reason })

      receiver.uploads[1].resolve({ ok: true, id: 'b' })
      await settle()
      queue.resume()
      expect(states()).toEqual(['sending', 'added', 'sending', 'waiting', 'waiting'])
      expect(queue.state.halted).toBeNull()
    },
  )

  test('a description typed before sending goes with the picture', async () => {
    queue.add(['a.jpg', 'b.jpg', 'c.jpg'].map(picture))
    queue.setDescription(queue.state.items[2], '  Room mics, 2 m out  ')
    receiver.uploads[0].resolve({ ok: true, id: 'a' })
    await settle()
    expect(receiver.uploads[2].description).toBe('Room mics, 2 m out')
    expect(receiver.uploads[0].description).toBeNull()
    receiver.uploads[2].resolve({ ok: true, id: 'c' })
    await settle()
    // already there: nothing more to send
    expect(receiver.descriptions).toEqual([])
    expect(queue.state.items[2].descriptionState).toBe(DescriptionState.None)
  })

  test('a description typed while the picture is on its way follows it once it is added', async () => {
    queue.add([picture('a.jpg')])
    queue.setDescription(queue.state.items[0], 'Kick out')
    receiver.uploads[0].resolve({ ok: true, id: 'a' })
    await settle()
    expect(receiver.uploads[0].description).toBeNull()
    expect(receiver.descriptions.map(({ id, description }) => [id, description])).toEqual([['a', 'Kick out']])
  })

  test('after sending, a description is sent once typing pauses, or at once on leaving the field', async () => {
    vi.useFakeTimers()
    queue.add([picture('a.jpg')])
    receiver.uploads[0].resolve({ ok: true, id: 'a' })
    await vi.advanceTimersByTimeAsync(0)
    const item = queue.state.items[0]

    queue.setDescription(item, 'Sn')
    await vi.advanceTimersByTimeAsync(DESCRIBE_DELAY_MS - 1)
    queue.setDescription(item, 'Snare')
    await vi.advanceTimersByTimeAsync(DESCRIBE_DELAY_MS - 1)
    expect(receiver.descriptions).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(receiver.descriptions.map((d) => d.description)).toEqual(['Snare'])
    expect(item.descriptionState).toBe(DescriptionState.Saving)

    // typed again while that is on its way: sent after it, not beside it
    queue.setDescription(item, 'Snare top')
    queue.flushDescription(item)
    expect(receiver.descriptions).toHaveLength(1)
    receiver.descriptions[0].resolve({ ok: true })
    await vi.advanceTimersByTimeAsync(0)
    expect(receiver.descriptions.map((d) => d.description)).toEqual(['Snare', 'Snare top'])
    receiver.descriptions[1].resolve({ ok: true })
    await vi.advanceTimersByTimeAsync(0)
    expect(item.descriptionState).toBe(DescriptionState.Saved)

    // emptied, it is sent as none; leaving the field does not wait for the pause
    queue.setDescription(item, '   ')
    queue.flushDescription(item)
    expect(receiver.descriptions.at(-1).description).toBeNull()
    receiver.descriptions.at(-1).resolve({ ok: false, reason: Reason.Unknown, detail: '' })
    await vi.advanceTimersByTimeAsync(0)
    expect(item).toMatchObject({ descriptionState: DescriptionState.Failed, descriptionReason: Reason.Unknown })

    // "Try again" sends the same text again
    queue.saveDescription(item)
    expect(receiver.descriptions.at(-1).description).toBeNull()
    expect(receiver.descriptions).toHaveLength(4)
  })

  test('a description refused for the link stops the uploads too', async () => {
    queue.add(['a.jpg', 'b.jpg', 'c.jpg', 'd.jpg'].map(picture))
    receiver.uploads[0].resolve({ ok: true, id: 'a' })
    await settle()
    queue.setDescription(queue.state.items[0], 'x')
    queue.flushDescription(queue.state.items[0])
    receiver.descriptions[0].resolve({ ok: false, reason: Reason.Link, detail: '' })
    await settle()
    expect(queue.state.halted).toBe(Reason.Link)
    expect(states()).toEqual([ItemState.Added, ItemState.Sending, ItemState.Sending, ItemState.Failed])
  })
})

describe("the link's secret", () => {
  const secret = 'c0ffee00c0ffee00c0ffee00c0ffee00'

  beforeEach(() => {
    sessionStorage.clear()
    history.replaceState(null, '', '/')
  })
  afterEach(() => vi.restoreAllMocks())

  test('is taken from after "#", kept for the tab and removed from the address', () => {
    history.replaceState(null, '', `/?x=1#${secret}`)
    expect(takeLink()).toBe(secret)
    expect(location.href).toBe('http://localhost:3000/?x=1')
    expect(sessionStorage.getItem('rigshot.captureLink')).toBe(secret)
    // a reload has no "#" any more
    expect(takeLink()).toBe(secret)
  })

  test('a newer link replaces the kept one; what is not a link is dropped from the address and ignored', () => {
    history.replaceState(null, '', `/#${secret}`)
    takeLink()
    history.replaceState(null, '', '/#not a link!')
    expect(takeLink()).toBe(secret)
    expect(location.hash).toBe('')
    history.replaceState(null, '', `/#${'ab'.repeat(16)}`)
    expect(takeLink()).toBe('ab'.repeat(16))
  })

  test('without a link there is none', () => {
    expect(takeLink()).toBeNull()
  })

  test('a tab whose storage is refused still holds the link until it is closed', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('quota', 'QuotaExceededError')
    })
    history.replaceState(null, '', `/#${secret}`)
    expect(takeLink()).toBe(secret)
    expect(takeLink()).toBe(secret)
  })
})
