// Pure geometry of the zoomable picture element. Scales are percentages of
// the size at which the picture fits the element; positions say, in percent
// on each axis, how much of the picture's overflow lies left of or above the
// element, as CSS background and object positions do.

export const ZOOM_DEFAULTS = Object.freeze({ minScale: 100, maxScale: 300, snap: 9 })

export function clamp(value, min, max) {
  return Math.min(max, Math.max(min, value))
}

// Size of the picture on screen at `scale`, or null while any size is unknown.
export function fittedSize(elementWidth, elementHeight, naturalWidth, naturalHeight, scale) {
  if (!elementWidth || !elementHeight || !naturalWidth || !naturalHeight) return null
  let width = elementWidth
  let height = (elementWidth * naturalHeight) / naturalWidth
  if (height > elementHeight) {
    height = elementHeight
    width = (elementHeight * naturalWidth) / naturalHeight
  }
  return { width: (width * scale) / 100, height: (height * scale) / 100 }
}

// Whether the picture at `scale` takes more screen pixels than the copy drawn has on either
// side (`pixelRatio` screen pixels to a CSS pixel), so that a copy of more pixels would show more.
export function beyondPicturePixels(elementWidth, elementHeight, naturalWidth, naturalHeight, scale, pixelRatio = 1) {
  const size = fittedSize(elementWidth, elementHeight, naturalWidth, naturalHeight, scale)
  if (!size) return false
  return size.width * pixelRatio > naturalWidth || size.height * pixelRatio > naturalHeight
}

const LINE_PIXELS = 40
const PAGE_PIXELS = 800

// Wheel movement in pixels, whatever unit the event counts in.
export function wheelDeltaPixels(event) {
  if (typeof event.deltaY === 'number') {
    if (event.deltaMode === 1) return event.deltaY * LINE_PIXELS
    if (event.deltaMode === 2) return event.deltaY * PAGE_PIXELS
    return event.deltaY
  }
  if (typeof event.wheelDelta === 'number') return (-event.wheelDelta / 120) * 10
  return 0
}

// Accumulated wheel zoom after one wheel step, and the scale actually shown
// (snapped to exactly 100 near the fitted size so the picture never sits a
// few pixels off its frame).
export function zoomStep(targetScale, deltaPixels, options = ZOOM_DEFAULTS) {
  const { minScale, maxScale, snap } = { ...ZOOM_DEFAULTS, ...options }
  const target = clamp(targetScale - (deltaPixels * maxScale) / 500, minScale, maxScale)
  const scale = Math.abs(target - 100) <= snap ? 100 : target
  return { target, scale }
}

// New position on one axis so that the picture point under the pointer stays
// under it when the fitted size changes from `oldSize` to `newSize`.
export function anchorPosition(oldSize, newSize, elementSize, position, pointer) {
  if (newSize <= elementSize) return 50
  const leftEdge = (position / 100) * (elementSize - oldSize)
  const fraction = oldSize === 0 ? 0.5 : clamp((pointer - leftEdge) / oldSize, 0, 1)
  return clamp(((pointer - fraction * newSize) / (elementSize - newSize)) * 100, 0, 100)
}

// Position after dragging by `delta` pixels on one axis, where `overflow` is
// how much the picture exceeds the element on that axis.
export function dragPosition(position, delta, overflow, invert) {
  if (!(overflow > 0)) return position
  const d = invert ? -delta : delta
  return clamp(position + (d * 100) / overflow, 0, 100)
}

// The box the picture's copies are fitted into ("contain", centred), as CSS lengths: none at the
// fitted size, where the copies fill the element; the picture's own rectangle when zoomed; and,
// while the picture's size is still unknown, the element scaled and placed by the position.
export function copiesBox(elementWidth, elementHeight, naturalWidth, naturalHeight, scale, positionX, positionY) {
  if (scale === 100) return null
  const rect = pictureRect(elementWidth, elementHeight, naturalWidth, naturalHeight, scale, positionX, positionY)
  if (rect) {
    return { left: `${rect.left}px`, top: `${rect.top}px`, width: `${rect.width}px`, height: `${rect.height}px` }
  }
  const offset = (position) => `${((100 - scale) * position) / 100}%`
  return { left: offset(positionX), top: offset(positionY), width: `${scale}%`, height: `${scale}%` }
}

// Where the picture lies inside the element at `scale` and `position` (in
// percent, as above): left and top of its corner and its size,
// or null while any size is unknown.
export function pictureRect(elementWidth, elementHeight, naturalWidth, naturalHeight, scale, positionX, positionY) {
  const size = fittedSize(elementWidth, elementHeight, naturalWidth, naturalHeight, scale)
  if (!size) return null
  return {
    left: ((elementWidth - size.width) * positionX) / 100,
    top: ((elementHeight - size.height) * positionY) / 100,
    width: size.width,
    height: size.height,
  }
}
