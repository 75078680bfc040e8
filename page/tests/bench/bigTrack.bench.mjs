// The editor on a big track: the built page served as in the browser tests, on a track
// of one picture and on one of BENCH_PICTURES (500), each figure printed beside its baseline from
// the same run. Run it on an idle machine (`npm run bench`); it times, it does not judge.
//
// - First picture: from the document's start (performance.now() = 0) to the paint of the shown
//   picture, the render time of the page's own Element Timing entry for it (the images of the
//   picture's frame carry elementtiming="picture"). Median of BENCH_RUNS fresh pages per track, the two
//   tracks taking turns, each run with addresses and bytes of its own.
// - Paging: the right arrow held through the whole track (a key every 33 ms, a keyboard's
//   repeat), then the left arrow back to the first picture, and the buttons' keyboard way (Tab to
//   "Next picture", Enter) for a hundred pictures, while the page records its own trace: the
//   longest frame (requestAnimationFrame deltas), its long tasks ('longtask' entries) and the
//   photos it fetched (resource timing; each one fetched is one decoded to be drawn). The
//   baseline is the same keys on the track of one picture, where the pager stays where it is.
//   With BENCH_TRACE=1 each walk is also recorded in a Chromium trace (test-artifacts/page/), and
//   the bench prints what the renderer's main thread did in its long tasks: their wall time
//   beside its CPU time in them (the rest is waiting for a core the machine gave to others),
//   where that CPU time went, the full garbage collections and the pictures decoded on the
//   renderer's workers.
//   The page has no list to scroll: it shows one picture at a time, and the pager is the way
//   through the track.
//
// The pages are driven over Chromium's DevTools pipe without the Network domain (PipeBrowser says
// why): the plug-in's web view has no inspector keeping a copy of every picture, and a page
// driven by Playwright pays for one in every full collection. BENCH_PLAYWRIGHT=1 drives them
// through Playwright as the browser tests do, to see that cost.
//
// The pictures are display copies (2268 pixels on the long side, as the plug-in makes them), each
// with bytes of its own, and full-resolution copies of 12 megapixels (a phone's photo; BENCH_PHOTOS
// of them, 20, each served at the full-resolution address of every twentieth picture: every
// address is its own picture to the browser), made once in the browser and kept in
// test-artifacts/page/.
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs'
import { loadavg } from 'node:os'
import { join } from 'node:path'
import {
  artifactsDir,
  defaultAppProperties,
  defaultStatus,
  fakeJuceScript,
  initialisationTexts,
  launchBrowser,
  openPage,
  pictureAddress,
  startStaticServer,
  VIEWPORT,
  waitFor,
} from '../e2e/harness.js'
import { dataUrlToBuffer, makeDistinctPictures } from '../e2e/pictures.js'
import { PipeBrowser } from './PipeBrowser.mjs'
import { summariseTrace } from './traceSummary.mjs'

const COUNT = Number(process.env.BENCH_PICTURES ?? 500)
const RUNS = Number(process.env.BENCH_RUNS ?? 7)
const SIZE = { width: 2268, height: 1701 }
const PHOTO_SIZE = { width: 4032, height: 3024 }
const PHOTOS = Number(process.env.BENCH_PHOTOS ?? 20)
const KEY_REPEAT_MS = 33
const BUTTON_STEPS = 100
const FRAME_GOAL_MS = 50
const FIRST_PICTURE_GOAL = 1.2
const TRACE = process.env.BENCH_TRACE === '1'
const PLAYWRIGHT = process.env.BENCH_PLAYWRIGHT === '1'
const TRACE_CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'toplevel', 'v8', 'cc', 'cppgc']
const insertedAt = '2025-11-20T18:42:05Z'

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const ms = (value) => (value === null || value === undefined ? '-' : `${value.toFixed(1)} ms`)

// The display copies or the photos, made the first time (in a browser `startBrowser()` gives) and read
// back after.
async function pictureFiles(startBrowser, total, size) {
  const folder = join(artifactsDir, 'bench-pictures', `${size.width}x${size.height}`)
  mkdirSync(folder, { recursive: true })
  const file = (n) => join(folder, `${n + 1}.jpg`)
  const have = new Set(readdirSync(folder))
  const batch = 50
  for (let first = 0; first < total; first += batch) {
    const count = Math.min(batch, total - first)
    if (Array.from({ length: count }, (_, i) => have.has(`${first + i + 1}.jpg`)).every(Boolean)) continue
    console.log(`making pictures ${first + 1} to ${first + count} into ${folder}`)
    const made = await makeDistinctPictures(await startBrowser(), count, size, first)
    made.forEach((url, i) => writeFileSync(file(first + i), dataUrlToBuffer(url)))
  }
  return Array.from({ length: total }, (_, n) => `data:image/jpeg;base64,${readFileSync(file(n)).toString('base64')}`)
}

// What the plug-in holds for one instance in local mode with `count` pictures: the initialisation
// data, and the documents its "send..." functions answer with (the full-resolution addresses
// come that way only, as from the plug-in). A third of the pictures are described and every
// fourth carries marks.
function track(prefix, count) {
  const ids = Array.from({ length: count }, (_, n) => `${prefix}-${n + 1}`)
  const records = Object.fromEntries(
    ids.map((id, position) => [
      id,
      {
        id,
        position,
        type: 'picture',
        inserted_at: insertedAt,
        ...(position % 3 === 0 ? { description: `Take ${position + 1}: gain at two o'clock, pad off` } : {}),
        local_path: `/home/musician/Documents/Rigshot/Drums-23817/${id}.jpg`,
      },
    ]),
  )
  const addresses = (full) => Object.fromEntries(ids.map((id) => [id, pictureAddress(id, full)]))
  const marks = Object.fromEntries(
    ids
      .filter((_, n) => n % 4 === 0)
      .map((id) => [
        id,
        [
          {
            kind: 'arrow',
            points: [
              [0.1, 0.2],
              [0.35, 0.4],
            ],
            color: '#e53935',
            width: 2,
          },
          { kind: 'pin', points: [[0.6, 0.5]], color: '#fdd835', width: 1, number: 1 },
          { kind: 'knob', points: [[0.7, 0.3]], color: '#ffffff', width: 1, value: '2:30' },
        ],
      ]),
  )
  const parameters = { mode: 2, uniqueId: 23817, localTrackTitle: 'Drums' }
  return {
    ids,
    init: initialisationTexts({
      appProperties: defaultAppProperties,
      status: defaultStatus,
      parameters,
      cachedPictures: addresses(false),
      localPictures: records,
      marks,
    }),
    documents: {
      parametersUpdate: JSON.stringify(parameters),
      localPicturesUpdate: JSON.stringify(records),
      cachedPicturesUpdate: JSON.stringify(addresses(false)),
      cachedPicturesHDUpdate: JSON.stringify(addresses(true)),
      marksUpdate: JSON.stringify(marks),
    },
  }
}

// Runs in the page before its scripts: its own trace, as Element Timing, long tasks and frames.
function installTrace() {
  const trace = {
    firstPicture: null,
    painted: [],
    longTasks: [],
    frames: [],
    recording: false,
    start() {
      trace.startedAt = performance.now()
      trace.longTasks = []
      trace.frames = []
      trace.recording = true
    },
    stop() {
      trace.recording = false
      return { longTasks: trace.longTasks, frames: trace.frames }
    },
  }
  window.__trace = trace
  // every picture the walk fetches, not the first 250
  performance.setResourceTimingBufferSize(100000)
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (entry.identifier !== 'picture') continue
      const at = entry.renderTime || entry.loadTime
      trace.firstPicture ??= { at, url: entry.url }
      trace.painted.push(new URL(entry.url).pathname)
    }
  }).observe({ type: 'element', buffered: true })
  new PerformanceObserver((list) => {
    if (!trace.recording) return
    for (const entry of list.getEntries()) trace.longTasks.push(entry.duration)
  }).observe({ type: 'longtask' })
  let last = null
  const frame = (now) => {
    if (trace.recording && last !== null) trace.frames.push(now - last)
    last = now
    requestAnimationFrame(frame)
  }
  requestAnimationFrame(frame)
}

// A page of the walk, driven through Playwright or over the pipe: { evaluate, press, focus, close,
// startTracing, stopTracing, errors }.
async function playwrightPage(browser, server, { init, documents }) {
  const { context, page, errors } = await openPage(browser, server, { init, documents })
  await page.addInitScript(installTrace)
  await page.goto(server.url)
  return {
    errors,
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    press: (key) => page.keyboard.press(key),
    focus: (testId) => page.getByTestId(testId).focus(),
    close: () => context.close(),
    startTracing: (path) => browser.startTracing(page, { path, categories: TRACE_CATEGORIES }),
    stopTracing: () => browser.stopTracing(),
  }
}

async function pipePage(browser, server, { init, documents }) {
  const page = await browser.newPage({
    viewport: VIEWPORT,
    scripts: [fakeJuceScript({ init, documents }), [installTrace]],
  })
  await page.goto(server.url)
  let tracePath = null
  return {
    ...page,
    focus: (testId) => page.evaluate((id) => document.querySelector(`[data-testid="${id}"]`).focus(), testId),
    startTracing: (path) => {
      tracePath = path
      return browser.startTracing(TRACE_CATEGORIES)
    },
    stopTracing: () => browser.stopTracing(tracePath),
  }
}

function main() {
  let server
  let browser
  let playwright = null
  let pictures
  let photos
  let used = 0

  // A fresh page on a track of `count` pictures whose addresses and bytes no earlier run used.
  async function open(count) {
    const prefix = `r${used}`
    const { ids, init, documents } = track(prefix, count)
    ids.forEach((id) => {
      server.pictures.set(id, pictures[used % pictures.length])
      server.pictures.set(`${id}/full`, photos[used % photos.length])
      used += 1
    })
    const page = await (PLAYWRIGHT ? playwrightPage : pipePage)(browser, server, { init, documents })
    const first = await waitFor(() => page.evaluate(() => window.__trace.firstPicture), {
      timeout: 60000,
      interval: 20,
    })
    // either copy of the first picture, whichever the page had when it painted
    const copies = [false, true].map((full) => pictureAddress(ids[0], full).split('?')[0])
    const painted = new URL(first.url).pathname
    if (!copies.includes(painted)) throw new Error(`first painted ${first.url}, not ${ids[0]}`)
    return { page, ids, first: first.at, copy: painted.split('/').at(-1) }
  }

  async function close({ page, ids }) {
    await page.close()
    ids.forEach((id) => {
      server.pictures.delete(id)
      server.pictures.delete(`${id}/full`)
    })
    if (page.errors.length > 0) throw page.errors[0]
  }

  const copiesPainted = { display: 0, full: 0 }
  async function firstPicture(count) {
    const opened = await open(count)
    await close(opened)
    copiesPainted[opened.copy] += 1
    return opened.first
  }

  // The pager walked with the keyboard: the right arrow to the last picture, the left arrow
  // back to the first, then Tab to "Next picture" and Enter, as a key repeat sends them.
  async function paging(count) {
    const opened = await open(count)
    const { page, ids } = opened
    // the full-resolution addresses arrive in answer to the page's request for its pictures; the
    // pager draws the display copies all the same, and walks with every address in
    await waitFor(() => page.evaluate(() => window.__fakeJuce.calls.some((call) => call.name === 'sendLocalPictures')))
    await sleep(500)
    const shownCounter = () => page.evaluate(() => document.querySelector('[data-testid="counter"]').textContent)
    const press = async (key, times) => {
      for (let i = 0; i < times; i += 1) {
        const sent = Date.now()
        await page.press(key)
        await sleep(KEY_REPEAT_MS - (Date.now() - sent))
      }
    }
    const settle = async (n) => {
      const counter = `${n} / ${ids.length}`
      await waitFor(async () => (await shownCounter()) === counter, { timeout: 60000 })
      // either copy: the page may draw the display copy or the photo
      const paths = [false, true].map((full) => pictureAddress(ids[n - 1], full).split('?')[0])
      await waitFor(() => page.evaluate((p) => window.__trace.painted.some((path) => p.includes(path)), paths), {
        timeout: 60000,
      })
    }
    const traceFile = TRACE ? join(artifactsDir, `bigTrack-paging-${count}.trace.json`) : null
    if (traceFile) await page.startTracing(traceFile)
    await page.evaluate(() => window.__trace.start())
    const started = Date.now()
    await press('ArrowRight', COUNT - 1)
    await settle(ids.length === 1 ? 1 : ids.length)
    await press('ArrowLeft', COUNT - 1)
    await settle(1)
    await page.focus('next')
    await press('Enter', BUTTON_STEPS)
    await settle((BUTTON_STEPS % ids.length) + 1)
    const took = Date.now() - started
    const { frames, longTasks } = await page.evaluate(() => window.__trace.stop())
    if (traceFile) await page.stopTracing()
    const photosFetched = await page.evaluate(
      () =>
        performance
          .getEntriesByType('resource')
          .filter(
            (entry) => entry.startTime >= window.__trace.startedAt && new URL(entry.name).pathname.endsWith('/full'),
          ).length,
    )
    await close(opened)
    const sorted = [...frames].sort((a, b) => a - b)
    return {
      took,
      frames: frames.length,
      longest: sorted.at(-1) ?? null,
      p99: sorted[Math.floor(sorted.length * 0.99)] ?? null,
      over: frames.filter((delta) => delta > FRAME_GOAL_MS).length,
      longTasks: longTasks.length,
      longestTask: longTasks.length > 0 ? Math.max(...longTasks) : null,
      photosFetched,
      trace: traceFile ? summariseTrace(traceFile, FRAME_GOAL_MS) : null,
    }
  }

  return (async () => {
    const load = () =>
      loadavg()
        .map((value) => value.toFixed(2))
        .join(' ')
    console.log(
      `big track: ${COUNT} display copies of ${SIZE.width} x ${SIZE.height} and photos of ${PHOTO_SIZE.width} x ${PHOTO_SIZE.height}, ${RUNS} runs, pages driven ${PLAYWRIGHT ? 'by Playwright' : 'over the pipe'}; load ${load()}`,
    )
    server = await startStaticServer()
    const playwrightBrowser = async () => (playwright ??= await launchBrowser())
    browser = PLAYWRIGHT ? await playwrightBrowser() : await PipeBrowser.launch()
    try {
      pictures = await pictureFiles(playwrightBrowser, COUNT, SIZE)
      photos = await pictureFiles(playwrightBrowser, PHOTOS, PHOTO_SIZE)
      const bytes = pictures.reduce((sum, url) => sum + dataUrlToBuffer(url).length, 0)
      console.log(`pictures: ${(bytes / COUNT / 1024).toFixed(0)} KiB each on average`)

      // one run of each first, unmeasured: the browser's own start-up is no part of either
      await firstPicture(1)
      await firstPicture(COUNT)
      const one = []
      const many = []
      for (let run = 0; run < RUNS; run += 1) {
        one.push(await firstPicture(1))
        many.push(await firstPicture(COUNT))
      }
      const ratio = median(many) / median(one)
      console.log('\nfirst picture painted, from the document start (median; min-max)')
      console.log(`  1 picture:      ${ms(median(one))} (${ms(Math.min(...one))}-${ms(Math.max(...one))})`)
      console.log(`  ${COUNT} pictures: ${ms(median(many))} (${ms(Math.min(...many))}-${ms(Math.max(...many))})`)
      console.log(`  ratio ${ratio.toFixed(2)} (goal <= ${FIRST_PICTURE_GOAL})`)
      console.log(`  copy painted first: display ${copiesPainted.display}, full ${copiesPainted.full}`)

      const base = await paging(1)
      const big = await paging(COUNT)
      const keys = 2 * (COUNT - 1) + BUTTON_STEPS
      console.log(`\npaging: ${keys} keys, one every ${KEY_REPEAT_MS} ms (${COUNT} pictures | baseline: 1 picture)`)
      const row = (name, value) => console.log(`  ${name.padEnd(30)} ${value(big).padStart(10)} | ${value(base)}`)
      row('walk took', (r) => ms(r.took))
      row('frames', (r) => String(r.frames))
      row('longest frame', (r) => ms(r.longest))
      row('99th percentile frame', (r) => ms(r.p99))
      row(`frames over ${FRAME_GOAL_MS} ms`, (r) => String(r.over))
      row('long tasks', (r) => String(r.longTasks))
      row('longest task', (r) => ms(r.longestTask))
      row('12 MP photos fetched', (r) => String(r.photosFetched))
      if (TRACE) {
        console.log(`\nthe trace (main-thread tasks over ${FRAME_GOAL_MS} ms; pictures decoded)`)
        row('tasks', (r) => String(r.trace.longTasks))
        row('their wall time', (r) => ms(r.trace.longWallMs))
        row('their CPU time', (r) => ms(r.trace.longCpuMs))
        row('full collections', (r) => String(r.trace.fullGcs))
        row('longest full collection', (r) => ms(r.trace.longestFullGcMs))
        row('their weak callbacks, all told', (r) => ms(r.trace.weakCallbacksMs))
        row('pictures decoded', (r) => String(r.trace.decodes))
        row('decoding CPU time', (r) => ms(r.trace.decodeCpuMs))
        console.log(`  CPU in the long tasks of the ${COUNT} pictures' walk, by event:`)
        for (const [name, cpu] of big.trace.longCpuByEvent) console.log(`    ${name.padEnd(40)} ${ms(cpu)}`)
      }
      console.log(`\nload ${load()}`)
    } finally {
      await browser.close()
      if (playwright && playwright !== browser) await playwright.close()
      await server.close()
    }
  })()
}

await main()
