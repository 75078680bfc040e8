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

let server
let browser
let context

beforeAll(async () => {
  server = await startStaticServer()
  browser = await launchBrowser()
})
afterEach(async () => {
  await context?.close()
  context = null
})
afterAll(async () => {
  await browser?.close()
  await server?.close()
})

const projects = {
  projects: {
    p1: {
      id: 'p1',
      title: 'Summer Sessions',
      versions: {
        v1: { id: 'v1', title: 'Tracking', tracks: { t1: { id: 't1', title: 'Kick', items: {} }, t2: { id: 't2', title: 'Snare', items: {} } } },
        v2: { id: 'v2', title: 'Overdubs', tracks: {} },
      },
    },
    p2: { id: 'p2', title: 'Live at the Docks', versions: { v3: { id: 'v3', title: 'Night one', tracks: {} } } },
  },
}

const signedIn = { ...defaultStatus, logged: true, userAccountId: 'acc1', userEmail: 'musician@example.com' }

async function openCloud({ status = signedIn, parameters = {}, results = {} } = {}) {
  const opened = await openPage(browser, server, {
    results,
    init: initialisationTexts({
      appProperties: defaultAppProperties,
      status,
      parameters: { mode: 1, ...parameters },
      projects,
    }),
  })
  context = opened.context
  await opened.page.goto(server.url)
  await opened.page.getByTestId('cloud-view').waitFor()
  return opened.page
}

async function alertsShown(page) {
  return page.locator('[data-testid="cloud-view"] [data-alert]').evaluateAll((alerts) =>
    alerts.map((alert) => [alert.dataset.alert, alert.textContent.trim()]),
  )
}

const offlineText = "Can't connect to Rigshot. Please check your Internet connection."
const signedOutText = 'You are not logged in. This instance is in read-only mode.'
const otherUserText = 'This track was created by another user. This instance is in read-only mode.'

describe('cloud view', () => {
  test('alerts and read-only selectors follow the status', async () => {
    const page = await openCloud({ status: { ...defaultStatus, internet: false, logged: false } })
    const cases = [
      // offline and signed out: only the offline alert
      [{ internet: false, logged: false }, [['error', offlineText]], true],
      [{ internet: true, logged: false }, [['warning', signedOutText]], true],
      [{ internet: true, logged: true, fromAnotherAccount: true }, [['info', otherUserText]], true],
      [{ internet: false, logged: true, fromAnotherAccount: true }, [['error', offlineText], ['info', otherUserText]], true],
      [{ internet: false, logged: true }, [['error', offlineText]], true],
      [{ internet: true, logged: true }, [], false],
    ]
    for (const [status, alerts, readOnly] of cases) {
      await emitEvent(page, 'statusUpdate', { status: { ...defaultStatus, ...status } })
      await waitFor(async () => JSON.stringify(await alertsShown(page)) === JSON.stringify(alerts), { timeout: 3000 })
      for (const id of ['project-select', 'version-select', 'track-select']) {
        await expect(page.getByTestId(id).isDisabled()).resolves.toBe(readOnly)
      }
      // the project "+" stays even when read-only
      await expect(page.getByTestId('create-project-open').count()).resolves.toBe(1)
    }
    // once by the page as it starts listening, once by the view when it mounts
    expect(await nativeCalls(page, 'sendProjects')).toHaveLength(2)
  })

  test('the selectors show the plug-in\'s selection and follow "parameters"', async () => {
    const page = await openCloud({ parameters: { selectedProjectId: 'p1', selectedVersionId: 'v1', selectedTrackId: 't2' } })
    const project = page.getByTestId('project-select')
    const version = page.getByTestId('version-select')
    const track = page.getByTestId('track-select')
    await expect(project.inputValue()).resolves.toBe('p1')
    await expect(version.inputValue()).resolves.toBe('v1')
    await expect(track.inputValue()).resolves.toBe('t2')
    await expect(version.locator('option:not([hidden])').allTextContents()).resolves.toEqual(['Tracking', 'Overdubs'])

    await project.selectOption('p2')
    expect((await nativeCalls(page, 'setSelectedProjectId')).map((c) => c.params)).toEqual([['p2']])
    // nothing changes until the plug-in answers
    await expect(project.inputValue()).resolves.toBe('p1')

    await emitEvent(page, 'parametersUpdate', { mode: 1, selectedProjectId: 'p2', selectedVersionId: 'v3', selectedTrackId: '' })
    await waitFor(async () => (await project.inputValue()) === 'p2')
    await expect(version.inputValue()).resolves.toBe('v3')
    await expect(version.locator('option:not([hidden])').allTextContents()).resolves.toEqual(['Night one'])
    await expect(track.inputValue()).resolves.toBe('')

    await version.selectOption('v3')
    await emitEvent(page, 'parametersUpdate', { mode: 1, selectedProjectId: 'p1', selectedVersionId: 'v1', selectedTrackId: 't1' })
    await waitFor(async () => (await track.inputValue()) === 't1')
    await track.selectOption('t2')
    expect((await nativeCalls(page, 'setSelectedVersionId')).map((c) => c.params)).toEqual([['v3']])
    expect((await nativeCalls(page, 'setSelectedTrackId')).map((c) => c.params)).toEqual([['t2']])

    // a selection missing from the document shows as none
    await emitEvent(page, 'parametersUpdate', { mode: 1, selectedProjectId: 'gone', selectedVersionId: 'v1', selectedTrackId: 't1' })
    await waitFor(async () => (await project.inputValue()) === '')
    await expect(version.locator('option:not([hidden])').count()).resolves.toBe(0)
  })

  test('create popovers: disabled for blank titles, titles sent trimmed, kept when creation fails', async () => {
    const page = await openCloud({
      parameters: { selectedProjectId: 'p1', selectedVersionId: 'v1' },
      results: { createProject: false, createTrack: true },
    })
    await page.getByTestId('create-project-open').click()
    await expect(page.getByRole('heading', { name: 'Create a new project' }).isVisible()).resolves.toBe(true)
    const title = page.getByTestId('create-project-title')
    const submit = page.getByTestId('create-project-submit')
    await expect(title.evaluate((el) => el === document.activeElement)).resolves.toBe(true)
    await expect(submit.isDisabled()).resolves.toBe(true)
    await title.fill('    ')
    await expect(submit.isDisabled()).resolves.toBe(true)
    await title.fill('  Winter EP  ')
    await submit.click()
    await waitFor(async () => (await nativeCalls(page, 'createProject')).length === 1)
    expect((await nativeCalls(page, 'createProject'))[0].params).toEqual(['Winter EP'])
    await expect(page.getByTestId('create-project-popover').isVisible()).resolves.toBe(false)
    // the plug-in refused: the text stays for another try
    await page.getByTestId('create-project-open').click()
    await expect(title.inputValue()).resolves.toBe('  Winter EP  ')
    await page.keyboard.press('Escape')
    await page.mouse.click(400, 600)

    await page.getByTestId('create-track-open').click()
    await expect(page.getByRole('heading', { name: 'Create a new track' }).isVisible()).resolves.toBe(true)
    const trackTitle = page.getByTestId('create-track-title')
    await expect(page.getByTestId('create-track-submit').isDisabled()).resolves.toBe(true)
    await trackTitle.fill(' Room mics ')
    await trackTitle.press('Enter')
    await waitFor(async () => (await nativeCalls(page, 'createTrack')).length === 1)
    expect((await nativeCalls(page, 'createTrack'))[0].params).toEqual(['Room mics'])
    await page.getByTestId('create-track-open').click()
    await waitFor(async () => (await trackTitle.inputValue()) === '')

    // without a version there is no track to create
    await emitEvent(page, 'parametersUpdate', { mode: 1, selectedProjectId: 'p1', selectedVersionId: '' })
    await page.getByTestId('create-track-open').waitFor({ state: 'detached' })
  })
})
