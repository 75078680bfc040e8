// The plug-in re-sends whole documents on every general refresh, most of them
// unchanged. Remembering the last text per document lets the store skip the
// parse and the redraw that an identical document would cause.
const lastTexts = new Map()

export function acceptUpdate(documentName, text) {
  if (lastTexts.has(documentName) && lastTexts.get(documentName) === text) return false
  lastTexts.set(documentName, text)
  return true
}

export function resetUpdateFilter() {
  lastTexts.clear()
}
