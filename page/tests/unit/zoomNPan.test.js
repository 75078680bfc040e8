import { afterEach, describe, expect, test, vi } from 'vitest'
import { ZoomNPan } from '../../src/lib/ZoomNPan.js'

const PICTURE = '/pictures/61/display?v=1'

// A frame of 800 × 600 with the box for the picture's copies inside it.
function pictureElement() {
  const el = document.createElement('div')
  Object.defineProperty(el, 'clientWidth', { value: 800 })
  Object.defineProperty(el, 'clientHeight', { value: 600 })
  el.appendChild(document.createElement('div'))
  document.body.appendChild(el)
  return el
}

// showing a 4:3 picture whose size is known, as its loaded copy tells it
function zoomed(el, onFullscreen) {
  const zoom = new ZoomNPan(el, { onFullscreen, copies: el.firstChild })
  zoom.showPicture(PICTURE)
  zoom.init()
  zoom.pictureSize(PICTURE, 1600, 1200)
  return zoom
}

const box = (el) => ['left', 'top', 'width', 'height'].map((side) => el.firstChild.style[side])

function wheel(el, deltaY, clientX = 400, clientY = 300) {
  const event = new WheelEvent('wheel', { deltaY, deltaMode: 0, clientX, clientY, cancelable: true })
  el.dispatchEvent(event)
  return event
}

afterEach(() => {
  document.body.innerHTML = ''
})

describe('picture element', () => {
  test('wheel zooms in pixels around the pointer, double-click resets, a second asks for full screen', () => {
    const el = pictureElement()
    const onFullscreen = vi.fn()
    const zoom = zoomed(el, onFullscreen)

    const event = wheel(el, -100, 0, 0)
    expect(event.defaultPrevented).toBe(true)
    expect(zoom.scale).toBe(160)
    expect(el.classList.contains('zoomed-in')).toBe(true)
    // 1280 × 960, its top left corner where it was, under the pointer
    expect(box(el)).toEqual(['0px', '0px', '1280px', '960px'])

    el.dispatchEvent(new MouseEvent('dblclick'))
    expect(onFullscreen).not.toHaveBeenCalled()
    expect(zoom.scale).toBe(100)
    expect(el.classList.contains('zoomed-in')).toBe(false)
    expect(box(el)).toEqual(['', '', '', ''])

    el.dispatchEvent(new MouseEvent('dblclick'))
    expect(onFullscreen).toHaveBeenCalledTimes(1)
    zoom.destroy()
  })

  test('dragging pans only while the left button is held, inverted per axis on request', () => {
    const el = pictureElement()
    const zoom = zoomed(el)
    wheel(el, -100) // 1280 × 960 inside 800 × 600: overflows 480 × 360
    expect(zoom.positionX).toBeCloseTo(50)

    el.dispatchEvent(new MouseEvent('mousedown', { button: 0, clientX: 100, clientY: 100 }))
    window.dispatchEvent(new MouseEvent('mousemove', { buttons: 1, clientX: 148, clientY: 136 }))
    expect(zoom.positionX).toBeCloseTo(60)
    expect(zoom.positionY).toBeCloseTo(60)

    zoom.setInvert(true, false)
    window.dispatchEvent(new MouseEvent('mousemove', { buttons: 1, clientX: 196, clientY: 172 }))
    expect(zoom.positionX).toBeCloseTo(70)
    expect(zoom.positionY).toBeCloseTo(50)

    // a move without the button held ends the drag
    window.dispatchEvent(new MouseEvent('mousemove', { buttons: 0, clientX: 400, clientY: 400 }))
    window.dispatchEvent(new MouseEvent('mousemove', { buttons: 1, clientX: 500, clientY: 500 }))
    expect(zoom.positionX).toBeCloseTo(70)
    zoom.destroy()
  })

  test('another picture keeps the zoom, and its layout waits for its own size, not a late one of the picture before', () => {
    const el = pictureElement()
    const zoom = zoomed(el)
    const layouts = []
    zoom.onLayout = (layout) => layouts.push(layout)
    wheel(el, -100)
    expect(layouts.at(-1)).toMatchObject({ current: true, naturalWidth: 1600, scale: 160 })

    zoom.showPicture('/pictures/62/display?v=1')
    expect(layouts.at(-1)).toMatchObject({ current: false, scale: 160 })
    zoom.pictureSize(PICTURE, 1600, 1200)
    expect(layouts.at(-1)).toMatchObject({ current: false })
    // a 3:4 picture at the same zoom and position: 720 × 960, centred in 800 × 600
    zoom.pictureSize('/pictures/62/display?v=1', 900, 1200)
    expect(layouts.at(-1)).toMatchObject({ current: true, naturalWidth: 900, scale: 160 })
    expect(box(el)).toEqual(['40px', '-180px', '720px', '960px'])
    zoom.destroy()
  })

  test('an element is set up once, and destroy leaves it clean', () => {
    const el = pictureElement()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const first = zoomed(el)
    const second = new ZoomNPan(el)
    expect(second.init()).toBe(false)
    expect(warn).toHaveBeenCalledWith('ZoomNPan This element is already initialized')

    wheel(el, -200)
    first.destroy()
    expect(el.hasAttribute('data-zoom-and-pan')).toBe(false)
    expect(box(el)).toEqual(['', '', '', ''])
    wheel(el, -200)
    expect(first.scale).toBe(220)
  })
})
