// A stand-in for the instance's picture receiver, as far as the capture page
// meets it: "/" and "/capture/..." from the built dist/capture/, under the
// page's Content-Security-Policy, and the capture API behind the link's
// secret, with the plug-in's answers. It keeps every picture it stored and
// every request it saw, so tests can check what reached "the instance".
import { createHash, randomBytes } from 'node:crypto'
import { createServer } from 'node:http'
import { readFile } from 'node:fs/promises'
import { extname, join, normalize } from 'node:path'
import { distDir } from './harness.js'

// What the receiver sends with the page and its files. Thumbnails are object
// URLs of the phone's own files, which only "blob:" lets an image show.
export const CAPTURE_CSP = "default-src 'self'; img-src 'self' blob:"

const LINK_HEADER = 'x-rigshot-link'

const mimeTypes = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' }

export function newSecret() {
  return randomBytes(16).toString('hex')
}

// What the plug-in's decoders would take, by the first bytes.
function isPicture(bytes) {
  if (bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return true
  if (bytes.length >= 8 && bytes.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10])))
    return true
  return (
    bytes.length >= 12 &&
    bytes.toString('latin1', 4, 8) === 'ftyp' &&
    /^(heic|heix|mif1|msf1|avif)$/.test(bytes.toString('latin1', 8, 12))
  )
}

function decodeHeader(value) {
  if (typeof value !== 'string') return null
  try {
    return decodeURIComponent(value)
  } catch {
    return value
  }
}

// `maxBytes`: larger posts are answered 413. `wrongAttempts`: wrong secrets an
// address may try before it is answered 429. `readBytesPerSecond`: how fast a
// post's body is read, to make its upload take a while. `holdReplies`: answers
// to posts wait for release().
export async function startCaptureReceiver({
  title = 'Drums',
  mode = 'local',
  maxBytes = 64 * 1024 * 1024,
  wrongAttempts = 5,
  readBytesPerSecond = 0,
} = {}) {
  const receiver = {
    secret: newSecret(),
    title,
    mode,
    maxBytes,
    readBytesPerSecond,
    holdReplies: false,
    pictures: new Map(),
    requests: [],
    uploadsInFlight: 0,
    mostUploadsAtOnce: 0,
    held: [],
    wrongTries: new Map(),
  }

  const json = (res, status, body) => {
    res.writeHead(status, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' }).end(JSON.stringify(body))
  }

  // The secret check every API route starts with; false when it answered.
  function admitted(req, res) {
    const address = req.socket.remoteAddress
    const tries = receiver.wrongTries.get(address) ?? 0
    if (tries >= wrongAttempts) {
      json(res, 429, { error: 'attempts' })
      return false
    }
    if (req.headers[LINK_HEADER] !== receiver.secret) {
      receiver.wrongTries.set(address, tries + 1)
      json(res, 401, { error: 'link' })
      return false
    }
    return true
  }

  function readBody(req) {
    return new Promise((resolve, reject) => {
      const chunks = []
      req.on('data', (chunk) => {
        chunks.push(chunk)
        if (receiver.readBytesPerSecond > 0) {
          req.pause()
          setTimeout(() => req.resume(), (chunk.length / receiver.readBytesPerSecond) * 1000)
        }
      })
      req.on('end', () => resolve(Buffer.concat(chunks)))
      req.on('error', reject)
    })
  }

  async function postPicture(req, res) {
    receiver.uploadsInFlight += 1
    receiver.mostUploadsAtOnce = Math.max(receiver.mostUploadsAtOnce, receiver.uploadsInFlight)
    try {
      const declared = Number(req.headers['content-length'] ?? 0)
      if (declared > receiver.maxBytes) {
        // answered at once; the rest of the body is read and dropped
        req.resume()
        json(res, 413, { error: 'too-large', detail: `${declared} bytes is more than ${receiver.maxBytes}` })
        return
      }
      const bytes = await readBody(req)
      if (receiver.holdReplies) await new Promise((resolve) => receiver.held.push(resolve))
      if (receiver.mode === 'cloud') return json(res, 409, { error: 'cloud-mode' })
      if (!isPicture(bytes)) return json(res, 400, { error: 'not-a-picture' })
      const id = createHash('sha256').update(bytes).digest('hex')
      if (!receiver.pictures.has(id)) {
        receiver.pictures.set(id, {
          name: decodeHeader(req.headers['x-rigshot-file-name']),
          type: req.headers['content-type'] ?? '',
          description: decodeHeader(req.headers['x-rigshot-description']),
          size: bytes.length,
        })
      }
      json(res, 200, { status: 'added', id })
    } finally {
      receiver.uploadsInFlight -= 1
    }
  }

  async function putDescription(req, res, id) {
    let description
    try {
      ;({ description } = JSON.parse((await readBody(req)).toString('utf8')))
    } catch {
      return json(res, 400, { error: 'bad-request' })
    }
    const picture = receiver.pictures.get(id)
    if (!picture) return json(res, 404, { error: 'unknown' })
    picture.description = description
    json(res, 200, { status: 'described' })
  }

  async function serveFile(res, relative) {
    try {
      const body = await readFile(join(distDir, 'capture', relative))
      res
        .writeHead(200, { 'Content-Type': mimeTypes[extname(relative)] ?? '', 'Content-Security-Policy': CAPTURE_CSP })
        .end(body)
    } catch {
      res.writeHead(404).end()
    }
  }

  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://localhost')
    const path = url.pathname
    receiver.requests.push({ method: req.method, url: req.url, headers: req.headers })
    if (req.method === 'GET' && path === '/') return serveFile(res, 'index.html')
    if (req.method === 'GET' && path.startsWith('/capture/')) {
      const relative = normalize(path.slice('/capture/'.length))
      return relative.startsWith('..') ? res.writeHead(404).end() : serveFile(res, relative)
    }
    if (!path.startsWith('/api/capture/')) return res.writeHead(404).end()
    if (!admitted(req, res)) return req.resume()
    if (req.method === 'GET' && path === '/api/capture/info')
      return json(res, 200, { title: receiver.title, mode: receiver.mode })
    if (req.method === 'POST' && path === '/api/capture/picture') return postPicture(req, res)
    const describe = /^\/api\/capture\/picture\/([0-9a-f]{64})\/description$/.exec(path)
    if (req.method === 'PUT' && describe) return putDescription(req, res, describe[1])
    json(res, 404, { error: 'unknown' })
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address()

  return Object.assign(receiver, {
    origin: `http://127.0.0.1:${port}`,
    link() {
      return `http://127.0.0.1:${port}/#${receiver.secret}`
    },
    // "New link": the old secret stops working at once
    revoke() {
      receiver.secret = newSecret()
    },
    release() {
      const waiting = receiver.held.splice(0)
      for (const resolve of waiting) resolve()
      return waiting.length
    },
    uploads() {
      return receiver.requests.filter((request) => request.method === 'POST')
    },
    close() {
      receiver.release()
      server.closeAllConnections()
      return new Promise((resolve) => server.close(resolve))
    },
  })
}
