import { describe, expect, test } from 'vitest'
import {
  anchorPosition,
  beyondPicturePixels,
  copiesBox,
  dragPosition,
  fittedSize,
  wheelDeltaPixels,
  zoomStep,
} from '../../src/lib/zoomPanMath.js'

describe('fitting', () => {
  test.each([
    // element W×H, picture w×h, scale → fitted size
    [[800, 400], [1600, 1200], 100, { width: 533.33, height: 400 }], // too tall for the width: fit to height
    [[800, 600], [1600, 400], 100, { width: 800, height: 200 }], // wide picture: fit to width
    [[800, 600], [800, 600], 200, { width: 1600, height: 1200 }],
    [[500, 500], [1000, 1000], 150, { width: 750, height: 750 }],
  ])('%j showing %j at %i%%', ([W, H], [w, h], scale, expected) => {
    const size = fittedSize(W, H, w, h, scale)
    expect(size.width).toBeCloseTo(expected.width, 1)
    expect(size.height).toBeCloseTo(expected.height, 1)
  })

  test.each([
    [0, 600, 800, 600],
    [800, 0, 800, 600],
    [800, 600, 0, 600],
    [800, 600, 800, 0],
  ])('unknown while any size is 0 (%i, %i, %i, %i)', (W, H, w, h) => {
    expect(fittedSize(W, H, w, h, 100)).toBeNull()
  })
})

describe('whether a copy of more pixels would show more', () => {
  test.each([
    // element W×H, copy w×h, scale, screen pixels per CSS pixel → beyond the copy's pixels
    [[800, 600], [2268, 1701], 280, 1, false], // 2240 × 1680 on screen: a display copy has enough
    [[800, 600], [2268, 1701], 290, 1, true], // 2320 × 1740: it has not
    [[900, 567], [2268, 1701], 300, 1, false], // fitted to the height: 2268 × 1701 exactly
    [[800, 600], [1134, 851], 150, 1, true], // a cloud display copy, half the pixels
    [[800, 600], [1134, 851], 140, 1, false],
    [[800, 600], [2268, 1701], 150, 2, true], // a screen of two pixels to the CSS pixel
    [[800, 600], [1701, 2268], 300, 1, false], // upright: fitted to the height
    [[800, 600], [1134, 1512], 300, 1, true],
    [[0, 600], [1134, 851], 300, 1, false], // nothing known yet
  ])('%j showing %j at %i%%, ratio %i: %s', ([W, H], [w, h], scale, ratio, expected) => {
    expect(beyondPicturePixels(W, H, w, h, scale, ratio)).toBe(expected)
  })
})

describe('wheel zoom', () => {
  test.each([
    // target before, delta in pixels → target after, applied scale
    [100, -100, 160, 160], // each pixel zooms by 0.6 points
    [160, 100, 100, 100],
    [100, -15, 109, 100], // within 9 of 100: snapped
    [100, -16, 109.6, 109.6],
    [290, -100, 300, 300], // never above 300
    [120, 1000, 100, 100], // never below 100
  ])('target %f with delta %f → target %f, scale %f', (target, delta, nextTarget, scale) => {
    const step = zoomStep(target, delta)
    expect(step.target).toBeCloseTo(nextTarget, 6)
    expect(step.scale).toBeCloseTo(scale, 6)
  })

  test.each([
    [{ deltaY: 3, deltaMode: 0 }, 3],
    [{ deltaY: 3, deltaMode: 1 }, 120],
    [{ deltaY: 1, deltaMode: 2 }, 800],
    [{ wheelDelta: -120 }, 10], // legacy events: minus wheelDelta / 120 lines, 10 px each
    [{ wheelDelta: 240 }, -20],
  ])('%j moves %f pixels', (event, pixels) => {
    expect(wheelDeltaPixels(event)).toBe(pixels)
  })
})

describe('anchoring under the pointer', () => {
  test.each([
    // old size, new size, element, position, pointer → new position
    [800, 1600, 800, 50, 400, 50], // centre stays centre
    [800, 1600, 800, 50, 0, 0], // left edge stays at the left
    [800, 1600, 800, 50, 800, 100], // right edge stays at the right
    [800, 1600, 800, 50, 200, 25], // a quarter in stays a quarter in
    [1600, 2400, 800, 0, 400, 12.5], // from the left end: the point a quarter in stays under the pointer
    [800, 700, 800, 30, 100, 50], // the picture fits again: centred
    [0, 1600, 800, 50, 400, 50], // no old size: the middle of the picture
  ])('%f → %f px in %f px at %f%%, pointer %f: %f%%', (a, b, E, p, c, expected) => {
    expect(anchorPosition(a, b, E, p, c)).toBeCloseTo(expected, 1)
  })

  test('a pointer in the empty band beside a fitted picture anchors at the nearest edge, within 0..100', () => {
    // a 400 px wide picture centred in 800 px: empty from 0 to 200 and from 600 to 800
    expect(anchorPosition(400, 3000, 800, 50, 100)).toBe(0)
    expect(anchorPosition(400, 3000, 800, 50, 700)).toBe(100)
  })
})

describe('dragging', () => {
  test.each([
    // position, delta, overflow, invert → position
    [50, 40, 400, false, 60], // dragging right shows more of the right side
    [50, 40, 400, true, 40],
    [95, 100, 400, false, 100], // clamped
    [5, -100, 400, false, 0],
    [50, 40, 0, false, 50], // nothing to pan on this axis
    [50, 40, -100, false, 50],
  ])('%f%% by %f px over %f px (invert %s) → %f%%', (position, delta, overflow, invert, expected) => {
    expect(dragPosition(position, delta, overflow, invert)).toBeCloseTo(expected, 6)
  })
})

test.each([
  // scale, picture size (0 while unknown), position → the copies' box
  [100, [1600, 1200], [50, 50], null], // fitted: the copies fill the frame
  [150, [1600, 1200], [50, 50], ['-200px', '-150px', '1200px', '900px']],
  [150, [1600, 1200], [0, 100], ['0px', '-300px', '1200px', '900px']],
  [200, [1200, 1600], [50, 50], ['-50px', '-300px', '900px', '1200px']], // tall: fitted to the height
  [150, [0, 0], [0, 100], ['0%', '-50%', '150%', '150%']], // size unknown: the frame scaled
])('the copies of a picture in an 800 × 600 frame at %i%%, %j, %j', (scale, [w, h], [x, y], expected) => {
  const box = copiesBox(800, 600, w, h, scale, x, y)
  expect(box && [box.left, box.top, box.width, box.height]).toEqual(expected)
})
