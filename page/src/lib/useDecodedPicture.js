import { onBeforeUnmount, shallowRef, watch } from 'vue'

// How long a decode under way may keep the frame from starting on the picture wanted since: a
// display copy decodes in well under this, and one whose bytes never come must not hold the frame
// on the picture before for good.
const DECODE_PATIENCE_MS = 1000

// The picture a frame draws, following `wanted` (a getter of its address, or null) one decode
// behind: a picture is drawn once the browser has it decoded, and the one drawn before stays
// until then. One decode is under way at a time; when it ends, the frame draws it if it is still
// the one wanted and otherwise starts on the one wanted now, so the pictures a held arrow key
// passes meanwhile are neither fetched nor decoded. A display copy takes longer to decode than a
// key repeat on a small machine: drawing each in turn queued decodes faster than they were done
// and left the pager's frames waiting on them.
//
// `drawn` is { url, width, height } (the picture's pixels, 0 when the browser could not tell)
// or null.
export function useDecodedPicture(wanted) {
  const drawn = shallowRef(null)
  // the decode under way: its address and when it started
  let decoding = null
  let recheck = null
  let gone = false

  function decode(url) {
    const attempt = { url, since: performance.now() }
    decoding = attempt
    const image = new Image()
    image.decoding = 'async'
    image.src = url
    // a picture that fails to decode is drawn all the same: the frame shows what the browser can
    const decoded = typeof image.decode === 'function' ? image.decode() : Promise.resolve()
    decoded
      .catch(() => {})
      .then(() => {
        if (gone || decoding !== attempt) return
        decoding = null
        if (wanted() === url) drawn.value = { url, width: image.naturalWidth, height: image.naturalHeight }
        follow()
      })
  }

  function follow() {
    clearTimeout(recheck)
    const url = wanted()
    if (!url) drawn.value = null
    if (url === (drawn.value?.url ?? null) || url === decoding?.url) return
    const patience = decoding ? decoding.since + DECODE_PATIENCE_MS - performance.now() : 0
    if (patience > 0) recheck = setTimeout(follow, patience)
    else decode(url)
  }

  watch(wanted, follow, { immediate: true })
  onBeforeUnmount(() => {
    gone = true
    clearTimeout(recheck)
  })
  return drawn
}
