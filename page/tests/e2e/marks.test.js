import { describe, expect, test } from 'vitest'
import { PNG } from 'pngjs'
import { emitEvent, nativeCalls, waitFor } from './harness.js'
import { oneTrackOfTwoPictures, signedInStatus, useBrowser } from './fixture.js'

const env = useBrowser()

const PALETTE = ['#e53935', '#fdd835', '#43a047', '#1e88e5', '#ffffff', '#000000']
const RED = [255, 0, 0]

// The shape of a mark, written out here on its own rather than taken from the
// page, so that a page sending anything else fails.
function checkMarkShape(mark) {
  const members = {
    arrow: ['kind', 'points', 'color', 'width'],
    ellipse: ['kind', 'points', 'color', 'width'],
    rect: ['kind', 'points', 'color', 'width'],
    line: ['kind', 'points', 'color', 'width'],
    text: ['kind', 'points', 'color', 'width', 'text'],
    pin: ['kind', 'points', 'color', 'width', 'number'],
    knob: ['kind', 'points', 'color', 'width', 'value'],
  }[mark.kind]
  expect(members, `kind ${mark.kind}`).toBeDefined()
  const optional = mark.kind === 'text' ? [] : ['text']
  for (const key of Object.keys(mark)) expect([...members, ...optional]).toContain(key)
  for (const key of members) expect(mark).toHaveProperty(key)
  const count = mark.points.length
  if (['arrow', 'ellipse', 'rect'].includes(mark.kind)) expect(count).toBe(2)
  else if (mark.kind === 'line') expect(count >= 2 && count <= 500).toBe(true)
  else expect(count).toBe(1)
  for (const point of mark.points) {
    expect(point).toHaveLength(2)
    for (const c of point) expect(typeof c === 'number' && c >= 0 && c <= 1).toBe(true)
  }
  expect(PALETTE).toContain(mark.color)
  expect([1, 2]).toContain(mark.width)
  if ('text' in mark) expect(typeof mark.text === 'string' && mark.text.length <= 200).toBe(true)
  if (mark.kind === 'pin') expect(Number.isInteger(mark.number) && mark.number >= 1).toBe(true)
  if (mark.kind === 'knob') expect(mark.value).toMatch(/^(1[0-2]|[1-9]):[0-5][0-9]$/)
}

// A PNG photo stand-in, grey with a gradient, holding a pure red square of
// `side` pixels centred on each of `spots` (pixel positions), and the same
// picture turned a quarter clockwise and counter-clockwise.
async function spotPictures(width, height, spots, side = 24) {
  const context = await env.browser.newContext()
  const page = await context.newPage()
  try {
    return await page.evaluate(
      ({ width, height, spots, side }) => {
        const canvas = document.createElement('canvas')
        canvas.width = width
        canvas.height = height
        const ctx = canvas.getContext('2d')
        const g = ctx.createLinearGradient(0, 0, width, height)
        g.addColorStop(0, '#505860')
        g.addColorStop(1, '#202428')
        ctx.fillStyle = g
        ctx.fillRect(0, 0, width, height)
        ctx.fillStyle = '#ff0000'
        for (const [x, y] of spots) ctx.fillRect(x - side / 2, y - side / 2, side, side)
        const turned = (clockwise) => {
          const out = document.createElement('canvas')
          out.width = height
          out.height = width
          const o = out.getContext('2d')
          o.translate(height / 2, width / 2)
          o.rotate(((clockwise ? 1 : -1) * Math.PI) / 2)
          o.drawImage(canvas, -width / 2, -height / 2)
          return out.toDataURL('image/png')
        }
        return { upright: canvas.toDataURL('image/png'), clockwise: turned(true), counter: turned(false) }
      },
      { width, height, spots, side },
    )
  } finally {
    await context.close()
  }
}

const PICTURE_ID = '6f1c0a2e-5b7d-4e47-9a0b-2f3c9d8e7a61'
// A rectangle framing the red square the spotted pictures carry around (0.25, 0.75).
const frameAroundSquare = {
  kind: 'rect',
  points: [
    [0.22, 0.71],
    [0.28, 0.79],
  ],
  color: '#1e88e5',
  width: 1,
}

function localRecord(id, position) {
  return { id, position, type: 'picture', inserted_at: '2024-03-05T14:07:09Z', description: '' }
}

// The local view with `pictures` (data URLs) and `marks` as the plug-in holds them.
async function openLocal({ pictures, marks = {}, viewport }) {
  const ids = pictures.map((_, i) => (i === 0 ? PICTURE_ID : `picture-${i}`))
  const page = await env.open({
    viewport,
    state: {
      parameters: { mode: 2, uniqueId: 23817, localTrackTitle: 'Amp' },
      cachedPictures: Object.fromEntries(ids.map((id, i) => [id, pictures[i]])),
      localPictures: Object.fromEntries(ids.map((id, i) => [id, localRecord(id, i)])),
      marks,
    },
    documents: { marksUpdate: JSON.stringify(marks) },
    ready: 'annotate',
  })
  await waitForPictureSize(page)
  return page
}

async function waitForPictureSize(page) {
  await page.waitForFunction(() => {
    const image = document.querySelector('[data-testid="picture"] img')
    return !!image && image.complete && image.naturalWidth > 0
  })
}

// Where the shown picture lies on the page, worked out from the frame and the
// picture's size as the style sheet fits it ("contain", centred), unzoomed.
async function fittedBox(page, natural) {
  const frame = await page.getByTestId('picture').boundingBox()
  const s = Math.min(frame.width / natural.width, frame.height / natural.height)
  const width = natural.width * s
  const height = natural.height * s
  return { left: frame.x + (frame.width - width) / 2, top: frame.y + (frame.height - height) / 2, width, height }
}

const at = (box, [x, y]) => [box.left + x * box.width, box.top + y * box.height]

async function drag(page, from, to, steps = 8) {
  await page.mouse.move(...from)
  await page.mouse.down()
  await page.mouse.move(...to, { steps })
  await page.mouse.up()
}

async function sentMarks(page) {
  const calls = await nativeCalls(page, 'setPictureMarks')
  return calls.map((call) => ({ id: call.params[0], marks: JSON.parse(call.params[1]) }))
}

// Waits for the `count`th "setPictureMarks" call and gives its marks.
async function nthSent(page, count) {
  const sent = await waitFor(async () => {
    const found = await sentMarks(page)
    return found.length >= count && found
  })
  expect(sent).toHaveLength(count)
  return sent[count - 1]
}

// The centre of the red pixels in a screenshot of the page's `area`, in page pixels.
async function redCentre(page, area) {
  const clip = {
    x: Math.max(0, Math.floor(area.x)),
    y: Math.max(0, Math.floor(area.y)),
    width: Math.floor(area.width),
    height: Math.floor(area.height),
  }
  const png = PNG.sync.read(await page.screenshot({ clip }))
  let sx = 0
  let sy = 0
  let n = 0
  for (let y = 0; y < png.height; y += 1) {
    for (let x = 0; x < png.width; x += 1) {
      const i = (y * png.width + x) * 4
      const d = Math.abs(png.data[i] - RED[0]) + Math.abs(png.data[i + 1] - RED[1]) + Math.abs(png.data[i + 2] - RED[2])
      if (d < 40) {
        sx += x
        sy += y
        n += 1
      }
    }
  }
  if (n === 0) return null
  return [clip.x + sx / n + 0.5, clip.y + sy / n + 0.5]
}

// The centre of the n-th drawn mark of a kind as the overlay draws it, in page pixels.
async function drawnCentre(page, kind, n = 0) {
  return page.evaluate(
    ([k, index]) => {
      const svg = document.querySelector('[data-testid="marks"]')
      const group = svg.querySelectorAll(`[data-testid="mark"][data-kind="${k}"]`)[index]
      const box = svg.getBoundingClientRect()
      const shape = group.querySelector(k === 'rect' ? 'rect' : k === 'ellipse' ? 'ellipse' : 'circle')
      if (k === 'rect') {
        const x = Number(shape.getAttribute('x')) + Number(shape.getAttribute('width')) / 2
        const y = Number(shape.getAttribute('y')) + Number(shape.getAttribute('height')) / 2
        return [box.left + x, box.top + y]
      }
      return [box.left + Number(shape.getAttribute('cx')), box.top + Number(shape.getAttribute('cy'))]
    },
    [kind, n],
  )
}

function expectNear(actual, expected, tolerance = 1.5) {
  expect(Math.abs(actual[0] - expected[0]), `x ${actual} vs ${expected}`).toBeLessThanOrEqual(tolerance)
  expect(Math.abs(actual[1] - expected[1]), `y ${actual} vs ${expected}`).toBeLessThanOrEqual(tolerance)
}

function expectPoints(actual, expected, tolerance) {
  expect(actual).toHaveLength(expected.length)
  actual.forEach((point, i) => {
    expect(Math.abs(point[0] - expected[i][0]), `x of point ${i}`).toBeLessThanOrEqual(tolerance)
    expect(Math.abs(point[1] - expected[i][1]), `y of point ${i}`).toBeLessThanOrEqual(tolerance)
  })
}

const toolPressed = (page, tool) => page.getByTestId(`tool-${tool}`).getAttribute('aria-pressed')

describe('drawing marks', () => {
  test('each kind is drawn with the pointer and sent as exactly the mark shape', async () => {
    const natural = { width: 800, height: 600 }
    const { upright } = await spotPictures(800, 600, [])
    const page = await openLocal({ pictures: [upright] })
    await page.getByTestId('annotate').click()
    await page.getByTestId('marks-toolbar').waitFor()
    const box = await fittedBox(page, natural)
    // a pixel on screen in picture coordinates
    const tolerance = 1.5 / Math.min(box.width, box.height)

    await page.getByTestId('tool-arrow').click()
    await drag(page, at(box, [0.1, 0.1]), at(box, [0.3, 0.25]))
    await page.getByTestId('tool-ellipse').click()
    await page.getByTestId('color-2').click()
    await drag(page, at(box, [0.4, 0.1]), at(box, [0.6, 0.3]))
    await page.getByTestId('tool-rect').click()
    await page.getByTestId('width-1').click()
    await drag(page, at(box, [0.9, 0.4]), at(box, [0.7, 0.1]))
    await page.getByTestId('tool-line').click()
    await page.mouse.move(...at(box, [0.1, 0.5]))
    await page.mouse.down()
    for (let i = 1; i <= 60; i += 1) {
      const t = i / 60
      await page.mouse.move(...at(box, [0.1 + 0.3 * t, 0.5 + 0.1 * Math.sin(t * Math.PI * 2)]))
    }
    await page.mouse.up()
    await page.getByTestId('tool-text').click()
    await page.mouse.click(...at(box, [0.5, 0.5]))
    await page.getByTestId('text-entry').waitFor()
    await page.keyboard.type('Gain at noon')
    await page.keyboard.press('Enter')
    await page.getByTestId('tool-pin').click()
    await page.mouse.click(...at(box, [0.2, 0.8]))
    await page.mouse.click(...at(box, [0.3, 0.8]))
    await page.getByTestId('tool-knob').click()
    // pressed on the knob's place, dragged toward 3 o'clock
    await drag(page, at(box, [0.6, 0.8]), at(box, [0.75, 0.8]))

    const last = await nthSent(page, 8)
    expect(last.id).toBe(PICTURE_ID)
    const marks = last.marks
    marks.forEach(checkMarkShape)
    expect(marks.map((mark) => mark.kind)).toEqual(['arrow', 'ellipse', 'rect', 'line', 'text', 'pin', 'pin', 'knob'])
    const [arrow, ellipse, rect, line, text, pin1, pin2, knob] = marks
    expect(arrow).toMatchObject({ color: PALETTE[0], width: 2 })
    expectPoints(
      arrow.points,
      [
        [0.1, 0.1],
        [0.3, 0.25],
      ],
      tolerance,
    )
    expect(ellipse).toMatchObject({ color: PALETTE[1], width: 2 })
    expectPoints(
      ellipse.points,
      [
        [0.4, 0.1],
        [0.6, 0.3],
      ],
      tolerance,
    )
    expect(rect).toMatchObject({ color: PALETTE[1], width: 1 })
    expectPoints(
      rect.points,
      [
        [0.9, 0.4],
        [0.7, 0.1],
      ],
      tolerance,
    )
    // the stroke keeps its ends and far fewer points than were drawn
    expect(line.points.length).toBeGreaterThan(4)
    expect(line.points.length).toBeLessThan(40)
    expectPoints(
      [line.points[0], line.points.at(-1)],
      [
        [0.1, 0.5],
        [0.4, 0.5],
      ],
      tolerance,
    )
    expect(text).toMatchObject({ text: 'Gain at noon' })
    expectPoints(text.points, [[0.5, 0.5]], tolerance)
    expect([pin1.number, pin2.number]).toEqual([1, 2])
    expectPoints(pin2.points, [[0.3, 0.8]], tolerance)
    expect(knob.value).toBe('3:00')
    expectPoints(knob.points, [[0.6, 0.8]], tolerance)

    // every step went out as the whole list, one more mark each time
    const sent = await sentMarks(page)
    expect(sent.map((s) => s.marks.length)).toEqual([1, 2, 3, 4, 5, 6, 7, 8])
    await expect(page.getByTestId('mark').count()).resolves.toBe(8)
    await expect(page.getByTestId('pin-number').allTextContents()).resolves.toEqual(['1', '2'])
    await expect(page.getByTestId('mark-label').allTextContents()).resolves.toEqual(['Gain at noon', '3:00'])

    // leaving the mode keeps the marks on the picture, as the plug-in holds them
    await page.keyboard.press('Escape')
    await page.getByTestId('marks-toolbar').waitFor({ state: 'detached' })
    await expect(page.getByTestId('mark').count()).resolves.toBe(8)
    await expect(page.getByTestId('marks').getAttribute('data-editing')).resolves.toBe('false')
  })
})

describe('editing marks', () => {
  const start = [
    { kind: 'text', points: [[0.2, 0.2]], color: '#e53935', width: 2, text: 'Gain' },
    {
      kind: 'arrow',
      points: [
        [0.5, 0.5],
        [0.7, 0.6],
      ],
      color: '#e53935',
      width: 2,
    },
    { kind: 'knob', points: [[0.8, 0.3]], color: '#43a047', width: 2, value: '12:00' },
  ]

  test('select, move, relabel, set a knob, delete, undo and redo', async () => {
    const natural = { width: 800, height: 600 }
    const { upright } = await spotPictures(800, 600, [])
    const page = await openLocal({ pictures: [upright], marks: { [PICTURE_ID]: start } })
    await page.getByTestId('annotate').click()
    await page.keyboard.press('v')
    await expect(toolPressed(page, 'select')).resolves.toBe('true')
    const box = await fittedBox(page, natural)
    const tolerance = 1.5 / Math.min(box.width, box.height)
    const undo = page.getByTestId('marks-undo')
    const redo = page.getByTestId('marks-redo')
    await expect(undo.isDisabled()).resolves.toBe(true)

    // a drag on the arrow's shaft moves the whole arrow
    await drag(page, at(box, [0.6, 0.55]), at(box, [0.7, 0.65]))
    let sent = await nthSent(page, 1)
    expectPoints(
      sent.marks[1].points,
      [
        [0.6, 0.6],
        [0.8, 0.7],
      ],
      tolerance,
    )
    expect(sent.marks[0]).toEqual(start[0])
    expect(sent.marks[2]).toEqual(start[2])
    await page.getByTestId('mark-selection').waitFor()

    // the selected arrow gets a label, a colour and a width from the keys
    await page.getByTestId('mark-text').fill('Boost')
    await page.getByTestId('mark-text').press('Enter')
    sent = await nthSent(page, 2)
    expect(sent.marks[1].text).toBe('Boost')
    await page.keyboard.press('4')
    sent = await nthSent(page, 3)
    expect(sent.marks[1].color).toBe('#1e88e5')
    await page.keyboard.press('w')
    sent = await nthSent(page, 4)
    expect(sent.marks[1].width).toBe(1)

    // a knob's value is typed, refused when it is no clock position, or dragged
    await page.mouse.click(...at(box, [0.8, 0.3]))
    const value = page.getByTestId('mark-value')
    await expect(value.inputValue()).resolves.toBe('12:00')
    await value.fill('2.30')
    await value.press('Enter')
    sent = await nthSent(page, 5)
    expect(sent.marks[2].value).toBe('2:30')
    await value.fill('13:00')
    await value.press('Enter')
    await expect(value.getAttribute('aria-invalid')).resolves.toBe('true')
    const handle = await page.getByTestId('knob-handle').boundingBox()
    const centre = at(box, [0.8, 0.3])
    await drag(page, [handle.x + handle.width / 2, handle.y + handle.height / 2], [centre[0], centre[1] + 60])
    sent = await nthSent(page, 6)
    expect(sent.marks[2].value).toBe('6:00')
    expectPoints(sent.marks[2].points, [[0.8, 0.3]], 0)

    // a double-click on a label edits it in place
    await page.mouse.dblclick(...at(box, [0.21, 0.21]))
    const entry = page.getByTestId('text-entry')
    await expect(entry.inputValue()).resolves.toBe('Gain')
    await entry.press('End')
    await entry.pressSequentially(' +3')
    await entry.press('Enter')
    sent = await nthSent(page, 7)
    expect(sent.marks[0].text).toBe('Gain +3')
    // the double-click neither opened the full-screen viewer nor left the mode
    await expect(nativeCalls(page, 'openInFullscreen')).resolves.toHaveLength(0)

    // Delete removes the selected mark; undo and redo walk the changes back and forth
    await page.mouse.click(...at(box, [0.21, 0.21]))
    await page.keyboard.press('Delete')
    sent = await nthSent(page, 8)
    expect(sent.marks.map((mark) => mark.kind)).toEqual(['arrow', 'knob'])
    const history = await sentMarks(page)
    await page.keyboard.press('Control+z')
    expect((await nthSent(page, 9)).marks).toEqual(history[6].marks)
    await page.keyboard.press('Control+z')
    expect((await nthSent(page, 10)).marks).toEqual(history[5].marks)
    await page.keyboard.press('Control+Shift+z')
    expect((await nthSent(page, 11)).marks).toEqual(history[6].marks)
    await redo.click()
    expect((await nthSent(page, 12)).marks).toEqual(history[7].marks)
    await expect(redo.isDisabled()).resolves.toBe(true)
    await undo.click()
    expect((await nthSent(page, 13)).marks).toEqual(history[6].marks)
    await expect(page.getByTestId('mark').count()).resolves.toBe(3)

    // the toolbar's delete button does what the key does, and a new change ends the redo
    await page.mouse.click(...at(box, [0.8, 0.3]))
    await page.getByTestId('mark-delete').click()
    sent = await nthSent(page, 14)
    expect(sent.marks.map((mark) => mark.kind)).toEqual(['text', 'arrow'])
    await expect(redo.isDisabled()).resolves.toBe(true)
    ;(await sentMarks(page)).forEach(({ id, marks }) => {
      expect(id).toBe(PICTURE_ID)
      marks.forEach(checkMarkShape)
    })
  })

  test('a picture holds at most 200 marks', async () => {
    const { upright } = await spotPictures(800, 600, [])
    const full = Array.from({ length: 200 }, (_, i) => ({
      kind: 'pin',
      points: [[(i % 20) / 20 + 0.02, Math.floor(i / 20) / 10 + 0.05]],
      color: '#e53935',
      width: 1,
      number: i + 1,
    }))
    const page = await openLocal({ pictures: [upright], marks: { [PICTURE_ID]: full } })
    await page.getByTestId('annotate').click()
    await page.keyboard.press('a')
    const box = await fittedBox(page, { width: 800, height: 600 })
    await drag(page, at(box, [0.1, 0.12]), at(box, [0.3, 0.32]))
    await page.getByText('A picture holds at most 200 marks.').waitFor()
    await expect(page.getByTestId('mark').count()).resolves.toBe(200)
    await expect(nativeCalls(page, 'setPictureMarks')).resolves.toHaveLength(0)
  })
})

describe('marks on the picture', () => {
  test('zoom, pan and the window size keep every mark on the same picture pixels', async () => {
    // a red square around picture pixel (200, 450) and a rectangle drawn round it
    const { upright } = await spotPictures(800, 600, [[200, 450]])
    const marks = {
      [PICTURE_ID]: [frameAroundSquare],
    }
    const page = await openLocal({ pictures: [upright], marks })
    const frame = page.getByTestId('picture')
    const check = async () => {
      const spot = await redCentre(page, await frame.boundingBox())
      expect(spot).not.toBeNull()
      expectNear(await drawnCentre(page, 'rect'), spot)
    }
    await check()

    // zoomed in around the square, then panned
    const spot = await redCentre(page, await frame.boundingBox())
    await page.mouse.move(spot[0] + 30, spot[1] - 20)
    await page.mouse.wheel(0, -150)
    await page.waitForFunction(() => document.querySelector('[data-testid="picture-copies"]').style.width !== '')
    await check()
    const zoomed = await redCentre(page, await frame.boundingBox())
    await drag(page, [zoomed[0] + 40, zoomed[1] - 40], [zoomed[0] + 90, zoomed[1] - 80])
    await check()

    // zoomed further in the drawing mode, where the wheel still zooms
    await page.getByTestId('annotate').click()
    await page.getByTestId('marks-toolbar').waitFor()
    const moved = await redCentre(page, await frame.boundingBox())
    await page.mouse.move(moved[0] - 10, moved[1] + 10)
    await page.mouse.wheel(0, -100)
    await page.waitForTimeout(100)
    await check()

    // a smaller window
    await page.setViewportSize({ width: 600, height: 500 })
    await page.waitForTimeout(200)
    await check()
    await page.keyboard.press('Escape')
    await page.getByTestId('marks-toolbar').waitFor({ state: 'detached' })
    await page.waitForTimeout(200)
    await check()
  })

  test('the full-resolution copy laid over a zoomed display copy keeps every mark on the same picture pixels', async () => {
    // the same picture twice: a display copy of 200 × 150 and the photo of 800 × 600, each with
    // a red square around (0.25, 0.75), framed by a rectangle
    const { upright: display } = await spotPictures(200, 150, [[50, 112.5]], 6)
    const { upright: full } = await spotPictures(800, 600, [[200, 450]])
    const page = await openLocal({ pictures: [display], marks: { [PICTURE_ID]: [frameAroundSquare] } })
    await emitEvent(page, 'cachedPicturesHDUpdate', { [PICTURE_ID]: full })
    const frame = page.getByTestId('picture')
    const check = async () => {
      const spot = await redCentre(page, await frame.boundingBox())
      expect(spot).not.toBeNull()
      expectNear(await drawnCentre(page, 'rect'), spot)
    }
    const layers = () => frame.evaluate((el) => el.querySelectorAll('img').length)
    await check()
    await expect(layers()).resolves.toBe(1)

    const spot = await redCentre(page, await frame.boundingBox())
    await page.mouse.move(spot[0] + 30, spot[1] - 20)
    await page.mouse.wheel(0, -150)
    await waitFor(async () => (await layers()) === 2)
    // measured once the photo has come in and is drawn
    await page.waitForFunction((url) => {
      const image = new Image()
      image.src = url
      return image.complete && image.naturalWidth === 800
    }, full)
    await page.waitForTimeout(100)
    await check()
    await drag(page, [spot[0] + 40, spot[1] - 40], [spot[0] + 90, spot[1] - 80])
    await check()
  })

  test('a turned picture shows its marks where the plug-in turned them, in and out of the drawing mode', async () => {
    // a red square around picture pixel (600, 150), that is (0.75, 0.25), framed by a rectangle
    const pictures = await spotPictures(800, 600, [[600, 150]])
    const rect = {
      kind: 'rect',
      points: [
        [0.72, 0.21],
        [0.78, 0.29],
      ],
      color: '#1e88e5',
      width: 1,
    }
    const arrow = {
      kind: 'arrow',
      points: [
        [0.1, 0.9],
        [0.5, 0.5],
      ],
      color: '#fdd835',
      width: 2,
    }
    const page = await openLocal({ pictures: [pictures.upright], marks: { [PICTURE_ID]: [rect, arrow] } })
    const frame = page.getByTestId('picture')
    const onSpot = async () => {
      const spot = await redCentre(page, await frame.boundingBox())
      expect(spot).not.toBeNull()
      expectNear(await drawnCentre(page, 'rect'), spot)
    }
    await onSpot()
    const settledOnSpot = async () => {
      const spot = await redCentre(page, await frame.boundingBox())
      const drawn = await drawnCentre(page, 'rect')
      return Math.hypot(spot[0] - drawn[0], spot[1] - drawn[1]) < 1.5
    }

    // the plug-in turns the picture and its marks in one step and tells the page of both
    const stored = async () =>
      JSON.parse(await page.evaluate(() => window.__fakeJuce.documents.marksUpdate))[PICTURE_ID]
    const turnedBy = async (button) => {
      const before = JSON.stringify(await stored())
      await page.getByTestId(button).click()
      await waitFor(async () => JSON.stringify(await stored()) !== before)
    }
    await turnedBy('rotate-right')
    await emitEvent(page, 'cachedPicturesUpdate', { [PICTURE_ID]: pictures.clockwise })
    await waitForPictureSize(page)
    expect(await stored()).toEqual([
      {
        ...rect,
        points: [
          [0.79, 0.72],
          [0.71, 0.78],
        ],
      },
      {
        ...arrow,
        points: [
          [0.1, 0.1],
          [0.5, 0.5],
        ],
      },
    ])
    await waitFor(settledOnSpot)
    await onSpot()
    // the page sent no marks of its own: the turn is the plug-in's
    await expect(nativeCalls(page, 'setPictureMarks')).resolves.toHaveLength(0)

    // turned back while drawing: the session takes the turned marks, with nothing to undo
    await page.getByTestId('annotate').click()
    await turnedBy('rotate-left')
    await emitEvent(page, 'cachedPicturesUpdate', { [PICTURE_ID]: pictures.upright })
    await waitForPictureSize(page)
    expect(await stored()).toEqual([
      {
        ...rect,
        points: [
          [0.72, 0.21],
          [0.78, 0.29],
        ],
      },
      {
        ...arrow,
        points: [
          [0.1, 0.9],
          [0.5, 0.5],
        ],
      },
    ])
    await waitFor(settledOnSpot)
    await onSpot()
    await expect(page.getByTestId('marks-undo').isDisabled()).resolves.toBe(true)
    await expect(nativeCalls(page, 'setPictureMarks')).resolves.toHaveLength(0)
  })
})

describe('keys and views', () => {
  test('every tool has its key; keys the drawing does not use still reach the DAW', async () => {
    const { upright } = await spotPictures(800, 600, [])
    const arrow = {
      kind: 'arrow',
      points: [
        [0.5, 0.5],
        [0.7, 0.6],
      ],
      color: '#e53935',
      width: 2,
    }
    const page = await openLocal({ pictures: [upright, upright], marks: { [PICTURE_ID]: [arrow] } })
    // what reaches the window's own listeners, and whether the page took it
    await page.evaluate(() => {
      window.__keys = []
      window.addEventListener('keydown', (event) => window.__keys.push([event.key, event.defaultPrevented]))
    })
    const reached = () => page.evaluate(() => window.__keys.splice(0))
    await page.getByTestId('annotate').click()
    await page.getByTestId('marks-toolbar').waitFor()

    for (const [key, tool] of [
      ['a', 'arrow'],
      ['e', 'ellipse'],
      ['r', 'rect'],
      ['l', 'line'],
      ['t', 'text'],
      ['p', 'pin'],
      ['k', 'knob'],
      ['v', 'select'],
    ]) {
      await page.keyboard.press(key)
      await expect(toolPressed(page, tool)).resolves.toBe('true')
    }
    for (const n of [1, 2, 3, 4, 5, 6]) {
      await page.keyboard.press(String(n))
      await expect(page.getByTestId(`color-${n}`).getAttribute('aria-pressed')).resolves.toBe('true')
    }
    await page.keyboard.press('w')
    await expect(page.getByTestId('width-1').getAttribute('aria-pressed')).resolves.toBe('true')
    await page.keyboard.press('w')
    await expect(page.getByTestId('width-2').getAttribute('aria-pressed')).resolves.toBe('true')
    expect(await reached()).toEqual([])

    // the space bar, other letters, the DAW's shortcuts, and Delete with nothing selected go on untouched
    for (const key of [' ', 'x', 'Control+s', 'Delete', 'Shift+A']) await page.keyboard.press(key)
    expect(await reached()).toEqual([
      [' ', false],
      ['x', false],
      ['Control', false],
      ['s', false],
      ['Delete', false],
      ['Shift', false],
      ['A', false],
    ])

    // typed into a field, the tool keys are text
    await page.keyboard.press('p')
    await page.getByTestId('description').click()
    await page.keyboard.type('at 2')
    await expect(page.getByTestId('description').inputValue()).resolves.toBe('at 2')
    await expect(toolPressed(page, 'pin')).resolves.toBe('true')
    await reached()

    // with a mark selected the arrow keys move it a pixel; the pager stays
    const box = await fittedBox(page, { width: 800, height: 600 })
    await page.getByTestId('tool-select').click()
    await page.mouse.click(...at(box, [0.6, 0.55]))
    await page.keyboard.press('ArrowRight')
    const sent = await nthSent(page, 1)
    expect(sent.marks[0].points[0][0] - 0.5).toBeCloseTo(1 / box.width, 3)
    await expect(page.getByTestId('counter').textContent()).resolves.toBe('1 / 2')
    expect(await reached()).toEqual([])

    // Escape leaves the mode; after it the tool keys are the DAW's again and the arrows page
    await page.keyboard.press('Escape')
    await page.getByTestId('marks-toolbar').waitFor({ state: 'detached' })
    await page.keyboard.press('a')
    await page.keyboard.press('ArrowRight')
    await expect(page.getByTestId('counter').textContent()).resolves.toBe('2 / 2')
    expect(await reached()).toEqual([
      ['a', false],
      ['ArrowRight', false],
    ])

    // with nothing selected the arrows page as always, which ends the drawing on the picture left
    await page.getByTestId('annotate').click()
    await page.keyboard.press('ArrowLeft')
    await expect(page.getByTestId('counter').textContent()).resolves.toBe('1 / 2')
    await page.getByTestId('marks-toolbar').waitFor({ state: 'detached' })
  })

  test('cloud pictures take marks too, and hiding marks holds for every picture while the page lives', async () => {
    const { upright } = await spotPictures(800, 600, [])
    const projects = oneTrackOfTwoPictures('Amp')
    const marks = { i1: [{ kind: 'pin', points: [[0.3, 0.3]], color: '#e53935', width: 2, number: 3 }] }
    const page = await env.open({
      state: {
        status: signedInStatus,
        parameters: { mode: 1, selectedProjectId: 'p1', selectedVersionId: 'v1', selectedTrackId: 't1' },
        projects,
        cachedPictures: { i1: upright, i2: upright },
        marks,
      },
      documents: {
        marksUpdate: JSON.stringify(marks),
        cachedPicturesHDUpdate: JSON.stringify({ i1: upright, i2: upright }),
      },
      ready: 'annotate',
    })
    await waitForPictureSize(page)
    const drawn = page.getByTestId('mark')
    await expect(drawn.count()).resolves.toBe(1)

    await page.getByTestId('marks-toggle').click()
    await drawn.first().waitFor({ state: 'detached' })
    await page.getByTestId('next').click()
    await expect(page.getByTestId('counter').textContent()).resolves.toBe('2 / 2')
    // a picture without marks has no toggle
    await expect(page.getByTestId('marks-toggle').count()).resolves.toBe(0)
    await page.getByTestId('previous').click()
    await page.getByTestId('marks-toggle').waitFor()
    await expect(drawn.count()).resolves.toBe(0)

    // the drawing mode shows the marks whatever the toggle says; pins number on
    await page.getByTestId('annotate').click()
    await expect(drawn.count()).resolves.toBe(1)
    await page.keyboard.press('p')
    const box = await fittedBox(page, { width: 800, height: 600 })
    await page.mouse.click(...at(box, [0.6, 0.6]))
    const sent = await nthSent(page, 1)
    expect(sent.id).toBe('i1')
    expect(sent.marks[1]).toMatchObject({ kind: 'pin', number: 4 })
    sent.marks.forEach(checkMarkShape)
    await page.getByTestId('annotate-done').click()
    await expect(drawn.count()).resolves.toBe(0)
    await page.getByTestId('marks-toggle').click()
    await expect(drawn.count()).resolves.toBe(2)
  })
})
