import { markRaw, reactive } from 'vue'
import { Reason } from './api.js'

// The pictures the phone sends, one row each, in the order they were picked.
// A few go at a time: a phone on Wi-Fi gains nothing from more, and the
// plug-in decodes each as it arrives.

export const ItemState = Object.freeze({
  Waiting: 'waiting',
  Sending: 'sending',
  Added: 'added',
  Failed: 'failed',
})

export const DescriptionState = Object.freeze({
  None: 'none',
  Saving: 'saving',
  Saved: 'saved',
  Failed: 'failed',
})

export const CONCURRENT_UPLOADS = 2

// A busy plug-in (its receiver full, or the instance closing) is asked again
// after these pauses before the row shows the refusal.
export const BUSY_RETRY_MS = [1000, 3000, 9000]

// A description typed after the picture went is sent once typing pauses.
export const DESCRIBE_DELAY_MS = 800

// Refusals that say the link itself is no good: sending more would only add
// wrong tries, which the plug-in counts against this phone.
const linkReasons = new Set([Reason.Link, Reason.Attempts])

export function normaliseDescription(text) {
  const trimmed = String(text ?? '').trim()
  return trimmed === '' ? null : trimmed
}

// `send(file, { description, onProgress })` and `describe(id, description)`
// do the requests and resolve with outcomes ({ ok: true, id } or { ok: false,
// reason, detail }); they never reject. `onOutcome` hears every outcome.
export function createUploadQueue({
  send,
  describe,
  onOutcome = () => {},
  concurrency = CONCURRENT_UPLOADS,
  busyRetryMs = BUSY_RETRY_MS,
  describeDelayMs = DESCRIBE_DELAY_MS,
}) {
  const state = reactive({ items: [], halted: null })
  let nextKey = 1
  let active = 0
  let wakeTimer = null
  const describeTimers = new Map()

  function fail(item, reason, detail = '') {
    item.state = ItemState.Failed
    item.reason = reason
    item.detail = detail
  }

  // After a refusal of the link nothing more is sent until resume(): rows that
  // were waiting show the same refusal, with their own "Retry".
  function halt(reason) {
    state.halted = reason
    for (const item of state.items) if (item.state === ItemState.Waiting) fail(item, reason)
  }

  function pump() {
    clearTimeout(wakeTimer)
    wakeTimer = null
    if (state.halted) return
    const now = Date.now()
    let soonest = Infinity
    for (const item of state.items) {
      if (active >= concurrency) return
      if (item.state !== ItemState.Waiting) continue
      if (item.retryAt > now) soonest = Math.min(soonest, item.retryAt)
      else start(item)
    }
    if (soonest !== Infinity) wakeTimer = setTimeout(pump, soonest - now)
  }

  async function start(item) {
    active += 1
    item.state = ItemState.Sending
    item.progress = 0
    item.reason = null
    item.detail = ''
    const description = normaliseDescription(item.description)
    const outcome = await send(item.file, {
      description,
      onProgress: (fraction) => {
        if (item.state === ItemState.Sending) item.progress = Math.min(1, Math.max(0, fraction))
      },
    })
    active -= 1
    settle(item, outcome, description)
    onOutcome(outcome)
    pump()
  }

  function settle(item, outcome, description) {
    if (outcome.ok) {
      item.state = ItemState.Added
      item.id = outcome.id
      item.progress = 1
      item.busyTries = 0
      item.sentDescription = description
      // typed while the picture was on its way
      if (normaliseDescription(item.description) !== description) saveDescription(item)
      return
    }
    if (outcome.reason === Reason.Busy && item.busyTries < busyRetryMs.length) {
      item.retryAt = Date.now() + busyRetryMs[item.busyTries]
      item.busyTries += 1
      item.state = ItemState.Waiting
      return
    }
    fail(item, outcome.reason, outcome.detail)
    if (linkReasons.has(outcome.reason)) halt(outcome.reason)
  }

  function add(files) {
    for (const file of files) {
      state.items.push({
        key: nextKey++,
        file: markRaw(file),
        name: file.name || 'picture',
        state: ItemState.Waiting,
        progress: 0,
        reason: null,
        detail: '',
        id: null,
        busyTries: 0,
        retryAt: 0,
        description: '',
        sentDescription: null,
        descriptionState: DescriptionState.None,
        descriptionReason: null,
        describing: false,
        describeAgain: false,
      })
      if (state.halted) fail(state.items[state.items.length - 1], state.halted)
    }
    pump()
  }

  function retry(item) {
    if (item.state !== ItemState.Failed) return
    item.state = ItemState.Waiting
    item.reason = null
    item.detail = ''
    item.progress = 0
    item.busyTries = 0
    item.retryAt = 0
    // the user asks for it: maybe the plug-in took back its refusal, maybe not
    state.halted = null
    pump()
  }

  // The link is good again (a new one was scanned): rows refused for the
  // link go again, and so does anything else that was held back.
  function resume() {
    state.halted = null
    for (const item of state.items) if (item.state === ItemState.Failed && linkReasons.has(item.reason)) retry(item)
    pump()
  }

  async function saveDescription(item) {
    clearTimeout(describeTimers.get(item.key))
    describeTimers.delete(item.key)
    if (item.state !== ItemState.Added) return
    if (item.describing) {
      item.describeAgain = true
      return
    }
    const wanted = normaliseDescription(item.description)
    if (wanted === item.sentDescription) {
      if (item.descriptionState !== DescriptionState.None) item.descriptionState = DescriptionState.Saved
      return
    }
    item.describing = true
    item.descriptionState = DescriptionState.Saving
    const outcome = await describe(item.id, wanted)
    item.describing = false
    if (outcome.ok) {
      item.sentDescription = wanted
      item.descriptionState = DescriptionState.Saved
      item.descriptionReason = null
    } else {
      item.descriptionState = DescriptionState.Failed
      item.descriptionReason = outcome.reason
    }
    onOutcome(outcome)
    if (!outcome.ok && linkReasons.has(outcome.reason)) halt(outcome.reason)
    if (item.describeAgain) {
      item.describeAgain = false
      if (outcome.ok) saveDescription(item)
    }
  }

  // Before the picture is sent the text simply goes with it; after, it is
  // sent on its own once typing pauses.
  function setDescription(item, text) {
    item.description = text
    if (item.state !== ItemState.Added) return
    clearTimeout(describeTimers.get(item.key))
    describeTimers.set(
      item.key,
      setTimeout(() => saveDescription(item), describeDelayMs),
    )
  }

  // Leaving the field sends what is pending at once.
  function flushDescription(item) {
    if (describeTimers.has(item.key)) saveDescription(item)
  }

  function dispose() {
    clearTimeout(wakeTimer)
    for (const timer of describeTimers.values()) clearTimeout(timer)
    describeTimers.clear()
  }

  return {
    state,
    add,
    retry,
    resume,
    setDescription,
    flushDescription,
    saveDescription,
    dispose,
  }
}
