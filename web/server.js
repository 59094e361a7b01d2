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
import { createServer } from 'node:http';
import { createReadStream, statSync } from 'node:fs';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const WEB_DIR = fileURLToPath(new URL('.', import.meta.url));
const DEFAULT_ENGINE_DIR = resolve(WEB_DIR, '..', 'build-wasm');
const DEFAULT_PORT = 8018;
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

// The file a request path names, or null when it is outside what is served.
function fileFor(urlPath, engineDir) {
  let path;
  try {
    path = decodeURIComponent(urlPath.split('?')[0]);
  } catch {
    return null;
  }
  if (path.startsWith('/engine/')) {
    const name = path.slice('/engine/'.length);
    return ENGINE_FILES.has(name) ? join(engineDir, name) : null;
  }
  if (path.endsWith('/')) path += 'index.html';
  const file = normalize(join(WEB_DIR, path));
  if (!file.startsWith(WEB_DIR) || file.slice(WEB_DIR.length).split(sep).includes('tests')) return null;
  return file;
}

export function startServer({ port = DEFAULT_PORT, engineDir = DEFAULT_ENGINE_DIR, isolation = true } = {}) {
  const headers = isolation ? ISOLATION_HEADERS : {};
  const server = createServer((request, response) => {
    const file = fileFor(request.url, engineDir);
    let size = -1;
    try {
      if (file && statSync(file).isFile()) size = statSync(file).size;
    } catch { /* missing: answered below */ }
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, headers).end();
      return;
    }
    if (size < 0) {
      response.writeHead(404, { ...headers, 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    response.writeHead(200, {
      ...headers,
      'Content-Type': TYPES[extname(file)] || 'application/octet-stream',
      'Content-Length': size,
      'Cache-Control': 'no-cache',
    });
    if (request.method === 'HEAD') response.end();
    else createReadStream(file).pipe(response);
  });
  return new Promise((resolvePromise, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolvePromise(server));
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const port = process.argv[2] ? Number(process.argv[2]) : DEFAULT_PORT;
  const engineDir = process.argv[3] ? resolve(process.argv[3]) : DEFAULT_ENGINE_DIR;
  const server = await startServer({ port, engineDir });
  console.log(`Moorvantle's page: http://127.0.0.1:${server.address().port}/  (Ctrl-C ends)`);
}
