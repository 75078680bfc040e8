import { onBeforeUnmount, shallowRef, watch } from 'vue'

// The picture a frame draws, following `wanted` (a getter of its address, or null) one decode
// behind: a picture is drawn once the browser has it decoded, and the one drawn before stays
// until then. At most one decode is under way; when it ends, the frame draws it if it is still
// the one wanted and otherwise starts on the one wanted now, so the pictures a held arrow key
// passes while a decode is under way are never fetched or decoded. A display copy takes longer
// to decode than a key repeat on a small machine: drawing each in turn queued decodes faster
// than they were done and left the pager's frames waiting on them.
//
// `drawn` is { url, width, height } (the picture's pixels, 0 when the browser could not tell)
// or null.
export function useDecodedPicture(wanted) {
  const drawn = shallowRef(null)
  let decoding = null
  let gone = false

  function follow() {
    const url = wanted()
    if (decoding || url === (drawn.value?.url ?? null)) return
    if (!url) {
      drawn.value = null
      return
    }
    const image = new Image()
    image.decoding = 'async'
    decoding = url
    image.src = url
    // a picture that fails to decode is drawn all the same: the frame shows what the browser can
    const decoded = typeof image.decode === 'function' ? image.decode() : Promise.resolve()
    decoded
      .catch(() => {})
      .then(() => {
        decoding = null
        if (gone) return
        if (wanted() === url) drawn.value = { url, width: image.naturalWidth, height: image.naturalHeight }
        follow()
      })
  }

  watch(wanted, follow, { immediate: true })
  onBeforeUnmount(() => (gone = true))
  return drawn
}
