import { describe, expect, test } from 'vitest'
import { control, defaultAppProperties, emitEvent, nativeCalls, waitFor } from './harness.js'
import { UUID_V4, signedInStatus, useBrowser } from './fixture.js'

const env = useBrowser({ cloud: true })

function openSignedOut() {
  return env.open({
    state: {
      appProperties: {
        ...defaultAppProperties,
        baseUrl: env.cloud.url,
        wsUrl: `ws://127.0.0.1:${env.cloud.port}/socket`,
      },
      parameters: { mode: 2, uniqueId: 23817 },
    },
  })
}

async function qrRequests(path) {
  const requests = await control(env.cloud, 'GET', '/__control/requests')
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

    await control(env.cloud, 'PUT', '/__control/qr', { jwt: 'jwt-from-the-phone' })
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

  test('once the code is confirmed the bar shows the sign-in in progress until the account answers', async () => {
    const page = await openSignedOut()
    await page.getByTestId('login-button').click()
    await page.getByTestId('login-code').waitFor()
    await control(env.cloud, 'PUT', '/__control/qr', { jwt: 'jwt-from-the-phone' })
    await page.getByRole('heading', { name: 'Authentication' }).waitFor({ state: 'detached', timeout: 5000 })
    const pending = page.getByTestId('login-pending')
    await pending.waitFor()
    await expect(pending.textContent()).resolves.toMatch(/signing in/i)
    await expect(page.getByTestId('login-button').count()).resolves.toBe(0)

    await emitEvent(page, 'statusUpdate', {
      status: signedInStatus,
    })
    await page.getByTestId('account-button').waitFor()
    await expect(pending.count()).resolves.toBe(0)
  })

  test('the QR placeholder shows a spinner that stands out from its box while the code is on its way', async () => {
    await control(env.cloud, 'POST', '/__control/script', {
      method: 'POST',
      path: '/qrtoken/generate',
      body: {},
      delayMs: 3000,
      times: 1,
    })
    const page = await openSignedOut()
    await page.getByTestId('login-button').click()
    const spinner = page.getByTestId('login-popup').locator('.loading')
    await spinner.waitFor()
    const contrast = await spinner.evaluate((el) => {
      // colours may be written in any CSS syntax; a canvas turns them into sRGB bytes
      const canvas = document.createElement('canvas')
      canvas.width = 1
      canvas.height = 1
      const ctx = canvas.getContext('2d')
      const rgb = (colour) => {
        ctx.clearRect(0, 0, 1, 1)
        ctx.fillStyle = colour
        ctx.fillRect(0, 0, 1, 1)
        return [...ctx.getImageData(0, 0, 1, 1).data.slice(0, 3)]
      }
      const luminance = (colour) => {
        const [r, g, b] = rgb(colour).map((v) => {
          const c = v / 255
          return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4
        })
        return 0.2126 * r + 0.7152 * g + 0.0722 * b
      }
      let box = el.parentElement
      while (box && getComputedStyle(box).backgroundColor === 'rgba(0, 0, 0, 0)') box = box.parentElement
      const a = luminance(getComputedStyle(el).backgroundColor)
      const b = luminance(getComputedStyle(box).backgroundColor)
      return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)
    })
    expect(contrast).toBeGreaterThan(3)
  })
})
