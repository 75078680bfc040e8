// The link's secret comes after "#" in the address the plug-in shows, so it
// never reaches a server log or a Referer. It is taken out of the address bar
// at once (a screenshot or a shared tab does not give it away) and kept for
// the tab, so a reload still works.

const STORAGE_KEY = 'rigshot.captureLink'

// What the plug-in puts after "#": hex or base64url text. Anything else is not
// one of its links, and could not travel in a request header anyway.
const SECRET = /^[A-Za-z0-9_-]{16,256}$/

// Set only when the tab's storage refuses the link (private browsing on some
// phones): then this page's memory holds it, and a reload needs the link again.
let remembered = null

function readStored(storage) {
  if (remembered !== null) return remembered
  try {
    return storage.getItem(STORAGE_KEY)
  } catch {
    return null
  }
}

function store(storage, secret) {
  try {
    storage.setItem(STORAGE_KEY, secret)
    remembered = null
  } catch {
    remembered = secret
  }
}

// Returns the secret this tab holds, taking a new one from the address first.
// `win` is the window (its location, history and sessionStorage).
export function takeLink(win = window) {
  const hash = win.location.hash.replace(/^#/, '')
  if (hash !== '') {
    if (SECRET.test(hash)) store(win.sessionStorage, hash)
    win.history.replaceState(win.history.state, '', win.location.pathname + win.location.search)
  }
  const secret = readStored(win.sessionStorage)
  return secret && SECRET.test(secret) ? secret : null
}
