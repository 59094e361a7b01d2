// The page's server (server.js) under requests that go wrong: a file that
// fails while it is read, a folder where a file should be, a missing file,
// a method it does not serve and a symlink leading out of web/ are each
// answered (or that one response ended) and the server keeps serving; a bad
// or busy port on the command line is a one-line message and an exit code,
// not a stack trace. Requests it cannot parse get a status of their own, and
// the sockets it keeps open are bounded in number and in idle time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, rmSync, symlinkSync, unlinkSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parsePort, startServer } from '../server.js';

const WEB_DIR = fileURLToPath(new URL('..', import.meta.url));
const SERVER = join(WEB_DIR, 'server.js');

// One request: its status and body, or 'aborted' when the response was cut.
function get(port, path, method = 'GET') {
  return new Promise((resolve) => {
    const req = request({ host: '127.0.0.1', port, path, method }, (response) => {
      let body = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => { body += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, body }));
      response.on('aborted', () => resolve({ status: response.statusCode, body: 'aborted' }));
      response.on('error', () => resolve({ status: response.statusCode, body: 'aborted' }));
    });
    req.on('error', () => resolve({ status: 0, body: 'aborted' }));
    req.end();
  });
}

test('every failed request is answered and the server keeps serving', async (t) => {
  const engineDir = mkdtempSync(join(tmpdir(), 'moorvantle-engine-'));
  writeFileSync(join(engineDir, 'moorvantle.js'), '// engine\n');
  mkdirSync(join(engineDir, 'moorvantle.wasm'));   // a folder where a file should be
  // A file that opens but fails when read (EIO), as a file can on a bad disk
  // or while a build replaces it.
  const failingRead = existsSync('/proc/self/mem');
  if (failingRead) symlinkSync('/proc/self/mem', join(engineDir, 'moorvantle-single.wasm'));
  const outside = join(WEB_DIR, `.server-test-outside-${process.pid}`);
  const inside = join(WEB_DIR, `.server-test-inside-${process.pid}.html`);
  symlinkSync(join(engineDir, 'moorvantle.js'), outside);
  symlinkSync(join(WEB_DIR, 'index.html'), inside);
  const server = await startServer({ port: 0, engineDir });
  const port = server.address().port;
  t.after(() => {
    server.close();
    unlinkSync(outside);
    unlinkSync(inside);
    rmSync(engineDir, { recursive: true, force: true });
  });
  const cases = [
    ['/engine/moorvantle.js', 'GET', 200],
    ['/engine/moorvantle.wasm', 'GET', 404],
    ['/engine/moorvantle.worker.js', 'GET', 404],   // missing
    ['/engine/other.js', 'GET', 404],
    ['/../server.js', 'GET', 404],
    ['/tests/server.test.js', 'GET', 404],
    [`/.server-test-outside-${process.pid}`, 'GET', 404],    // leads out of web/: not served
    [`/.server-test-inside-${process.pid}.html`, 'GET', 200],   // stays inside web/: served
    ['/%E0%A4%A', 'GET', 404],
    ['/index.html', 'POST', 405],
    ['/index.html', 'HEAD', 200],
  ];
  if (failingRead) cases.push(['/engine/moorvantle-single.wasm', 'GET', 'aborted']);
  for (const [path, method, expected] of cases) {
    const answer = await get(port, path, method);
    if (expected === 'aborted') assert.equal(answer.body, 'aborted', path);
    else assert.equal(answer.status, expected, `${method} ${path}`);
    // Still serving after each.
    const page = await get(port, '/index.html');
    assert.equal(page.status, 200, `after ${method} ${path}`);
  }
});

test('port arguments', async () => {
  assert.equal(parsePort('0'), 0);
  assert.equal(parsePort('8018'), 8018);
  assert.equal(parsePort('65535'), 65535);
  for (const bad of ['abc', '99999', '65536', '-1', '1.5', '', '80x', ' 80']) assert.equal(parsePort(bad), null, bad);
  const busy = await startServer({ port: 0 });
  const cases = [
    ['abc', 2, /^server\.js: the port must be a whole number from 0 to 65535, not 'abc'\n$/],
    ['99999', 2, /not '99999'\n$/],
    ['-1', 2, /not '-1'\n$/],
    [String(busy.address().port), 1, /^server\.js: cannot listen on 127\.0\.0\.1:\d+: it is in use\n$/],
  ];
  try {
    for (const [port, code, message] of cases) {
      const run = spawnSync(process.execPath, [SERVER, port], { encoding: 'utf8', timeout: 20000 });
      assert.equal(run.status, code, `${port}: ${run.stderr}`);
      assert.match(run.stderr, message, port);
    }
  } finally {
    busy.close();
  }
});

// Sends `text` on a raw socket and resolves with all the server wrote back
// before it closed the socket ('' when it closed without a word).
function raw(port, text) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    let reply = '';
    socket.setEncoding('latin1');
    socket.on('data', (chunk) => { reply += chunk; });
    socket.on('close', () => resolve(reply));
    socket.on('error', () => {});
    socket.write(text);
  });
}

test('requests the parser refuses are answered with a status, and the server goes on', async (t) => {
  const server = await startServer({ port: 0 });
  t.after(() => server.close());
  const port = server.address().port;
  const cases = [
    ['an over-long URL', `GET /${'a'.repeat(20000)} HTTP/1.1\r\nHost: x\r\n\r\n`, 431],
    ['an over-long header', `GET / HTTP/1.1\r\nHost: x\r\nX-Long: ${'b'.repeat(20000)}\r\n\r\n`, 431],
    ['many headers, long together', `GET / HTTP/1.1\r\nHost: x\r\n${'X-Many: cccccccccc\r\n'.repeat(1500)}\r\n`, 431],
    ['a NUL escaped in the path', 'GET /%00 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n', 400],
    ['a NUL escaped in an engine name', 'GET /engine/moorvantle.js%00.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n', 400],
    ['a raw NUL in the path', 'GET /a\0b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n', 400],
    ['no request line at all', 'not http\r\n\r\n', 400],
  ];
  for (const [what, text, status] of cases) {
    const reply = await raw(port, text);
    assert.match(reply, new RegExp(`^HTTP/1\\.1 ${status} `), what);
    assert.equal((await get(port, '/index.html')).status, 200, `after ${what}`);
  }
});

test('open sockets are bounded, and idle ones or ones that never read are closed', async (t) => {
  const engineDir = mkdtempSync(join(tmpdir(), 'moorvantle-engine-'));
  writeFileSync(join(engineDir, 'moorvantle.wasm'), Buffer.alloc(5 << 20, 1));   // as big as the engine
  const server = await startServer({ port: 0, engineDir, maxConnections: 4, idleMs: 300 });
  const port = server.address().port;
  const open = new Set();
  t.after(() => {
    for (const socket of open) socket.destroy();
    server.close();
    rmSync(engineDir, { recursive: true, force: true });
  });
  const count = () => new Promise((resolve) => server.getConnections((error, n) => resolve(n)));
  // Resolves when the socket is closed.
  const watch = (socket) => new Promise((resolve) => {
    open.add(socket);
    socket.on('error', () => {});
    socket.on('close', () => {
      open.delete(socket);
      resolve();
    });
  });

  // Ten sockets that send nothing: the server holds four at most, and closes
  // those too once they have sat idle.
  const idle = [];
  for (let i = 0; i < 10; i++) idle.push(watch(connect(port, '127.0.0.1')));
  await new Promise((resolve) => setTimeout(resolve, 100));
  assert.ok(await count() <= 4, `${await count()} sockets held`);
  await Promise.all(idle);
  assert.equal(await count(), 0);

  // Clients that ask for the engine and never read: the answer cannot be
  // written, and the server closes them. (A paused socket sees its close
  // only once it reads again, so the server's count tells.)
  const stuck = [];
  let asked = 0;
  const allAsked = new Promise((resolve) => server.on('request', () => { if (++asked === 4) resolve(); }));
  for (let i = 0; i < 4; i++) {
    const socket = connect(port, '127.0.0.1');
    socket.pause();
    socket.write('GET /engine/moorvantle.wasm HTTP/1.1\r\nHost: x\r\n\r\n');
    open.add(socket);
    stuck.push(socket);
  }
  await allAsked;
  for (let waited = 0; await count() > 0; waited += 50) {
    assert.ok(waited < 20000, `${await count()} clients that do not read still held`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const closed = stuck.map(watch);
  for (const socket of stuck) socket.resume();
  await Promise.all(closed);

  // And it serves as before.
  assert.equal((await get(port, '/index.html')).status, 200);
});
