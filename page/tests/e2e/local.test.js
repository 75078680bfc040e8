import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest'
import {
  defaultAppProperties,
  defaultStatus,
  emitEvent,
  holdCalls,
  initialisationTexts,
  launchBrowser,
  nativeCalls,
  openPage,
  releaseCall,
  startStaticServer,
  waitFor,
} from './harness.js'
import { dataUrlToBuffer, makePictures } from './pictures.js'

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/

let server
let browser
let context
let errors
let scenes

beforeAll(async () => {
  server = await startStaticServer()
  browser = await launchBrowser()
  scenes = await makePictures(browser, { width: 320, height: 240 })
})
afterEach(async () => {
  await context?.close()
  context = null
  expect(errors ?? []).toEqual([])
  errors = null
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

async function openLocal({ pictures = 0, viewport } = {}) {
  const opened = await openPage(browser, server, {
    viewport,
    init: initialisationTexts({
      appProperties: defaultAppProperties,
      status: defaultStatus,
      parameters: { mode: 2, uniqueId: 23817, localTrackTitle: 'Drums' },
      cachedPictures: Object.fromEntries(Object.keys(localDocument(pictures)).map((id, i) => [id, scenes[i % 3]])),
      localPictures: pictures > 0 ? localDocument(pictures) : null,
    }),
  })
  context = opened.context
  errors = opened.errors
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

  test('the delete dialog deletes the picture it was opened for, whatever the keys or the list do meanwhile', async () => {
    const page = await openLocal({ pictures: 3 })
    const counter = page.getByTestId('counter')
    await page.getByTestId('next').click()
    await page.getByTestId('delete').click()
    const dialog = page.getByTestId('delete-dialog')
    await dialog.getByRole('heading', { name: 'Delete picture' }).waitFor()
    // the dialog shows which picture will go
    await expect(dialog.locator('img').getAttribute('src')).resolves.toBe(scenes[1])
    await expect(dialog.getByTestId('delete-which').textContent()).resolves.toContain('2 / 3')

    for (const key of ['ArrowRight', 'ArrowRight', 'ArrowLeft', 'ArrowRight']) await page.keyboard.press(key)
    await expect(counter.textContent()).resolves.toBe('2 / 3')

    // a picture arrives in front: the shown index now holds another picture
    const grown = localDocument(3)
    for (const picture of Object.values(grown)) picture.position += 1
    grown.fresh = { id: 'fresh', position: 0, type: 'picture', inserted_at: '2024-03-05T15:00:00Z' }
    await emitEvent(page, 'localPicturesUpdate', grown)
    await waitFor(async () => (await counter.textContent()).endsWith('/ 4'))
    await expect(dialog.getByTestId('delete-which').textContent()).resolves.toContain('3 / 4')
    await page.getByTestId('delete-confirm').click()
    await dialog.getByRole('heading', { name: 'Delete picture' }).waitFor({ state: 'detached' })
    expect((await nativeCalls(page, 'deleteLocalPicture')).map((call) => call.params)).toEqual([['pic-1']])

    // the settings dialog holds the pager too
    await page.getByTestId('settings-button').click()
    await page.getByRole('heading', { name: 'Settings' }).waitFor()
    const before = await counter.textContent()
    await page.keyboard.press('ArrowRight')
    await expect(counter.textContent()).resolves.toBe(before)
  })

  test('"Add picture(s) from disk" counts the files through while the plug-in takes them', async () => {
    const page = await openLocal()
    await holdCalls(page, 'addLocalPicture')
    const button = page.getByTestId('add-pictures')
    await page.getByTestId('file-input').setInputFiles(
      ['a', 'b', 'c'].map((name, i) => ({ name: `${name}.jpg`, mimeType: 'image/jpeg', buffer: dataUrlToBuffer(scenes[i]) })),
    )
    for (const n of [1, 2, 3]) {
      await waitFor(async () => (await button.textContent()).includes(`${n} of 3`))
      await expect(button.isDisabled()).resolves.toBe(true)
      await expect(nativeCalls(page, 'addLocalPicture')).resolves.toHaveLength(n)
      await releaseCall(page, 'addLocalPicture')
    }
    await waitFor(async () => !(await button.isDisabled()))
    await expect(button.textContent()).resolves.toContain('Add picture(s) from disk')
    await expect(page.getByTestId('file-input').inputValue()).resolves.toBe('')
  })

  test('the track title keeps what the user types while older titles come back from the plug-in', async () => {
    const page = await openLocal()
    const field = page.getByTestId('track-title')
    const saves = async () => (await nativeCalls(page, 'setLocalTrackTitle')).map((call) => call.params[0])
    const parameters = (title) => ({ mode: 2, uniqueId: 23817, localTrackTitle: title })

    // a pause mid-word saves "Ov"; its echo arrives while the user has typed on
    await field.fill('Ov')
    await waitFor(async () => (await saves()).length === 1)
    await field.press('End')
    await field.pressSequentially('erheads')
    await emitEvent(page, 'parametersUpdate', parameters('Ov'))
    await field.press('End')
    await field.pressSequentially('!')
    await expect(field.inputValue()).resolves.toBe('Overheads!')
    await waitFor(async () => (await saves()).length === 2)
    expect(await saves()).toEqual(['Ov', 'Overheads!'])

    // a document the plug-in built before it took the new title is older than the field
    await holdCalls(page, 'setLocalTrackTitle')
    await field.fill('Bass')
    await waitFor(async () => (await saves()).length === 3)
    await emitEvent(page, 'parametersUpdate', parameters('Overheads!'))
    await releaseCall(page, 'setLocalTrackTitle')
    await expect(field.inputValue()).resolves.toBe('Bass')

    // a title the plug-in changed by itself still shows
    await emitEvent(page, 'parametersUpdate', parameters('Keys'))
    await waitFor(async () => (await field.inputValue()) === 'Keys')
  })
})

describe('toasts', () => {
  const longMessage = 'An error occured while rotating the local picture file /home/musician/Documents/Rigshot/2024-03-05_Drums_k3j9/picture_6f1c0a2e-5b7d-4e47-9a0b-2f3c9d8e7a61.jpeg'

  test('a long toast wraps inside a 600 × 500 window, lets clicks through and stays above dialogs', async () => {
    const page = await openLocal({ viewport: { width: 600, height: 500 } })
    await emitEvent(page, 'displayToast', { type: 'error', message: longMessage })
    const toast = page.locator('[data-toast-type="error"]')
    await toast.waitFor()
    const box = await toast.boundingBox()
    expect(box.x).toBeGreaterThanOrEqual(0)
    expect(box.x + box.width).toBeLessThanOrEqual(600)
    const clipped = await toast.evaluate((el) => [el, ...el.querySelectorAll('*')].some((node) => node.scrollWidth > node.clientWidth + 1))
    expect(clipped).toBe(false)

    // a click on the part of the add button under the toast reaches the button
    const add = await page.getByTestId('add-pictures').boundingBox()
    const x = Math.max(box.x, add.x) + 4
    const y = Math.max(box.y, add.y) + 4
    expect(x).toBeLessThan(Math.min(box.x + box.width, add.x + add.width))
    expect(y).toBeLessThan(Math.min(box.y + box.height, add.y + add.height))
    const chooser = page.waitForEvent('filechooser', { timeout: 3000 })
    await page.mouse.click(x, y)
    await chooser

    // over an open dialog the toast is drawn on top
    await page.getByTestId('settings-button').click()
    await page.getByRole('heading', { name: 'Settings' }).waitFor()
    await emitEvent(page, 'displayToast', { type: 'info', message: 'Another toast above the settings' })
    const info = page.locator('[data-toast-type="info"]')
    await info.waitFor()
    const onTop = await info.evaluate((el) => {
      // hit-testing skips elements that let clicks through, so let them take part for the check
      const changed = [el, ...el.querySelectorAll('*')]
      for (let node = el.parentElement; node && node !== document.body; node = node.parentElement) changed.push(node)
      const saved = changed.map((node) => node.style.pointerEvents)
      changed.forEach((node) => (node.style.pointerEvents = 'auto'))
      const rect = el.getBoundingClientRect()
      const hit = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2)
      changed.forEach((node, i) => (node.style.pointerEvents = saved[i]))
      return el.contains(hit)
    })
    expect(onTop).toBe(true)
  })
})
