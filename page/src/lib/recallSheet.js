// The recall sheet's choices and the plug-in's account of an export under way.

export const Paper = Object.freeze({ A4: 'a4', Letter: 'letter' })

export const SheetScope = Object.freeze({ Track: 'track', Session: 'session' })

export const SheetForm = Object.freeze({ Pdf: 'pdf', Html: 'html' })

export const SheetState = Object.freeze({
  Running: 'running',
  Done: 'done',
  Failed: 'failed',
  Cancelled: 'cancelled',
})

const sheetStates = new Set(Object.values(SheetState))

// Where US Letter is the paper a printer holds; the rest of the world uses A4.
const LETTER_REGIONS = new Set(['US', 'CA', 'MX', 'BZ', 'CL', 'CO', 'CR', 'GT', 'NI', 'PA', 'PH', 'PR', 'SV', 'VE'])

function regionOf(language) {
  if (typeof language !== 'string' || language.trim() === '') return ''
  try {
    // "en" alone is taken as its likeliest place (the US), as a bare "fr" is France
    return new Intl.Locale(language.trim().replace(/_/g, '-')).maximize().region ?? ''
  } catch {
    return ''
  }
}

// The paper to offer first for a browser language such as "en-US".
export function defaultPaper(language) {
  return LETTER_REGIONS.has(regionOf(language)) ? Paper.Letter : Paper.A4
}

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value)
const count = (value) => (Number.isInteger(value) && value >= 0 ? value : 0)
const text = (value) => (typeof value === 'string' ? value : '')

// Reads one "recallSheetProgress" document into a fixed shape:
// `progress` is { state, done, total, file, error } or null when the document
// tells no state, `instances` the number of instances in the session or null.
// A document with a state this page does not know is left out whole.
export function readSheetProgress(document) {
  const none = { progress: null, instances: null }
  if (!isObject(document)) return none
  const instances = Number.isInteger(document.instances) && document.instances > 0 ? document.instances : null
  if (!('state' in document)) return { progress: null, instances }
  if (!sheetStates.has(document.state)) return none
  const total = count(document.total)
  return {
    progress: {
      state: document.state,
      total,
      done: total > 0 ? Math.min(count(document.done), total) : count(document.done),
      // the name alone, even if a path came
      file: document.state === SheetState.Done ? text(document.file).split('/').pop() : '',
      error: document.state === SheetState.Failed ? text(document.error) : '',
    },
    instances,
  }
}
