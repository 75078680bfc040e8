import { describe, expect, test } from 'vitest'
import { emitEvent, holdCalls, nativeCalls, releaseCall, waitFor } from './harness.js'
import { useBrowser } from './fixture.js'

const env = useBrowser()

const localTrack = { parameters: { mode: 2, uniqueId: 23817, localTrackTitle: 'Drums' } }

function open(options = {}) {
  return env.open({ state: localTrack, ready: 'local-view', ...options })
}

async function openDialog(page) {
  await page.getByTestId('recall-sheet-button').click()
  await page.getByTestId('recall-sheet-popup').locator('.modal-box').waitFor()
}

const dialog = (page) => page.getByTestId('recall-sheet-popup')
const checked = (page, id) => dialog(page).getByTestId(id).isChecked()
const progressBar = (page) =>
  dialog(page)
    .getByTestId('sheet-progress')
    .evaluate((bar) => (bar.hasAttribute('value') ? [bar.value, bar.max] : 'indeterminate'))

describe('recall sheet dialog', () => {
  test.each([
    ['en-US', 'letter'],
    ['fr-CA', 'letter'],
    ['de-DE', 'a4'],
  ])('with the browser in %s it offers %s first, this track, as a PDF', async (locale, paper) => {
    const page = await open({ locale })
    await openDialog(page)
    await expect(checked(page, `sheet-paper-${paper}`)).resolves.toBe(true)
    await expect(checked(page, 'sheet-scope-track')).resolves.toBe(true)
    await expect(checked(page, 'sheet-form-pdf')).resolves.toBe(true)
    await expect(dialog(page).textContent()).resolves.toContain(
      'A host that runs each plug-in in its own process gives only the tracks of that process.',
    )
  })

  test('exports with the chosen options, the bar follows the progress, and Cancel stops the export', async () => {
    const page = await open({ locale: 'de-DE' })
    await openDialog(page)
    await dialog(page).getByText('Every Rigshot track in this session').click()
    await dialog(page).getByText('Letter').click()
    await dialog(page).getByText('Web page (HTML)').click()
    await holdCalls(page, 'exportRecallSheet')
    await dialog(page).getByTestId('sheet-export').click()
    // the save dialog is up: nothing may be changed or asked twice meanwhile
    await dialog(page).getByTestId('sheet-choosing').waitFor()
    await expect(dialog(page).getByTestId('sheet-export').isDisabled()).resolves.toBe(true)
    await expect(dialog(page).getByTestId('sheet-paper-a4').isDisabled()).resolves.toBe(true)
    await releaseCall(page, 'exportRecallSheet', true)
    await expect(nativeCalls(page, 'exportRecallSheet')).resolves.toEqual([
      expect.objectContaining({ params: ['session', 'letter', 'html'] }),
    ])

    // started, before the first progress: running, with no count yet
    await waitFor(async () => (await progressBar(page)) === 'indeterminate')
    await emitEvent(page, 'recallSheetProgress', { state: 'running', done: 0, total: 8, instances: 3 })
    await waitFor(async () => (await progressBar(page))[1] === 8)
    await expect(dialog(page).getByTestId('sheet-instances').textContent()).resolves.toBe('(3 instances open now)')
    await emitEvent(page, 'recallSheetProgress', { state: 'running', done: 5, total: 8 })
    await waitFor(async () => (await progressBar(page))[0] === 5)
    await expect(dialog(page).getByTestId('sheet-count').textContent()).resolves.toBe('5 / 8')
    await expect(dialog(page).getByTestId('sheet-export').count()).resolves.toBe(0)

    await dialog(page).getByTestId('sheet-cancel').click()
    await waitFor(() => dialog(page).getByTestId('sheet-cancel').isDisabled())
    await expect(nativeCalls(page, 'cancelRecallSheet')).resolves.toEqual([expect.objectContaining({ params: [] })])
    await emitEvent(page, 'recallSheetProgress', { state: 'cancelled', done: 5, total: 8 })
    await expect(dialog(page).getByTestId('sheet-cancelled').textContent()).resolves.toBe(
      'The export was cancelled; no file was written.',
    )
    // the choices are kept for the next try
    await expect(checked(page, 'sheet-form-html')).resolves.toBe(true)
    await expect(dialog(page).getByTestId('sheet-export').isEnabled()).resolves.toBe(true)
  })

  test('from the keyboard, the focus goes from Export to Cancel and back as the buttons change places', async () => {
    const page = await open()
    await openDialog(page)
    const focused = () => page.evaluate(() => document.activeElement?.dataset.testid ?? null)
    await dialog(page).getByTestId('sheet-export').focus()
    await page.keyboard.press('Enter')
    await waitFor(async () => (await focused()) === 'sheet-cancel')
    await page.keyboard.press('Enter')
    await expect(nativeCalls(page, 'cancelRecallSheet')).resolves.toHaveLength(1)
    await emitEvent(page, 'recallSheetProgress', { state: 'cancelled', done: 0, total: 2 })
    await waitFor(async () => (await focused()) === 'sheet-export')
  })

  test('a cancelled save dialog leaves the dialog as it was', async () => {
    const page = await open({ locale: 'en-US', results: { exportRecallSheet: false } })
    await openDialog(page)
    await emitEvent(page, 'recallSheetProgress', { state: 'failed', done: 1, total: 4, error: 'Disk full' })
    await dialog(page).getByText('A4').click()
    await dialog(page).getByTestId('sheet-export').click()
    await waitFor(async () => (await nativeCalls(page, 'exportRecallSheet')).length === 1)
    await waitFor(() => dialog(page).getByTestId('sheet-export').isEnabled())
    await expect(dialog(page).getByTestId('sheet-failed').textContent()).resolves.toContain('Disk full')
    await expect(checked(page, 'sheet-paper-a4')).resolves.toBe(true)
    await expect(dialog(page).getByTestId('sheet-progress').count()).resolves.toBe(0)
  })

  test('closed and opened again while running it shows the export; done, it names the file and Open opens it', async () => {
    const page = await open()
    await openDialog(page)
    await dialog(page).getByTestId('sheet-export').click()
    await emitEvent(page, 'recallSheetProgress', { state: 'running', done: 1, total: 3, instances: 1 })
    await waitFor(async () => (await progressBar(page))[0] === 1)
    await dialog(page).getByTestId('recall-sheet-close').click()
    await dialog(page).locator('.modal-box').waitFor({ state: 'detached' })
    // the closed dialog's export still shows in the bar
    await expect(page.getByTestId('recall-sheet-button').getAttribute('data-running')).resolves.toBe('true')
    await emitEvent(page, 'recallSheetProgress', { state: 'running', done: 2, total: 3 })

    await openDialog(page)
    await waitFor(async () => (await progressBar(page))[0] === 2)
    await emitEvent(page, 'recallSheetProgress', {
      state: 'done',
      done: 3,
      total: 3,
      file: 'Recall sheet – Ночная сессия.pdf',
    })
    await expect(dialog(page).getByTestId('sheet-saved').textContent()).resolves.toBe(
      'Saved Recall sheet – Ночная сессия.pdf',
    )
    await expect(page.getByTestId('recall-sheet-button').getAttribute('data-running')).resolves.toBe('false')
    await dialog(page).getByTestId('sheet-open').click()
    await expect(nativeCalls(page, 'openRecallSheet')).resolves.toEqual([expect.objectContaining({ params: [] })])
  })

  test('a page opened during an export asks for its progress and shows it', async () => {
    const running = { state: 'running', done: 5, total: 12, instances: 2 }
    const page = await open({ documents: { recallSheetProgress: JSON.stringify(running) } })
    await expect(nativeCalls(page, 'sendRecallSheetProgress')).resolves.toHaveLength(1)
    await waitFor(async () => (await page.getByTestId('recall-sheet-button').getAttribute('data-running')) === 'true')
    await openDialog(page)
    await expect(progressBar(page)).resolves.toEqual([5, 12])
    await expect(dialog(page).getByTestId('sheet-instances').textContent()).resolves.toBe('(2 instances open now)')
    await expect(dialog(page).getByTestId('sheet-cancel').isEnabled()).resolves.toBe(true)
    // opening the dialog asks again, for the instances of the moment
    await expect(nativeCalls(page, 'sendRecallSheetProgress')).resolves.toHaveLength(2)
  })
})
