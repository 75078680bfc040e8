import { describe, expect, test } from 'vitest'
import { emitEvent, holdCalls, nativeCalls, releaseCall, scanQr, waitFor } from './harness.js'
import { CAPTURE_SECRET, connectionDocument as connection, useBrowser } from './fixture.js'

const env = useBrowser()

async function openPanel(document = connection(), { viewport } = {}) {
  const page = await env.open({
    viewport,
    state: { parameters: { mode: 2, uniqueId: 23817, localTrackTitle: 'Drums' } },
    documents: { connectionInfoUpdate: JSON.stringify(document) },
    ready: 'local-view',
  })
  await page.getByTestId('connection-details').click()
  await page.getByTestId('receiver-state').waitFor()
  return page
}

const panel = (page) => page.getByTestId('connection-popup')
const hints = (page) =>
  panel(page)
    .locator('[data-hint]')
    .evaluateAll((items) => items.map((item) => item.dataset.hint))
const commands = (page) => panel(page).locator('[data-testid="shell-command"] code').allTextContents()

describe('connection panel', () => {
  test('asks the plug-in and shows for each address the capture link, with a copy button and a QR code that scans to it', async () => {
    const page = await openPanel()
    // once as the page starts, once as the panel opens
    await expect(nativeCalls(page, 'sendConnectionInfo')).resolves.toHaveLength(2)
    await expect(page.getByTestId('receiver-state').textContent()).resolves.toContain('Receiver listening on port 9001')
    await expect(page.getByTestId('advertisement-state').textContent()).resolves.toContain(
      'Advertised on the local network as 23817-Drums',
    )

    await expect(panel(page).getByTestId('addresses').locator('h4').textContent()).resolves.toBe(
      'Take pictures with your phone',
    )
    const addresses = panel(page).getByTestId('address')
    const links = [`http://192.168.1.20:9001/#${CAPTURE_SECRET}`, `http://[2001:db8::5]:9001/#${CAPTURE_SECRET}`]
    await expect(addresses.getByTestId('capture-url').allTextContents()).resolves.toEqual(links)
    for (const [index, link] of links.entries()) {
      const entry = addresses.nth(index)
      await expect(scanQr(entry.getByTestId('qr-code'))).resolves.toBe(link)
      await expect(entry.getByTestId('copy-to-clipboard').count()).resolves.toBe(1)
    }

    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'])
    await addresses.nth(1).getByTestId('copy-to-clipboard').click()
    await addresses.nth(1).getByTestId('copied').waitFor()
    await expect(page.evaluate(() => navigator.clipboard.readText())).resolves.toBe(links[1])

    await expect(hints(page)).resolves.toEqual(['same-network', 'firewall'])
  })

  test('"New link" asks the plug-in for one and shows the link and code it answers with', async () => {
    const page = await openPanel()
    const renewed = connection({ secret: '0123456789abcdef0123456789abcdef' })
    await page.evaluate((text) => (window.__fakeJuce.documents.connectionInfoUpdate = text), JSON.stringify(renewed))
    await holdCalls(page, 'renewCaptureLink')
    const button = panel(page).getByTestId('renew-capture-link')
    await button.click()
    await waitFor(() => button.isDisabled())
    await releaseCall(page, 'renewCaptureLink')
    await waitFor(() => button.isEnabled())
    await expect(nativeCalls(page, 'renewCaptureLink')).resolves.toEqual([expect.objectContaining({ params: [] })])

    const first = panel(page).getByTestId('address').first()
    await expect(first.getByTestId('capture-url').textContent()).resolves.toBe(
      'http://192.168.1.20:9001/#0123456789abcdef0123456789abcdef',
    )
    await expect(scanQr(first.getByTestId('qr-code'))).resolves.toBe(
      'http://192.168.1.20:9001/#0123456789abcdef0123456789abcdef',
    )
  })

  test.each([
    [
      'the companion app is let in',
      { companionApp: true },
      'Phones with the link and the companion app can add pictures.',
    ],
    ['only linked phones', { companionApp: false }, 'Only phones with the link can add pictures.'],
    ['the plug-in does not say', { companionApp: null }, ''],
  ])('says which way in is in force: %s', async (_, overrides, text) => {
    const page = await openPanel(connection(overrides))
    await expect(panel(page).getByTestId('capture-access').textContent()).resolves.toBe(text)
  })

  test('without capture links each address shows itself, as the companion app uses it, and no "New link"', async () => {
    const page = await openPanel(connection({ secret: null, companionApp: null }))
    const addresses = panel(page).getByTestId('address')
    const urls = ['http://192.168.1.20:9001', 'http://[2001:db8::5]:9001']
    await expect(addresses.getByTestId('address-url').allTextContents()).resolves.toEqual(urls)
    await expect(scanQr(addresses.nth(1).getByTestId('qr-code'))).resolves.toBe(urls[1])
    await expect(panel(page).getByTestId('addresses').locator('h4').textContent()).resolves.toBe('Addresses')
    await expect(panel(page).getByTestId('renew-capture-link').count()).resolves.toBe(0)
    await expect(panel(page).getByTestId('capture-access').count()).resolves.toBe(0)
  })

  test.each([
    ['advertised', {}, 'Advertised on the local network as 23817-Drums', ['same-network', 'firewall']],
    ['registering', { state: 'registering' }, 'Registering the advertisement', ['same-network', 'firewall']],
    [
      'daemon missing',
      { state: 'daemon-missing' },
      'avahi-daemon is not running',
      ['same-network', 'daemon', 'firewall'],
    ],
    [
      'registration failed',
      { state: 'failed', error: 'bonjour error: -65563' },
      'the registration failed',
      ['same-network', 'firewall'],
    ],
    ['VPN up', { vpn: ['tun0', 'wg0'] }, 'Advertised', ['same-network', 'vpn', 'firewall']],
  ])('%s: the panel says so and gives the hints that fit', async (_, overrides, text, expectedHints) => {
    const page = await openPanel(connection(overrides))
    await expect(page.getByTestId('advertisement-state').textContent()).resolves.toContain(text)
    await expect(hints(page)).resolves.toEqual(expectedHints)
    if (overrides.error)
      await expect(page.getByTestId('advertisement-error').textContent()).resolves.toBe(overrides.error)
    if (overrides.vpn)
      await expect(panel(page).locator('[data-hint="vpn"]').textContent()).resolves.toContain('(tun0, wg0)')
    if (expectedHints.includes('daemon'))
      await expect(commands(page)).resolves.toContain('sudo systemctl enable --now avahi-daemon')
    // a phone cannot find a daemon-less or failed instance: the button says so before it is opened
    const flagged = ['daemon-missing', 'failed'].includes(overrides.state)
    await expect(page.getByTestId('connection-details').getAttribute('data-attention')).resolves.toBe(String(flagged))
  })

  test('follows updates while open: the firewall commands take the new port, and no address at all is said', async () => {
    const page = await openPanel()
    await expect(commands(page)).resolves.toEqual([
      'sudo ufw allow 9001/tcp',
      'sudo firewall-cmd --add-port=9001/tcp',
      'sudo firewall-cmd --permanent --add-port=9001/tcp',
    ])

    await emitEvent(page, 'connectionInfoUpdate', connection({ port: 9003 }))
    await waitFor(async () => (await commands(page)).includes('sudo ufw allow 9003/tcp'))
    await expect(commands(page)).resolves.toEqual([
      'sudo ufw allow 9003/tcp',
      'sudo firewall-cmd --add-port=9003/tcp',
      'sudo firewall-cmd --permanent --add-port=9003/tcp',
    ])
    await expect(page.getByTestId('receiver-state').textContent()).resolves.toContain('port 9003')
    await expect(panel(page).getByTestId('capture-url').first().textContent()).resolves.toBe(
      `http://192.168.1.20:9003/#${CAPTURE_SECRET}`,
    )

    await emitEvent(page, 'connectionInfoUpdate', connection({ port: 9003, addresses: [] }))
    await panel(page).getByTestId('no-addresses').waitFor()
    await expect(panel(page).getByTestId('qr-code').count()).resolves.toBe(0)
    await expect(hints(page)).resolves.toContain('same-network')

    // documents that say nothing change nothing, and throw nothing; mistyped fields are read as absent
    for (const document of ['not a document', {}, { receiver: 'x' }])
      await emitEvent(page, 'connectionInfoUpdate', document)
    await expect(page.getByTestId('receiver-state').textContent()).resolves.toContain('port 9003')
    await emitEvent(page, 'connectionInfoUpdate', {
      receiver: { listening: 1 },
      addresses: 'y',
      advertisement: 7,
      vpn: {},
    })
    await waitFor(async () =>
      (await page.getByTestId('receiver-state').textContent()).includes('Receiver not listening'),
    )
    await expect(page.getByTestId('advertisement-state').textContent()).resolves.toContain(
      'Not advertised while the receiver is not listening',
    )
    await expect(hints(page)).resolves.toEqual(['same-network'])
  })
})
