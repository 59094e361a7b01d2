// A small static server for the page: web/ at /, the WebAssembly engines'
// files (build-wasm/moorvantle.js, .wasm, .worker.js, moorvantle-single.js,
// .wasm) at /engine/. Every answer carries the two headers that make the page
// cross-origin isolated, without which the browser gives no SharedArrayBuffer
// and the page runs the one-thread engine:
//   Cross-Origin-Opener-Policy: same-origin
//   Cross-Origin-Embedder-Policy: require-corp
// (startServer({isolation: false}) leaves them out, for the tests of that
// case.) It listens on the loopback address only.
//
//   node web/server.js [PORT] [ENGINE_DIR]       (defaults 8018, build-wasm)
//
// A port that is no number from 0 to 65535 (exit 2), or one that cannot be
// had (exit 1), is refused with a one-line message.
//
// The server's hold on the machine is bounded: it keeps at most
// MAX_CONNECTIONS sockets open (one more is closed as it comes), closes a
// socket on which nothing has moved for IDLE_MS (a client that opens and
// sends nothing, or one that asks for an engine file of megabytes and never
// reads it, so that its answer cannot be written), and gives a request that
// trickles in HEADERS_MS to send its head. A request line and headers over
// MAX_HEADER_BYTES are answered 431, a head that does not come in time 408,
// any other request it cannot parse 400 (a NUL in the path too), each on a
// socket closed after it.
import { createServer } from 'node:http';
import { realpathSync } from 'node:fs';
import { constants } from 'node:fs';
import { open } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const WEB_DIR = fileURLToPath(new URL('.', import.meta.url));
const REAL_WEB_DIR = realpathSync(WEB_DIR) + sep;
const DEFAULT_ENGINE_DIR = resolve(WEB_DIR, '..', 'build-wasm');
const DEFAULT_PORT = 8018;
const MAX_CONNECTIONS = 256;     // a page opens a handful at a time
const IDLE_MS = 20000;           // a socket with nothing read or written for this long is closed
const HEADERS_MS = 10000;        // a request's head must have come by then
const MAX_HEADER_BYTES = 16384;  // the request line and headers together
const ENGINE_FILES = new Set(['moorvantle.js', 'moorvantle.wasm', 'moorvantle.worker.js',
                              'moorvantle-single.js', 'moorvantle-single.wasm']);

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
};

const ISOLATION_HEADERS = {
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Cross-Origin-Embedder-Policy': 'require-corp',
  'Cross-Origin-Resource-Policy': 'same-origin',
};

const BAD_REQUEST = Symbol('bad request');

// The file a request path names, null when it is outside what is served, or
// BAD_REQUEST for a path no file can have (a NUL byte in it).
// A path under web/ is served only when its real location (symlinks
// followed) is under web/ too: a symlink that leads out of it is answered as
// missing, so the page's folder never exposes more than it holds. The
// engine's five files are served from the engine folder as named.
function fileFor(urlPath, engineDir) {
  let path;
  try {
    path = decodeURIComponent(urlPath.split('?')[0]);
  } catch {
    return null;
  }
  if (path.includes('\0')) return BAD_REQUEST;
  if (path.startsWith('/engine/')) {
    const name = path.slice('/engine/'.length);
    return ENGINE_FILES.has(name) ? join(engineDir, name) : null;
  }
  if (path.endsWith('/')) path += 'index.html';
  const file = normalize(join(WEB_DIR, path));
  if (!file.startsWith(WEB_DIR) || file.slice(WEB_DIR.length).split(sep).includes('tests')) return null;
  let real;
  try {
    real = realpathSync(file);
  } catch {
    return file;   // missing or unreadable: the open below gives the answer
  }
  return real.startsWith(REAL_WEB_DIR) ? file : null;
}

// The status that answers a failed open or read: the client may not have
// it, it is not there, the server is short of descriptors or memory for now,
// or something else went wrong.
function statusFor(error) {
  switch (error && error.code) {
    case 'EACCES': case 'EPERM': return 403;
    case 'ENOENT': case 'ENOTDIR': case 'EISDIR': case 'ELOOP': case 'ENAMETOOLONG': return 404;
    case 'EMFILE': case 'ENFILE': case 'ENOMEM': case 'EAGAIN': case 'EBUSY': return 503;
    default: return 500;
  }
}

const REASONS = { 400: 'bad request\n', 403: 'forbidden\n', 404: 'not found\n', 500: 'cannot read the file\n', 503: 'busy, try again\n' };

// Answers one request. The file is opened first and its size taken from the
// open descriptor, so that a file replaced or taken away between the two
// cannot be answered with the wrong length; every failure of the open or of
// the read is answered (or, once the body has begun, ends that response) and
// never ends the server.
async function answer(request, response, engineDir, headers) {
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.writeHead(405, headers).end();
    return;
  }
  const fail = (status) => {
    if (response.headersSent) response.destroy();
    else response.writeHead(status, { ...headers, 'Content-Type': 'text/plain' }).end(REASONS[status]);
  };
  const file = fileFor(request.url, engineDir);
  if (!file || file === BAD_REQUEST) {
    fail(file ? 400 : 404);
    return;
  }
  let handle;
  try {
    // Non-blocking, so that a FIFO cannot hold the open for ever (a regular
    // file reads as ever).
    handle = await open(file, constants.O_RDONLY | (constants.O_NONBLOCK || 0));
    const info = await handle.stat();
    if (!info.isFile()) {
      await handle.close();
      fail(404);
      return;
    }
    response.writeHead(200, {
      ...headers,
      'Content-Type': TYPES[extname(file)] || 'application/octet-stream',
      'Content-Length': info.size,
      'Cache-Control': 'no-cache',
    });
    if (request.method === 'HEAD') {
      await handle.close();
      response.end();
      return;
    }
  } catch (error) {
    if (handle) await handle.close().catch(() => {});
    fail(statusFor(error));
    return;
  }
  const stream = handle.createReadStream();   // closes the handle when it ends or fails
  stream.on('error', () => fail(500));
  response.on('close', () => stream.destroy());
  stream.pipe(response);
}

// The answer to a request the parser refused, as the text to write straight
// to its socket (there is no response object for it).
function refusal(error) {
  const [status, reason] = error.code === 'HPE_HEADER_OVERFLOW' ? [431, 'Request Header Fields Too Large'] :
    error.code === 'ERR_HTTP_REQUEST_TIMEOUT' ? [408, 'Request Timeout'] : [400, 'Bad Request'];
  const body = `${reason.toLowerCase()}\n`;
  return `HTTP/1.1 ${status} ${reason}\r\nContent-Type: text/plain\r\nContent-Length: ${body.length}\r\n` +
    `Connection: close\r\n\r\n${body}`;
}

// Starts the server. The bounds (see the head of this file) can be set for
// tests: `maxConnections` and `idleMs`. Node checks request heads against
// HEADERS_MS at its own interval (30 s): a shorter one was seen to keep a
// socket that sends nothing from ever timing out.
export function startServer({
  port = DEFAULT_PORT, engineDir = DEFAULT_ENGINE_DIR, isolation = true,
  maxConnections = MAX_CONNECTIONS, idleMs = IDLE_MS,
} = {}) {
  const headers = isolation ? ISOLATION_HEADERS : {};
  const server = createServer({
    maxHeaderSize: MAX_HEADER_BYTES,
    headersTimeout: HEADERS_MS,
    requestTimeout: 2 * HEADERS_MS,   // the whole request (a GET has no body); the answer is bounded by idleMs
  }, (request, response) => {
    answer(request, response, engineDir, headers).catch(() => response.destroy());
  });
  server.maxConnections = maxConnections;
  // No 'timeout' listener: Node then destroys the idle socket itself.
  server.setTimeout(idleMs);
  server.on('clientError', (error, socket) => {
    if (!socket.writable || error.code === 'ECONNRESET') {
      socket.destroy();
      return;
    }
    socket.end(refusal(error));
    // A client that never reads the refusal is not kept waiting on.
    socket.setTimeout(idleMs, () => socket.destroy());
  });
  return new Promise((resolvePromise, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      server.on('error', () => {});   // a failure after the start (a client's) never ends the server
      resolvePromise(server);
    });
  });
}

// The port of the command line: a whole number from 0 (any free port) to
// 65535, or null.
export function parsePort(text) {
  if (!/^\d{1,5}$/.test(text)) return null;
  const port = Number(text);
  return port <= 65535 ? port : null;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const port = process.argv[2] === undefined ? DEFAULT_PORT : parsePort(process.argv[2]);
  if (port === null) {
    console.error(`server.js: the port must be a whole number from 0 to 65535, not '${process.argv[2]}'`);
    process.exit(2);
  }
  const engineDir = process.argv[3] ? resolve(process.argv[3]) : DEFAULT_ENGINE_DIR;
  try {
    const server = await startServer({ port, engineDir });
    console.log(`Moorvantle's page: http://127.0.0.1:${server.address().port}/  (Ctrl-C ends)`);
  } catch (error) {
    const why = error.code === 'EADDRINUSE' ? 'it is in use' : error.code === 'EACCES' ? 'permission denied' : error.message;
    console.error(`server.js: cannot listen on 127.0.0.1:${port}: ${why}`);
    process.exit(1);
  }
}
