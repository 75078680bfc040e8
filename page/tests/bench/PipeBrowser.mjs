// Chromium driven over its DevTools pipe by the few commands the bench needs, with no Network
// domain. Playwright enables that domain on every page it drives, and with it the inspector keeps
// the body of every response for DevTools to show: when a picture's resource is collected, the
// inspector's weak callback copies and Base64-encodes its bytes in the collector's pause. On the
// editor's walk through a big track that made every full collection a main-thread pause of 100 to
// 500 ms that the plug-in's web view, which has no inspector attached, never pays.
import { spawn } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { CHROMIUM_ARGS, CHROMIUM_PATH } from '../e2e/harness.js'

// Keys as a keyboard sends them: a key with text is a "keyDown", one without a "rawKeyDown".
const KEYS = {
  ArrowLeft: { code: 'ArrowLeft', windowsVirtualKeyCode: 37 },
  ArrowRight: { code: 'ArrowRight', windowsVirtualKeyCode: 39 },
  Enter: { code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' },
}

// A function and its argument as source to run in the page, as Playwright sends them.
const call = (fn, arg) => `(${fn})(${arg === undefined ? '' : JSON.stringify(arg)})`

export class PipeBrowser {
  static async launch() {
    const profile = mkdtempSync(join(tmpdir(), 'rigshot-bench-'))
    const child = spawn(
      CHROMIUM_PATH,
      [
        ...CHROMIUM_ARGS,
        '--headless',
        '--hide-scrollbars',
        '--mute-audio',
        '--disable-dev-shm-usage',
        '--disable-extensions',
        '--disable-background-timer-throttling',
        '--disable-backgrounding-occluded-windows',
        '--disable-renderer-backgrounding',
        '--force-color-profile=srgb',
        `--user-data-dir=${profile}`,
        '--remote-debugging-pipe',
        'about:blank',
      ],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] },
    )
    const browser = new PipeBrowser(child, profile)
    // the first answer says the pipe is up
    await browser.send('Browser.getVersion')
    return browser
  }

  constructor(child, profile) {
    this.child = child
    this.profile = profile
    this.nextId = 1
    this.pending = new Map()
    this.listeners = new Set()
    this.exited = new Promise((resolve) => child.once('exit', resolve))
    let buffered = ''
    child.stdio[4].setEncoding('utf8')
    child.stdio[4].on('data', (chunk) => {
      const parts = (buffered + chunk).split('\0')
      buffered = parts.pop()
      for (const part of parts) this.receive(JSON.parse(part))
    })
    child.once('exit', () => {
      for (const { reject, method } of this.pending.values()) reject(new Error(`${method}: the browser has gone`))
      this.pending.clear()
    })
  }

  receive(message) {
    if (message.id === undefined) {
      for (const listener of this.listeners) listener(message)
      return
    }
    const waiting = this.pending.get(message.id)
    if (!waiting) return
    this.pending.delete(message.id)
    if (message.error) waiting.reject(new Error(`${waiting.method}: ${message.error.message}`))
    else waiting.resolve(message.result)
  }

  send(method, params = {}, sessionId) {
    const id = this.nextId++
    this.child.stdio[3].write(`${JSON.stringify({ id, method, params, sessionId })}\0`)
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject, method }))
  }

  // The next event `method` (of the page's session, or of the browser's when null) that passes `accept`.
  event(method, sessionId = null, accept = () => true) {
    return new Promise((resolve) => {
      const listener = (message) => {
        if (message.method !== method || (message.sessionId ?? null) !== sessionId || !accept(message.params)) return
        this.listeners.delete(listener)
        resolve(message.params)
      }
      this.listeners.add(listener)
    })
  }

  // A page of its own browser context, `scripts` ([function, argument] pairs) run in it before
  // the page's own, as Playwright's addInitScript does; the page's uncaught errors are kept.
  async newPage({ viewport, scripts = [] }) {
    const { browserContextId } = await this.send('Target.createBrowserContext', { disposeOnDetach: true })
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank', browserContextId })
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true })
    const send = (method, params) => this.send(method, params, sessionId)
    const errors = []
    const onError = (message) => {
      if (message.sessionId !== sessionId || message.method !== 'Runtime.exceptionThrown') return
      const { exceptionDetails } = message.params
      const error = new Error(exceptionDetails.exception?.description ?? exceptionDetails.text)
      errors.push(error)
      console.error('page error:', error)
    }
    this.listeners.add(onError)
    await Promise.all([send('Page.enable'), send('Runtime.enable')])
    await send('Emulation.setDeviceMetricsOverride', { ...viewport, deviceScaleFactor: 1, mobile: false })
    await send('Emulation.setFocusEmulationEnabled', { enabled: true })
    for (const [fn, arg] of scripts) await send('Page.addScriptToEvaluateOnNewDocument', { source: call(fn, arg) })
    return {
      errors,
      // as Playwright's goto, done at the page's load event
      goto: async (url) => {
        const loaded = this.event('Page.loadEventFired', sessionId)
        await send('Page.navigate', { url })
        await loaded
      },
      async evaluate(fn, arg) {
        const { result, exceptionDetails } = await send('Runtime.evaluate', {
          expression: call(fn, arg),
          awaitPromise: true,
          returnByValue: true,
        })
        if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text)
        return result.value
      },
      async press(key) {
        const { text, ...codes } = KEYS[key]
        await send('Input.dispatchKeyEvent', { type: text ? 'keyDown' : 'rawKeyDown', key, text, ...codes })
        await send('Input.dispatchKeyEvent', { type: 'keyUp', key, ...codes })
      },
      close: async () => {
        this.listeners.delete(onError)
        await this.send('Target.disposeBrowserContext', { browserContextId })
      },
    }
  }

  async startTracing(categories) {
    await this.send('Tracing.start', {
      traceConfig: { includedCategories: categories },
      transferMode: 'ReturnAsStream',
    })
  }

  // Ends the trace and writes it to `path` as JSON.
  async stopTracing(path) {
    const complete = this.event('Tracing.tracingComplete')
    await this.send('Tracing.end')
    const { stream } = await complete
    const chunks = []
    for (;;) {
      const { data, base64Encoded, eof } = await this.send('IO.read', { handle: stream })
      chunks.push(base64Encoded ? Buffer.from(data, 'base64') : Buffer.from(data))
      if (eof) break
    }
    await this.send('IO.close', { handle: stream })
    writeFileSync(path, Buffer.concat(chunks))
  }

  async close() {
    await this.send('Browser.close').catch(() => {})
    await this.exited
    rmSync(this.profile, { recursive: true, force: true })
  }
}
