// The page's own requests to the cloud service. Any failure, network or JSON,
// reads as an empty answer (null) so callers only test for a usable object.
async function requestJson(baseUrl, path, options) {
  try {
    const response = await fetch(`${baseUrl ?? ''}${path}`, {
      ...options,
      headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
    })
    const answer = await response.json()
    return answer && typeof answer === 'object' && Object.keys(answer).length > 0 ? answer : null
  } catch {
    return null
  }
}

export function postJson(baseUrl, path, body) {
  return requestJson(baseUrl, path, { method: 'POST', body: JSON.stringify(body) })
}

export function getJson(baseUrl, path) {
  return requestJson(baseUrl, path, { method: 'GET' })
}
