import { describe, expect, test } from 'vitest'
import { defaultStatus, nativeCalls, waitFor } from './harness.js'
import { connectionDocument, signedInStatus as signedIn, useBrowser } from './fixture.js'

const env = useBrowser()

function open({ status = defaultStatus, parameters }) {
  const pictures = Object.fromEntries(
    [0, 1].map((position) => [
      `pic-${position}`,
      { id: `pic-${position}`, position, type: 'picture', inserted_at: '2024-03-05T14:07:09Z' },
    ]),
  )
  return env.open({
    state: {
      status,
      parameters,
      localPictures: parameters.mode === 2 ? pictures : null,
      projects: { projects: { p1: { id: 'p1', title: 'Summer Sessions', versions: {} } } },
    },
    // the connection panel then holds copy buttons to Tab through
    documents: { connectionInfoUpdate: JSON.stringify(connectionDocument()) },
    ready: parameters.mode === 2 ? 'local-view' : 'cloud-view',
  })
}

const focusedTestId = (page) =>
  page.evaluate(() => document.activeElement?.closest('[data-testid]')?.dataset.testid ?? null)

describe('keyboard and focus', () => {
  test.each([
    // dialog, opener, dialog's test id, what takes the focus first
    ['sign-in', 'login-button', 'login-popup', 'login-close'],
    ['settings', 'settings-button', 'settings-popup', 'settings-close'],
    ['delete', 'delete', 'delete-dialog', 'delete-cancel'],
    ['connection', 'connection-details', 'connection-popup', 'connection-close'],
    ['recall sheet', 'recall-sheet-button', 'recall-sheet-popup', 'recall-sheet-close'],
  ])(
    'the %s dialog takes focus, keeps Tab inside, closes on Escape and gives focus back',
    async (_, opener, dialog, first) => {
      const page = await open({ parameters: { mode: 2, uniqueId: 23817, localTrackTitle: 'Drums' } })
      await page.getByTestId(opener).focus()
      await page.keyboard.press('Enter')
      const box = page.getByTestId(dialog).locator('.modal-box')
      await box.waitFor()
      const focusInside = () => box.evaluate((el) => el.contains(document.activeElement))
      await waitFor(focusInside, { timeout: 2000 })
      await expect(focusedTestId(page)).resolves.toBe(first)
      for (const key of [...Array(12).fill('Tab'), ...Array(4).fill('Shift+Tab')]) {
        await page.keyboard.press(key)
        expect(await focusInside()).toBe(true)
      }
      await page.keyboard.press('Escape')
      await box.waitFor({ state: 'detached' })
      await expect(focusedTestId(page)).resolves.toBe(opener)
    },
  )

  test('the create popover closes on Escape, and "Logout" is reached and used from the keyboard', async () => {
    const page = await open({ status: signedIn, parameters: { mode: 1 } })
    await page.getByTestId('create-project-open').focus()
    await page.keyboard.press('Enter')
    const popover = page.getByTestId('create-project-popover')
    await popover.waitFor()
    await expect(focusedTestId(page)).resolves.toBe('create-project-title')
    await page.keyboard.press('Escape')
    await popover.waitFor({ state: 'hidden' })
    await expect(focusedTestId(page)).resolves.toBe('create-project-open')

    await page.getByTestId('account-button').focus()
    await page.keyboard.press('Tab')
    const logout = page.getByRole('button', { name: 'Logout' })
    await expect(logout.evaluate((el) => el === document.activeElement)).resolves.toBe(true)
    await expect(logout.isVisible()).resolves.toBe(true)
    await page.keyboard.press('Enter')
    expect(await nativeCalls(page, 'logout')).toHaveLength(1)
  })
})
