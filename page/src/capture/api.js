// The capture page's requests to the instance's receiver. Every one carries
// the link's secret in a header; every answer is turned into an outcome here,
// so the rest of the page never reads a status code.

export const LINK_HEADER = 'X-Rigshot-Link'

// Why a request did not do what it was for, and how the page says it.
export const Reason = Object.freeze({
  NotAPicture: 'not-a-picture',
  TooLarge: 'too-large',
  CloudMode: 'cloud-mode',
  Link: 'link',
  Attempts: 'attempts',
  Busy: 'busy',
  Unknown: 'unknown',
  Unreachable: 'unreachable',
  Unexpected: 'unexpected',
})

export const reasonText = Object.freeze({
  [Reason.NotAPicture]: 'Not a picture',
  [Reason.TooLarge]: 'Too large',
  [Reason.CloudMode]: 'The track is in cloud mode',
  [Reason.Link]: 'The link is no longer valid',
  [Reason.Attempts]: 'Too many wrong links from this phone: wait a few minutes',
  [Reason.Busy]: 'The plug-in is busy: try again in a moment',
  [Reason.Unknown]: 'The plug-in no longer has this picture',
  [Reason.Unreachable]: 'The plug-in could not be reached',
  [Reason.Unexpected]: 'The plug-in gave an unexpected answer',
})

// The reason a status stands for when the body does not name one.
const reasonOfStatus = {
  400: Reason.NotAPicture,
  401: Reason.Link,
  404: Reason.Unknown,
  409: Reason.CloudMode,
  413: Reason.TooLarge,
  429: Reason.Attempts,
  503: Reason.Busy,
}

const knownReasons = new Set(Object.values(Reason))

function parse(text) {
  try {
    const value = JSON.parse(text)
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {}
  } catch {
    return {}
  }
}

// A refusal from an answer that is not a success: the reason the body names
// when it is one this page knows, else the one its status stands for. Status 0
// is a request that got no answer at all.
export function refusal(status, body) {
  if (status === 0) return { ok: false, reason: Reason.Unreachable, detail: '' }
  const named = typeof body.error === 'string' && knownReasons.has(body.error) ? body.error : null
  const reason = named ?? reasonOfStatus[status] ?? Reason.Unexpected
  return { ok: false, reason, detail: typeof body.detail === 'string' ? body.detail : '' }
}

// The outcome of a picture's upload from the status and the text of the answer.
export function uploadOutcome(status, text) {
  const body = parse(text)
  if (status === 200) {
    return body.status === 'added' && typeof body.id === 'string' && body.id !== ''
      ? { ok: true, id: body.id }
      : refusal(-1, body)
  }
  return refusal(status, body)
}

// The outcome of the link check: the track's title and mode, or a refusal.
export function infoOutcome(status, text) {
  const body = parse(text)
  if (status === 200) {
    return {
      ok: true,
      title: typeof body.title === 'string' ? body.title : '',
      mode: body.mode === 'cloud' ? 'cloud' : 'local',
    }
  }
  return refusal(status, body)
}

export function describeOutcome(status, text) {
  const body = parse(text)
  if (status === 200) return body.status === 'described' ? { ok: true } : refusal(-1, body)
  return refusal(status, body)
}

async function request(secret, method, path, { body, headers = {} } = {}) {
  try {
    const response = await fetch(path, {
      method,
      headers: { ...headers, [LINK_HEADER]: secret },
      body,
      cache: 'no-store',
    })
    return [response.status, await response.text()]
  } catch {
    return [0, '']
  }
}

export async function fetchInfo(secret) {
  return infoOutcome(...(await request(secret, 'GET', '/api/capture/info')))
}

// `description` is text or null (none).
export async function sendDescription(secret, id, description) {
  const [status, text] = await request(secret, 'PUT', `/api/capture/picture/${encodeURIComponent(id)}/description`, {
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ description }),
  })
  return describeOutcome(status, text)
}

// Sends the file's bytes as they are; its type and name travel in headers. The
// upload's progress (0 to 1) goes to `onProgress`, which only XMLHttpRequest
// reports. Resolves with the outcome, never rejects.
export function sendPicture(secret, file, { description = null, onProgress = () => {} } = {}) {
  return new Promise((resolve) => {
    const xhr = new XMLHttpRequest()
    const fail = () => resolve(uploadOutcome(0, ''))
    try {
      xhr.open('POST', '/api/capture/picture')
      xhr.setRequestHeader(LINK_HEADER, secret)
      xhr.setRequestHeader('Content-Type', file.type || 'application/octet-stream')
      xhr.setRequestHeader('X-Rigshot-File-Name', encodeURIComponent(file.name || 'picture'))
      if (description) xhr.setRequestHeader('X-Rigshot-Description', encodeURIComponent(description))
    } catch {
      fail()
      return
    }
    xhr.upload.onprogress = (event) => {
      if (event.lengthComputable && event.total > 0) onProgress(event.loaded / event.total)
    }
    xhr.onload = () => resolve(uploadOutcome(xhr.status, xhr.responseText))
    xhr.onerror = fail
    xhr.onabort = fail
    xhr.ontimeout = fail
    xhr.send(file)
  })
}
