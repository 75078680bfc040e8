import { describe, expect, test } from 'vitest'
import {
  MARK_LIMITS,
  cleanMark,
  isValidMark,
  knobMinutes,
  knobValueAt,
  marksText,
  nextPinNumber,
  readKnobValue,
  readMarksDocument,
} from '../../src/lib/marks.js'
import {
  MARK_STYLE,
  markAt,
  markShape,
  moveMark,
  simplifyStroke,
  sizeFactor,
  toPicture,
  toScreen,
} from '../../src/lib/markGeometry.js'
import { MarkHistory } from '../../src/lib/markHistory.js'
import { pictureRect } from '../../src/lib/zoomPanMath.js'

const red = '#e53935'
const valid = {
  arrow: {
    kind: 'arrow',
    points: [
      [0.1, 0.2],
      [0.3, 0.4],
    ],
    color: red,
    width: 2,
  },
  ellipse: {
    kind: 'ellipse',
    points: [
      [0, 0],
      [1, 1],
    ],
    color: '#fdd835',
    width: 1,
  },
  rect: {
    kind: 'rect',
    points: [
      [0.5, 0.5],
      [0.2, 0.1],
    ],
    color: '#ffffff',
    width: 1,
  },
  line: {
    kind: 'line',
    points: [
      [0, 0],
      [0.5, 0.5],
      [1, 0],
    ],
    color: '#000000',
    width: 2,
  },
  text: { kind: 'text', points: [[0.5, 0.5]], color: red, width: 1, text: 'Gain' },
  pin: { kind: 'pin', points: [[0.5, 0.5]], color: red, width: 2, number: 3, text: 'Mic' },
  knob: { kind: 'knob', points: [[0.5, 0.5]], color: '#43a047', width: 2, value: '12:59' },
}

describe('the shape of a mark', () => {
  test.each(Object.entries(valid))('a well-formed %s is taken', (_, mark) => {
    expect(isValidMark(mark)).toBe(true)
  })

  test.each([
    ['an unknown kind', { ...valid.arrow, kind: 'circle' }],
    ['an arrow with one point', { ...valid.arrow, points: [[0.1, 0.2]] }],
    [
      'an ellipse with three points',
      {
        ...valid.ellipse,
        points: [
          [0, 0],
          [1, 1],
          [0.5, 0.5],
        ],
      },
    ],
    [
      'a pin with two points',
      {
        ...valid.pin,
        points: [
          [0, 0],
          [1, 1],
        ],
      },
    ],
    ['a line of one point', { ...valid.line, points: [[0, 0]] }],
    ['a line over the point limit', { ...valid.line, points: Array(MARK_LIMITS.pointsPerLine + 1).fill([0.5, 0.5]) }],
    [
      'a coordinate beyond the picture',
      {
        ...valid.arrow,
        points: [
          [0.1, 1.01],
          [0.3, 0.4],
        ],
      },
    ],
    [
      'a negative coordinate',
      {
        ...valid.arrow,
        points: [
          [-0.01, 0.2],
          [0.3, 0.4],
        ],
      },
    ],
    [
      'a coordinate as text',
      {
        ...valid.arrow,
        points: [
          ['0.1', 0.2],
          [0.3, 0.4],
        ],
      },
    ],
    ['a point of three numbers', { ...valid.text, points: [[0.1, 0.2, 0.3]] }],
    ['a colour off the palette', { ...valid.arrow, color: '#123456' }],
    ['a width of 3', { ...valid.arrow, width: 3 }],
    ['a label over the length limit', { ...valid.arrow, text: 'x'.repeat(MARK_LIMITS.textLength + 1) }],
    ['a text mark without text', { ...valid.text, text: '  ' }],
    ['a pin numbered 0', { ...valid.pin, number: 0 }],
    ['a pin numbered 1.5', { ...valid.pin, number: 1.5 }],
    ['a knob at 13:00', { ...valid.knob, value: '13:00' }],
    ['a knob at 0:30', { ...valid.knob, value: '0:30' }],
    ['a knob at 2:5', { ...valid.knob, value: '2:5' }],
    ['a knob without value', { ...valid.knob, value: undefined }],
    ['a list', [valid.arrow]],
    ['null', null],
  ])('%s is refused', (_, mark) => {
    expect(isValidMark(mark)).toBe(false)
  })

  test('a mark is sent with only its kind’s members, in one order, rounded and inside the picture', () => {
    const sent = cleanMark({
      width: 1,
      color: red,
      points: [[0.123456, 1.0000001]],
      kind: 'pin',
      number: 2,
      value: '3:00',
      text: '',
      extra: true,
    })
    expect(JSON.stringify(sent)).toBe('{"kind":"pin","points":[[0.1235,1]],"color":"#e53935","width":1,"number":2}')
    expect(Object.keys(cleanMark(valid.knob))).toEqual(['kind', 'points', 'color', 'width', 'value'])
    expect(Object.keys(cleanMark(valid.text))).toEqual(['kind', 'points', 'color', 'width', 'text'])
    expect(JSON.parse(marksText(Object.values(valid)))).toEqual(Object.values(valid))
  })

  test('a marks document keeps the valid marks of each picture, at most the limit, and no empty lists', () => {
    const many = Array.from({ length: MARK_LIMITS.marksPerPicture + 5 }, () => valid.arrow)
    const read = readMarksDocument({
      a: [valid.pin, { ...valid.pin, number: -1 }, valid.knob],
      b: [{ kind: 'nothing' }],
      c: 'not a list',
      d: many,
    })
    expect(read).toEqual({ a: [valid.pin, valid.knob], d: many.slice(0, MARK_LIMITS.marksPerPicture) })
    for (const damaged of [null, [], 'text', 7]) expect(readMarksDocument(damaged)).toEqual({})
  })

  test('pins number on from the highest one', () => {
    expect(nextPinNumber([])).toBe(1)
    expect(nextPinNumber([valid.arrow, { ...valid.pin, number: 7 }, { ...valid.pin, number: 2 }])).toBe(8)
  })
})

describe('knob values', () => {
  test.each([
    ['2:30', '2:30'],
    [' 02:30 ', '2:30'],
    ['2.30', '2:30'],
    ['12:00', '12:00'],
    ['13:00', null],
    ['0:15', null],
    ['2:60', null],
    ['2', null],
    ['', null],
  ])('%j is read as %j', (typed, value) => {
    expect(readKnobValue(typed)).toBe(value)
  })

  test.each([
    // angle from 12 o'clock, clockwise → value
    [0, '12:00'],
    [Math.PI / 2, '3:00'],
    [Math.PI, '6:00'],
    [(3 * Math.PI) / 2, '9:00'],
    [-Math.PI / 2, '9:00'],
    [(2.5 / 12) * 2 * Math.PI, '2:30'],
    [(2.52 / 12) * 2 * Math.PI, '2:30'], // to the nearest five minutes
    [(11.98 / 12) * 2 * Math.PI, '12:00'],
    [(0.5 / 12) * 2 * Math.PI, '12:30'],
  ])('angle %f points at %s', (angle, value) => {
    expect(knobValueAt(angle)).toBe(value)
  })

  test('a value and its angle agree both ways', () => {
    for (const value of ['12:00', '12:55', '1:05', '6:30', '11:45']) {
      expect(knobValueAt((knobMinutes(value) / 720) * 2 * Math.PI)).toBe(value)
    }
  })
})

describe('where marks are drawn', () => {
  // an 800 × 600 picture in an 800 × 400 frame: fitted 533.33 × 400, then zoomed
  test.each([
    [100, 50, 50, { left: 133.33, top: 0, width: 533.33, height: 400 }],
    [200, 50, 50, { left: -133.33, top: -200, width: 1066.67, height: 800 }],
    [200, 0, 100, { left: 0, top: -400, width: 1066.67, height: 800 }],
    [300, 100, 0, { left: -800, top: 0, width: 1600, height: 1200 }],
  ])('at %i%% and position %i%% %i%% the picture lies at %j', (scale, x, y, expected) => {
    const rect = pictureRect(800, 400, 800, 600, scale, x, y)
    for (const key of Object.keys(expected)) expect(rect[key]).toBeCloseTo(expected[key], 1)
  })

  test('a point and its place on screen convert both ways; places off the picture are brought onto it', () => {
    const rect = { left: -133.33, top: -200, width: 1066.67, height: 800 }
    const screen = toScreen(rect, [0.25, 0.75])
    expect(toPicture(rect, screen)[0]).toBeCloseTo(0.25, 6)
    expect(toPicture(rect, screen)[1]).toBeCloseTo(0.75, 6)
    expect(toPicture(rect, [-500, 5000])).toEqual([0, 1])
  })

  test('sizes follow the picture on screen but stay readable', () => {
    expect(sizeFactor({ width: 1000, height: 750 })).toBe(2)
    expect(sizeFactor({ width: 300, height: 400 })).toBe(0.8)
    expect(sizeFactor({ width: 100, height: 80 })).toBe(MARK_STYLE.minimumFactor)
    const thick = markShape({ ...valid.pin, width: 2 }, { left: 0, top: 0, width: 1000, height: 750 })
    expect(thick.radius).toBe(MARK_STYLE.pinRadius[2] * 2)
  })

  test('an arrow’s head ends on its end point and its shaft stops at the head', () => {
    const rect = { left: 10, top: 20, width: 500, height: 400 }
    const shape = markShape(
      {
        ...valid.arrow,
        points: [
          [0, 0.5],
          [1, 0.5],
        ],
      },
      rect,
    )
    expect(shape.head[0]).toEqual([510, 220])
    expect(shape.shaft[1][0]).toBeCloseTo(510 - MARK_STYLE.arrowHead[2], 6)
    expect(shape.head[1][0]).toBeCloseTo(shape.shaft[1][0], 6)
  })

  test('a knob’s pointer shows its clock value', () => {
    const rect = { left: 0, top: 0, width: 500, height: 500 }
    const at = (value) => markShape({ ...valid.knob, value }, rect).pointer.map((c) => Math.round(c - 250))
    const r = Math.round(MARK_STYLE.knobRadius[2] * 0.85)
    expect(at('12:00')).toEqual([0, -r])
    expect(at('3:00')).toEqual([r, 0])
    expect(at('6:00')).toEqual([0, r])
    expect(at('9:00')).toEqual([-r, 0])
  })
})

describe('picking and moving marks', () => {
  const rect = { left: 0, top: 0, width: 1000, height: 500 }
  const box = {
    ...valid.rect,
    points: [
      [0.1, 0.2],
      [0.5, 0.8],
    ],
  }
  const pinInside = { ...valid.pin, points: [[0.3, 0.5]] }

  test.each([
    ['on the rectangle’s edge', [100, 250], 0],
    ['just off the edge', [105, 250], 0],
    ['inside the rectangle, on nothing', [200, 150], -1],
    ['on the pin inside it', [302, 251], 1],
    ['far from all', [900, 450], -1],
  ])('a pointer %s takes mark %i', (_, point, index) => {
    expect(markAt([box, pinInside], rect, point)).toBe(index)
  })

  test('the topmost of two marks under the pointer is taken', () => {
    expect(markAt([pinInside, { ...pinInside, number: 4 }], rect, [300, 250])).toBe(1)
  })

  test('a mark moves as far as it can without leaving the picture', () => {
    expect(moveMark(box, 0.1, 0.1).points).toEqual([
      [0.2, 0.30000000000000004],
      [0.6, 0.9],
    ])
    const pushed = moveMark(box, -0.5, 0.5).points
    expect(pushed[0][0]).toBeCloseTo(0, 9)
    expect(pushed[1][1]).toBeCloseTo(1, 9)
    expect(pushed[1][0] - pushed[0][0]).toBeCloseTo(0.4, 9)
  })
})

describe('freehand strokes', () => {
  const rect = { left: 0, top: 0, width: 1000, height: 1000 }

  test('a straight stroke keeps its two ends', () => {
    const stroke = Array.from({ length: 100 }, (_, i) => [100 + i * 5, 200 + i * 2])
    expect(simplifyStroke(stroke, rect)).toEqual([
      [0.1, 0.2],
      [0.595, 0.398],
    ])
  })

  test('a curve keeps its shape within a pixel with few points', () => {
    const stroke = Array.from({ length: 400 }, (_, i) => {
      const a = (i / 399) * Math.PI * 2
      return [500 + 200 * Math.cos(a), 500 + 200 * Math.sin(a)]
    })
    const kept = simplifyStroke(stroke, rect).map(([x, y]) => [x * 1000, y * 1000])
    expect(kept.length).toBeLessThan(60)
    for (const [x, y] of stroke) {
      const nearest = Math.min(
        ...kept.slice(1).map(([bx, by], i) => {
          const [ax, ay] = kept[i]
          const t = Math.max(
            0,
            Math.min(1, ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2)),
          )
          return Math.hypot(x - ax - t * (bx - ax), y - ay - t * (by - ay))
        }),
      )
      expect(nearest).toBeLessThanOrEqual(1.01)
    }
  })

  test('a stroke that would keep more points than a line may hold is kept coarser', () => {
    // ten seconds of scribbling up and down, a point every two pixels
    const zigzag = Array.from({ length: 3000 }, (_, i) => [(i * 0.3) % 1000, i % 2 === 0 ? 500 : 504])
    const kept = simplifyStroke(zigzag, rect)
    expect(kept.length).toBeLessThanOrEqual(MARK_LIMITS.pointsPerLine)
    expect(kept.length).toBeGreaterThanOrEqual(2)
    expect(isValidMark({ ...valid.line, points: kept })).toBe(true)
  })
})

describe('undo and redo', () => {
  test('walk back and forth; a new change drops what was undone', () => {
    const history = new MarkHistory(['a'])
    expect(history.canUndo).toBe(false)
    history.commit(['a', 'b'])
    history.commit(['a', 'b', 'c'])
    expect(history.undo()).toBe(true)
    expect(history.present).toEqual(['a', 'b'])
    expect(history.undo()).toBe(true)
    expect(history.undo()).toBe(false)
    expect(history.present).toEqual(['a'])
    expect(history.redo()).toBe(true)
    expect(history.present).toEqual(['a', 'b'])
    history.commit(['a', 'b', 'd'])
    expect(history.canRedo).toBe(false)
    expect(history.redo()).toBe(false)
    history.reset(['z'])
    expect([history.canUndo, history.canRedo, history.present]).toEqual([false, false, ['z']])
  })
})
