import { describe, expect, test } from 'vitest'
import { defaultStatus, emitEvent, holdCalls, nativeCalls, releaseCall, waitFor } from './harness.js'
import { signedInStatus as signedIn, useBrowser } from './fixture.js'

const env = useBrowser({ pictures: { width: 320, height: 240 } })

const projects = {
  projects: {
    p1: {
      id: 'p1',
      title: 'Summer Sessions',
      versions: {
        v1: {
          id: 'v1',
          title: 'Tracking',
          tracks: { t1: { id: 't1', title: 'Kick', items: {} }, t2: { id: 't2', title: 'Snare', items: {} } },
        },
        v2: { id: 'v2', title: 'Overdubs', tracks: {} },
      },
    },
    p2: { id: 'p2', title: 'Live at the Docks', versions: { v3: { id: 'v3', title: 'Night one', tracks: {} } } },
  },
}

function openCloud({ status = signedIn, parameters = {}, results = {}, documents = projects, clock = false } = {}) {
  return env.open({
    results,
    state: { status, parameters: { mode: 1, ...parameters }, projects: documents },
    beforeLoad: clock ? (page) => page.clock.install() : undefined,
    ready: 'cloud-view',
  })
}

async function alertsShown(page) {
  return page
    .locator('[data-testid="cloud-view"] [data-alert]')
    .evaluateAll((alerts) => alerts.map((alert) => [alert.dataset.alert, alert.textContent.trim()]))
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
      [
        { internet: false, logged: true, fromAnotherAccount: true },
        [
          ['error', offlineText],
          ['info', otherUserText],
        ],
        true,
      ],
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
    const page = await openCloud({
      parameters: { selectedProjectId: 'p1', selectedVersionId: 'v1', selectedTrackId: 't2' },
    })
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

    await emitEvent(page, 'parametersUpdate', {
      mode: 1,
      selectedProjectId: 'p2',
      selectedVersionId: 'v3',
      selectedTrackId: '',
    })
    await waitFor(async () => (await project.inputValue()) === 'p2')
    await expect(version.inputValue()).resolves.toBe('v3')
    await expect(version.locator('option:not([hidden])').allTextContents()).resolves.toEqual(['Night one'])
    await expect(track.inputValue()).resolves.toBe('')

    await version.selectOption('v3')
    await emitEvent(page, 'parametersUpdate', {
      mode: 1,
      selectedProjectId: 'p1',
      selectedVersionId: 'v1',
      selectedTrackId: 't1',
    })
    await waitFor(async () => (await track.inputValue()) === 't1')
    await track.selectOption('t2')
    expect((await nativeCalls(page, 'setSelectedVersionId')).map((c) => c.params)).toEqual([['v3']])
    expect((await nativeCalls(page, 'setSelectedTrackId')).map((c) => c.params)).toEqual([['t2']])

    // a selection missing from the document shows as none
    await emitEvent(page, 'parametersUpdate', {
      mode: 1,
      selectedProjectId: 'gone',
      selectedVersionId: 'v1',
      selectedTrackId: 't1',
    })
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
    // the plug-in refused: the popover stays open with the text for another try
    await waitFor(async () => !(await submit.isDisabled()))
    await expect(page.getByTestId('create-project-popover').isVisible()).resolves.toBe(true)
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

  test('"Create project" shows that it waits, takes no second request and keeps the popover until it succeeds', async () => {
    const page = await openCloud()
    await holdCalls(page, 'createProject')
    await page.getByTestId('create-project-open').click()
    const popover = page.getByTestId('create-project-popover')
    const title = page.getByTestId('create-project-title')
    const submit = page.getByTestId('create-project-submit')
    await title.fill('Winter EP')
    await submit.click()
    await waitFor(async () => (await nativeCalls(page, 'createProject')).length === 1)
    await expect(popover.isVisible()).resolves.toBe(true)
    await expect(submit.isDisabled()).resolves.toBe(true)
    await expect(submit.getAttribute('aria-busy')).resolves.toBe('true')
    await expect(popover.locator('.loading').isVisible()).resolves.toBe(true)
    await title.press('Enter')
    await expect(nativeCalls(page, 'createProject')).resolves.toHaveLength(1)

    await releaseCall(page, 'createProject', false)
    await waitFor(async () => !(await submit.isDisabled()))
    await expect(popover.isVisible()).resolves.toBe(true)
    await expect(title.inputValue()).resolves.toBe('Winter EP')

    await submit.click()
    await waitFor(async () => (await nativeCalls(page, 'createProject')).length === 2)
    await releaseCall(page, 'createProject', true)
    await popover.waitFor({ state: 'hidden' })
    await page.getByTestId('create-project-open').click()
    await expect(title.inputValue()).resolves.toBe('')
  })

  test('a cloud picture shows that it is loading, then that it failed with a retry, and appears when it arrives', async () => {
    const item = (id, position) => ({
      id,
      type: 'picture',
      position,
      inserted_at: '2024-02-01T10:00:00Z',
      url: { full: `https://example.invalid/${id}.jpg` },
    })
    const withItems = structuredClone(projects)
    withItems.projects.p1.versions.v1.tracks.t1.items = { i1: item('i1', 0), i2: item('i2', 1) }
    const page = await openCloud({
      parameters: { selectedProjectId: 'p1', selectedVersionId: 'v1', selectedTrackId: 't1' },
      documents: withItems,
      clock: true,
    })
    const loading = page.getByTestId('picture-loading')
    const failed = page.getByTestId('picture-failed')
    await loading.waitFor()
    await expect(failed.count()).resolves.toBe(0)
    expect((await nativeCalls(page, 'downloadPicture')).map((call) => call.params)).toEqual([['i1']])

    await page.clock.fastForward(30000)
    await failed.waitFor()
    await expect(loading.count()).resolves.toBe(0)
    await failed.getByRole('button', { name: 'Retry' }).click()
    await loading.waitFor()
    expect((await nativeCalls(page, 'downloadPicture')).map((call) => call.params)).toEqual([['i1'], ['i1']])

    await emitEvent(page, 'cachedPicturesUpdate', { i1: env.scenes[0] })
    await loading.waitFor({ state: 'detached' })
    await expect(failed.count()).resolves.toBe(0)
    const copies = await page
      .getByTestId('picture')
      .evaluate((el) => [...el.querySelectorAll('img')].map((i) => i.getAttribute('src')))
    expect(copies).toEqual([env.scenes[0]])

    // the next picture starts its own wait
    await page.getByTestId('next').click()
    await loading.waitFor()
  })

  test('the disabled mode switch says why', async () => {
    const page = await openCloud({ status: { ...signedIn, fromAnotherAccount: true } })
    const toggle = page.getByTestId('mode-toggle')
    const cases = [
      // parameters, status, cached pictures, tooltip expected (null: none)
      [{ mode: 1 }, { fromAnotherAccount: true }, {}, /another user/],
      [{ mode: 2 }, { logged: false }, {}, /log in/i],
      [{ mode: 2 }, {}, { a: env.scenes[0] }, /local pictures/],
      [{ mode: 2 }, {}, {}, null],
      [{ mode: 1 }, {}, {}, null],
    ]
    for (const [parameters, status, cachedPictures, tooltip] of cases) {
      await emitEvent(page, 'cachedPicturesUpdate', cachedPictures)
      await emitEvent(page, 'statusUpdate', { status: { ...signedIn, ...status } })
      await emitEvent(page, 'parametersUpdate', parameters)
      await waitFor(async () => (await toggle.locator('input').isDisabled()) === (tooltip !== null))
      const title = await toggle.getAttribute('title')
      if (tooltip === null) expect(title).toBeNull()
      else expect(title).toMatch(tooltip)
    }
  })
})
