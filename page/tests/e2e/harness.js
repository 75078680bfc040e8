// Shared pieces of the browser tests: a static server for dist/, Debian's
// Chromium through playwright-core, and a stand-in for the plug-in's side of
// the web-view bridge that speaks the frontend library's wire protocol.
import { createServer } from 'node:http'
import { mkdirSync } from 'node:fs'
import { readFile } from 'node:fs/promises'
import { extname, join, normalize, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import jsQR from 'jsqr'
import { PNG } from 'pngjs'
import contract from '../../../source/editor/BridgeContract.json'
import { dataUrlToBuffer } from './pictures.js'

const here = dirname(fileURLToPath(import.meta.url))
export const pageRoot = join(here, '..', '..')
export const distDir = join(pageRoot, 'dist')
export const artifactsDir = join(pageRoot, '..', 'test-artifacts', 'page')

const mimeTypes = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
}

// The plug-in's side of the bridge as the contract file lists it, the same file the C++ reads.
export const NATIVE_FUNCTIONS = contract.nativeFunctions.map((fn) => fn.name)

// The address the plug-in gives a held picture in its picture documents: the id as the hex of
// its UTF-8, the copy, and a version that moves when the bytes change.
export function pictureAddress(id, full = false, version = 1) {
  return `/pictures/${Buffer.from(String(id)).toString('hex')}/${full ? 'full' : 'display'}?v=${version}`
}

const PICTURE_PATH = /^\/pictures\/((?:[0-9a-f]{2})+)\/(display|full)$/

// Serves the built page the way the plug-in does: "/" is index.html, a picture
// address is the bytes of the picture `pictures` holds under that id (a data
// URL, served for either copy; a full-resolution copy of its own, when a test
// needs one, under "<id>/full"), every other path is a file of dist/, anything
// else is missing.
export async function startStaticServer() {
  const pictures = new Map()
  const server = createServer(async (req, res) => {
    const path = new URL(req.url, 'http://localhost').pathname
    const picture = PICTURE_PATH.exec(path)
    if (picture) {
      const id = Buffer.from(picture[1], 'hex').toString()
      const dataUrl = (picture[2] === 'full' ? pictures.get(`${id}/full`) : undefined) ?? pictures.get(id)
      if (dataUrl === undefined) res.writeHead(404).end()
      else {
        const type = dataUrl.slice('data:'.length, dataUrl.indexOf(';'))
        res.writeHead(200, { 'Content-Type': type }).end(dataUrlToBuffer(dataUrl))
      }
      return
    }
    const relative = path === '/' ? 'index.html' : normalize(path.slice(1))
    if (relative.startsWith('..')) {
      res.writeHead(404).end()
      return
    }
    try {
      const body = await readFile(join(distDir, relative))
      res.writeHead(200, { 'Content-Type': mimeTypes[extname(relative)] ?? '' }).end(body)
    } catch {
      res.writeHead(404).end()
    }
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address()
  return {
    url: `http://127.0.0.1:${port}/`,
    pictures,
    close: () => new Promise((resolve) => server.close(resolve)),
  }
}

// The Chromium the browser tests and the bench run, the switches they start it with, and the
// size of the pages they open.
export const CHROMIUM_PATH = '/usr/bin/chromium'
export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]
export const VIEWPORT = { width: 850, height: 650 }

export async function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM_PATH, headless: true, args: CHROMIUM_ARGS })
}

// Runs in the page before any of its scripts. It plays the plug-in: holds the
// initialisation data, records every native call, completes it the way the
// plug-in does (a "__juce__complete" event carrying the promise id), and lets
// the test emit the plug-in's events.
//
// Optional parts, off unless a test asks for them:
// - documents: event name to JSON text, what the plug-in holds now. Each
//   "send..." function then answers with its events before completing, as
//   the editor does.
// - emitOnMount: [event name, JSON text] pairs emitted the moment the root
//   component has been put into #app, before any page timer can run.
// - hold(name) / release(name, result): keeps the calls of one function
//   waiting until the test completes them, to show slow answers.
//
// With a "marksUpdate" document the stand-in also keeps marks as the plug-in
// does: "setPictureMarks" replaces a picture's marks (an empty list removes
// its entry), and a turn of a local picture turns its marks in the same step,
// each point of the upright picture going to the place that pixel goes:
// clockwise (x, y) → (1 − y, x), counter-clockwise (x, y) → (y, 1 − x),
// kept to four decimals.
function installFakeJuce({ init, functions, answers, results, documents, emitOnMount }) {
  const calls = []
  // kept to four decimals, as the page writes them
  const round = (value) => Math.round(value * 10000) / 10000
  const turned = (clockwise) => (marks) =>
    marks.map((mark) => ({
      ...mark,
      points: mark.points.map(([x, y]) => (clockwise ? [round(1 - y), x] : [y, round(1 - x)])),
    }))
  function keepMarks(id, change) {
    const document = JSON.parse(fake.documents.marksUpdate)
    const marks = change(document[id] ?? [])
    if (marks.length > 0) document[id] = marks
    else delete document[id]
    fake.documents.marksUpdate = JSON.stringify(document)
  }
  const fake = {
    calls,
    results: { ...results },
    documents: documents ?? null,
    held: {},
    mountedAt: null,
    emit(eventId, text) {
      // like the plug-in, an event sent before the page's bridge exists reaches nobody
      window.__JUCE__.backend?.emitByBackend(eventId, JSON.stringify(text))
    },
    hold(name) {
      fake.held[name] ??= []
    },
    release(name, result) {
      const waiting = fake.held[name]
      if (!waiting || waiting.length === 0) return false
      waiting.shift()(result)
      return true
    },
  }
  window.__fakeJuce = fake
  const initialisationData = {
    __juce__platform: ['linux'],
    __juce__functions: functions,
    __juce__registeredGlobalEventIds: [],
    __juce__sliders: [],
    __juce__toggles: [],
    __juce__comboBoxes: [],
  }
  for (const [key, value] of Object.entries(init)) initialisationData[key] = [value]
  const complete = (resultId, result) =>
    window.__JUCE__.backend.emitByBackend('__juce__complete', JSON.stringify({ promiseId: resultId, result }))
  window.__JUCE__ = {
    initialisationData,
    postMessage(message) {
      const { eventId, payload } = JSON.parse(message)
      if (eventId !== '__juce__invoke') return
      calls.push({ name: payload.name, params: payload.params, at: performance.now() })
      const result = payload.name in fake.results ? fake.results[payload.name] : true
      const keepsMarks = fake.documents && 'marksUpdate' in fake.documents
      if (keepsMarks && payload.name === 'setPictureMarks') {
        const [id, text] = payload.params
        keepMarks(id, () => JSON.parse(text))
      } else if (keepsMarks && payload.name === 'rotateLocalPicture') {
        const [id, clockwise] = payload.params
        keepMarks(id, turned(clockwise))
        // the plug-in tells the page once the turn is done, as for the picture itself
        setTimeout(() => fake.emit('marksUpdate', fake.documents.marksUpdate), 0)
      }
      setTimeout(() => {
        if (fake.documents && answers[payload.name]) {
          for (const event of answers[payload.name]) {
            if (event in fake.documents) fake.emit(event, fake.documents[event])
          }
        }
        if (fake.held[payload.name]) fake.held[payload.name].push((value) => complete(payload.resultId, value))
        else complete(payload.resultId, result)
      }, 0)
    },
  }
  // the moment Vue puts the root component into #app
  new MutationObserver((_, observer) => {
    const app = document.getElementById('app')
    if (app && app.childElementCount > 0) {
      fake.mountedAt = performance.now()
      observer.disconnect()
      for (const [event, text] of emitOnMount ?? []) fake.emit(event, text)
    }
  }).observe(document, { childList: true, subtree: true })
}

// Initialisation entries as the plug-in passes them: JSON texts.
export function initialisationTexts({
  appProperties = {},
  status = {},
  parameters = {},
  projects = null,
  cachedPictures = {},
  localPictures = null,
  marks = null,
} = {}) {
  return {
    appProperties: JSON.stringify(appProperties),
    status: JSON.stringify({ status }),
    parameters: JSON.stringify(parameters),
    projects: JSON.stringify(projects),
    cachedPictures: JSON.stringify(cachedPictures),
    localPictures: JSON.stringify(localPictures),
    marks: JSON.stringify(marks),
  }
}

export const defaultAppProperties = {
  platform: 'linux',
  versionNumber: '10',
  versionText: 'v0.45',
  baseUrl: 'http://127.0.0.1:9',
  wsUrl: 'ws://127.0.0.1:9/socket',
  resize: '1',
  resizeMaxDimensionLocal: '2268',
  resizeMaxDimensionCloud: '1134',
  localSave: '1',
  localSaveFolder: '/home/musician/Documents/Rigshot',
  invertVerticalZoomScroll: '0',
  invertHorizontalZoomScroll: '0',
  acceptCompanionApp: '1',
  editorZoom: '1',
}

export const defaultStatus = {
  internet: true,
  logged: false,
  userAccountId: null,
  userId: null,
  userEmail: null,
  fromAnotherAccount: false,
  lastSync: null,
  localLanConnected: true,
}

// Opens the page in a fresh context with the fake bridge installed. `errors`
// collects the page's uncaught errors for tests that want none; `locale` is the
// browser's language (navigator.language), Chromium's own when left out.
export async function openPage(
  browser,
  server,
  { init, results = {}, documents, emitOnMount, viewport = VIEWPORT, locale } = {},
) {
  const context = await browser.newContext({ viewport, locale })
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (error) => {
    errors.push(error)
    console.error('page error:', error)
  })
  await page.addInitScript(...fakeJuceScript({ init, results, documents, emitOnMount }))
  return { context, page, errors }
}

// The stand-in for the plug-in as a script to run in a page before its own: the function and
// its argument, as Playwright's addInitScript takes them.
export function fakeJuceScript({ init, results = {}, documents, emitOnMount } = {}) {
  return [
    installFakeJuce,
    {
      init: init ?? initialisationTexts(),
      functions: NATIVE_FUNCTIONS,
      answers: Object.fromEntries(contract.nativeFunctions.map((fn) => [fn.name, fn.answersWith])),
      results,
      documents,
      emitOnMount,
    },
  ]
}

// Makes the stand-in keep the calls of `name` waiting (see installFakeJuce).
export async function holdCalls(page, name) {
  await page.evaluate((n) => window.__fakeJuce.hold(n), name)
}

// Completes the oldest waiting call of `name` with `result`. The stand-in
// takes a call a moment after the page makes it (as the plug-in answers on a
// later turn), so a page that already shows the call under way may not have
// handed it over yet: wait for it a little.
export async function releaseCall(page, name, result = true) {
  const release = () => page.evaluate(([n, r]) => window.__fakeJuce.release(n, r), [name, result])
  await waitFor(release, { timeout: 5000 }).catch(() => {
    throw new Error(`no waiting call of ${name}`)
  })
}

export async function nativeCalls(page, name) {
  const calls = await page.evaluate(() => window.__fakeJuce.calls)
  return name ? calls.filter((call) => call.name === name) : calls
}

export async function emitEvent(page, eventId, document) {
  const text = typeof document === 'string' ? document : JSON.stringify(document)
  await page.evaluate(([id, t]) => window.__fakeJuce.emit(id, t), [eventId, text])
}

export function artifactPath(name) {
  mkdirSync(artifactsDir, { recursive: true })
  return join(artifactsDir, name)
}

// What a phone's camera would read: the code as drawn on screen, decoded.
export async function scanQr(locator) {
  const png = PNG.sync.read(await locator.screenshot())
  return jsQR(new Uint8ClampedArray(png.data), png.width, png.height)?.data ?? null
}

// Polls until `probe` returns a truthy value; bounded in time.
export async function waitFor(probe, { timeout = 10000, interval = 50 } = {}) {
  const end = Date.now() + timeout
  for (;;) {
    const value = await probe()
    if (value) return value
    if (Date.now() > end) throw new Error('condition not met in time')
    await new Promise((resolve) => setTimeout(resolve, interval))
  }
}

// Talks to the fake cloud service's control API.
export async function control(cloud, method, path, body) {
  const response = await fetch(`${cloud.url}${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  return response.json()
}
