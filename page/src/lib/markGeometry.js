// Where and how large marks are drawn over a picture shown in `rect` (its
// left, top, width and height on screen, from pictureRect), and which mark a
// pointer is on. Pure functions: the overlay and the tests share them.
import { MARK_LIMITS, knobMinutes } from './marks.js'

// Sizes in pixels for a picture shown MARK_STYLE.referenceSide pixels on its
// longer side; they grow and shrink with the picture, so a mark covers the
// same part of the photo at any zoom and in the full-screen viewer, but never
// shrink below `minimumFactor` of these, where they would become unreadable.
// Keyed by the mark's width (1 thin, 2 thick).
export const MARK_STYLE = Object.freeze({
  referenceSide: 500,
  minimumFactor: 0.75,
  stroke: { 1: 2, 2: 4 },
  arrowHead: { 1: 12, 2: 18 },
  font: { 1: 14, 2: 18 },
  pinRadius: { 1: 9, 2: 12 },
  knobRadius: { 1: 14, 2: 18 },
  // the dark or light edge around labels and pins that keeps them readable on any photo
  outline: 3,
  // how far from a mark a pointer still takes it
  reach: 6,
})

// Text is drawn with its top-left corner at its point; its baseline lies this
// many font sizes below.
const ASCENT = 0.8
// A label's width is estimated from the number of characters.
const CHARACTER_WIDTH = 0.6

export function sizeFactor(rect) {
  return Math.max(Math.max(rect.width, rect.height) / MARK_STYLE.referenceSide, MARK_STYLE.minimumFactor)
}

export function toScreen(rect, [x, y]) {
  return [rect.left + x * rect.width, rect.top + y * rect.height]
}

// Picture coordinates of a screen point, kept inside the picture.
export function toPicture(rect, [sx, sy]) {
  const clamp = (value) => Math.min(1, Math.max(0, value))
  return [clamp((sx - rect.left) / rect.width), clamp((sy - rect.top) / rect.height)]
}

export function insidePicture(rect, [sx, sy]) {
  return sx >= rect.left && sx <= rect.left + rect.width && sy >= rect.top && sy <= rect.top + rect.height
}

// Light marks get a dark edge and dark ones a light edge.
export function contrastColor(color) {
  const value = parseInt(color.slice(1), 16)
  const luminance = 0.299 * (value >> 16) + 0.587 * ((value >> 8) & 255) + 0.114 * (value & 255)
  return luminance > 150 ? '#000000' : '#ffffff'
}

function labelWidth(text, font) {
  return text.length * font * CHARACTER_WIDTH
}

// Everything the overlay draws for one mark, in screen pixels.
export function markShape(mark, rect) {
  const factor = sizeFactor(rect)
  const stroke = MARK_STYLE.stroke[mark.width] * factor
  const font = MARK_STYLE.font[mark.width] * factor
  const points = mark.points.map((point) => toScreen(rect, point))
  const shape = { kind: mark.kind, color: mark.color, edge: contrastColor(mark.color), stroke, font, points }
  const [[x1, y1], [x2, y2] = [x1, y1]] = points
  const label = (x, y, text) => ({ x, y, baseline: y + font * ASCENT, text, width: labelWidth(text, font) })
  switch (mark.kind) {
    case 'arrow': {
      const head = MARK_STYLE.arrowHead[mark.width] * factor
      const length = Math.hypot(x2 - x1, y2 - y1)
      const ux = length > 0 ? (x2 - x1) / length : 1
      const uy = length > 0 ? (y2 - y1) / length : 0
      // the shaft stops where the head begins, so a thick line does not blunt its tip
      const back = Math.min(head, length)
      const baseX = x2 - ux * back
      const baseY = y2 - uy * back
      const half = back * 0.6
      shape.shaft = [
        [x1, y1],
        [baseX, baseY],
      ]
      shape.head = [
        [x2, y2],
        [baseX - uy * half, baseY + ux * half],
        [baseX + uy * half, baseY - ux * half],
      ]
      if (mark.text) shape.label = label(x1 + 4 * factor, y1 + 4 * factor, mark.text)
      break
    }
    case 'rect':
    case 'ellipse': {
      shape.box = { x: Math.min(x1, x2), y: Math.min(y1, y2), width: Math.abs(x2 - x1), height: Math.abs(y2 - y1) }
      if (mark.text) shape.label = label(shape.box.x, shape.box.y - font * 1.2, mark.text)
      break
    }
    case 'line':
      if (mark.text) shape.label = label(x1 + 4 * factor, y1 + 4 * factor, mark.text)
      break
    case 'text':
      shape.label = label(x1, y1, mark.text)
      break
    case 'pin': {
      const radius = MARK_STYLE.pinRadius[mark.width] * factor
      shape.radius = radius
      shape.numberText = String(mark.number)
      shape.numberFont = radius * 1.15
      if (mark.text) shape.label = label(x1 + radius + 4 * factor, y1 - font / 2, mark.text)
      break
    }
    case 'knob': {
      const radius = MARK_STYLE.knobRadius[mark.width] * factor
      const angle = (knobMinutes(mark.value) / 720) * 2 * Math.PI
      shape.radius = radius
      shape.angle = angle
      shape.pointer = [x1 + Math.sin(angle) * radius * 0.85, y1 - Math.cos(angle) * radius * 0.85]
      const text = mark.text ? `${mark.value} ${mark.text}` : mark.value
      shape.label = label(x1 + radius + 4 * factor, y1 - font / 2, text)
      break
    }
  }
  return shape
}

// The box around everything a mark draws, for its selection frame.
export function shapeBounds(shape) {
  const pad = shape.stroke / 2 + (shape.radius ?? 0)
  const xs = shape.points.map(([x]) => x)
  const ys = shape.points.map(([, y]) => y)
  let left = Math.min(...xs) - pad
  let top = Math.min(...ys) - pad
  let right = Math.max(...xs) + pad
  let bottom = Math.max(...ys) + pad
  if (shape.label) {
    left = Math.min(left, shape.label.x)
    top = Math.min(top, shape.label.y)
    right = Math.max(right, shape.label.x + shape.label.width)
    bottom = Math.max(bottom, shape.label.y + shape.font)
  }
  if (shape.kind === 'text') {
    left = shape.label.x
    top = shape.label.y
  }
  return { x: left, y: top, width: right - left, height: bottom - top }
}

function squaredDistanceToSegment([px, py], [ax, ay], [bx, by]) {
  const dx = bx - ax
  const dy = by - ay
  const lengthSquared = dx * dx + dy * dy
  const t = lengthSquared === 0 ? 0 : Math.min(1, Math.max(0, ((px - ax) * dx + (py - ay) * dy) / lengthSquared))
  const ex = px - (ax + t * dx)
  const ey = py - (ay + t * dy)
  return ex * ex + ey * ey
}

function distanceToSegment(point, a, b) {
  return Math.sqrt(squaredDistanceToSegment(point, a, b))
}

function distanceToPolyline(point, points) {
  let best = Infinity
  for (let i = 1; i < points.length; i += 1) best = Math.min(best, distanceToSegment(point, points[i - 1], points[i]))
  return best
}

function insideBox([px, py], { x, y, width, height }, margin = 0) {
  return px >= x - margin && px <= x + width + margin && py >= y - margin && py <= y + height + margin
}

// How far a screen point is from what the mark draws (0 inside a label, a pin
// or a knob). Rectangles and ellipses are taken by their outline only, so the
// marks inside them stay within reach.
export function distanceToMark(shape, point) {
  const [px, py] = point
  const labelDistance = shape.label && insideBox(point, { ...shape.label, height: shape.font }) ? 0 : Infinity
  let distance
  switch (shape.kind) {
    case 'arrow':
      distance = distanceToPolyline(point, [shape.points[0], shape.points[1]])
      break
    case 'line':
      distance = distanceToPolyline(point, shape.points)
      break
    case 'rect': {
      const { x, y, width, height } = shape.box
      const corners = [
        [x, y],
        [x + width, y],
        [x + width, y + height],
        [x, y + height],
        [x, y],
      ]
      distance = distanceToPolyline(point, corners)
      break
    }
    case 'ellipse': {
      const { x, y, width, height } = shape.box
      const rx = width / 2
      const ry = height / 2
      if (rx < 1 || ry < 1) distance = distanceToPolyline(point, [shape.points[0], shape.points[1]])
      else {
        const radial = Math.hypot((px - x - rx) / rx, (py - y - ry) / ry)
        distance = Math.abs(radial - 1) * Math.min(rx, ry)
      }
      break
    }
    case 'pin':
    case 'knob':
      distance = Math.max(0, Math.hypot(px - shape.points[0][0], py - shape.points[0][1]) - shape.radius)
      break
    default:
      distance = Infinity
  }
  return Math.min(distance - shape.stroke / 2, labelDistance)
}

// The index of the topmost mark under a screen point, or -1.
export function markAt(marks, rect, point) {
  for (let i = marks.length - 1; i >= 0; i -= 1) {
    if (distanceToMark(markShape(marks[i], rect), point) <= MARK_STYLE.reach) return i
  }
  return -1
}

// The mark moved by (dx, dy) in picture coordinates, as far as it can go
// without leaving the picture.
export function moveMark(mark, dx, dy) {
  const xs = mark.points.map(([x]) => x)
  const ys = mark.points.map(([, y]) => y)
  const mx = Math.min(Math.max(dx, -Math.min(...xs)), 1 - Math.max(...xs))
  const my = Math.min(Math.max(dy, -Math.min(...ys)), 1 - Math.max(...ys))
  return { ...mark, points: mark.points.map(([x, y]) => [x + mx, y + my]) }
}

// Douglas–Peucker over points in screen pixels: the stroke keeps its shape
// within `tolerance` pixels with as few points as that takes.
function simplified(points, tolerance) {
  if (points.length <= 2) return points.slice()
  const keep = new Array(points.length).fill(false)
  keep[0] = true
  keep[points.length - 1] = true
  const spans = [[0, points.length - 1]]
  while (spans.length > 0) {
    const [first, last] = spans.pop()
    let farthest = -1
    let distance = tolerance * tolerance
    for (let i = first + 1; i < last; i += 1) {
      const d = squaredDistanceToSegment(points[i], points[first], points[last])
      if (d > distance) {
        distance = d
        farthest = i
      }
    }
    if (farthest >= 0) {
      keep[farthest] = true
      spans.push([first, farthest], [farthest, last])
    }
  }
  return points.filter((_, i) => keep[i])
}

// More points than this in a stroke are thinned evenly before simplifying:
// the simplification's cost grows with the square of the points for strokes
// that double back on themselves.
const STROKE_SAMPLES = MARK_LIMITS.pointsPerLine * 4

// A freehand stroke drawn on screen as the few points a line mark keeps:
// within a pixel of the drawn stroke, and never more than the limit (a longer
// stroke is kept with a coarser tolerance).
export function simplifyStroke(screenPoints, rect, tolerance = 1) {
  let drawn = screenPoints
  if (drawn.length > STROKE_SAMPLES) {
    const stride = (drawn.length - 1) / (STROKE_SAMPLES - 1)
    drawn = Array.from({ length: STROKE_SAMPLES }, (_, i) => screenPoints[Math.round(i * stride)])
  }
  let points = simplified(drawn, tolerance)
  // each coarser pass starts from the last one's points, so few passes cost little
  for (let t = tolerance * 2; points.length > MARK_LIMITS.pointsPerLine; t *= 2) points = simplified(points, t)
  return points.map((point) => toPicture(rect, point))
}
