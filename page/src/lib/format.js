// One formatter for the page's life: toLocaleString with options builds a new one at every call,
// a locale's calendar and patterns that the garbage collector then has to free, and the pager
// shows a date at every step.
let dateFormat = null

export function formatDate(value) {
  if (value === undefined || value === null || value === '') return ' '
  dateFormat ??= new Intl.DateTimeFormat(undefined, {
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
  })
  return dateFormat.format(new Date(value))
}

export const EMAIL_DISPLAY_LENGTH = 35

export function shortenEmail(email) {
  const text = email ?? ''
  return text.length > EMAIL_DISPLAY_LENGTH ? `${text.slice(0, EMAIL_DISPLAY_LENGTH)}...` : text
}

// Version numbers travel as text ("10") or numbers (11); compare them as
// numbers so that "9" is older than "10".
export function isNewerVersion(latest, current) {
  if (latest === undefined || latest === null || latest === '') return false
  const a = Number(latest)
  const b = Number(current)
  if (Number.isNaN(a)) return false
  if (Number.isNaN(b)) return true
  return a > b
}
