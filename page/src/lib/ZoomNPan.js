import {
  ZOOM_DEFAULTS,
  anchorPosition,
  copiesBox,
  dragPosition,
  fittedSize,
  wheelDeltaPixels,
  zoomStep,
} from './zoomPanMath.js'

const MARKER = 'data-zoom-and-pan'
const ZOOMED_CLASS = 'zoomed-in'
const BOX_SIDES = ['left', 'top', 'width', 'height']

function isMacPlatform() {
  return typeof navigator !== 'undefined' && /Mac/i.test(navigator.platform ?? '')
}

// Mouse-wheel zoom and drag panning over an element that shows a picture. The element takes the
// pointer; `options.copies` is the box inside it that holds the picture's copies, each fitted
// ("contain") and centred in it, which this lays over the part of the picture the zoom shows.
// Its owner says which picture is shown (showPicture) and, once the bottom copy has loaded, its
// pixel size (pictureSize): copies laid over that one are the same picture in the same
// proportions, and the layout follows the bottom one alone.
export class ZoomNPan {
  constructor(element, options = {}) {
    this.element = element
    this.copies = options.copies ?? null
    this.minScale = ZOOM_DEFAULTS.minScale
    this.maxScale = ZOOM_DEFAULTS.maxScale
    this.snap = ZOOM_DEFAULTS.snap
    this.invertOnMac = false
    this.invertVerticalScroll = !!options.invertVerticalScroll
    this.invertHorizontalScroll = !!options.invertHorizontalScroll
    this.onFullscreen = options.onFullscreen ?? (() => {})
    // told the layout after every change of it, for what is drawn over the picture
    this.onLayout = options.onLayout ?? (() => {})
    this.targetScale = 100
    this.scale = 100
    this.positionX = 50
    this.positionY = 50
    this.dragging = false
    this.lastX = 0
    this.lastY = 0
    this.pictureUrl = null
    this.naturalWidth = 0
    this.naturalHeight = 0
    // the picture the natural size was learnt from
    this.sizeUrl = null
    this.initialized = false
    this.resizeObserver = null

    this.handleWheel = this.handleWheel.bind(this)
    this.handleMouseDown = this.handleMouseDown.bind(this)
    this.handleMouseMove = this.handleMouseMove.bind(this)
    this.handleMouseUp = this.handleMouseUp.bind(this)
    this.handleDoubleClick = this.handleDoubleClick.bind(this)
    this.apply = this.apply.bind(this)
  }

  init() {
    const el = this.element
    if (el.hasAttribute(MARKER)) {
      console.warn('ZoomNPan This element is already initialized')
      return false
    }
    el.setAttribute(MARKER, '')
    el.addEventListener('wheel', this.handleWheel, { passive: false })
    el.addEventListener('mousedown', this.handleMouseDown)
    el.addEventListener('dblclick', this.handleDoubleClick)
    window.addEventListener('mousemove', this.handleMouseMove)
    window.addEventListener('mouseup', this.handleMouseUp)
    if (typeof ResizeObserver !== 'undefined') {
      this.resizeObserver = new ResizeObserver(() => this.apply())
      this.resizeObserver.observe(el)
    }
    this.initialized = true
    this.apply()
    return true
  }

  setInvert(vertical, horizontal) {
    this.invertVerticalScroll = !!vertical
    this.invertHorizontalScroll = !!horizontal
  }

  // Another picture is shown (null for none). The zoom and position carry over to it; the
  // layout is the one of the picture before until its own size is known.
  showPicture(url) {
    if (url === this.pictureUrl) return
    this.pictureUrl = url
    if (this.initialized) this.onLayout(this.layout())
  }

  // The pixel size of the shown picture's bottom copy, once it has loaded. A size that comes
  // in for a picture no longer shown is dropped.
  pictureSize(url, naturalWidth, naturalHeight) {
    if (url !== this.pictureUrl || !naturalWidth || !naturalHeight) return
    this.naturalWidth = naturalWidth
    this.naturalHeight = naturalHeight
    this.sizeUrl = url
    this.apply()
  }

  fitted(scale) {
    const el = this.element
    return fittedSize(el.clientWidth, el.clientHeight, this.naturalWidth, this.naturalHeight, scale)
  }

  handleWheel(event) {
    event.preventDefault()
    let delta = wheelDeltaPixels(event)
    if (this.invertOnMac && isMacPlatform()) delta = -delta
    const { target, scale } = zoomStep(this.targetScale, delta, this)
    const before = this.fitted(this.scale)
    const after = this.fitted(scale)
    if (before && after) {
      const rect = this.element.getBoundingClientRect()
      const el = this.element
      this.positionX = anchorPosition(
        before.width,
        after.width,
        el.clientWidth,
        this.positionX,
        event.clientX - rect.left,
      )
      this.positionY = anchorPosition(
        before.height,
        after.height,
        el.clientHeight,
        this.positionY,
        event.clientY - rect.top,
      )
    } else {
      this.positionX = 50
      this.positionY = 50
    }
    this.targetScale = target
    this.scale = scale
    this.element.classList.toggle(ZOOMED_CLASS, scale > 100)
    this.apply()
  }

  handleMouseDown(event) {
    if (event.button !== 0) return
    event.preventDefault()
    this.dragging = true
    this.lastX = event.clientX
    this.lastY = event.clientY
  }

  handleMouseMove(event) {
    if (!this.dragging) return
    if ((event.buttons & 1) === 0) {
      this.dragging = false
      return
    }
    const dx = event.clientX - this.lastX
    const dy = event.clientY - this.lastY
    this.lastX = event.clientX
    this.lastY = event.clientY
    const size = this.fitted(this.scale)
    if (!size) return
    const el = this.element
    this.positionX = dragPosition(this.positionX, dx, size.width - el.clientWidth, this.invertHorizontalScroll)
    this.positionY = dragPosition(this.positionY, dy, size.height - el.clientHeight, this.invertVerticalScroll)
    this.apply()
  }

  handleMouseUp() {
    this.dragging = false
  }

  handleDoubleClick() {
    if (!this.reset()) this.onFullscreen()
  }

  // Back to the fitted, centred picture. Returns whether anything changed.
  reset() {
    if (this.scale === 100 && this.positionX === 50 && this.positionY === 50) return false
    this.targetScale = 100
    this.scale = 100
    this.positionX = 50
    this.positionY = 50
    this.dragging = false
    this.element.classList.remove(ZOOMED_CLASS)
    this.apply()
    return true
  }

  apply() {
    if (!this.initialized) return
    const el = this.element
    const box = copiesBox(
      el.clientWidth,
      el.clientHeight,
      this.naturalWidth,
      this.naturalHeight,
      this.scale,
      this.positionX,
      this.positionY,
    )
    if (this.copies) for (const side of BOX_SIDES) this.copies.style[side] = box?.[side] ?? ''
    this.onLayout(this.layout())
  }

  // What decides where each picture pixel is on screen. `current` is false
  // while the size known is still that of the picture shown before.
  layout() {
    const el = this.element
    return {
      elementWidth: el.clientWidth,
      elementHeight: el.clientHeight,
      naturalWidth: this.naturalWidth,
      naturalHeight: this.naturalHeight,
      scale: this.scale,
      positionX: this.positionX,
      positionY: this.positionY,
      current: this.sizeUrl !== null && this.sizeUrl === this.pictureUrl,
    }
  }

  destroy() {
    const el = this.element
    el.removeEventListener('wheel', this.handleWheel)
    el.removeEventListener('mousedown', this.handleMouseDown)
    el.removeEventListener('dblclick', this.handleDoubleClick)
    window.removeEventListener('mousemove', this.handleMouseMove)
    window.removeEventListener('mouseup', this.handleMouseUp)
    this.resizeObserver?.disconnect()
    this.resizeObserver = null
    el.removeAttribute(MARKER)
    el.classList.remove(ZOOMED_CLASS)
    if (this.copies) for (const side of BOX_SIDES) this.copies.style[side] = ''
    this.initialized = false
  }
}
