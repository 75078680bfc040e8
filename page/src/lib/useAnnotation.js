import { computed, onBeforeUnmount, ref, shallowRef, watch } from 'vue'
import { callNative } from '../bridge.js'
import { useGlobalStore } from '../stores/global.js'
import { ToastType } from './constants.js'
import { anyDialogOpen } from './modal.js'
import { isTextEntry } from './textEntry.js'
import { MarkHistory } from './markHistory.js'
import {
  MARK_COLORS,
  MARK_LIMITS,
  MARK_WIDTHS,
  cleanMark,
  knobValueAt,
  marksText,
  nextPinNumber,
  readKnobValue,
  sameMarks,
} from './marks.js'
import { MARK_STYLE, insidePicture, markAt, markShape, moveMark, simplifyStroke, toPicture } from './markGeometry.js'

// The tools and the key that picks each while drawing.
export const TOOLS = Object.freeze([
  { tool: 'select', key: 'v', name: 'Select and move' },
  { tool: 'arrow', key: 'a', name: 'Arrow' },
  { tool: 'ellipse', key: 'e', name: 'Ellipse' },
  { tool: 'rect', key: 'r', name: 'Rectangle' },
  { tool: 'line', key: 'l', name: 'Freehand line' },
  { tool: 'text', key: 't', name: 'Text label' },
  { tool: 'pin', key: 'p', name: 'Numbered pin' },
  { tool: 'knob', key: 'k', name: 'Knob position' },
])

const TOOL_KEYS = new Map(TOOLS.map(({ tool, key }) => [key, tool]))
// A drag shorter than this (in pixels) is a click, which draws no shape.
const SHORTEST_DRAG = 4
// Freehand points closer than this (in pixels) to the last one add nothing.
const STROKE_STEP = 2
// How far the arrow keys move a selected mark, in pixels (with Shift: ten times).
const NUDGE = 1
const KNOB_START = '12:00'
const LIMIT_MESSAGE = `A picture holds at most ${MARK_LIMITS.marksPerPicture} marks.`

// Chosen tool, colour and width outlive a session while the page lives.
const tool = ref('arrow')
const color = ref(MARK_COLORS[0].value)
const width = ref(MARK_WIDTHS[1])

// The drawing mode over one picture: the marks being edited, the selection,
// the gesture under way and undo/redo. Every finished change goes to the
// plug-in at once ("setPictureMarks"), which answers with the marks document;
// the document the plug-in sends is taken over only when no change of the
// page's is on its way, so an echo of an older list never undoes a newer one.
export function useAnnotation(pictureId) {
  const store = useGlobalStore()
  const active = ref(false)
  const marks = shallowRef([])
  const selected = ref(-1)
  // what a gesture in progress shows instead of `marks`
  const preview = shallowRef(null)
  // the label being typed in place: { index (-1 for a new one), point, text }
  const textEdit = ref(null)
  const canUndo = ref(false)
  const canRedo = ref(false)
  const history = new MarkHistory()
  let gesture = null
  let inFlight = 0

  const shown = computed(() => preview.value ?? marks.value)
  const selectedMark = computed(() => marks.value[selected.value] ?? null)
  const stored = () => store.marks[pictureId()] ?? []

  function syncHistory() {
    canUndo.value = history.canUndo
    canRedo.value = history.canRedo
  }

  function send() {
    inFlight += 1
    Promise.resolve(callNative('setPictureMarks', pictureId(), marksText(marks.value))).finally(() => {
      inFlight -= 1
      takeStored()
    })
  }

  function commit(next, select = selected.value) {
    history.commit(next)
    marks.value = next
    selected.value = select
    syncHistory()
    send()
  }

  // The plug-in's marks for the picture replace the page's when they differ
  // and none of the page's changes is on its way (a turn of the picture, or a
  // list the plug-in refused); what there was to undo no longer fits them.
  function takeStored() {
    if (!active.value || inFlight > 0 || gesture) return
    const incoming = stored()
    if (sameMarks(incoming, marks.value)) return
    marks.value = incoming
    history.reset(incoming)
    selected.value = -1
    textEdit.value = null
    syncHistory()
  }

  watch(stored, takeStored)

  function open() {
    if (active.value) return
    marks.value = stored()
    history.reset(marks.value)
    selected.value = -1
    preview.value = null
    textEdit.value = null
    gesture = null
    syncHistory()
    active.value = true
    window.addEventListener('keydown', onKeyDown, true)
  }

  function close() {
    if (!active.value) return
    finishTextEdit()
    gesture = null
    preview.value = null
    active.value = false
    selected.value = -1
    window.removeEventListener('keydown', onKeyDown, true)
  }

  function roomForOneMore() {
    if (marks.value.length < MARK_LIMITS.marksPerPicture) return true
    store.showToast(LIMIT_MESSAGE, ToastType.Info)
    return false
  }

  function style() {
    return { color: color.value, width: width.value }
  }

  function setTool(next) {
    finishTextEdit()
    tool.value = next
    if (next !== 'select') selected.value = -1
  }

  function replaceSelected(change) {
    const index = selected.value
    const mark = marks.value[index]
    if (!mark) return
    const next = cleanMark({ ...mark, ...change })
    if (sameMarks([next], [mark])) return
    commit(
      marks.value.map((m, i) => (i === index ? next : m)),
      index,
    )
  }

  function setColor(value) {
    color.value = value
    replaceSelected({ color: value })
  }

  function setWidth(value) {
    width.value = value
    replaceSelected({ width: value })
  }

  // The label of the selected mark; a text mark keeps its label when the new one is empty.
  function setSelectedText(text) {
    const mark = selectedMark.value
    if (!mark) return
    const label = String(text)
      .replace(/[\r\n]+/g, ' ')
      .slice(0, MARK_LIMITS.textLength)
    if (mark.kind === 'text' && label.trim() === '') return
    replaceSelected({ text: label })
  }

  // Whether the text was a clock position the knob now shows.
  function setSelectedValue(text) {
    const value = readKnobValue(text)
    if (value === null || selectedMark.value?.kind !== 'knob') return false
    replaceSelected({ value })
    return true
  }

  function deleteSelected() {
    if (!selectedMark.value) return
    commit(
      marks.value.filter((_, i) => i !== selected.value),
      -1,
    )
  }

  function undo() {
    finishTextEdit()
    if (!history.undo()) return
    marks.value = history.present
    selected.value = -1
    syncHistory()
    send()
  }

  function redo() {
    finishTextEdit()
    if (!history.redo()) return
    marks.value = history.present
    selected.value = -1
    syncHistory()
    send()
  }

  // Labels are typed in place: a new one where the text tool was used, or an
  // existing one double-clicked.
  function startTextEdit(index, point) {
    finishTextEdit()
    const mark = marks.value[index]
    textEdit.value = { index, point: mark ? mark.points[0] : point, text: mark ? (mark.text ?? '') : '' }
    if (mark) selected.value = index
  }

  function finishTextEdit() {
    const edit = textEdit.value
    if (!edit) return
    textEdit.value = null
    const label = edit.text.replace(/[\r\n]+/g, ' ').slice(0, MARK_LIMITS.textLength)
    if (edit.index < 0) {
      if (label.trim() === '' || !roomForOneMore()) return
      const mark = cleanMark({ kind: 'text', points: [edit.point], ...style(), text: label })
      commit([...marks.value, mark], marks.value.length)
    } else if (marks.value[edit.index]) {
      selected.value = edit.index
      setSelectedText(label)
    }
  }

  function editText(text) {
    if (textEdit.value) textEdit.value = { ...textEdit.value, text }
  }

  function cancelTextEdit() {
    textEdit.value = null
  }

  function knobValueToward(centre, point) {
    return knobValueAt(Math.atan2(point[0] - centre[0], centre[1] - point[1]))
  }

  // A pointer pressed at `point` (pixels in the overlay) over a picture shown
  // in `rect`. Returns whether the page takes the gesture; when it does not
  // (the select tool on no mark), the press pans the picture as usual.
  function pointerDown(point, rect) {
    finishTextEdit()
    const here = toPicture(rect, point)
    if (tool.value === 'select') {
      const knob = selectedMark.value
      if (knob?.kind === 'knob') {
        const shape = markShape(knob, rect)
        if (Math.hypot(point[0] - shape.pointer[0], point[1] - shape.pointer[1]) <= MARK_STYLE.reach + 2) {
          gesture = { kind: 'turn', index: selected.value, centre: shape.points[0] }
          return true
        }
      }
      const index = markAt(marks.value, rect, point)
      selected.value = index
      if (index < 0) return false
      gesture = { kind: 'move', index, start: point, moved: false }
      return true
    }
    if (!insidePicture(rect, point)) return false
    if (tool.value === 'text') {
      gesture = { kind: 'text', point: here }
      return true
    }
    if (!roomForOneMore()) return true
    selected.value = -1
    const base = { kind: tool.value, ...style() }
    if (tool.value === 'line') {
      gesture = { kind: 'line', stroke: [point], mark: { ...base, points: [here, here] } }
    } else if (tool.value === 'pin') {
      gesture = { kind: 'place', mark: { ...base, points: [here], number: nextPinNumber(marks.value) } }
    } else if (tool.value === 'knob') {
      gesture = { kind: 'place', mark: { ...base, points: [here], value: KNOB_START }, centre: point }
    } else {
      gesture = { kind: 'shape', start: point, mark: { ...base, points: [here, here] } }
    }
    preview.value = [...marks.value, gesture.mark]
    return true
  }

  function pointerMove(point, rect) {
    if (!gesture) return
    const here = toPicture(rect, point)
    switch (gesture.kind) {
      case 'move': {
        const dx = (point[0] - gesture.start[0]) / rect.width
        const dy = (point[1] - gesture.start[1]) / rect.height
        gesture.moved ||= Math.hypot(point[0] - gesture.start[0], point[1] - gesture.start[1]) > 0
        preview.value = marks.value.map((mark, i) => (i === gesture.index ? moveMark(mark, dx, dy) : mark))
        return
      }
      case 'turn': {
        const value = knobValueToward(gesture.centre, point)
        preview.value = marks.value.map((mark, i) => (i === gesture.index ? { ...mark, value } : mark))
        return
      }
      case 'shape':
        gesture.mark = { ...gesture.mark, points: [gesture.mark.points[0], here] }
        break
      case 'line': {
        const last = gesture.stroke[gesture.stroke.length - 1]
        if (Math.hypot(point[0] - last[0], point[1] - last[1]) < STROKE_STEP) return
        gesture.stroke.push(point)
        gesture.mark = { ...gesture.mark, points: gesture.stroke.map((p) => toPicture(rect, p)) }
        break
      }
      case 'place':
        if (gesture.mark.kind === 'knob') {
          // dragging away from the new knob turns it toward the pointer
          const { centre } = gesture
          if (Math.hypot(point[0] - centre[0], point[1] - centre[1]) < SHORTEST_DRAG) return
          gesture.mark = { ...gesture.mark, value: knobValueToward(centre, point) }
        } else {
          gesture.mark = { ...gesture.mark, points: [here] }
        }
        break
      default:
        return
    }
    preview.value = [...marks.value, gesture.mark]
  }

  function pointerUp(point, rect) {
    const done = gesture
    gesture = null
    const previewed = preview.value
    preview.value = null
    if (!done) return
    pointerMoveFinal(done, point, rect)
    switch (done.kind) {
      case 'move':
        if (done.moved && previewed) commit(previewed, done.index)
        break
      case 'turn':
        if (previewed) commit(previewed, done.index)
        break
      case 'text':
        startTextEdit(-1, done.point)
        break
      case 'shape':
        if (Math.hypot(point[0] - done.start[0], point[1] - done.start[1]) >= SHORTEST_DRAG) {
          commit([...marks.value, cleanMark(done.mark)], marks.value.length)
        }
        break
      case 'line': {
        const points = simplifyStroke(done.stroke, rect)
        if (points.length >= 2) commit([...marks.value, cleanMark({ ...done.mark, points })], marks.value.length)
        break
      }
      case 'place':
        commit([...marks.value, cleanMark(done.mark)], marks.value.length)
        break
    }
    takeStored()
  }

  // The pointer's last position counts even when no move event came for it.
  function pointerMoveFinal(done, point, rect) {
    if (done.kind === 'line') {
      const last = done.stroke[done.stroke.length - 1]
      if (last[0] !== point[0] || last[1] !== point[1]) done.stroke.push(point)
    } else if (done.kind === 'shape') {
      done.mark = { ...done.mark, points: [done.mark.points[0], toPicture(rect, point)] }
    }
  }

  function cancelGesture() {
    if (!gesture) return false
    gesture = null
    preview.value = null
    return true
  }

  function nudge(dx, dy, rect) {
    const mark = selectedMark.value
    if (!mark || !rect) return false
    replaceSelected({ points: moveMark(mark, dx / rect.width, dy / rect.height).points })
    return true
  }

  // The keys the drawing mode uses, each taken from the DAW only while it
  // acts; every other key, and every key typed into a field, goes where it
  // went before. `rect()` is where the picture is shown.
  let currentRect = () => null
  function onKeyDown(event) {
    if (anyDialogOpen() || isTextEntry(event.target) || isTextEntry(document.activeElement)) return
    const key = event.key.length === 1 ? event.key.toLowerCase() : event.key
    let used = false
    if (event.ctrlKey || event.metaKey) {
      if (event.altKey) return
      if (key === 'z' && !event.shiftKey) {
        undo()
        used = true
      } else if ((key === 'z' && event.shiftKey) || (key === 'y' && !event.shiftKey)) {
        redo()
        used = true
      }
    } else if (event.altKey) {
      return
    } else if (key === 'Escape') {
      if (!cancelGesture()) close()
      used = true
    } else if (key.startsWith('Arrow')) {
      const step = event.shiftKey ? NUDGE * 10 : NUDGE
      const [dx, dy] = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] }[key]
      used = nudge(dx, dy, currentRect())
    } else if (event.shiftKey) {
      return
    } else if (key === 'Delete' || key === 'Backspace') {
      used = selectedMark.value !== null
      deleteSelected()
    } else if (TOOL_KEYS.has(key)) {
      setTool(TOOL_KEYS.get(key))
      used = true
    } else if (/^[1-9]$/.test(key) && Number(key) <= MARK_COLORS.length) {
      setColor(MARK_COLORS[Number(key) - 1].value)
      used = true
    } else if (key === 'w') {
      setWidth(width.value === MARK_WIDTHS[0] ? MARK_WIDTHS[1] : MARK_WIDTHS[0])
      used = true
    }
    if (!used) return
    event.preventDefault()
    event.stopPropagation()
  }

  function setRectSource(source) {
    currentRect = source
  }

  // Another picture ends the session; so does leaving the view.
  watch(pictureId, close)
  onBeforeUnmount(close)

  return {
    active,
    tool,
    color,
    width,
    marks,
    shown,
    selected,
    selectedMark,
    textEdit,
    canUndo,
    canRedo,
    open,
    close,
    setTool,
    setColor,
    setWidth,
    setSelectedText,
    setSelectedValue,
    deleteSelected,
    undo,
    redo,
    startTextEdit,
    finishTextEdit,
    editText,
    cancelTextEdit,
    pointerDown,
    pointerMove,
    pointerUp,
    cancelGesture,
    setRectSource,
  }
}
