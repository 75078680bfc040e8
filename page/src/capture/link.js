// The link's secret comes after "#" in the address the plug-in shows, so it
// never reaches a server log or a Referer. It is taken out of the address bar
// at once (a screenshot or a shared tab does not give it away) and kept for
// the tab, so a reload still works.

const STORAGE_KEY = 'rigshot.captureLink'

// What the plug-in puts after "#": hex or base64url text. Anything else is not
// one of its links, and could not travel in a request header anyway.
const SECRET = /^[A-Za-z0-9_-]{16,256}$/

let remembered = null

function readStored(storage) {
  try {
    return storage.getItem(STORAGE_KEY) ?? remembered
  } catch {
    // storage may be refused (private browsing); the tab's memory still holds it
    return remembered
  }
}

function store(storage, secret) {
  remembered = secret
  try {
    storage.setItem(STORAGE_KEY, secret)
  } catch {
    // kept in memory only: a reload will need the link again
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
