import { test, describe, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';
import { startFakeCloud } from './fake-cloud.mjs';

const SCRIPT = fileURLToPath(new URL('./fake-cloud.mjs', import.meta.url));

function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

describe('command line', () => {
  const cases = [
    ['its stdin closes', (child) => child.stdin.end()],
    ['it gets SIGTERM', (child) => child.kill('SIGTERM')],
  ];
  for (const [why, stop] of cases) {
    test(`prints LISTENING, serves, and exits cleanly when ${why}`, async () => {
      const child = spawn(process.execPath, [SCRIPT], { stdio: ['pipe', 'pipe', 'inherit'] });
      const exited = once(child, 'exit');
      try {
        let out = '';
        child.stdout.setEncoding('utf8');
        const line = await withTimeout(
          new Promise((resolve) => {
            child.stdout.on('data', (chunk) => {
              out += chunk;
              if (out.includes('\n')) resolve(out);
            });
          }),
          5000,
          'LISTENING',
        );
        const match = /^LISTENING (\d+)\n$/.exec(line);
        assert.ok(match, `unexpected first output ${JSON.stringify(line)}`);
        const res = await fetch(`http://127.0.0.1:${match[1]}/`);
        assert.equal(res.status, 200);
        await res.json();
        stop(child);
        const [code, signal] = await withTimeout(exited, 5000, 'exit');
        assert.deepEqual([code, signal], [0, null]);
      } finally {
        if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      }
    });
  }
});

describe('fake cloud', () => {
  let fake;
  const url = (path) => `${fake.url}${path}`;
  const control = async (method, path, body) => {
    const res = await fetch(url(`/__control/${path}`), {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    assert.equal(res.status, 200, `control ${method} ${path}`);
    return res.json();
  };

  before(async () => {
    fake = await startFakeCloud();
  });
  after(() => fake.close());
  beforeEach(() => control('POST', 'reset'));

  test('"/me" answers the user for a known token and 401 otherwise', async () => {
    const cases = [
      [{ authorization: 'Bearer good-token' }, 200, { user: { id: 'u1', email: 'musician@example.com', account_id: 'acc1' } }],
      [{ authorization: 'Bearer other-token' }, 401, { error: 'unauthorized' }],
      [{ authorization: '' }, 401, { error: 'unauthorized' }],
      [{}, 401, { error: 'unauthorized' }],
    ];
    for (const [headers, status, body] of cases) {
      const res = await fetch(url('/api/v1/me'), { headers });
      assert.equal(res.status, status, JSON.stringify(headers));
      assert.deepEqual(await res.json(), body);
    }
    const me = { user: { id: 'u9', email: 'x@example.com', account_id: 42 } };
    await control('PUT', 'tokens', { t9: me });
    assert.deepEqual(await (await fetch(url('/api/v1/me'), { headers: { authorization: 'Bearer t9' } })).json(), me);
    assert.equal((await fetch(url('/api/v1/me'), { headers: { authorization: 'Bearer good-token' } })).status, 401);
  });

  test('default tree has the promised shape and its picture URLs are served by registered bytes', async () => {
    const { projects } = await (await fetch(url('/api/v1/projects'))).json();
    assert.equal(Object.keys(projects).length, 2);
    const [first] = Object.values(projects);
    const versions = Object.values(first.versions);
    assert.equal(versions.length, 2);
    assert.notEqual(versions[0].inserted_at, versions[1].inserted_at);
    const items = versions.flatMap((v) => Object.values(v.tracks)).map((t) => Object.values(t.items));
    const mixed = items.find((list) => list.length === 4);
    assert.equal(mixed.filter((i) => i.type === 'picture').length, 3);

    const picture = mixed.find((i) => i.type === 'picture');
    assert.ok(picture.url.full.startsWith(`${fake.url}/files/`));
    assert.equal((await fetch(picture.url.full)).status, 404);
    const bytes = Buffer.from([0xff, 0xd8, 0xff, 0x00, 0x80, 0xfe, 0xff, 0xd9]);
    const name = picture.url.full.slice(`${fake.url}/files/`.length);
    await fetch(url(`/__control/files/${name}`), { method: 'PUT', body: bytes });
    const file = await fetch(picture.url.full);
    assert.equal(file.headers.get('content-type'), 'image/jpeg');
    assert.deepEqual(Buffer.from(await file.arrayBuffer()), bytes);

    assert.deepEqual(await (await fetch(url(`/api/v1/projects/${first.id}`))).json(), first);
    assert.equal((await fetch(url('/api/v1/projects/missing'))).status, 404);
  });

  test('edits answer 201 and land in the tree; reset brings the defaults back', async () => {
    const post = (path, body, method = 'POST') =>
      fetch(url(path), { method, headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });

    const created = await post('/api/v1/projects/', { project: { title: 'New song' } });
    assert.equal(created.status, 201);
    const project = await created.json();
    assert.equal(typeof project.id, 'string');
    assert.equal(project.title, 'New song');
    const [versionId] = Object.keys(project.versions);
    assert.equal(typeof project.versions[versionId].inserted_at, 'string');

    const trackRes = await post('/api/v1/tracks/', { version_id: versionId, track: { title: 'Keys' } });
    assert.equal(trackRes.status, 201);
    const track = await trackRes.json();
    assert.deepEqual(track, { id: track.id, title: 'Keys', items: {} });

    const tree = await control('GET', 'projects');
    assert.deepEqual(tree[project.id].versions[versionId].tracks[track.id], track);

    const pictureRes = await post(
      '/api/v1/pictures/i2',
      { project_id: 'p1', track_id: 't2', picture: { description: 'Mic position' } },
      'PUT',
    );
    assert.equal(pictureRes.status, 201);
    assert.equal((await pictureRes.json()).description, 'Mic position');

    await control('POST', 'reset');
    const after = await control('GET', 'projects');
    assert.equal(after[project.id], undefined);
    assert.equal(after.p1.versions.v2.tracks.t2.items.i2.description, null);
  });

  test('scripts override the default answer for a number of requests, then fall back', async () => {
    await control('POST', 'script', { method: 'GET', path: '/api/v1/me', status: 500, body: '<html>not json', times: 2 });
    await control('POST', 'script', { method: 'GET', path: '/', status: 503, headers: { 'X-Extra': 'yes' }, body: { down: true } });
    for (let i = 0; i < 2; i++) {
      const res = await fetch(url('/api/v1/me?x=1'));
      assert.equal(res.status, 500);
      assert.equal(await res.text(), '<html>not json');
    }
    assert.equal((await fetch(url('/api/v1/me'))).status, 401);
    for (let i = 0; i < 3; i++) {
      const res = await fetch(url('/'));
      assert.equal(res.status, 503);
      assert.equal(res.headers.get('x-extra'), 'yes');
      assert.deepEqual(await res.json(), { down: true });
    }
  });

  test('a scripted delay holds the answer back, and a hang-up gives no answer at all', async () => {
    await control('POST', 'script', { method: 'POST', path: '/qrtoken/validated', delayMs: 300, body: { jwt: 'late' } });
    const started = Date.now();
    const res = await fetch(url('/qrtoken/validated'), { method: 'POST' });
    assert.deepEqual(await res.json(), { jwt: 'late' });
    assert.ok(Date.now() - started >= 290, 'answered before the delay');

    await control('POST', 'script', { method: 'GET', path: '/', hangUp: true, times: 1 });
    await assert.rejects(fetch(url('/')));
    assert.equal((await fetch(url('/'))).status, 200);
  });

  test('a held answer waits for the release; without status and body it is the usual one', async () => {
    await fetch(url('/__control/files/held.jpg'), { method: 'PUT', body: Buffer.from([0xff, 0xd8, 0xff, 0xd9]) });
    await control('POST', 'script', { method: 'GET', path: '/files/held.jpg', hold: true, times: 1 });
    let answered = false;
    const pending = fetch(url('/files/held.jpg')).then(async (res) => {
      answered = true;
      return [res.status, Buffer.from(await res.arrayBuffer())];
    });
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(answered, false);
    assert.deepEqual(await control('POST', 'release'), { ok: true, released: 1 });
    assert.deepEqual(await pending, [200, Buffer.from([0xff, 0xd8, 0xff, 0xd9])]);
    assert.deepEqual(await control('POST', 'release'), { ok: true, released: 0 });
  });

  test('every request but control ones is recorded with headers, query and body', async () => {
    const body = Buffer.from([0x7b, 0x7d, 0x00, 0xff]);
    await fetch(url('/api/plugin-version?os=linux&x=a%20b'), { headers: { 'X-Mixed-Case': 'v', authorization: '' } });
    await fetch(url('/qrtoken/generate'), { method: 'POST', body });
    const requests = await control('GET', 'requests');
    assert.equal(requests.length, 2);
    const [version, generate] = requests;
    assert.equal(version.method, 'GET');
    assert.equal(version.path, '/api/plugin-version');
    assert.deepEqual(version.query, { os: 'linux', x: 'a b' });
    assert.equal(version.headers['x-mixed-case'], 'v');
    assert.equal(version.headers.authorization, '');
    assert.equal(generate.method, 'POST');
    assert.deepEqual(Buffer.from(generate.bodyBase64, 'base64'), body);
    assert.equal(generate.body, body.toString('utf8'));

    await fetch(url('/__control/requests'), { method: 'DELETE' });
    assert.deepEqual(await control('GET', 'requests'), []);
  });

  test('the sign-in endpoints answer a code, then a token once one is set', async () => {
    const call = async (path) => (await fetch(url(path), { method: 'POST', body: '{}' })).json();
    const started = await call('/qrtoken/generate');
    assert.equal(typeof started.token, 'string');
    assert.equal(Buffer.from(started.qrcode, 'base64').subarray(1, 4).toString(), 'PNG');
    assert.deepEqual(await call('/qrtoken/validated'), {});
    await control('PUT', 'qr', { jwt: 'signed-in' });
    assert.deepEqual(await call('/qrtoken/validated'), { jwt: 'signed-in' });
    const version = await (await fetch(url('/api/plugin-version?os=linux'))).json();
    assert.equal(typeof version.version_number, 'number');
    assert.equal(typeof version.version_text, 'string');
  });

  test('a redirect chain is followed to its end, one 302 per hop', async () => {
    const res = await fetch(url('/redirect/5'));
    assert.equal(res.status, 200);
    assert.deepEqual(await res.json(), { redirected: true });
    const hops = (await control('GET', 'requests')).map((r) => r.path);
    assert.deepEqual(hops, [5, 4, 3, 2, 1, 0].map((n) => `/redirect/${n}`));
    const one = await fetch(url('/redirect/2'), { redirect: 'manual' });
    assert.equal(one.status, 302);
    assert.equal(one.headers.get('location'), '/redirect/1');
  });

  test('CORS preflights are answered and answers carry CORS headers', async () => {
    const origin = 'http://localhost:5173';
    const pre = await fetch(url('/qrtoken/generate'), {
      method: 'OPTIONS',
      headers: { origin, 'access-control-request-method': 'POST', 'access-control-request-headers': 'content-type' },
    });
    assert.equal(pre.status, 204);
    assert.equal(pre.headers.get('access-control-allow-origin'), origin);
    assert.match(pre.headers.get('access-control-allow-methods'), /POST/);
    assert.equal(pre.headers.get('access-control-allow-headers'), 'content-type');
    await control('POST', 'script', { method: 'GET', path: '/api/v1/me', status: 500 });
    const res = await fetch(url('/api/v1/me'), { headers: { origin } });
    assert.equal(res.headers.get('access-control-allow-origin'), origin);
  });

  test('live channel: Phoenix joins, replies, server pushes, recording and drop', async () => {
    const ws = new WebSocket(`${fake.wsUrl}/websocket?token=good-token&vsn=2.0.0`);
    const frames = [];
    const waiters = [];
    ws.on('message', (data) => {
      frames.push(JSON.parse(data.toString()));
      for (const w of waiters.splice(0)) w();
    });
    const next = (pred, what) =>
      withTimeout(
        new Promise((resolve) => {
          const check = () => {
            const hit = frames.find(pred);
            if (hit) resolve(hit);
            else waiters.push(check);
          };
          check();
        }),
        3000,
        what,
      );
    const closed = once(ws, 'close');
    try {
      await withTimeout(once(ws, 'open'), 3000, 'open');
      const localTopic = 'local:acc1';
      const instanceTopic = 'local_instance:acc1_23817';
      const joinPayload = { presence: true, instance_id: 23817, title: 'Drums' };
      ws.send(JSON.stringify(['1', '1', localTopic, 'phx_join', joinPayload]));
      ws.send(JSON.stringify(['2', '2', instanceTopic, 'phx_join', {}]));
      ws.send(JSON.stringify([null, '3', 'phoenix', 'heartbeat', {}]));
      ws.send(JSON.stringify(['1', '4', localTopic, 'update_track', { title: 'Kick' }]));
      const ok = { status: 'ok', response: {} };
      assert.deepEqual(await next((f) => f[1] === '1', 'join reply'), ['1', '1', localTopic, 'phx_reply', ok]);
      assert.deepEqual(await next((f) => f[1] === '2', 'join reply'), ['2', '2', instanceTopic, 'phx_reply', ok]);
      assert.deepEqual(await next((f) => f[1] === '3', 'heartbeat reply'), [null, '3', 'phoenix', 'phx_reply', ok]);
      assert.deepEqual(await next((f) => f[1] === '4', 'push reply'), ['1', '4', localTopic, 'phx_reply', ok]);

      const picture = { url: `${fake.url}/files/p.jpg`, format: 'jpeg', description: null };
      const push = { topic: instanceTopic, event: 'new_picture', payload: picture };
      assert.deepEqual(await control('POST', 'live/push', push), { ok: true, delivered: 1 });
      assert.deepEqual(await next((f) => f[3] === 'new_picture', 'push'), [null, null, instanceTopic, 'new_picture', picture]);

      const live = await control('GET', 'live');
      assert.deepEqual(live.connections.map((c) => c.query), [{ token: 'good-token', vsn: '2.0.0' }]);
      assert.deepEqual(
        live.joins.map(({ topic, payload }) => ({ topic, payload })),
        [{ topic: localTopic, payload: joinPayload }, { topic: instanceTopic, payload: {} }],
      );
      assert.deepEqual(
        live.messages.map((m) => m.event),
        ['phx_join', 'phx_join', 'heartbeat', 'update_track'],
      );
      assert.deepEqual(live.messages[3].payload, { title: 'Kick' });

      ws.send(JSON.stringify(['2', '5', instanceTopic, 'phx_leave', {}]));
      await next((f) => f[1] === '5', 'leave reply');
      assert.equal((await control('POST', 'live/push', push)).delivered, 0);

      assert.equal((await control('POST', 'live/drop')).dropped, 1);
      await withTimeout(closed, 3000, 'close after drop');
    } finally {
      ws.terminate();
    }
  });

  test('a scripted answer refuses the live channel upgrade', async () => {
    await control('POST', 'script', { method: 'GET', path: '/socket/websocket', status: 403, times: 1 });
    const ws = new WebSocket(`${fake.wsUrl}/websocket?token=bad&vsn=2.0.0`);
    ws.on('error', () => {});
    const [, res] = await withTimeout(once(ws, 'unexpected-response'), 3000, 'refusal');
    assert.equal(res.statusCode, 403);
    ws.terminate();
    assert.deepEqual((await control('GET', 'live')).connections, []);
  });
});
