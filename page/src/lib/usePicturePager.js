import { computed, onBeforeUnmount, ref, watch } from 'vue'
import { createKeyedDebounce } from './keyedDebounce.js'

const DESCRIPTION_DELAY_MS = 1000

// The pager shared by the local and cloud views: the shown picture, wrap-around paging, and
// its description saved through `nativeName` one second after the last keystroke, always to
// the picture it was typed for.
export function usePicturePager(pictures, saveNative) {
  const currentIndex = ref(0)
  const description = ref('')
  const current = computed(() => pictures()[currentIndex.value] ?? null)
  const saveDescription = createKeyedDebounce(saveNative, DESCRIPTION_DELAY_MS)
  // The picture the user went to. When the list changes under it (a picture arriving or going
  // before it, a reorder), the pager goes where that picture went instead of showing whichever
  // neighbour now sits at the old index; when it has gone, the one that took its place shows,
  // or the first when it was the last. The local view's moves step the index ahead of the
  // plug-in's reorder and leave this on the moved picture, which the reorder then brings back.
  let followed = pictures()[0]?.id

  watch(pictures, (list) => {
    const at = list.findIndex((picture) => picture.id === followed)
    if (at >= 0) currentIndex.value = at
    else if (list.length < currentIndex.value + 1) currentIndex.value = 0
    followed = list[currentIndex.value]?.id
  })

  function show(index) {
    currentIndex.value = index
    followed = pictures()[index]?.id
  }

  // Showing a picture loads its description; it never saves. A description the plug-in sends
  // back for the shown picture is taken too, unless the user's own text for it is still
  // waiting to be saved.
  watch(
    () => [current.value?.id, current.value?.description],
    ([id, text], previous) => {
      const sameId = previous && previous[0] === id
      if (sameId && id !== undefined && saveDescription.isPending(id)) return
      description.value = text ?? ''
    },
    { immediate: true },
  )

  function onDescriptionInput(event) {
    description.value = event.target.value
    if (current.value) saveDescription.schedule(current.value.id, description.value)
  }

  function previous() {
    const count = pictures().length
    if (count === 0) return
    show(currentIndex.value === 0 ? count - 1 : currentIndex.value - 1)
  }

  function next() {
    const count = pictures().length
    if (count === 0) return
    show(currentIndex.value >= count - 1 ? 0 : currentIndex.value + 1)
  }

  // Leaving the view must not lose a description typed a moment ago.
  onBeforeUnmount(() => saveDescription.flushAll())

  return { currentIndex, description, current, onDescriptionInput, previous, next }
}
