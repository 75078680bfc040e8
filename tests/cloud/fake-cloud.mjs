// Stand-in for the cloud service, served over real HTTP and WebSocket on
// loopback so that the plug-in's and the page's tests exercise their real
// network code. Tests steer it through the JSON control API under "/__control/".
//
//   node fake-cloud.mjs [--port N]     prints "LISTENING <port>" when ready
//   import { startFakeCloud } from './fake-cloud.mjs'

import { createServer } from 'node:http';
import { fstatSync, realpathSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { WebSocketServer } from 'ws';

const HOST = '127.0.0.1';
const MAX_BODY_BYTES = 64 * 1024 * 1024;
const SOCKET_PATH = '/socket/websocket';

// A 1 x 1 PNG: the page renders "qrcode" as an image, and a real PNG keeps
// browser screenshots free of broken-image icons.
const QR_PNG_BASE64 =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';

const DEFAULT_TOKENS = {
  'good-token': { user: { id: 'u1', email: 'musician@example.com', account_id: 'acc1' } },
};

const DEFAULT_QR_CODE = 'K7Q2-9XWD';

// Version "v2" is the newer one and holds the track with pictures, so that
// picking a project's most recent version lands on something to show. Item
// keys sort in the order the pictures should be downloaded.
function defaultProjects(baseUrl) {
  const item = (id, position, description, insertedAt) => ({
    id,
    type: 'picture',
    url: { full: `${baseUrl}/files/${id}.jpg` },
    description,
    position,
    inserted_at: insertedAt,
  });
  return {
    p1: {
      id: 'p1',
      title: 'Album Sessions',
      inserted_at: '2024-01-10T09:00:00Z',
      versions: {
        v1: {
          id: 'v1',
          title: 'First mix',
          inserted_at: '2024-01-10T09:00:00Z',
          tracks: {
            t1: { id: 't1', title: 'Drums', items: {} },
          },
        },
        v2: {
          id: 'v2',
          title: 'Second mix',
          inserted_at: '2024-03-05T14:30:00Z',
          tracks: {
            t2: {
              id: 't2',
              title: 'Guitar',
              items: {
                i1: item('i1', 0, 'Amp settings', '2024-03-05T14:31:00Z'),
                i2: item('i2', 1, null, '2024-03-05T14:32:00Z'),
                i3: item('i3', 2, 'Pedal board', '2024-03-05T14:33:00Z'),
                i4: {
                  id: 'i4',
                  type: 'note',
                  text: 'Retune before the take',
                  position: 3,
                  inserted_at: '2024-03-05T14:34:00Z',
                },
              },
            },
            t3: { id: 't3', title: 'Vocals', items: {} },
          },
        },
      },
    },
    p2: {
      id: 'p2',
      title: 'Live Set',
      inserted_at: '2024-02-01T18:00:00Z',
      versions: {
        v3: {
          id: 'v3',
          title: 'Rehearsal',
          inserted_at: '2024-02-01T18:00:00Z',
          tracks: {
            t4: { id: 't4', title: 'Bass', items: {} },
          },
        },
      },
    },
  };
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const clone = (v) => structuredClone(v);
const ownValues = (v) => (isObject(v) ? Object.values(v) : []);

class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

function parseJson(text) {
  if (text.trim() === '') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    throw new HttpError(400, 'body is not JSON');
  }
}

function splitUrl(rawUrl) {
  const q = rawUrl.indexOf('?');
  const path = q < 0 ? rawUrl : rawUrl.slice(0, q);
  const search = q < 0 ? '' : rawUrl.slice(q + 1);
  return { path, query: Object.fromEntries(new URLSearchParams(search)) };
}

function decodeSegment(segment) {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(new HttpError(413, 'body too large'));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function corsHeaders(req) {
  const origin = req.headers.origin;
  const headers = {
    'access-control-allow-origin': origin || '*',
    'access-control-expose-headers': '*',
    vary: 'Origin',
  };
  if (origin) headers['access-control-allow-credentials'] = 'true';
  return headers;
}

function preflightHeaders(req) {
  const headers = {
    ...corsHeaders(req),
    'access-control-allow-methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
    'access-control-allow-headers': req.headers['access-control-request-headers'] || '*',
    'access-control-max-age': '600',
  };
  // Chromium asks before a page from a public or local origin talks to loopback.
  if (req.headers['access-control-request-private-network']) {
    headers['access-control-allow-private-network'] = 'true';
  }
  return headers;
}

function lowerCaseKeys(obj) {
  const out = {};
  for (const [k, v] of Object.entries(obj || {})) out[k.toLowerCase()] = String(v);
  return out;
}

function validateScript(s) {
  if (!isObject(s)) throw new HttpError(400, 'script must be an object');
  if (typeof s.method !== 'string' || s.method === '') throw new HttpError(400, 'script needs "method"');
  if (typeof s.path !== 'string' || !s.path.startsWith('/')) {
    throw new HttpError(400, 'script needs "path" starting with "/"');
  }
  if (s.status !== undefined && !(Number.isInteger(s.status) && s.status >= 100 && s.status <= 599)) {
    throw new HttpError(400, '"status" must be an HTTP status code');
  }
  if (s.times !== undefined && s.times !== null && !(Number.isInteger(s.times) && s.times > 0)) {
    throw new HttpError(400, '"times" must be a positive integer');
  }
  if (s.delayMs !== undefined && !(Number.isFinite(s.delayMs) && s.delayMs >= 0)) {
    throw new HttpError(400, '"delayMs" must be a number >= 0');
  }
  if (s.headers !== undefined && !isObject(s.headers)) throw new HttpError(400, '"headers" must be an object');
  return {
    method: s.method.toUpperCase(),
    path: s.path,
    status: s.status ?? 200,
    body: s.body,
    headers: lowerCaseKeys(s.headers),
    delayMs: s.delayMs ?? 0,
    remaining: s.times ?? Infinity,
    hangUp: s.hangUp === true,
    hold: s.hold === true,
    // a held answer with neither status nor body is the service's own
    asUsual: s.hold === true && s.status === undefined && s.body === undefined,
  };
}

export async function startFakeCloud({ port = 0 } = {}) {
  let baseUrl = '';
  let state;
  const sockets = new Set(); // live WebSocket clients, each with ws.topics and ws.index
  const timers = new Set(); // pending delayed answers, cleared on close
  const held = new Set(); // answers held until /__control/release, as functions that send them

  function freshState() {
    return {
      tokens: clone(DEFAULT_TOKENS),
      projects: defaultProjects(baseUrl),
      files: new Map(),
      scripts: [],
      requests: [],
      qr: { jwt: null, token: DEFAULT_QR_CODE, qrcode: QR_PNG_BASE64 },
      live: { connections: [], joins: [], messages: [] },
      nextId: 1000,
    };
  }

  // Held answers are never sent once the test that held them is over.
  function dropHeld() {
    for (const answer of held) answer.drop();
    held.clear();
  }

  function dropLiveSockets() {
    const n = sockets.size;
    for (const ws of sockets) ws.terminate();
    sockets.clear();
    return n;
  }

  function takeScript(method, path) {
    const i = state.scripts.findIndex((s) => s.method === method && s.path === path);
    if (i < 0) return null;
    const script = state.scripts[i];
    script.remaining -= 1;
    if (script.remaining <= 0) state.scripts.splice(i, 1);
    return script;
  }

  function newId(prefix, taken) {
    let id;
    do id = `${prefix}${state.nextId++}`;
    while (taken && Object.hasOwn(taken, id));
    return id;
  }

  function ensureProjectsObject() {
    if (!isObject(state.projects)) state.projects = {};
    return state.projects;
  }

  function findVersion(versionId) {
    for (const project of ownValues(state.projects)) {
      const versions = isObject(project) ? project.versions : undefined;
      if (isObject(versions) && isObject(versions[versionId])) return versions[versionId];
    }
    return null;
  }

  function allTracks() {
    const tracks = [];
    for (const [projectId, project] of Object.entries(isObject(state.projects) ? state.projects : {})) {
      if (!isObject(project)) continue;
      for (const version of ownValues(project.versions)) {
        if (!isObject(version)) continue;
        for (const [trackId, track] of Object.entries(isObject(version.tracks) ? version.tracks : {})) {
          if (isObject(track)) tracks.push({ projectId, trackId, track });
        }
      }
    }
    return tracks;
  }

  // The picture is looked up in the project and track the client names first,
  // then anywhere, so a test tree does not have to match the selection exactly.
  function findItem(itemId, projectId, trackId) {
    const tracks = allTracks();
    const preferred = tracks.filter((t) => t.projectId === projectId && t.trackId === trackId);
    for (const { track } of [...preferred, ...tracks]) {
      if (isObject(track.items) && isObject(track.items[itemId])) return track.items[itemId];
    }
    return null;
  }

  // ---- cloud service API -------------------------------------------------

  function handleApi(method, path, body, headers) {
    const json = (status, value) => ({ status, body: value });
    const segments = path.split('/').filter((s) => s !== '').map(decodeSegment);
    const route = `${method} ${path.replace(/\/+$/, '') || '/'}`;

    if (route === 'GET /') return json(200, { service: 'fake-cloud', ok: true });

    if (route === 'GET /api/v1/me') {
      const match = /^Bearer (.+)$/.exec(headers.authorization || '');
      if (match && Object.hasOwn(state.tokens, match[1])) return json(200, state.tokens[match[1]]);
      return json(401, { error: 'unauthorized' });
    }

    if (route === 'GET /api/v1/projects') return json(200, { projects: state.projects });

    if (method === 'GET' && segments.length === 4 && path.startsWith('/api/v1/projects/')) {
      const projects = isObject(state.projects) ? state.projects : {};
      const project = Object.hasOwn(projects, segments[3]) ? projects[segments[3]] : null;
      return project === null ? json(404, { error: 'not found' }) : json(200, project);
    }

    if (route === 'POST /api/v1/projects') {
      const title = parseJson(body)?.project?.title;
      if (typeof title !== 'string') return json(422, { errors: { title: ["can't be blank"] } });
      const projects = ensureProjectsObject();
      const now = new Date().toISOString();
      const id = newId('p', projects);
      const versionId = newId('v');
      const project = {
        id,
        title,
        inserted_at: now,
        versions: { [versionId]: { id: versionId, title: 'Version 1', inserted_at: now, tracks: {} } },
      };
      projects[id] = project;
      return json(201, project);
    }

    if (route === 'POST /api/v1/tracks') {
      const request = parseJson(body);
      const title = request?.track?.title;
      if (typeof title !== 'string') return json(422, { errors: { title: ["can't be blank"] } });
      const version = findVersion(request?.version_id);
      if (!version) return json(404, { error: 'version not found' });
      if (!isObject(version.tracks)) version.tracks = {};
      const id = newId('t', version.tracks);
      const track = { id, title, items: {} };
      version.tracks[id] = track;
      return json(201, track);
    }

    if (method === 'PUT' && segments.length === 4 && path.startsWith('/api/v1/pictures/')) {
      const request = parseJson(body);
      if (!isObject(request?.picture) || !('description' in request.picture)) {
        return json(422, { errors: { description: ['is missing'] } });
      }
      const item = findItem(segments[3], request.project_id, request.track_id);
      if (!item) return json(404, { error: 'not found' });
      item.description = request.picture.description;
      return json(201, item);
    }

    if (method === 'GET' && segments.length === 2 && segments[0] === 'files') {
      const bytes = state.files.get(segments[1]);
      if (!bytes) return json(404, { error: 'not found' });
      return { status: 200, body: bytes, headers: { 'content-type': 'image/jpeg' } };
    }

    if (method === 'GET' && segments.length === 2 && segments[0] === 'redirect') {
      const n = /^\d+$/.test(segments[1]) ? Number(segments[1]) : NaN;
      if (!Number.isSafeInteger(n)) return json(404, { error: 'not found' });
      if (n === 0) return json(200, { redirected: true });
      return { status: 302, body: '', headers: { location: `/redirect/${n - 1}` } };
    }

    if (route === 'POST /qrtoken/generate') {
      return json(200, { qrcode: state.qr.qrcode, token: state.qr.token });
    }

    if (route === 'POST /qrtoken/validated') {
      return json(200, state.qr.jwt === null ? {} : { jwt: state.qr.jwt });
    }

    if (route === 'GET /api/plugin-version') {
      return json(200, { version_number: 1, version_text: '0.0.1' });
    }

    return json(404, { error: 'not found' });
  }

  // ---- control API -------------------------------------------------------

  function handleControl(method, path, raw) {
    const body = () => parseJson(raw.toString('utf8'));
    const ok = (extra = {}) => ({ status: 200, body: { ok: true, ...extra } });
    const route = `${method} ${path}`;

    if (route === 'POST /__control/reset') {
      dropLiveSockets();
      dropHeld();
      state = freshState();
      return ok();
    }
    if (route === 'POST /__control/release') {
      const answers = [...held];
      held.clear();
      for (const answer of answers) answer();
      return ok({ released: answers.length });
    }
    if (route === 'POST /__control/script') {
      state.scripts.push(validateScript(body()));
      return ok();
    }
    if (route === 'GET /__control/requests') return { status: 200, body: state.requests };
    if (route === 'DELETE /__control/requests') {
      state.requests = [];
      return ok();
    }
    if (route === 'GET /__control/projects') return { status: 200, body: state.projects };
    if (route === 'PUT /__control/projects') {
      state.projects = body() ?? null;
      return ok();
    }
    if (route === 'PUT /__control/tokens') {
      const tokens = body();
      if (!isObject(tokens)) throw new HttpError(400, 'tokens must be an object');
      state.tokens = tokens;
      return ok();
    }
    if (method === 'PUT' && path.startsWith('/__control/files/') && path.length > '/__control/files/'.length) {
      state.files.set(decodeSegment(path.slice('/__control/files/'.length)), Buffer.from(raw));
      return ok({ bytes: raw.length });
    }
    if (route === 'PUT /__control/qr') {
      const qr = body();
      if (!isObject(qr)) throw new HttpError(400, 'qr must be an object');
      if ('jwt' in qr) state.qr.jwt = qr.jwt ?? null;
      if ('token' in qr) state.qr.token = qr.token;
      if ('qrcode' in qr) state.qr.qrcode = qr.qrcode;
      return ok();
    }
    if (route === 'GET /__control/live') {
      const { connections, joins, messages } = state.live;
      return { status: 200, body: { connections, joins, messages } };
    }
    if (route === 'POST /__control/live/push') {
      const push = body();
      if (!isObject(push) || typeof push.topic !== 'string' || typeof push.event !== 'string') {
        throw new HttpError(400, 'push needs "topic" and "event"');
      }
      const frame = JSON.stringify([null, null, push.topic, push.event, push.payload ?? {}]);
      let delivered = 0;
      for (const ws of sockets) {
        if (ws.topics.has(push.topic) && ws.readyState === ws.OPEN) {
          ws.send(frame);
          delivered += 1;
        }
      }
      return ok({ delivered });
    }
    if (route === 'POST /__control/live/drop') return ok({ dropped: dropLiveSockets() });

    return { status: 404, body: { error: 'unknown control endpoint' } };
  }

  // ---- HTTP plumbing -----------------------------------------------------

  function send(req, res, answer) {
    const headers = { ...corsHeaders(req) };
    let payload = answer.body;
    if (payload === undefined) payload = '';
    else if (!Buffer.isBuffer(payload) && typeof payload !== 'string') payload = JSON.stringify(payload);
    if (!(Buffer.isBuffer(answer.body) || answer.body === undefined)) headers['content-type'] = 'application/json';
    Object.assign(headers, answer.headers || {});
    const bytes = Buffer.isBuffer(payload) ? payload : Buffer.from(payload, 'utf8');
    headers['content-length'] = String(bytes.length);
    res.writeHead(answer.status, headers);
    res.end(bytes);
  }

  async function onRequest(req, res) {
    const { path, query } = splitUrl(req.url);
    const method = req.method.toUpperCase();
    try {
      const raw = await readBody(req);

      if (path.startsWith('/__control/')) {
        if (method === 'OPTIONS') return send(req, res, { status: 204, headers: preflightHeaders(req) });
        return send(req, res, handleControl(method, path, raw));
      }

      state.requests.push({
        method,
        path,
        query,
        headers: { ...req.headers },
        body: raw.toString('utf8'),
        bodyBase64: raw.toString('base64'),
      });

      const script = takeScript(method, path);
      if (script) {
        const answer = () => {
          if (script.hangUp) return req.socket.destroy();
          if (script.asUsual) return send(req, res, handleApi(method, path, raw.toString('utf8'), req.headers));
          send(req, res, { status: script.status, body: script.body, headers: script.headers });
        };
        if (script.hold) {
          const release = () => {
            held.delete(release);
            answer();
          };
          release.drop = () => req.socket.destroy();
          held.add(release);
        } else if (script.delayMs > 0) {
          const t = setTimeout(() => {
            timers.delete(t);
            answer();
          }, script.delayMs);
          timers.add(t);
        } else {
          answer();
        }
        return;
      }

      if (method === 'OPTIONS') return send(req, res, { status: 204, headers: preflightHeaders(req) });
      send(req, res, handleApi(method, path, raw.toString('utf8'), req.headers));
    } catch (err) {
      const status = err instanceof HttpError ? err.status : 500;
      if (!(err instanceof HttpError)) process.stderr.write(`fake-cloud: ${err.stack || err}\n`);
      if (!res.headersSent) send(req, res, { status, body: { error: err.message } });
    }
  }

  // ---- live channel (Phoenix Channels, "2.0.0" JSON frames) ---------------

  const wss = new WebSocketServer({ noServer: true });

  function onLiveFrame(ws, data, isBinary) {
    if (isBinary) return;
    let frame;
    try {
      frame = JSON.parse(data.toString('utf8'));
    } catch {
      return;
    }
    if (!Array.isArray(frame) || frame.length !== 5) return;
    const [joinRef, ref, topic, event, payload] = frame;
    state.live.messages.push({ connection: ws.index, joinRef, ref, topic, event, payload });
    if (event === 'phx_join') {
      state.live.joins.push({ connection: ws.index, topic, payload });
      ws.topics.add(topic);
    } else if (event === 'phx_leave') {
      ws.topics.delete(topic);
    }
    if (ref === null || ref === undefined) return;
    ws.send(JSON.stringify([joinRef, ref, topic, 'phx_reply', { status: 'ok', response: {} }]));
  }

  function onUpgrade(req, socket, head) {
    const { path, query } = splitUrl(req.url);
    state.requests.push({
      method: 'GET',
      path,
      query,
      headers: { ...req.headers },
      body: '',
      bodyBase64: '',
    });
    socket.on('error', () => {});
    const script = takeScript('GET', path);
    if (script || path !== SOCKET_PATH) {
      if (script?.hangUp) return socket.destroy();
      const status = script ? script.status : 404;
      const text = script?.body === undefined ? '' : typeof script.body === 'string' ? script.body : JSON.stringify(script.body);
      socket.end(`HTTP/1.1 ${status} Refused\r\nContent-Length: ${Buffer.byteLength(text)}\r\nConnection: close\r\n\r\n${text}`);
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      ws.topics = new Set();
      ws.index = state.live.connections.length;
      const record = { query, open: true };
      state.live.connections.push(record);
      sockets.add(ws);
      ws.on('message', (data, isBinary) => onLiveFrame(ws, data, isBinary));
      ws.on('error', () => {});
      ws.on('close', () => {
        record.open = false;
        sockets.delete(ws);
      });
    });
  }

  // ---- lifecycle ---------------------------------------------------------

  const server = createServer((req, res) => {
    onRequest(req, res);
  });
  server.on('upgrade', onUpgrade);
  server.on('clientError', (err, socket) => socket.destroy());

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, HOST, () => {
      server.off('error', reject);
      resolve();
    });
  });
  const boundPort = server.address().port;
  baseUrl = `http://${HOST}:${boundPort}`;
  state = freshState();

  let closing = null;
  function close() {
    closing ??= new Promise((resolve) => {
      for (const t of timers) clearTimeout(t);
      timers.clear();
      dropHeld();
      dropLiveSockets();
      wss.close();
      server.close(() => resolve());
      server.closeAllConnections();
    });
    return closing;
  }

  return { port: boundPort, url: baseUrl, wsUrl: `ws://${HOST}:${boundPort}/socket`, close };
}

// ---- command line ----------------------------------------------------------

function parsePort(argv) {
  const i = argv.indexOf('--port');
  const text = i >= 0 ? argv[i + 1] : argv.find((a) => a.startsWith('--port='))?.slice('--port='.length);
  if (text === undefined) return 0;
  const port = Number(text);
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    process.stderr.write(`fake-cloud: bad --port ${text}\n`);
    process.exit(2);
  }
  return port;
}

// Only a pipe or socket on stdin means a parent is holding it; /dev/null or a
// closed descriptor would read as end-of-file at once and stop the server.
function stdinIsHeldByParent() {
  try {
    const stat = fstatSync(0);
    return stat.isFIFO() || stat.isSocket();
  } catch {
    return false;
  }
}

async function main() {
  let fake;
  try {
    fake = await startFakeCloud({ port: parsePort(process.argv.slice(2)) });
  } catch (err) {
    process.stderr.write(`fake-cloud: ${err.message}\n`);
    process.exit(1);
  }
  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    fake.close().then(() => process.exit(0));
    setTimeout(() => process.exit(0), 2000).unref();
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  if (stdinIsHeldByParent()) {
    process.stdin.on('end', stop);
    process.stdin.on('close', stop);
    process.stdin.on('error', stop);
    process.stdin.resume();
  }
  process.stdout.write(`LISTENING ${fake.port}\n`);
}

function isMainModule() {
  try {
    return realpathSync(process.argv[1]) === realpathSync(fileURLToPath(import.meta.url));
  } catch {
    return false;
  }
}

if (process.argv[1] && isMainModule()) main();
