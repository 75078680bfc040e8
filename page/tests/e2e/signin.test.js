import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from 'vitest'
import { startFakeCloud } from '../../../tests/cloud/fake-cloud.mjs'
import {
  control,
  defaultAppProperties,
  defaultStatus,
  initialisationTexts,
  launchBrowser,
  nativeCalls,
  openPage,
  startStaticServer,
  waitFor,
} from './harness.js'

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/

let server
let browser
let cloud
let context

beforeAll(async () => {
  server = await startStaticServer()
  browser = await launchBrowser()
  cloud = await startFakeCloud()
})
beforeEach(() => control(cloud, 'POST', '/__control/reset'))
afterEach(async () => {
  await context?.close()
  context = null
})
afterAll(async () => {
  await browser?.close()
  await cloud?.close()
  await server?.close()
})

async function openSignedOut() {
  const opened = await openPage(browser, server, {
    init: initialisationTexts({
      appProperties: { ...defaultAppProperties, baseUrl: cloud.url, wsUrl: `ws://127.0.0.1:${cloud.port}/socket` },
      status: defaultStatus,
      parameters: { mode: 2, uniqueId: 23817 },
    }),
  })
  context = opened.context
  await opened.page.goto(server.url)
  return opened.page
}

async function qrRequests(path) {
  const requests = await control(cloud, 'GET', '/__control/requests')
  return requests.filter((request) => request.method === 'POST' && request.path === path)
}

describe('sign-in dialog', () => {
  test('shows the QR code and the code, and signs in with the token a poll brings back', async () => {
    const page = await openSignedOut()
    await page.getByTestId('login-button').click()
    await expect(page.getByRole('heading', { name: 'Authentication' }).isVisible()).resolves.toBe(true)

    const image = page.getByTestId('qr-image')
    await image.waitFor()
    const generated = await qrRequests('/qrtoken/generate')
    expect(generated).toHaveLength(1)
    const requestId = JSON.parse(generated[0].body).request_id
    expect(requestId).toMatch(UUID_V4)
    expect(generated[0].headers['content-type']).toBe('application/json')
    const src = await image.getAttribute('src')
    expect(src.startsWith('data:image/png;base64,')).toBe(true)
    expect(await image.evaluate((img) => img.complete && img.naturalWidth > 0)).toBe(true)
    const code = await page.getByTestId('login-code').textContent()
    expect(code.length).toBeGreaterThan(0)

    // polls carry the request id and the code, and bring no token yet
    await waitFor(async () => (await qrRequests('/qrtoken/validated')).length >= 1, { timeout: 5000 })
    const [poll] = await qrRequests('/qrtoken/validated')
    expect(JSON.parse(poll.body)).toEqual({ request_id: requestId, token: code })
    expect(await nativeCalls(page, 'loginWithToken')).toEqual([])

    await control(cloud, 'PUT', '/__control/qr', { jwt: 'jwt-from-the-phone' })
    await page.getByRole('heading', { name: 'Authentication' }).waitFor({ state: 'detached', timeout: 5000 })
    const logins = await nativeCalls(page, 'loginWithToken')
    expect(logins.map((call) => call.params)).toEqual([['jwt-from-the-phone']])
  })

  test('closing the dialog by hand stops polling; opening it again starts a new sign-in', async () => {
    const page = await openSignedOut()
    await page.getByTestId('login-button').click()
    await waitFor(async () => (await qrRequests('/qrtoken/validated')).length >= 1, { timeout: 5000 })
    await page.getByTestId('login-close').click()
    const polls = (await qrRequests('/qrtoken/validated')).length
    await new Promise((resolve) => setTimeout(resolve, 2500))
    expect(await qrRequests('/qrtoken/validated')).toHaveLength(polls)

    await page.getByTestId('login-button').click()
    await waitFor(async () => (await qrRequests('/qrtoken/generate')).length === 2)
    const [first, second] = (await qrRequests('/qrtoken/generate')).map((r) => JSON.parse(r.body).request_id)
    expect(first).not.toBe(second)
  })
})
