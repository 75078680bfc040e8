// Marks drawn on a picture, as the page and the plug-in exchange them: every
// rule of their shape lives here, and the plug-in checks the same ones.
//
// A mark: { kind, points, color, width, text?, number?, value? }
// - points are [x, y] pairs in the upright picture's own coordinates, 0 to 1
//   from its left and top edges, so they survive any zoom, pan or window size;
// - arrow, ellipse and rect hold two points (start and end, or opposite
//   corners), line 2 to MARK_LIMITS.pointsPerLine, text, pin and knob one;
// - text is the label (required for "text", optional for the others);
// - number is a pin's number, value a knob's clock position ("2:30").

export const MARK_KINDS = Object.freeze(['arrow', 'ellipse', 'rect', 'line', 'text', 'pin', 'knob'])

export const MARK_LIMITS = Object.freeze({
  marksPerPicture: 200,
  pointsPerLine: 500,
  textLength: 200,
})

// The palette, in the order of its keys 1 to 6.
export const MARK_COLORS = Object.freeze([
  Object.freeze({ name: 'Red', value: '#e53935' }),
  Object.freeze({ name: 'Yellow', value: '#fdd835' }),
  Object.freeze({ name: 'Green', value: '#43a047' }),
  Object.freeze({ name: 'Blue', value: '#1e88e5' }),
  Object.freeze({ name: 'White', value: '#ffffff' }),
  Object.freeze({ name: 'Black', value: '#000000' }),
])

// 1 is thin, 2 thick.
export const MARK_WIDTHS = Object.freeze([1, 2])

const TWO_POINTS = new Set(['arrow', 'ellipse', 'rect'])
const ONE_POINT = new Set(['text', 'pin', 'knob'])
const COLOR_VALUES = new Set(MARK_COLORS.map((color) => color.value))

// A knob's clock position: hours 1 to 12, two-digit minutes.
export const KNOB_VALUE = /^(1[0-2]|[1-9]):[0-5][0-9]$/

// Points are kept to four decimals: a tenth of a pixel on a 4000-pixel photo,
// and a small document.
const PRECISION = 10000

function roundCoordinate(value) {
  return Math.round(value * PRECISION) / PRECISION
}

function isCoordinate(value) {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 && value <= 1
}

function isPoint(point) {
  return Array.isArray(point) && point.length === 2 && isCoordinate(point[0]) && isCoordinate(point[1])
}

function pointCountFits(kind, count) {
  if (TWO_POINTS.has(kind)) return count === 2
  if (ONE_POINT.has(kind)) return count === 1
  return count >= 2 && count <= MARK_LIMITS.pointsPerLine
}

function isLabel(text) {
  return typeof text === 'string' && text.length <= MARK_LIMITS.textLength
}

// Whether `mark` has the shape above; members it does not know are let be.
export function isValidMark(mark) {
  if (!mark || typeof mark !== 'object' || Array.isArray(mark)) return false
  const { kind, points, color, width, text, number, value } = mark
  if (!MARK_KINDS.includes(kind)) return false
  if (!Array.isArray(points) || !pointCountFits(kind, points.length) || !points.every(isPoint)) return false
  if (!COLOR_VALUES.has(color) || !MARK_WIDTHS.includes(width)) return false
  if (text !== undefined && !isLabel(text)) return false
  if (kind === 'text' && !(isLabel(text) && text.trim() !== '')) return false
  if (kind === 'pin' && !(Number.isInteger(number) && number >= 1)) return false
  if (kind === 'knob' && !(typeof value === 'string' && KNOB_VALUE.test(value))) return false
  return true
}

// The mark as it is sent: only the members its kind uses, in one order,
// points rounded and kept inside the picture.
export function cleanMark(mark) {
  const clean = {
    kind: mark.kind,
    points: mark.points.map(([x, y]) => [
      roundCoordinate(Math.min(1, Math.max(0, x))),
      roundCoordinate(Math.min(1, Math.max(0, y))),
    ]),
    color: mark.color,
    width: mark.width,
  }
  if (mark.kind === 'text' || (typeof mark.text === 'string' && mark.text !== '')) clean.text = mark.text
  if (mark.kind === 'pin') clean.number = mark.number
  if (mark.kind === 'knob') clean.value = mark.value
  return clean
}

// A picture's marks as the page keeps them: the valid ones, cleaned, at most
// the limit. Anything else gives an empty list.
export function readMarks(list) {
  if (!Array.isArray(list)) return []
  return list.filter(isValidMark).slice(0, MARK_LIMITS.marksPerPicture).map(cleanMark)
}

// The "marks" document (picture id to marks) as the page keeps it; a damaged
// document is read as no marks, a damaged mark is left out.
export function readMarksDocument(document) {
  if (!document || typeof document !== 'object' || Array.isArray(document)) return {}
  const marks = {}
  for (const [id, list] of Object.entries(document)) {
    const read = readMarks(list)
    if (read.length > 0) marks[id] = read
  }
  return marks
}

// The text "setPictureMarks" carries.
export function marksText(marks) {
  return JSON.stringify(marks.map(cleanMark))
}

export function sameMarks(a, b) {
  return marksText(a) === marksText(b)
}

// Pins number on from the highest one the picture holds.
export function nextPinNumber(marks) {
  return marks.reduce((highest, mark) => (mark.kind === 'pin' ? Math.max(highest, mark.number) : highest), 0) + 1
}

// The knob value typed by the user, tidied ("2.30", " 02:30 " → "2:30"), or
// null when it is no clock position.
export function readKnobValue(text) {
  const match = /^\s*0?(\d{1,2})\s*[:.h]\s*(\d{2})\s*$/.exec(String(text ?? ''))
  if (!match) return null
  const value = `${Number(match[1])}:${match[2]}`
  return KNOB_VALUE.test(value) ? value : null
}

// Minutes past 12 o'clock on the dial (0 to 719) of a knob value.
export function knobMinutes(value) {
  const [hours, minutes] = value.split(':').map(Number)
  return (hours % 12) * 60 + minutes
}

// The knob value pointing at an angle (radians, 0 at 12 o'clock, clockwise),
// to the nearest `step` minutes.
export function knobValueAt(angle, step = 5) {
  const turn = (((angle / (2 * Math.PI)) % 1) + 1) % 1
  const minutes = (Math.round((turn * 720) / step) * step) % 720
  const hours = Math.floor(minutes / 60)
  return `${hours === 0 ? 12 : hours}:${String(minutes % 60).padStart(2, '0')}`
}
