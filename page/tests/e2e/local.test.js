import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest'
import {
  defaultAppProperties,
  defaultStatus,
  emitEvent,
  initialisationTexts,
  launchBrowser,
  nativeCalls,
  openPage,
  startStaticServer,
  waitFor,
} from './harness.js'
import { dataUrlToBuffer, makePictures } from './pictures.js'

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/

let server
let browser
let context
let scenes

beforeAll(async () => {
  server = await startStaticServer()
  browser = await launchBrowser()
  scenes = await makePictures(browser, { width: 320, height: 240 })
})
afterEach(async () => {
  await context?.close()
  context = null
})
afterAll(async () => {
  await browser?.close()
  await server?.close()
})

function localDocument(count) {
  return Object.fromEntries(
    Array.from({ length: count }, (_, position) => {
      const id = `pic-${position}`
      return [id, { id, position, type: 'picture', inserted_at: '2024-03-05T14:07:09Z', description: `description ${position}` }]
    }),
  )
}

async function openLocal({ pictures = 0 } = {}) {
  const opened = await openPage(browser, server, {
    init: initialisationTexts({
      appProperties: defaultAppProperties,
      status: defaultStatus,
      parameters: { mode: 2, uniqueId: 23817, localTrackTitle: 'Drums' },
      cachedPictures: Object.fromEntries(Object.keys(localDocument(pictures)).map((id, i) => [id, scenes[i % 3]])),
      localPictures: pictures > 0 ? localDocument(pictures) : null,
    }),
  })
  context = opened.context
  await opened.page.goto(server.url)
  await opened.page.getByTestId('local-view').waitFor()
  return opened.page
}

describe('local view', () => {
  test('choosing two files sends two "addLocalPicture" calls with their own version-4 ids', async () => {
    const page = await openLocal()
    await expect(page.getByTestId('local-pictures').count()).resolves.toBe(0)
    await page.getByTestId('file-input').setInputFiles([
      { name: 'snare.jpg', mimeType: 'image/jpeg', buffer: dataUrlToBuffer(scenes[0]) },
      { name: 'kick.jpg', mimeType: 'image/jpeg', buffer: dataUrlToBuffer(scenes[1]) },
    ])
    const calls = await waitFor(async () => {
      const found = await nativeCalls(page, 'addLocalPicture')
      return found.length === 2 && found
    })
    const [first, second] = calls.map((call) => call.params)
    expect(first[0]).toMatch(UUID_V4)
    expect(second[0]).toMatch(UUID_V4)
    expect(first[0]).not.toBe(second[0])
    expect(dataUrlToBuffer(first[1]).equals(dataUrlToBuffer(scenes[0]))).toBe(true)
    expect(dataUrlToBuffer(second[1]).equals(dataUrlToBuffer(scenes[1]))).toBe(true)
    expect(first[1].startsWith('data:image/jpeg;base64,')).toBe(true)
    // the chooser is cleared, so the same file can be chosen again
    await expect(page.getByTestId('file-input').inputValue()).resolves.toBe('')
  })

  test('pager, counter and the arrow keys, which typing in the description does not move', async () => {
    const page = await openLocal({ pictures: 3 })
    const counter = page.getByTestId('counter')
    await expect(counter.textContent()).resolves.toBe('1 / 3')
    await page.getByTestId('next').click()
    await page.getByTestId('next').click()
    await expect(counter.textContent()).resolves.toBe('3 / 3')
    await page.getByTestId('next').click()
    await expect(counter.textContent()).resolves.toBe('1 / 3')

    await page.keyboard.press('ArrowLeft')
    await expect(counter.textContent()).resolves.toBe('3 / 3')
    await page.keyboard.press('ArrowRight')
    await expect(counter.textContent()).resolves.toBe('1 / 3')

    const description = page.getByTestId('description')
    await description.click()
    await page.keyboard.press('End')
    await page.keyboard.press('ArrowLeft')
    await page.keyboard.press('ArrowRight')
    await page.keyboard.type('!')
    await expect(counter.textContent()).resolves.toBe('1 / 3')
    await expect(description.inputValue()).resolves.toBe('description 0!')

    // the track title field is a text field too
    await page.getByTestId('track-title').click()
    await page.keyboard.press('ArrowLeft')
    await expect(counter.textContent()).resolves.toBe('1 / 3')

    const saved = await waitFor(async () => {
      const found = await nativeCalls(page, 'editLocalDescription')
      return found.length > 0 && found
    })
    expect(saved.map((call) => call.params)).toEqual([['pic-0', 'description 0!']])
  })

  test('the delete dialog: cancel and a click beside it keep the picture, "Delete" removes it', async () => {
    const page = await openLocal({ pictures: 3 })
    await page.getByTestId('next').click()
    const dialog = page.getByText('Are you sure you want to delete this picture?')

    await page.getByTestId('delete').click()
    await expect(page.getByRole('heading', { name: 'Delete picture' }).isVisible()).resolves.toBe(true)
    await page.getByTestId('delete-cancel').click()
    await dialog.waitFor({ state: 'detached' })

    await page.getByTestId('delete').click()
    await page.mouse.click(20, 20)
    await dialog.waitFor({ state: 'detached' })

    await page.getByTestId('delete').click()
    await page.getByTestId('delete-confirm').click()
    await dialog.waitFor({ state: 'detached' })
    expect((await nativeCalls(page, 'deleteLocalPicture')).map((call) => call.params)).toEqual([['pic-1']])

    // the plug-in removes it; the pager follows the new list
    const remaining = localDocument(3)
    delete remaining['pic-1']
    remaining['pic-2'].position = 1
    await emitEvent(page, 'localPicturesUpdate', remaining)
    await expect(page.getByTestId('counter').textContent()).resolves.toBe('2 / 2')
    await emitEvent(page, 'localPicturesUpdate', 'null')
    await page.getByTestId('local-pictures').waitFor({ state: 'detached' })
  })
})
