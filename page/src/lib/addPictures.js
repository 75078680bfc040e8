import { computed, ref } from 'vue'
import { v4 as uuidv4 } from 'uuid'
import { callNative } from '../bridge.js'

// Browsers leave the type of HEIC and HEIF files empty, so the name decides
// for them, and for the other picture formats when a file manager gives no type.
const PICTURE_EXTENSIONS = ['.jpg', '.jpeg', '.png', '.gif', '.webp', '.heic', '.heif', '.avif']

// What the file choosers offer: the types the plug-in decodes, and the
// extensions for the files browsers give no type.
export const PICTURE_CHOOSER_ACCEPT =
  'image/png, image/jpeg, image/gif, image/webp, image/heic, image/heif, image/avif, .heic, .heif, .avif, .webp'

export function isPicture(file) {
  if (typeof file?.type === 'string' && file.type.startsWith('image/')) return true
  const name = String(file?.name ?? '').toLowerCase()
  return PICTURE_EXTENSIONS.some((extension) => name.endsWith(extension))
}

const LISTED_NAMES = 3

// The toast for files that are not pictures; names a few of them.
export function refusalMessage(files) {
  const names = files.slice(0, LISTED_NAMES).map((file) => file.name || 'unnamed file')
  const more = files.length - names.length
  return `Only pictures can be added: ${names.join(', ')}${more > 0 ? ` and ${more} more` : ''}`
}

function readAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(reader.result)
    reader.onerror = () => reject(reader.error)
    reader.readAsDataURL(file)
  })
}

// "n of m" while files go to the plug-in, or null. The chooser, a drop and a
// paste all feed one line: a drop during a long selection joins the end of it,
// and the count grows, so two batches never race each other to the plug-in.
const progress = ref(null)
export const adding = computed(() => progress.value)

const batches = []
let done = 0
let total = 0

// One file at a time: each is read, then handed over, and the next waits until
// the plug-in has stored the last. A file that cannot be read gives up the
// rest of its own batch, not the batches after it.
async function drain() {
  while (batches.length > 0) {
    const batch = batches[0]
    let index = 0
    try {
      for (; index < batch.files.length; index += 1) {
        done += 1
        progress.value = { done, total }
        const dataUrl = await readAsDataUrl(batch.files[index])
        await callNative('addLocalPicture', uuidv4(), dataUrl)
      }
    } catch (error) {
      console.error(error)
      total -= batch.files.length - index - 1
    }
    batches.shift()
    batch.finished()
  }
  done = 0
  total = 0
  progress.value = null
}

// Hands `files` to the plug-in as new local pictures, after any still going.
// Resolves once they are all through.
export function addPictureFiles(files) {
  const list = [...files]
  if (list.length === 0) return Promise.resolve()
  return new Promise((finished) => {
    batches.push({ files: list, finished })
    total += list.length
    if (batches.length === 1) drain()
    else progress.value = { done, total }
  })
}

// Whether a drag or a drop carries files (and not text or a link from the page).
export function carriesFiles(event) {
  return [...(event.dataTransfer?.types ?? [])].includes('Files')
}

// The files of a paste: clipboard items first, the list browsers fill from
// them otherwise; never both, which would add each picture twice.
export function pastedFiles(clipboardData) {
  if (!clipboardData) return []
  const fromItems = [...(clipboardData.items ?? [])]
    .filter((item) => item.kind === 'file')
    .map((item) => item.getAsFile())
    .filter(Boolean)
  return fromItems.length > 0 ? fromItems : [...(clipboardData.files ?? [])]
}
