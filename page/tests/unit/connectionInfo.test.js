import { describe, expect, test } from 'vitest'
import { firstCaptureUrl, needsAttention, normaliseConnectionInfo } from '../../src/lib/connectionInfo.js'
import { freshStore } from './helpers.js'

const advertised = {
  receiver: { listening: true, port: 9001 },
  addresses: [
    {
      interface: 'eth0',
      family: 'IPv4',
      address: '192.168.1.20',
      url: 'http://192.168.1.20:9001',
      captureUrl: 'http://192.168.1.20:9001/#0f1e2d3c4b5a69788796a5b4c3d2e1f0',
    },
    {
      interface: 'wlan0',
      family: 'IPv6',
      address: 'fe80::1%wlan0',
      url: 'http://[fe80::1%25wlan0]:9001',
      captureUrl: 'http://[fe80::1%25wlan0]:9001/#0f1e2d3c4b5a69788796a5b4c3d2e1f0',
    },
  ],
  advertisement: { state: 'registered', name: '12345-Track', error: null },
  vpn: ['tun0'],
  capture: { companionApp: false },
}

describe('connection document', () => {
  test("a whole document is kept as sent, the plug-in's URLs included", () => {
    expect(normaliseConnectionInfo(advertised)).toEqual({
      listening: true,
      port: 9001,
      addresses: advertised.addresses,
      advertisement: { state: 'registered', name: '12345-Track', error: '' },
      vpn: ['tun0'],
      capture: { companionApp: false },
    })
  })

  test.each([
    ['not an object', 'text', null],
    ['an array', [advertised], null],
    ['empty, as before the first look at the network', {}, null],
    ['receiver not an object', { receiver: true, addresses: [] }, null],
    [
      'only a receiver',
      { receiver: {} },
      { listening: false, port: null, addresses: [], advertisement: { state: 'off', name: '', error: '' }, vpn: [] },
    ],
    ['port as text', { receiver: { listening: true, port: '9002' } }, { port: 9002 }],
    ['port out of range', { receiver: { listening: true, port: 70000 } }, { port: null }],
    ['port not whole', { receiver: { listening: true, port: 90.5 } }, { port: null }],
    ['listening not true', { receiver: { listening: 'yes', port: 9001 } }, { listening: false }],
    [
      'unknown state while listening',
      { receiver: { listening: true }, advertisement: { state: 'maybe' } },
      { advertisement: { state: null, name: '', error: '' } },
    ],
    [
      'failure text kept',
      { receiver: {}, advertisement: { state: 'failed', error: 'bonjour error: -65563', name: 7 } },
      { advertisement: { state: 'failed', name: '', error: 'bonjour error: -65563' } },
    ],
    ['vpn names only', { receiver: {}, vpn: ['wg0', '', 3, null, 'tun1'] }, { vpn: ['wg0', 'tun1'] }],
    ['vpn not a list', { receiver: {}, vpn: 'tun0' }, { vpn: [] }],
    ['companion app let in', { receiver: {}, capture: { companionApp: true } }, { capture: { companionApp: true } }],
    ['companion app not said', { receiver: {} }, { capture: { companionApp: null } }],
    [
      'companion app mistyped',
      { receiver: {}, capture: { companionApp: 'true' } },
      { capture: { companionApp: null } },
    ],
  ])('%s', (_, document, expected) => {
    const info = normaliseConnectionInfo(document)
    if (expected === null) expect(info).toBeNull()
    else expect(info).toMatchObject(expected)
  })

  test.each([
    [
      'URL made when missing, IPv6 in brackets',
      { address: '2001:db8::5', interface: 'eth0' },
      { family: 'IPv6', url: 'http://[2001:db8::5]:9001' },
    ],
    ['URL made for IPv4', { address: '10.0.0.7' }, { family: 'IPv4', url: 'http://10.0.0.7:9001', interface: '' }],
    [
      'URL that is not one replaced',
      { address: '10.0.0.7', url: 'javascript:alert(1)' },
      { url: 'http://10.0.0.7:9001' },
    ],
    ['no capture link', { address: '10.0.0.7' }, { captureUrl: '' }],
    [
      'a capture link without its secret dropped',
      { address: '10.0.0.7', captureUrl: 'http://10.0.0.7:9001/' },
      { captureUrl: '' },
    ],
    [
      'a capture link that is not one dropped',
      { address: '10.0.0.7', captureUrl: 'javascript:alert(1)#x' },
      { captureUrl: '' },
    ],
    ['no address', { interface: 'eth0', url: 'http://10.0.0.7:9001' }, null],
    ['not an object', 'eth0', null],
  ])('address: %s', (_, entry, expected) => {
    const info = normaliseConnectionInfo({ receiver: { listening: true, port: 9001 }, addresses: [entry] })
    if (expected === null) expect(info.addresses).toEqual([])
    else expect(info.addresses[0]).toMatchObject(expected)
  })

  test('without a port an address the plug-in gave no URL for is left out', () => {
    expect(
      normaliseConnectionInfo({ receiver: { listening: false }, addresses: [{ address: '10.0.0.7' }] }).addresses,
    ).toEqual([])
  })

  test.each([
    ['advertised', {}, false],
    ['VPN up alone', { vpn: ['tun0'] }, false],
    ['not listening', { receiver: { listening: false, port: 9001 } }, true],
    ['no address', { addresses: [] }, true],
    ['daemon missing', { advertisement: { state: 'daemon-missing' } }, true],
    ['registration failed', { advertisement: { state: 'failed', error: 'x' } }, true],
    ['registering', { advertisement: { state: 'registering' } }, false],
  ])('needs attention: %s', (_, change, expected) => {
    expect(needsAttention(normaliseConnectionInfo({ ...advertised, ...change }))).toBe(expected)
  })

  test('the capture link shown alone is the first there is', () => {
    const [wired, wireless] = advertised.addresses
    const info = (addresses) => normaliseConnectionInfo({ ...advertised, addresses })
    expect(firstCaptureUrl(info([wired, wireless]))).toBe(wired.captureUrl)
    expect(firstCaptureUrl(info([{ ...wired, captureUrl: undefined }, wireless]))).toBe(wireless.captureUrl)
    expect(firstCaptureUrl(info([]))).toBe('')
    expect(firstCaptureUrl(null)).toBe('')
  })

  test('the store keeps the last good document through malformed ones', () => {
    const { store } = freshStore()
    expect(store.connectionInfo).toBeNull()
    store.updateConnectionInfoFromJuce(JSON.stringify(advertised))
    expect(store.connectionInfo.port).toBe(9001)
    for (const text of ['{', 'null', '[1,2]', '"text"', '{}', undefined]) {
      expect(() => store.updateConnectionInfoFromJuce(text)).not.toThrow()
      expect(store.connectionInfo.port).toBe(9001)
    }
  })
})
