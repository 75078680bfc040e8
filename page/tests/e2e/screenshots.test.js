import { afterAll, beforeAll, describe, expect, test } from 'vitest'
import {
  artifactPath,
  defaultAppProperties,
  defaultStatus,
  initialisationTexts,
  launchBrowser,
  openPage,
  startStaticServer,
} from './harness.js'
import { makePictures } from './pictures.js'
import { startFakeCloud } from '../../../tests/cloud/fake-cloud.mjs'

let server
let browser
let scenes
let cloud

beforeAll(async () => {
  cloud = await startFakeCloud()
  server = await startStaticServer()
  browser = await launchBrowser()
  scenes = await makePictures(browser)
})

afterAll(async () => {
  await browser?.close()
  await server?.close()
  await cloud?.close()
})

const signedIn = {
  ...defaultStatus,
  logged: true,
  userAccountId: 'acc1',
  userId: 'u1',
  userEmail: 'musician@example.com',
  lastSync: '2024-03-05T14:07:09.000+01:00',
}

describe('screenshots at the default editor size', () => {
  test('local view with three pictures', async () => {
    const ids = ['6f1c0a2e-5b7d-4e47-9a0b-2f3c9d8e7a61', '0b5e2c8a-4b1f-4d8e-9f21-7a3c5d6e8f90', 'c4d9e1f2-3a4b-4c5d-8e6f-7a8b9c0d1e2f']
    const localPictures = Object.fromEntries(
      ids.map((id, position) => [
        id,
        {
          id,
          position,
          type: 'picture',
          inserted_at: `2024-03-05T14:0${position}:09.000Z`,
          local_path: `/home/musician/Documents/Rigshot/Drums_23817/picture_${id}.jpeg`,
          ...(position === 0 ? { description: 'Snare: SM57 two fingers above the rim, pointing at the centre.' } : {}),
        },
      ]),
    )
    const { context, page } = await openPage(browser, server, {
      init: initialisationTexts({
        appProperties: defaultAppProperties,
        status: signedIn,
        parameters: { mode: 2, uniqueId: 23817, localTrackTitle: 'Drums' },
        cachedPictures: Object.fromEntries(ids.map((id, i) => [id, scenes[i]])),
        localPictures,
      }),
    })
    await page.goto(server.url)
    await page.getByTestId('counter').waitFor()
    await expect(page.getByTestId('counter').textContent()).resolves.toBe('1 / 3')
    await page.waitForTimeout(300)
    await page.screenshot({ path: artifactPath('local-three-pictures.png') })
    await context.close()
  })

  test('cloud view with a selected track', async () => {
    const items = {
      i1: { id: 'i1', type: 'picture', position: 0, description: 'Kick in, kick out.\nD112 inside the port.', inserted_at: '2024-02-01T10:00:00Z', url: { full: 'https://example.invalid/i1.jpg' } },
      i2: { id: 'i2', type: 'picture', position: 1, description: null, inserted_at: '2024-02-01T10:05:00Z', url: { full: 'https://example.invalid/i2.jpg' } },
    }
    const projects = {
      projects: {
        p1: {
          id: 'p1',
          title: 'Summer Sessions',
          versions: {
            v1: { id: 'v1', title: 'Tracking', inserted_at: '2024-01-01T00:00:00Z', tracks: { t1: { id: 't1', title: 'Kick', items } } },
          },
        },
        p2: { id: 'p2', title: 'Live at the Docks', versions: {} },
      },
    }
    const { context, page } = await openPage(browser, server, {
      init: initialisationTexts({
        appProperties: defaultAppProperties,
        status: signedIn,
        parameters: { mode: 1, selectedProjectId: 'p1', selectedVersionId: 'v1', selectedTrackId: 't1' },
        projects,
        cachedPictures: { i1: scenes[1], i2: scenes[2] },
      }),
    })
    await page.goto(server.url)
    await page.getByTestId('counter').waitFor()
    await expect(page.getByTestId('counter').textContent()).resolves.toBe('1 / 2')
    await page.waitForTimeout(300)
    await page.screenshot({ path: artifactPath('cloud-selected-track.png') })
    await context.close()
  })

  test('dialogs and toasts over the empty local view', async () => {
    const { context, page } = await openPage(browser, server, {
      init: initialisationTexts({
        appProperties: { ...defaultAppProperties, baseUrl: cloud.url },
        status: defaultStatus,
        parameters: { mode: 2, uniqueId: 23817, localTrackTitle: '' },
      }),
    })
    await page.goto(server.url)
    await page.getByTestId('local-view').waitFor()
    await page.screenshot({ path: artifactPath('local-empty.png') })
    await page.getByTestId('login-button').click()
    await page.getByTestId('login-code').waitFor()
    await page.waitForTimeout(300)
    await page.screenshot({ path: artifactPath('sign-in-dialog.png') })
    await page.getByTestId('login-close').click()
    await page.getByTestId('settings-button').click()
    await page.waitForTimeout(300)
    await page.screenshot({ path: artifactPath('settings-dialog.png') })
    await page.getByTestId('settings-close').click()
    await page.evaluate(() => {
      window.__fakeJuce.emit('displayToast', JSON.stringify({ type: 'success', message: 'A new picture has been received' }))
      window.__fakeJuce.emit('displayToast', JSON.stringify({ message: 'The picture could not be read' }))
    })
    await page.waitForTimeout(300)
    await page.screenshot({ path: artifactPath('toasts.png') })
    await context.close()
  })
})
