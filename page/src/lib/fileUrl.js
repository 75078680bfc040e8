// A local picture's path holds names other people chose (picture ids posted on
// the network, track titles), and the URL built from it ends up in the system's
// opener. Every byte outside the unreserved URL characters is percent-encoded,
// segment by segment, so only the "/" separators stay as they are.
function encodeSegment(segment) {
  return encodeURIComponent(segment).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`)
}

// The "file://" URL of an absolute path, or null when the path cannot be
// written as one (not text, or text that is not valid Unicode).
export function fileUrl(path) {
  if (typeof path !== 'string' || path === '') return null
  try {
    return `file://${path.split('/').map(encodeSegment).join('/')}`
  } catch {
    return null
  }
}
