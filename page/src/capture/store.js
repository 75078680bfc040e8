import { defineStore } from 'pinia'
import { ref } from 'vue'
import { Reason, fetchInfo, sendDescription, sendPicture } from './api.js'
import { takeLink } from './link.js'
import { createUploadQueue } from './uploadQueue.js'

// Where the page stands with the plug-in.
export const LinkState = Object.freeze({
  Checking: 'checking',
  Ready: 'ready',
  // opened without a link, or with something that is not one
  Missing: 'missing',
  // the plug-in does not know the link: a new one was made, or it was never right
  Invalid: 'invalid',
  // this phone tried too many wrong links and must wait
  Attempts: 'attempts',
  Unreachable: 'unreachable',
})

export const useCaptureStore = defineStore('capture', () => {
  const secret = ref(null)
  const link = ref(LinkState.Checking)
  // null until the plug-in has named the track
  const title = ref(null)
  const mode = ref(null)

  function noteOutcome(outcome) {
    if (outcome.ok) {
      // only a local track stores pictures
      if (outcome.id) mode.value = 'local'
      return
    }
    if (outcome.reason === Reason.Link) link.value = LinkState.Invalid
    else if (outcome.reason === Reason.Attempts) link.value = LinkState.Attempts
    else if (outcome.reason === Reason.CloudMode) mode.value = 'cloud'
  }

  const queue = createUploadQueue({
    send: (file, options) => sendPicture(secret.value, file, options),
    describe: (id, description) => sendDescription(secret.value, id, description),
    onOutcome: noteOutcome,
  })

  // Asks the plug-in whether the link holds, and for the track's title and
  // mode. `quiet` keeps what is shown while asking (a look when the phone
  // comes back to the page).
  async function check({ quiet = false } = {}) {
    const asked = secret.value
    if (!asked) {
      link.value = LinkState.Missing
      return
    }
    if (!quiet) link.value = LinkState.Checking
    const outcome = await fetchInfo(asked)
    // a newer link took over meanwhile; its own check decides
    if (asked !== secret.value) return
    if (outcome.ok) {
      title.value = outcome.title
      mode.value = outcome.mode
      link.value = LinkState.Ready
      queue.resume()
    } else if (outcome.reason === Reason.Link) link.value = LinkState.Invalid
    else if (outcome.reason === Reason.Attempts) link.value = LinkState.Attempts
    else if (!quiet) link.value = LinkState.Unreachable
  }

  // Scanning the code again while this page is open changes only the part
  // after "#", which does not reload it.
  function onHashChange() {
    const taken = takeLink()
    if (taken === null || taken === secret.value) return
    secret.value = taken
    check()
  }

  // Back on the page: the title may have changed, or the plug-in come back.
  // A link already refused is not tried again: the plug-in counts wrong tries.
  function onVisibility() {
    const worthAsking = link.value === LinkState.Ready || link.value === LinkState.Unreachable
    if (document.visibilityState === 'visible' && worthAsking) check({ quiet: true })
  }

  function start() {
    secret.value = takeLink()
    window.addEventListener('hashchange', onHashChange)
    document.addEventListener('visibilitychange', onVisibility)
    return check()
  }

  function stop() {
    window.removeEventListener('hashchange', onHashChange)
    document.removeEventListener('visibilitychange', onVisibility)
    queue.dispose()
  }

  return { link, title, mode, queue, check, start, stop }
})
