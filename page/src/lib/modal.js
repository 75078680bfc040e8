import { nextTick, onBeforeUnmount, ref, watch } from 'vue'

// Dialogs open right now, the top one last. Page-wide keys (the pager's arrows)
// stand still while any of them is open.
const openDialogs = ref([])

export function anyDialogOpen() {
  return openDialogs.value.length > 0
}

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',')

function focusablesIn(element) {
  return [...element.querySelectorAll(FOCUSABLE)].filter((el) => el.getClientRects().length > 0)
}

// Keyboard behaviour of a modal dialog: while `isOpen()` is true the dialog
// takes the focus (`initialFocus` or its first control), Tab and Shift+Tab go
// round inside `box`, Escape calls `close`; once closed, the focus goes back to
// where it was before.
export function useModal(isOpen, box, close, { initialFocus } = {}) {
  // a symbol, so the reactive list hands back the very same value
  const token = Symbol('dialog')
  let returnTo = null
  let active = false

  const isTop = () => openDialogs.value[openDialogs.value.length - 1] === token

  function onKeyDown(event) {
    if (!isTop() || !box.value) return
    if (event.key === 'Escape') {
      event.preventDefault()
      event.stopPropagation()
      close()
      return
    }
    if (event.key !== 'Tab') return
    const items = focusablesIn(box.value)
    const current = document.activeElement
    if (items.length === 0) {
      event.preventDefault()
      box.value.focus()
      return
    }
    const first = items[0]
    const last = items[items.length - 1]
    if (!box.value.contains(current)) {
      event.preventDefault()
      ;(event.shiftKey ? last : first).focus()
    } else if (event.shiftKey && (current === first || current === box.value)) {
      event.preventDefault()
      last.focus()
    } else if (!event.shiftKey && current === last) {
      event.preventDefault()
      first.focus()
    }
  }

  async function opened() {
    if (active) return
    active = true
    returnTo = document.activeElement
    openDialogs.value = [...openDialogs.value, token]
    document.addEventListener('keydown', onKeyDown, true)
    await nextTick()
    if (!active || !box.value) return
    const target = initialFocus?.value ?? focusablesIn(box.value)[0] ?? box.value
    target.focus()
  }

  function closed({ restoreFocus = true } = {}) {
    if (!active) return
    active = false
    openDialogs.value = openDialogs.value.filter((item) => item !== token)
    document.removeEventListener('keydown', onKeyDown, true)
    const target = returnTo
    returnTo = null
    // the opener may have gone meanwhile (a signed-in bar, a deleted picture's pager)
    if (restoreFocus && target && target !== document.body && target.isConnected) target.focus()
  }

  watch(isOpen, (open) => (open ? opened() : closed()), { immediate: true })
  onBeforeUnmount(() => closed({ restoreFocus: false }))
}
