import { describe, expect, test } from 'vitest'
import { artifactPath, defaultAppProperties, emitEvent, holdCalls } from './harness.js'
import { connectionDocument, oneTrackOfTwoPictures, signedInStatus, useBrowser } from './fixture.js'

const env = useBrowser({ pictures: true, cloud: true })

const signedIn = { ...signedInStatus, userId: 'u1', lastSync: '2024-03-05T14:07:09.000+01:00' }

// Three local pictures with files on disk, the first with `description`.
function localState(description) {
  const ids = [
    '6f1c0a2e-5b7d-4e47-9a0b-2f3c9d8e7a61',
    '0b5e2c8a-4b1f-4d8e-9f21-7a3c5d6e8f90',
    'c4d9e1f2-3a4b-4c5d-8e6f-7a8b9c0d1e2f',
  ]
  return {
    status: signedIn,
    parameters: { mode: 2, uniqueId: 23817, localTrackTitle: 'Drums' },
    cachedPictures: Object.fromEntries(ids.map((id, i) => [id, env.scenes[i]])),
    localPictures: Object.fromEntries(
      ids.map((id, position) => [
        id,
        {
          id,
          position,
          type: 'picture',
          inserted_at: `2024-03-05T14:0${position}:09.000Z`,
          local_path: `/home/musician/Documents/Rigshot/Drums_23817/picture_${id}.jpeg`,
          ...(position === 0 ? { description } : {}),
        },
      ]),
    ),
  }
}

describe('screenshots at the default editor size', () => {
  test('local view with three pictures', async () => {
    const page = await env.open({
      state: localState('Snare: SM57 two fingers above the rim, pointing at the centre.'),
      ready: 'counter',
    })
    await expect(page.getByTestId('counter').textContent()).resolves.toBe('1 / 3')
    await page.waitForTimeout(300)
    await page.screenshot({ path: artifactPath('local-three-pictures.png') })
  })

  test('cloud view with a selected track', async () => {
    const items = {
      i1: {
        id: 'i1',
        type: 'picture',
        position: 0,
        description: 'Kick in, kick out.\nD112 inside the port.',
        inserted_at: '2024-02-01T10:00:00Z',
        url: { full: 'https://example.invalid/i1.jpg' },
      },
      i2: {
        id: 'i2',
        type: 'picture',
        position: 1,
        description: null,
        inserted_at: '2024-02-01T10:05:00Z',
        url: { full: 'https://example.invalid/i2.jpg' },
      },
    }
    const projects = {
      projects: {
        p1: {
          id: 'p1',
          title: 'Summer Sessions',
          versions: {
            v1: {
              id: 'v1',
              title: 'Tracking',
              inserted_at: '2024-01-01T00:00:00Z',
              tracks: { t1: { id: 't1', title: 'Kick', items } },
            },
          },
        },
        p2: { id: 'p2', title: 'Live at the Docks', versions: {} },
      },
    }
    const page = await env.open({
      state: {
        status: signedIn,
        parameters: { mode: 1, selectedProjectId: 'p1', selectedVersionId: 'v1', selectedTrackId: 't1' },
        projects,
        cachedPictures: { i1: env.scenes[1], i2: env.scenes[2] },
      },
      ready: 'counter',
    })
    await expect(page.getByTestId('counter').textContent()).resolves.toBe('1 / 2')
    await page.waitForTimeout(300)
    await page.screenshot({ path: artifactPath('cloud-selected-track.png') })
  })

  test('dialogs and toasts over the empty local view', async () => {
    const page = await env.open({
      state: {
        appProperties: { ...defaultAppProperties, baseUrl: env.cloud.url },
        parameters: { mode: 2, uniqueId: 23817, localTrackTitle: '' },
      },
      documents: { connectionInfoUpdate: JSON.stringify(connectionDocument()) },
      ready: 'local-view',
    })
    await page.getByTestId('empty-local').getByTestId('qr-code').waitFor()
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
      window.__fakeJuce.emit(
        'displayToast',
        JSON.stringify({ type: 'success', message: 'A new picture has been received' }),
      )
      window.__fakeJuce.emit('displayToast', JSON.stringify({ message: 'The picture could not be read' }))
    })
    await page.waitForTimeout(300)
    await page.screenshot({ path: artifactPath('toasts.png') })
  })
})

// The smallest editor size and the default one; each shot's name carries its size.
const editorSizes = [
  [600, 500],
  [850, 650],
]
const shooter = (width, height) => (page, name) =>
  page.screenshot({ path: artifactPath(`${name}-${width}x${height}.png`) })

// Slow answers, failures and long texts.
describe.each(editorSizes)('screenshots of the awkward moments at %i × %i', (width, height) => {
  const viewport = { width, height }
  const shot = shooter(width, height)
  const longDescription =
    'Snare: SM57 two fingers above the rim, pointing at the centre, 30° off axis to keep the hi-hat out. ' +
    'Bottom: e604 clipped to the rim, phase flipped at the desk. Room pair 2 m in front, 1.6 m high, ORTF.\n\n' +
    "Tuning: top head a quarter turn over finger-tight all round, bottom a little higher. Moon gel at 2 o'clock.\n" +
    'Kick: D112 inside the port, Beta 91 on the pillow, sub kick 10 cm off the reso head.'

  function cloudState() {
    const projects = oneTrackOfTwoPictures('Kick')
    return {
      status: signedIn,
      parameters: { mode: 1, selectedProjectId: 'p1', selectedVersionId: 'v1', selectedTrackId: 't1' },
      projects,
    }
  }

  function opened(state, { clock = false } = {}) {
    return env.open({ state, viewport, beforeLoad: clock ? (page) => page.clock.install() : undefined })
  }

  test('local view with a long description, a long error toast and the delete dialog', async () => {
    const page = await opened(localState(longDescription))
    await page.getByTestId('counter').waitFor()
    await page.waitForTimeout(300)
    await shot(page, 'local-long-description')
    await emitEvent(page, 'displayToast', {
      message:
        'An error occured while rotating the local picture file /home/musician/Documents/Rigshot/2024-03-05_Drums_k3j9/picture_6f1c0a2e-5b7d-4e47-9a0b-2f3c9d8e7a61.jpeg',
    })
    await emitEvent(page, 'displayToast', { type: 'success', message: 'A new picture has been received' })
    await page.waitForTimeout(400)
    await shot(page, 'long-error-toast')
    await page.getByTestId('next').click()
    await page.getByTestId('delete').click()
    await page.getByRole('heading', { name: 'Delete picture' }).waitFor()
    await page.waitForTimeout(400)
    await shot(page, 'delete-dialog')
  })

  test('cloud picture while loading, after a failed download, and the create popover waiting', async () => {
    const page = await opened(cloudState(), { clock: true })
    await page.getByTestId('counter').waitFor()
    await page.waitForTimeout(300)
    await shot(page, 'cloud-picture-loading')
    await page.clock.fastForward(30000)
    await page.getByTestId('picture-failed').waitFor()
    await page.waitForTimeout(300)
    await shot(page, 'cloud-picture-failed')
    await holdCalls(page, 'createProject')
    await page.getByTestId('create-project-open').click()
    await page.getByTestId('create-project-title').fill('Winter EP live at the Docks, second night')
    await page.getByTestId('create-project-submit').click()
    await page.waitForTimeout(300)
    await shot(page, 'create-popover-pending')
  })
})

// The connection panel in each state a user may meet, and the drop zone.
describe.each(editorSizes)('screenshots of the connection panel and the drop zone at %i × %i', (width, height) => {
  const viewport = { width, height }
  const shot = shooter(width, height)

  test.each([
    ['advertised', connectionDocument()],
    ['daemon-missing', connectionDocument({ state: 'daemon-missing' })],
    ['vpn', connectionDocument({ vpn: ['tun0'] })],
    ['failed', connectionDocument({ state: 'failed', error: 'bonjour error: -65563 (service not running)' })],
    ['no-addresses', connectionDocument({ addresses: [] })],
  ])('connection panel: %s', async (name, document) => {
    const page = await env.open({
      viewport,
      state: localState(''),
      documents: { connectionInfoUpdate: JSON.stringify(document) },
      ready: 'counter',
    })
    await page.getByTestId('connection-details').click()
    await page.getByTestId('receiver-state').waitFor()
    await page.waitForTimeout(300)
    await shot(page, `connection-${name}`)
  })

  test('drop zone while a picture is dragged over the local view', async () => {
    const page = await env.open({ viewport, state: localState(''), ready: 'counter' })
    await page.evaluate(() => {
      const data = new DataTransfer()
      data.items.add(new File(['x'], 'snare.jpg', { type: 'image/jpeg' }))
      const target = document.querySelector('[data-testid="picture"]')
      target.dispatchEvent(new DragEvent('dragenter', { bubbles: true, cancelable: true, dataTransfer: data }))
    })
    await page.getByTestId('drop-zone').waitFor()
    await page.waitForTimeout(300)
    await shot(page, 'drop-zone')
  })
})

// Marks on the amplifier scene: its six knobs sit at x = 0.22 + 0.11 i, y = 0.22.
const ampMarks = [
  {
    kind: 'ellipse',
    points: [
      [0.395, 0.15],
      [0.485, 0.29],
    ],
    color: '#fdd835',
    width: 2,
  },
  {
    kind: 'arrow',
    points: [
      [0.3, 0.55],
      [0.42, 0.31],
    ],
    color: '#fdd835',
    width: 2,
    text: 'Bright on',
  },
  { kind: 'knob', points: [[0.66, 0.22]], color: '#43a047', width: 2, value: '2:30', text: 'Master' },
  { kind: 'pin', points: [[0.22, 0.12]], color: '#e53935', width: 2, number: 1 },
  { kind: 'pin', points: [[0.77, 0.12]], color: '#e53935', width: 2, number: 2 },
  {
    kind: 'rect',
    points: [
      [0.14, 0.34],
      [0.86, 0.86],
    ],
    color: '#1e88e5',
    width: 1,
  },
  {
    kind: 'line',
    points: [
      [0.55, 0.7],
      [0.6, 0.62],
      [0.66, 0.72],
      [0.72, 0.6],
      [0.78, 0.7],
    ],
    color: '#ffffff',
    width: 1,
  },
  { kind: 'text', points: [[0.18, 0.76]], color: '#ffffff', width: 2, text: 'Cab: 57 off-axis, 2 cm' },
]

describe.each(editorSizes)('screenshots of marks at %i × %i', (width, height) => {
  const viewport = { width, height }
  const shot = shooter(width, height)

  test.each(['dark', 'light'])('a marked picture and the drawing mode, %s theme', async (theme) => {
    const state = localState('Plexi, bright channel jumpered.')
    const id = Object.keys(state.localPictures)[0]
    const page = await env.open({
      viewport,
      state: { ...state, marks: { [id]: ampMarks } },
      documents: { marksUpdate: JSON.stringify({ [id]: ampMarks }) },
      ready: 'counter',
    })
    await page.evaluate((name) => (document.documentElement.dataset.theme = name), theme)
    await page.getByTestId('mark').first().waitFor()
    await page.waitForTimeout(300)
    await shot(page, `marks-shown-${theme}`)
    await page.getByTestId('annotate').click()
    await page.keyboard.press('v')
    const knob = await page.locator('[data-testid="mark"][data-kind="knob"] circle').first().boundingBox()
    await page.mouse.click(knob.x + knob.width / 2, knob.y + knob.height / 2)
    await page.getByTestId('mark-value').waitFor()
    await page.waitForTimeout(300)
    await shot(page, `marks-drawing-${theme}`)
  })
})
