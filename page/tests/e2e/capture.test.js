// The capture page a phone opens by scanning the code, in Chromium with a
// phone's viewport, against the stand-in receiver: the built page under its
// Content-Security-Policy, the link's secret, uploads and their answers.
import { createHash } from 'node:crypto'
import { readFile } from 'node:fs/promises'
import { join } from 'node:path'
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest'
import { PNG } from 'pngjs'
import { artifactPath, distDir, launchBrowser, waitFor } from './harness.js'
import { dataUrlToBuffer, makePictures } from './pictures.js'
import { startCaptureReceiver } from './captureReceiver.js'

const PHONE = { width: 390, height: 844 }

let browser
let jpegs
let opened = []

beforeAll(async () => {
  browser = await launchBrowser()
  jpegs = (await makePictures(browser, { width: 1200, height: 900 })).map(dataUrlToBuffer)
})
afterEach(async () => {
  const pages = opened
  opened = []
  for (const { context } of pages) await context.close()
  // no page threw, and none broke its Content-Security-Policy or reached past the instance
  expect(pages.flatMap(({ errors }) => errors)).toEqual([])
  expect(pages.flatMap(({ violations }) => violations)).toEqual([])
  expect(pages.flatMap(({ elsewhere }) => elsewhere)).toEqual([])
})
afterAll(() => browser?.close())

const receivers = []
afterEach(async () => {
  for (const receiver of receivers.splice(0)) await receiver.close()
})
async function receiver(options) {
  const started = await startCaptureReceiver(options)
  receivers.push(started)
  return started
}

// A picture as a phone's file chooser hands it over.
function file(name, mimeType, buffer) {
  return { name, mimeType, buffer }
}

function png(width = 320, height = 240) {
  const image = new PNG({ width, height })
  for (let i = 0; i < width * height; i += 1) {
    image.data[i * 4] = (i % width) % 256
    image.data[i * 4 + 1] = 120
    image.data[i * 4 + 2] = Math.floor(i / width) % 256
    image.data[i * 4 + 3] = 255
  }
  return PNG.sync.write(image)
}

// The first bytes of an iPhone's HEIC file; Chromium cannot show it, the plug-in decodes it.
function heic(size = 4096) {
  const bytes = Buffer.alloc(size, 7)
  Buffer.from([0, 0, 0, 24]).copy(bytes, 0)
  bytes.write('ftypheic', 4, 'latin1')
  bytes.write('\0\0\0\0mif1heic', 12, 'latin1')
  return bytes
}

const sha256 = (buffer) => createHash('sha256').update(buffer).digest('hex')

// Opens `url` as a phone would. Records the page's errors, its CSP violations
// (as events and as console reports) and any request that left the origin,
// and samples every upload progress value the page shows.
async function openPhone(url, { colorScheme = 'light' } = {}) {
  const context = await browser.newContext({ viewport: PHONE, isMobile: true, hasTouch: true, colorScheme })
  const page = await context.newPage()
  const record = { context, page, errors: [], violations: [], elsewhere: [] }
  opened.push(record)
  const origin = new URL(url).origin
  page.on('pageerror', (error) => record.errors.push(String(error)))
  page.on('console', (message) => {
    if (/Content.Security.Policy/i.test(message.text())) record.violations.push(message.text())
  })
  page.on('request', (request) => {
    if (new URL(request.url()).origin !== origin) record.elsewhere.push(request.url())
  })
  await page.addInitScript(() => {
    window.__violations = []
    window.__progress = []
    document.addEventListener('securitypolicyviolation', (event) =>
      window.__violations.push(`${event.violatedDirective} ${event.blockedURI}`),
    )
    new MutationObserver(() => {
      for (const bar of document.querySelectorAll('[data-testid="upload-progress"]')) {
        const value = Number(bar.value)
        if (window.__progress.at(-1) !== value) window.__progress.push(value)
      }
    }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['value'] })
  })
  await page.goto(url)
  return page
}

async function violationsIn(page) {
  return page.evaluate(() => window.__violations)
}

const rows = (page) => page.getByTestId('queue-row')
const rowStates = (page) => rows(page).evaluateAll((items) => items.map((item) => item.dataset.state))
const rowStatus = (page, index) => rows(page).nth(index).getByTestId('row-status').textContent()

async function waitForStates(page, expected) {
  await waitFor(async () => JSON.stringify(await rowStates(page)) === JSON.stringify(expected), { timeout: 20000 })
}

describe('capture page', () => {
  test('the built page loads only its own files and names them in its HTML', async () => {
    const html = await readFile(join(distDir, 'capture', 'index.html'), 'utf8')
    // nothing inline for the policy to refuse: every script and style is a file under /capture/
    expect(html).not.toMatch(/<script(?![^>]*\bsrc=)[^>]*>/)
    expect(html).not.toMatch(/<style|style=/)
    const named = [...html.matchAll(/(?:src|href)="([^"]+)"/g)].map((match) => match[1])
    expect(named.length).toBe(3)
    for (const address of named) expect(address).toMatch(/^\/capture\/capture-[\w-]+\.(js|css|svg)$/)
  })

  test('sends three pictures two at a time with progress, and describes them before and after sending', async () => {
    const instance = await receiver({ readBytesPerSecond: 6 * 1024 * 1024 })
    const page = await openPhone(instance.link())

    // the secret is taken out of the address bar, kept for the tab, and never sent in an address
    await expect(page.getByTestId('capture-title').textContent()).resolves.toMatch(/^\s*Pictures go to\s+Drums\s*$/)
    expect(page.url()).toBe(`${instance.origin}/`)
    await expect(page.evaluate(() => sessionStorage.getItem('rigshot.captureLink'))).resolves.toBe(instance.secret)

    // a large JPEG (a photo with bytes after its end, as some cameras write), a PNG, and a HEIC
    const big = Buffer.concat([jpegs[0], Buffer.alloc(8 * 1024 * 1024, 0x55)])
    const files = [
      file('IMG_0001.JPG', 'image/jpeg', big),
      file('desk.png', 'image/png', png()),
      file('IMG_0002.HEIC', 'image/heic', heic()),
    ]
    instance.holdReplies = true
    await page.getByTestId('files-input').setInputFiles(files)

    // two go at once, the third waits and takes a description before it is sent
    await waitForStates(page, ['sending', 'sending', 'waiting'])
    await rows(page).nth(2).getByTestId('description').fill('Overheads, left side')
    await waitFor(() => instance.held.length === 2, { timeout: 20000 })
    const seen = await page.evaluate(() => window.__progress)
    expect(seen.some((value) => value > 0 && value < 100)).toBe(true)
    await expect(rowStatus(page, 0)).resolves.toContain('Sending... 100%')

    instance.holdReplies = false
    instance.release()
    await waitForStates(page, ['added', 'added', 'added'])
    expect(instance.mostUploadsAtOnce).toBe(2)
    await expect(page.getByTestId('queue-count').textContent()).resolves.toBe('3 of 3 added')
    await expect(rowStatus(page, 0)).resolves.toContain('Added')

    // the JPEG and the PNG show as thumbnails; the HEIC, which Chromium cannot read, as a placeholder
    for (const index of [0, 1])
      await waitFor(() =>
        rows(page)
          .nth(index)
          .getByTestId('thumbnail')
          .evaluate((img) => img.naturalWidth > 0),
      )
    await rows(page).nth(2).getByTestId('thumbnail-placeholder').waitFor()

    // what reached the instance: the bytes as they are, with their names, types and the early description
    expect(Object.fromEntries(instance.pictures)).toEqual({
      [sha256(big)]: { name: 'IMG_0001.JPG', type: 'image/jpeg', description: null, size: big.length },
      [sha256(files[1].buffer)]: expect.objectContaining({ name: 'desk.png', type: 'image/png', description: null }),
      [sha256(files[2].buffer)]: expect.objectContaining({
        name: 'IMG_0002.HEIC',
        type: 'image/heic',
        description: 'Overheads, left side',
      }),
    })

    // a description typed after sending is saved on its own once typing pauses
    await rows(page).nth(0).getByTestId('description').fill('Kick: D112 inside the port')
    await waitFor(async () =>
      (await rows(page).nth(0).getByTestId('description-status').textContent()).includes('Description saved'),
    )
    expect(instance.pictures.get(sha256(big)).description).toBe('Kick: D112 inside the port')
    // emptied, it becomes none
    await rows(page).nth(0).getByTestId('description').fill('  ')
    await rows(page).nth(0).getByTestId('description').blur()
    await waitFor(() => instance.pictures.get(sha256(big)).description === null)

    // the same picture again is the same picture: "Added", and still three in the instance
    await page.getByTestId('files-input').setInputFiles([files[1]])
    await waitForStates(page, ['added', 'added', 'added', 'added'])
    expect(instance.pictures.size).toBe(3)

    // every request after the page carried the secret in its header, none in its address
    const api = instance.requests.filter((request) => request.url.startsWith('/api/'))
    expect(api.map((request) => `${request.method} ${request.url.replace(/[0-9a-f]{64}/, '<id>')}`)).toEqual([
      'GET /api/capture/info',
      'POST /api/capture/picture',
      'POST /api/capture/picture',
      'POST /api/capture/picture',
      'PUT /api/capture/picture/<id>/description',
      'PUT /api/capture/picture/<id>/description',
      'POST /api/capture/picture',
    ])
    for (const request of api) expect(request.headers['x-rigshot-link']).toBe(instance.secret)
    for (const request of instance.requests) expect(request.url).not.toContain(instance.secret)
    const names = instance.uploads().map((request) => request.headers['x-rigshot-file-name'])
    // the first two go out together, so either may reach the instance first; the third waits for one of them
    expect(names.slice(0, 2).sort()).toEqual(['IMG_0001.JPG', 'desk.png'].sort())
    expect(names.slice(2)).toEqual(['IMG_0002.HEIC', 'desk.png'])
    await expect(violationsIn(page)).resolves.toEqual([])
  })

  test('says why each picture was refused, and sends it again on "Retry"', async () => {
    const instance = await receiver({ maxBytes: 200 * 1024 })
    const page = await openPhone(instance.link())
    await page.getByTestId('take-picture').waitFor()

    const large = Buffer.concat([jpegs[1], Buffer.alloc(300 * 1024)])
    await page
      .getByTestId('files-input')
      .setInputFiles([
        file('notes.jpg', 'image/jpeg', Buffer.from('shopping list: strings, sticks')),
        file('IMG_0003.JPG', 'image/jpeg', large),
      ])
    await waitForStates(page, ['failed', 'failed'])
    await expect(rowStatus(page, 0)).resolves.toContain('Not a picture')
    await expect(rowStatus(page, 1)).resolves.toContain('Too large')
    await expect(rows(page).nth(1).getByTestId('row-detail').textContent()).resolves.toContain('bytes is more than')

    // the track went to cloud mode: the page says so, on the row and above the buttons
    instance.mode = 'cloud'
    await page.getByTestId('camera-input').setInputFiles([file('image.jpg', 'image/jpeg', jpegs[2])])
    await waitForStates(page, ['failed', 'failed', 'failed'])
    await expect(rowStatus(page, 2)).resolves.toContain('The track is in cloud mode')
    await page.getByTestId('cloud-mode').waitFor()

    // back in local mode, with a larger limit, "Retry" sends them again
    instance.mode = 'local'
    instance.maxBytes = 1024 * 1024
    await rows(page).nth(2).getByTestId('retry').click()
    await rows(page).nth(1).getByTestId('retry').click()
    await waitForStates(page, ['failed', 'added', 'added'])
    await expect(page.getByTestId('cloud-mode').count()).resolves.toBe(0)
    expect(instance.pictures.size).toBe(2)
  })

  test('a link made invalid while in use stops the uploads; scanning the new code sends them again', async () => {
    const instance = await receiver()
    const page = await openPhone(instance.link())
    await page.getByTestId('take-picture').waitFor()

    instance.revoke()
    instance.holdReplies = true
    await page
      .getByTestId('files-input')
      .setInputFiles(jpegs.map((bytes, i) => file(`IMG_00${i}.JPG`, 'image/jpeg', bytes)))
    instance.holdReplies = false
    await waitForStates(page, ['failed', 'failed', 'failed'])
    for (const index of [0, 1, 2])
      await expect(rowStatus(page, index)).resolves.toContain('The link is no longer valid')
    await expect(page.getByTestId('link-problem').getAttribute('data-state')).resolves.toBe('invalid')
    // the third was never sent: wrong tries count against the phone
    expect(instance.uploads()).toHaveLength(2)

    // scanning the new code opens the same page with another "#": no reload, the rows go again
    await page.goto(instance.link())
    await waitForStates(page, ['added', 'added', 'added'])
    expect(page.url()).toBe(`${instance.origin}/`)
    expect(instance.pictures.size).toBe(3)
  })

  test.each([
    ['no link at all', (instance) => `${instance.origin}/`, 'missing', 'This page needs the link from the plug-in'],
    ['a revoked link', (instance) => `${instance.origin}/#${'0'.repeat(32)}`, 'invalid', 'The link is no longer valid'],
  ])('opened with %s, the page says so and how to get a new link', async (_, url, state, title) => {
    const instance = await receiver()
    const page = await openPhone(url(instance))
    await expect(page.getByTestId('link-problem').getAttribute('data-state')).resolves.toBe(state)
    await expect(page.getByTestId('link-problem-title').textContent()).resolves.toBe(title)
    await expect(page.getByTestId('link-problem-text').textContent()).resolves.toContain('scan the code')
    await expect(page.getByTestId('take-picture').count()).resolves.toBe(0)
  })

  test('too many wrong links lock the phone out, and a reload keeps the link', async () => {
    const instance = await receiver({ wrongAttempts: 1 })
    const page = await openPhone(`${instance.origin}/#${'1'.repeat(32)}`)
    await expect(page.getByTestId('link-problem').getAttribute('data-state')).resolves.toBe('invalid')
    await page.reload()
    await expect(page.getByTestId('link-problem').getAttribute('data-state')).resolves.toBe('attempts')
    await expect(page.getByTestId('link-problem-title').textContent()).resolves.toBe(
      'Too many wrong links from this phone',
    )

    const good = await receiver()
    const phone = await openPhone(good.link())
    await phone.getByTestId('take-picture').waitFor()
    await phone.reload()
    await phone.getByTestId('take-picture').waitFor()
    expect(good.requests.filter((request) => request.url === '/api/capture/info')).toHaveLength(2)
  })
})

describe('capture page screenshots at 390 × 844', () => {
  test.each(['light', 'dark'])('%s theme', async (colorScheme) => {
    const instance = await receiver({ title: 'Drum overheads', maxBytes: 400 * 1024 })
    const page = await openPhone(instance.link(), { colorScheme })
    await page.getByTestId('take-picture').waitFor()
    await page.screenshot({ path: artifactPath(`capture-ready-${colorScheme}.png`) })

    instance.holdReplies = true
    await page
      .getByTestId('files-input')
      .setInputFiles([file('IMG_0412.JPG', 'image/jpeg', jpegs[0]), file('IMG_0413.HEIC', 'image/heic', heic())])
    await waitFor(() => instance.held.length === 2)
    instance.holdReplies = false
    instance.release()
    await waitForStates(page, ['added', 'added'])
    await rows(page).nth(0).getByTestId('description').fill('Snare top, SM57 two fingers above the rim')
    await rows(page).nth(0).getByTestId('description-status').getByText('Description saved').waitFor()
    instance.holdReplies = true
    await page
      .getByTestId('files-input')
      .setInputFiles([
        file('IMG_0414.JPG', 'image/jpeg', Buffer.concat([jpegs[1], Buffer.alloc(500 * 1024)])),
        file('IMG_0415.JPG', 'image/jpeg', jpegs[2]),
      ])
    await waitForStates(page, ['added', 'added', 'failed', 'sending'])
    await page.waitForTimeout(300)
    await page.screenshot({ path: artifactPath(`capture-queue-${colorScheme}.png`), fullPage: true })

    const revoked = await openPhone(`${instance.origin}/#${'0'.repeat(32)}`, { colorScheme })
    await revoked.getByTestId('link-problem').waitFor()
    await revoked.screenshot({ path: artifactPath(`capture-invalid-link-${colorScheme}.png`) })
  })
})
