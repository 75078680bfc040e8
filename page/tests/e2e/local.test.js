import { describe, expect, test } from 'vitest'
import { emitEvent, holdCalls, nativeCalls, releaseCall, scanQr, waitFor } from './harness.js'
import { CAPTURE_SECRET, UUID_V4, connectionDocument, useBrowser } from './fixture.js'
import { dataUrlToBuffer } from './pictures.js'

const env = useBrowser({ pictures: { width: 320, height: 240 } })

function localDocument(count) {
  return Object.fromEntries(
    Array.from({ length: count }, (_, position) => {
      const id = `pic-${position}`
      return [
        id,
        { id, position, type: 'picture', inserted_at: '2024-03-05T14:07:09Z', description: `description ${position}` },
      ]
    }),
  )
}

function openLocal({ pictures = 0, viewport, documents } = {}) {
  return env.open({
    viewport,
    documents,
    state: {
      parameters: { mode: 2, uniqueId: 23817, localTrackTitle: 'Drums' },
      cachedPictures: Object.fromEntries(Object.keys(localDocument(pictures)).map((id, i) => [id, env.scenes[i % 3]])),
      localPictures: pictures > 0 ? localDocument(pictures) : null,
    },
    ready: 'local-view',
  })
}

describe('local view', () => {
  test('choosing two files sends two "addLocalPicture" calls with their own version-4 ids', async () => {
    const page = await openLocal()
    await expect(page.getByTestId('local-pictures').count()).resolves.toBe(0)
    await page.getByTestId('file-input').setInputFiles([
      { name: 'snare.jpg', mimeType: 'image/jpeg', buffer: dataUrlToBuffer(env.scenes[0]) },
      { name: 'kick.jpg', mimeType: 'image/jpeg', buffer: dataUrlToBuffer(env.scenes[1]) },
    ])
    const calls = await waitFor(async () => {
      const found = await nativeCalls(page, 'addLocalPicture')
      return found.length === 2 && found
    })
    const [first, second] = calls.map((call) => call.params)
    expect(first[0]).toMatch(UUID_V4)
    expect(second[0]).toMatch(UUID_V4)
    expect(first[0]).not.toBe(second[0])
    expect(dataUrlToBuffer(first[1]).equals(dataUrlToBuffer(env.scenes[0]))).toBe(true)
    expect(dataUrlToBuffer(second[1]).equals(dataUrlToBuffer(env.scenes[1]))).toBe(true)
    expect(first[1].startsWith('data:image/jpeg;base64,')).toBe(true)
    // the chooser is cleared, so the same file can be chosen again
    await expect(page.getByTestId('file-input').inputValue()).resolves.toBe('')
  })

  test('the empty view shows the code to scan with the phone, and adds from disk', async () => {
    const page = await openLocal({
      documents: { connectionInfoUpdate: JSON.stringify(connectionDocument()) },
    })
    const empty = page.getByTestId('empty-local')
    await empty.getByTestId('qr-code').waitFor()
    await expect(scanQr(empty.getByTestId('qr-code'))).resolves.toBe(`http://192.168.1.20:9001/#${CAPTURE_SECRET}`)
    await expect(empty.getByTestId('empty-phone-hint').textContent()).resolves.toContain(
      "Scan the code with your phone's camera",
    )
    await expect(empty.textContent()).resolves.toContain('drop picture files here')

    await empty
      .getByTestId('empty-file-input')
      .setInputFiles([{ name: 'snare.jpg', mimeType: 'image/jpeg', buffer: dataUrlToBuffer(env.scenes[0]) }])
    await waitFor(async () => (await nativeCalls(page, 'addLocalPicture')).length === 1)

    // without a link (no receiver, no address) the view says where the code will be
    await emitEvent(page, 'connectionInfoUpdate', connectionDocument({ secret: null }))
    await waitFor(async () => (await empty.getByTestId('qr-code').count()) === 0)
    await expect(empty.getByTestId('empty-phone-hint').textContent()).resolves.toContain('open Connection details')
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
    await expect(dialog.locator('img').getAttribute('src')).resolves.toBe(env.scenes[1])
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
      ['a', 'b', 'c'].map((name, i) => ({
        name: `${name}.jpg`,
        mimeType: 'image/jpeg',
        buffer: dataUrlToBuffer(env.scenes[i]),
      })),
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
  const longMessage =
    'An error occured while rotating the local picture file /home/musician/Documents/Rigshot/2024-03-05_Drums_k3j9/picture_6f1c0a2e-5b7d-4e47-9a0b-2f3c9d8e7a61.jpeg'

  test('a long toast wraps inside a 600 × 500 window, lets clicks through and stays above dialogs', async () => {
    const page = await openLocal({ viewport: { width: 600, height: 500 } })
    await emitEvent(page, 'displayToast', { type: 'error', message: longMessage })
    const toast = page.locator('[data-toast-type="error"]')
    await toast.waitFor()
    const box = await toast.boundingBox()
    expect(box.x).toBeGreaterThanOrEqual(0)
    expect(box.x + box.width).toBeLessThanOrEqual(600)
    const clipped = await toast.evaluate((el) =>
      [el, ...el.querySelectorAll('*')].some((node) => node.scrollWidth > node.clientWidth + 1),
    )
    expect(clipped).toBe(false)

    // a click on the part of the add button under the toast reaches the button
    const add = await page.getByTestId('add-pictures').boundingBox()
    const x = Math.max(box.x, add.x) + 4
    const y = Math.max(box.y, add.y) + 4
    expect(x).toBeLessThan(Math.min(box.x + box.width, add.x + add.width))
    expect(y).toBeLessThan(Math.min(box.y + box.height, add.y + add.height))
    // The button's own handler is what must run; Chromium's chooser machinery is kept out of it,
    // since its event comes late or not at all on a loaded machine.
    expect(
      await page.evaluate(
        ([px, py]) => !!document.elementFromPoint(px, py)?.closest('[data-testid="add-pictures"]'),
        [x, y],
      ),
    ).toBe(true)
    await page.evaluate(() => {
      window.__chooserOpened = false
      document.querySelector('[data-testid="file-input"]').addEventListener('click', (event) => {
        event.preventDefault()
        window.__chooserOpened = true
      })
    })
    await page.mouse.click(x, y)
    await page.waitForFunction(() => window.__chooserOpened === true, null, { timeout: 5000 })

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

// Files for synthetic drag and clipboard events: name, type and the bytes as Base64.
const asFile = (name, type, dataUrl) => ({ name, type, base64: dataUrl.slice(dataUrl.indexOf(',') + 1) })
const textFile = (name, type, text) => ({ name, type, base64: Buffer.from(text).toString('base64') })

// Dispatches a drag event with the pointer at `point`, carrying `files` (or
// only text when none), to the element there or, for a leave, to the element
// `from` names, which the pointer is leaving; returns whether the page
// cancelled it.
function drag(page, type, files, { point = { x: 400, y: 300 }, from } = {}) {
  return page.evaluate(
    ([type, files, point, from]) => {
      const data = new DataTransfer()
      for (const file of files) {
        const bytes = Uint8Array.from(atob(file.base64), (c) => c.charCodeAt(0))
        data.items.add(new File([bytes], file.name, { type: file.type }))
      }
      if (files.length === 0) data.setData('text/plain', 'a dragged word')
      const target =
        (from ? document.querySelector(from) : document.elementFromPoint(point.x, point.y)) ?? document.body
      const event = new DragEvent(type, {
        bubbles: true,
        cancelable: true,
        dataTransfer: data,
        clientX: point.x,
        clientY: point.y,
      })
      return !target.dispatchEvent(event)
    },
    [type, files, point, from],
  )
}

// Pastes into the focused element, or the page, as the clipboard would.
function paste(page, files, text) {
  return page.evaluate(
    ([files, text]) => {
      const data = new DataTransfer()
      for (const file of files) {
        const bytes = Uint8Array.from(atob(file.base64), (c) => c.charCodeAt(0))
        data.items.add(new File([bytes], file.name, { type: file.type }))
      }
      if (text) data.setData('text/plain', text)
      const target = document.activeElement ?? document.body
      target.dispatchEvent(new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: data }))
    },
    [files, text],
  )
}

const added = async (page, count) =>
  waitFor(async () => {
    const calls = await nativeCalls(page, 'addLocalPicture')
    return calls.length === count && calls.map((call) => call.params)
  })

describe('drop and paste', () => {
  test('a drop of two pictures adds both, one at a time, counting them on the add button', async () => {
    const page = await openLocal({ pictures: 1 })
    await holdCalls(page, 'addLocalPicture')
    const files = [asFile('snare.jpg', 'image/jpeg', env.scenes[0]), asFile('kick.png', 'image/png', env.scenes[1])]
    await drag(page, 'dragenter', files)
    await expect(drag(page, 'dragover', files)).resolves.toBe(true)
    await page.getByTestId('drop-zone').waitFor()
    await expect(drag(page, 'drop', files)).resolves.toBe(true)
    await expect(page.getByTestId('drop-zone').count()).resolves.toBe(0)

    const button = page.getByTestId('add-pictures')
    for (const n of [1, 2]) {
      await waitFor(async () => (await button.textContent()).includes(`Adding ${n} of 2`))
      await expect(nativeCalls(page, 'addLocalPicture')).resolves.toHaveLength(n)
      await releaseCall(page, 'addLocalPicture')
    }
    await waitFor(async () => (await button.textContent()).includes('Add picture(s) from disk'))
    const [first, second] = await added(page, 2)
    expect(first[0]).toMatch(UUID_V4)
    expect(second[0]).toMatch(UUID_V4)
    expect(first[0]).not.toBe(second[0])
    expect(first[1]).toBe(env.scenes[0])
    expect(dataUrlToBuffer(second[1]).equals(dataUrlToBuffer(env.scenes[1]))).toBe(true)
  })

  test('a mixed drop adds the pictures, HEIC without a type among them, and refuses the rest with one toast', async () => {
    const page = await openLocal()
    await drag(page, 'drop', [
      asFile('snare.jpg', 'image/jpeg', env.scenes[0]),
      textFile('notes.txt', 'text/plain', 'mic list'),
      asFile('IMG_0042.HEIC', '', env.scenes[1]),
      textFile('rider.pdf', 'application/pdf', '%PDF-1.4'),
    ])
    const calls = await added(page, 2)
    expect(dataUrlToBuffer(calls[0][1]).equals(dataUrlToBuffer(env.scenes[0]))).toBe(true)
    expect(dataUrlToBuffer(calls[1][1]).equals(dataUrlToBuffer(env.scenes[1]))).toBe(true)
    const toast = page.locator('[data-toast-type="error"]')
    await toast.waitFor()
    await expect(toast.textContent()).resolves.toContain('Only pictures can be added: notes.txt, rider.pdf')
    await expect(toast.count()).resolves.toBe(1)
  })

  test('the drop zone shows while files are over the view, stays while crossing its parts, and goes on leave or drop', async () => {
    const page = await openLocal({ pictures: 1 })
    const zone = page.getByTestId('drop-zone')
    const picture = [asFile('snare.jpg', 'image/jpeg', env.scenes[0])]

    // dragged text is not for the drop zone
    await drag(page, 'dragenter', [])
    await drag(page, 'dragover', [])
    await expect(zone.count()).resolves.toBe(0)

    await drag(page, 'dragenter', picture)
    await zone.waitFor()
    // leaving the picture for the description box is still inside the view
    const description = await page.getByTestId('description').boundingBox()
    const inside = { x: description.x + 10, y: description.y + 10 }
    await drag(page, 'dragenter', picture, { point: inside })
    await drag(page, 'dragleave', picture, { point: inside, from: '[data-testid="picture"]' })
    await expect(zone.isVisible()).resolves.toBe(true)
    // out through the navigation bar
    await drag(page, 'dragleave', picture, { point: { x: 5, y: 5 }, from: '[data-testid="description"]' })
    await zone.waitFor({ state: 'detached' })

    await drag(page, 'dragover', picture)
    await zone.waitFor()
    await drag(page, 'drop', picture)
    await zone.waitFor({ state: 'detached' })
    await added(page, 1)
  })

  test("a pasted picture is added; text pasted into a field stays the field's", async () => {
    const page = await openLocal()
    await paste(page, [asFile('image.png', 'image/png', env.scenes[2])])
    const [[id, dataUrl]] = await added(page, 1)
    expect(id).toMatch(UUID_V4)
    expect(dataUrlToBuffer(dataUrl).equals(dataUrlToBuffer(env.scenes[2]))).toBe(true)

    await page.getByTestId('track-title').focus()
    await paste(page, [asFile('image.png', 'image/png', env.scenes[2])], 'Overheads')
    await paste(page, [textFile('notes.txt', 'text/plain', 'mic list')])
    await page.locator('[data-toast-type="error"]').waitFor()
    await expect(nativeCalls(page, 'addLocalPicture')).resolves.toHaveLength(1)
  })

  test('in cloud mode a drop adds nothing, and the web view does not open the file instead of the page', async () => {
    const page = await env.open({ state: { parameters: { mode: 1 } }, ready: 'cloud-view' })
    const picture = [asFile('snare.jpg', 'image/jpeg', env.scenes[0])]
    await drag(page, 'dragenter', picture)
    await expect(drag(page, 'dragover', picture)).resolves.toBe(true)
    await expect(drag(page, 'drop', picture)).resolves.toBe(true)
    await paste(page, picture)
    await new Promise((resolve) => setTimeout(resolve, 300))
    await expect(nativeCalls(page, 'addLocalPicture')).resolves.toEqual([])
    await expect(page.getByTestId('drop-zone').count()).resolves.toBe(0)
    await expect(page.locator('[data-toast-type]').count()).resolves.toBe(0)
  })
})
