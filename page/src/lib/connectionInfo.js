// The plug-in's account of how a phone can reach this instance: the receiver,
// the machine's addresses (each with the capture page's link, secret and
// all), the DNS-SD advertisement, any VPN in the way, and whether the
// companion app may send pictures besides phones with the link.
// The document is read field by field into one fixed shape, so the views never
// meet a missing or mistyped member, whatever the plug-in sent.

export const AdvertisementState = Object.freeze({
  Registered: 'registered',
  Registering: 'registering',
  DaemonMissing: 'daemon-missing',
  Failed: 'failed',
  Off: 'off',
})

const advertisementStates = new Set(Object.values(AdvertisementState))

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value)
const text = (value) => (typeof value === 'string' ? value : '')

function portOf(value) {
  const number = typeof value === 'string' && value.trim() !== '' ? Number(value) : value
  return Number.isInteger(number) && number > 0 && number < 65536 ? number : null
}

export function addressUrl(address, port) {
  if (port === null) return ''
  return address.includes(':') ? `http://[${address}]:${port}` : `http://${address}:${port}`
}

// The capture page's link: an http(s) address with the secret after "#".
const CAPTURE_URL = /^https?:\/\/[^\s#]+#[^\s#]+$/

function addressOf(entry, port) {
  if (!isObject(entry)) return null
  const address = text(entry.address).trim()
  if (address === '') return null
  const family = text(entry.family) || (address.includes(':') ? 'IPv6' : 'IPv4')
  // the plug-in's own URL is the one to trust; it knows how it brackets and scopes
  const url = /^https?:\/\//.test(text(entry.url)) ? entry.url : addressUrl(address, port)
  const captureUrl = CAPTURE_URL.test(text(entry.captureUrl)) ? entry.captureUrl : ''
  return url === '' ? null : { interface: text(entry.interface), family, address, url, captureUrl }
}

// Returns the normalised document, or null when `document` says nothing yet:
// the plug-in holds an empty one until its first look at the network is done.
export function normaliseConnectionInfo(document) {
  if (!isObject(document) || !isObject(document.receiver)) return null
  const { receiver } = document
  const port = portOf(receiver.port)
  const listening = receiver.listening === true
  const advertisement = isObject(document.advertisement) ? document.advertisement : {}
  let state = text(advertisement.state)
  if (!advertisementStates.has(state)) state = listening ? null : AdvertisementState.Off
  return {
    listening,
    port,
    addresses: (Array.isArray(document.addresses) ? document.addresses : [])
      .map((entry) => addressOf(entry, port))
      .filter(Boolean),
    advertisement: {
      state,
      name: text(advertisement.name),
      error: text(advertisement.error),
    },
    vpn: (Array.isArray(document.vpn) ? document.vpn : []).filter((name) => typeof name === 'string' && name !== ''),
    // null when the plug-in does not say
    capture: {
      companionApp: typeof document.capture?.companionApp === 'boolean' ? document.capture.companionApp : null,
    },
  }
}

// The capture link to show where only one fits: the first address's that has one.
export function firstCaptureUrl(info) {
  return info?.addresses.find((entry) => entry.captureUrl !== '')?.captureUrl ?? ''
}

// True when a phone surely cannot find or reach this instance. A VPN is left
// out: many run one all day without trouble, and the panel names it anyway.
export function needsAttention(info) {
  if (!info) return false
  const state = info.advertisement.state
  return (
    !info.listening ||
    info.addresses.length === 0 ||
    state === AdvertisementState.DaemonMissing ||
    state === AdvertisementState.Failed
  )
}
