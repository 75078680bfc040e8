import { describe, expect, test } from 'vitest'
import { emitEvent, nativeCalls, pictureAddress, waitFor } from './harness.js'
import { signedInStatus, useBrowser } from './fixture.js'

const env = useBrowser({ pictures: { width: 64, height: 48 } })

const COUNT = 200
const insertedAt = '2024-03-05T14:07:09Z'

// What the plug-in sends as "cachedPicturesUpdate" (display copies) or "cachedPicturesHDUpdate".
const addresses = (ids, full) => Object.fromEntries(ids.map((id) => [String(id), pictureAddress(id, full)]))

const localDocument = (ids) =>
  Object.fromEntries(ids.map((id, position) => [id, { id, position, type: 'picture', inserted_at: insertedAt }]))

function projectsDocument(ids) {
  const items = Object.fromEntries(
    ids.map((id, position) => [
      id,
      { id, position, type: 'picture', inserted_at: insertedAt, url: { full: `https://example.invalid/${id}.jpg` } },
    ]),
  )
  const track = { id: 't1', title: 'Kick', items }
  return {
    projects: { p1: { id: 'p1', title: 'Summer Sessions', versions: { v1: { id: 'v1', tracks: { t1: track } } } } },
  }
}

// One instance holding 200 pictures, in either mode. Both show their display copies; local
// pictures have their full-resolution copy at hand, and the page asks the plug-in for a cloud
// picture's while it shows it.
const modes = {
  local: {
    id: (n) => `photo-${n}`,
    downloads: false,
    keys: true,
    open: (ids, options) =>
      env.open({
        ...options,
        state: {
          parameters: { mode: 2, uniqueId: 23817, localTrackTitle: 'Drums' },
          localPictures: localDocument(ids),
          cachedPictures: addresses(ids, false),
        },
        emitOnMount: [['cachedPicturesHDUpdate', JSON.stringify(addresses(ids, true))]],
        ready: 'local-pictures',
      }),
    // in the order the plug-in sends them
    async update(page, ids) {
      await emitEvent(page, 'localPicturesUpdate', localDocument(ids))
      await emitEvent(page, 'cachedPicturesUpdate', addresses(ids, false))
      await emitEvent(page, 'cachedPicturesHDUpdate', addresses(ids, true))
    },
  },
  cloud: {
    id: (n) => 70000 + n,
    downloads: true,
    keys: false,
    open: (ids, options) =>
      env.open({
        ...options,
        state: {
          status: signedInStatus,
          parameters: { mode: 1, selectedProjectId: 'p1', selectedVersionId: 'v1', selectedTrackId: 't1' },
          projects: projectsDocument(ids),
          cachedPictures: addresses(ids, false),
        },
        ready: 'cloud-pictures',
      }),
    // a synchronised track, then the display copies its new pictures brought
    async update(page, ids) {
      await emitEvent(page, 'projectsUpdate', projectsDocument(ids))
      await emitEvent(page, 'cachedPicturesUpdate', addresses(ids, false))
    },
  },
}

const picturesOf = (mode) => Array.from({ length: COUNT }, (_, i) => mode.id(i + 1))

function hold(ids) {
  ids.forEach((id, i) => env.server.pictures.set(String(id), env.scenes[i % env.scenes.length]))
}

// What the pager shows: its counter, and the id of its picture and the addresses of the copies
// its frame draws, the bottom one first.
const shown = (page) =>
  page.evaluate(() => {
    const picture = document.querySelector('[data-testid="picture"]')
    return {
      counter: document.querySelector('[data-testid="counter"]')?.textContent,
      id: picture?.dataset.pictureId,
      copies: [...(picture?.querySelectorAll('img') ?? [])].map((image) => image.getAttribute('src')),
    }
  })

async function expectShown(page, ids, id, step) {
  const expected = {
    counter: `${ids.indexOf(id) + 1} / ${ids.length}`,
    id: String(id),
    copies: [pictureAddress(id)],
  }
  const matches = (seen) => JSON.stringify(seen) === JSON.stringify(expected)
  await waitFor(async () => matches(await shown(page)), { timeout: 3000 }).catch(() => {})
  expect(await shown(page), step).toEqual(expected)
}

// Clicks a button many times within one task: a walk across a hundred pictures costs one call,
// and the page draws only the picture where it ends.
const clickTimes = (page, testId, times) =>
  page.evaluate(
    ([selector, n]) => {
      const button = document.querySelector(selector)
      for (let i = 0; i < n; i += 1) button.click()
    },
    [`[data-testid="${testId}"]`, times],
  )

// The statuses of the picture addresses the page fetched, by address.
function watchPictureLoads(page) {
  const loads = new Map()
  page.on('response', (response) => {
    const url = new URL(response.url())
    if (url.pathname.startsWith('/pictures/')) loads.set(url.pathname + url.search, response.status())
  })
  return loads
}

// After a change to the list, the pager shows the same picture, or the one that takes its place
// when it goes: the next one, or the first when it was the last.
const same = (list, id) => id
const successor = (list, id) => list[list.indexOf(id) + 1] ?? list[0]

describe('200 pictures in one instance', () => {
  test.each(Object.keys(modes))(
    '%s: the pager walks them one at a time, loads and opens only the one it shows, and keeps it when the list changes',
    async (name) => {
      const mode = modes[name]
      let ids = picturesOf(mode)
      const newcomer = mode.id(COUNT + 1)
      hold([...ids, newcomer])
      let loads
      const page = await mode.open(ids, { beforeLoad: (opened) => (loads = watchPictureLoads(opened)) })
      const nth = (n) => ids[n - 1]
      const next = () => page.getByTestId('next').click()
      const previous = () => page.getByTestId('previous').click()
      const keys = (key, n) => (mode.keys ? [[key, () => page.keyboard.press(key), n]] : [])

      // the viewer opens from its button or a double click on the picture
      const button = () => page.getByTestId('fullscreen').click()
      const doubleClick = () => page.getByTestId('picture').dblclick()

      // a step, the picture it leads to, and how the viewer is opened there, if it is
      const steps = [
        ['start', () => {}, 1, button],
        ['"next"', next, 2],
        ['"previous"', previous, 1],
        ['"previous" across the wrap', previous, COUNT, doubleClick],
        ['"next" across the wrap', next, 1],
        ...keys('ArrowLeft', COUNT),
        ...keys('ArrowRight', 1),
        ['"next" 99 times', () => clickTimes(page, 'next', 99), 100, button],
        ['"previous" 101 times, across the wrap', () => clickTimes(page, 'previous', 101), COUNT - 1],
      ]
      const visited = new Set()
      const opened = []
      for (const [step, act, n, openViewer] of steps) {
        await act()
        await expectShown(page, ids, nth(n), step)
        visited.add(String(nth(n)))
        // the shown picture is the one fetched from its address
        const address = pictureAddress(nth(n))
        await waitFor(() => loads.get(address) === 200).catch(() => {})
        expect(loads.get(address), step).toBe(200)
        if (openViewer) {
          await openViewer()
          opened.push(String(nth(n)))
        }
      }

      const calls = async (fn) => (await nativeCalls(page, fn)).map((call) => String(call.params[0]))
      expect(await calls('openInFullscreen')).toEqual(opened)
      // nothing but the pictures shown was fetched, or asked for at full resolution
      const byAddress = new Map(
        ids.flatMap((id) => [true, false].map((full) => [pictureAddress(id, full), String(id)])),
      )
      expect(new Set([...loads.keys()].map((address) => byAddress.get(address) ?? address))).toEqual(visited)
      expect(new Set(loads.values())).toEqual(new Set([200]))
      if (mode.downloads) expect(new Set(await calls('downloadPicture'))).toEqual(visited)

      // one change at a time, from the 199th where the walk ended
      const changes = [
        ['one more picture arrives at the end', (list) => [...list, newcomer], same],
        ['a picture before the shown one goes', (list) => list.filter((_, i) => i !== 9), same],
        ['the last picture is moved to the front', (list) => [list.at(-1), ...list.slice(0, -1)], same],
        ['the shown picture goes', (list, id) => list.filter((other) => other !== id), successor],
        ['the shown picture, the last one now, goes', (list, id) => list.filter((other) => other !== id), successor],
      ]
      let shownId = nth(COUNT - 1)
      for (const [change, make, follow] of changes) {
        const changed = make(ids, shownId)
        shownId = follow(ids, shownId)
        ids = changed
        await mode.update(page, ids)
        await expectShown(page, ids, shownId, change)
      }
    },
  )
})

describe('500 pictures in one instance', () => {
  test('local: the first picture shows at once and the right arrow walks to the last one', async () => {
    const mode = modes.local
    const ids = Array.from({ length: 500 }, (_, i) => mode.id(i + 1))
    hold(ids)
    let loads
    const page = await mode.open(ids, { beforeLoad: (opened) => (loads = watchPictureLoads(opened)) })
    await expectShown(page, ids, ids[0], 'start')
    await waitFor(() => loads.get(pictureAddress(ids[0])) === 200)

    // one key at a time, each handled before the next is sent, as a held key repeats
    for (let n = 2; n <= ids.length; n += 1) await page.keyboard.press('ArrowRight')
    await expectShown(page, ids, ids.at(-1), 'the last, after 499 presses')
    await waitFor(() => loads.get(pictureAddress(ids.at(-1))) === 200)
    await page.keyboard.press('ArrowRight')
    await expectShown(page, ids, ids[0], 'across the wrap')
    // five hundred real key presses take half a minute on a busy machine
  }, 180000)
})

describe('pictures passed while one is decoding', () => {
  test('local: the frame keeps its picture until the next is decoded, and never fetches those the pager passes meanwhile', async () => {
    const mode = modes.local
    const ids = [1, 2, 3, 4, 5, 6].map(mode.id)
    hold(ids)
    let loads
    const page = await mode.open(ids, { beforeLoad: (opened) => (loads = watchPictureLoads(opened)) })
    await expectShown(page, ids, ids[0], 'start')
    await emitEvent(page, 'marksUpdate', {
      [ids[4]]: [{ kind: 'pin', points: [[0.5, 0.5]], color: '#e53935', width: 2, number: 1 }],
    })
    const marksDrawn = () => page.locator('[data-testid="mark"]').count()

    // the pictures' bytes come only once released: the second stays under way
    let release
    const released = new Promise((resolve) => (release = resolve))
    await page.route('**/pictures/**', async (route) => {
      await released
      await route.continue()
    })
    for (let i = 0; i < 4; i += 1) await page.getByTestId('next').click()
    await page.waitForTimeout(300)
    // the pager is on the fifth; the frame draws the first still, without the fifth's marks
    expect(await shown(page)).toEqual({ counter: '5 / 6', id: String(ids[4]), copies: [pictureAddress(ids[0])] })
    await expect(marksDrawn()).resolves.toBe(0)

    release()
    await expectShown(page, ids, ids[4], 'released')
    await waitFor(async () => (await marksDrawn()) === 1)
    expect([...loads.keys()]).toEqual([ids[0], ids[1], ids[4]].map((id) => pictureAddress(id)))
  })

  test('local: a picture whose bytes never come holds the frame only a moment when the pager moves on', async () => {
    const mode = modes.local
    const ids = [1, 2, 3].map(mode.id)
    hold(ids)
    const page = await mode.open(ids)
    await expectShown(page, ids, ids[0], 'start')
    await page.route(`**${pictureAddress(ids[1]).split('?')[0]}*`, () => {})
    await page.getByTestId('next').click()
    await page.getByTestId('next').click()
    await expectShown(page, ids, ids[2], 'past the picture that never came')
  })
})

describe('the copy the frame draws', () => {
  test.each(Object.keys(modes))(
    '%s: the display copy, with the full-resolution one laid over it only while zoomed beyond the display copy, and the viewer opens on the picture shown',
    async (name) => {
      const mode = modes[name]
      const ids = [1, 2, 3].map(mode.id)
      hold(ids)
      let loads
      const page = await mode.open(ids, { beforeLoad: (opened) => (loads = watchPictureLoads(opened)) })
      // a cloud picture's full-resolution copy, once the plug-in has downloaded it
      if (!mode.keys) await emitEvent(page, 'cachedPicturesHDUpdate', addresses(ids, true))
      const frame = page.getByTestId('picture')
      // the copies the frame draws, the bottom one first
      const drawn = async (id, full) => {
        const expected = full ? [pictureAddress(id), pictureAddress(id, true)] : [pictureAddress(id)]
        const copies = () =>
          frame.evaluate((el) => [...el.querySelectorAll('img')].map((image) => image.getAttribute('src')))
        const matches = async () => JSON.stringify(await copies()) === JSON.stringify(expected)
        await waitFor(matches, { timeout: 3000 }).catch(() => {})
        expect(await copies(), `${id}${full ? ' zoomed' : ''}`).toEqual(expected)
        await waitFor(() => loads.get(pictureAddress(id, full)) === 200)
      }

      await drawn(ids[0], false)
      await page.getByTestId('next').click()
      await drawn(ids[1], false)
      // the scenes are 64 × 48: any zoom shows them larger than they are
      const box = await frame.boundingBox()
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2)
      await page.mouse.wheel(0, -150)
      await drawn(ids[1], true)
      // the zoom carries over to the next picture, and so does its sharper copy
      await page.getByTestId('next').click()
      await drawn(ids[2], true)
      // a double click goes back to the fitted picture, a second one opens the viewer on it
      await frame.dblclick()
      await drawn(ids[2], false)
      await frame.dblclick()
      await page.getByTestId('fullscreen').click()
      const opened = (await nativeCalls(page, 'openInFullscreen')).map(({ params: [id, marks] }) => [String(id), marks])
      expect(opened).toEqual([
        [String(ids[2]), true],
        [String(ids[2]), true],
      ])
      // the first picture was never zoomed: its full-resolution copy was never fetched
      expect(loads.has(pictureAddress(ids[0], true))).toBe(false)
    },
  )
})
