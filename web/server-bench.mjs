// The page's server under clients that hold sockets, printed: the server
// (node web/server.js, a process of its own) is given STUCK clients that ask
// for the engine's largest file and never read, then IDLE sockets that send
// nothing; the script prints the server's open descriptors and the sockets it
// still holds at once, and again after the server's idle time.
//
//   node web/server-bench.mjs [IDLE [STUCK]]      (defaults 5000 and 20)
//
// Run it with the engines built into build-wasm/; raise `ulimit -n` above
// IDLE for this shell. Linux only (the descriptors are read from /proc).
import { spawn } from 'node:child_process';
import { readdirSync, statSync } from 'node:fs';
import { connect } from 'node:net';
import { fileURLToPath } from 'node:url';

const idle = Number(process.argv[2] || 5000);
const stuck = Number(process.argv[3] || 20);
const SETTLE_MS = 25000;   // longer than the server's idle time
const ENGINE_DIR = fileURLToPath(new URL('../build-wasm/', import.meta.url));
const biggest = ['moorvantle.wasm', 'moorvantle-single.wasm']
  .map((name) => ({ name, size: statSync(ENGINE_DIR + name).size })).sort((a, b) => b.size - a.size)[0];

const server = spawn(process.execPath, [fileURLToPath(new URL('server.js', import.meta.url)), '0'],
  { stdio: ['ignore', 'pipe', 'inherit'] });
const port = await new Promise((resolve) => {
  server.stdout.setEncoding('utf8');
  server.stdout.on('data', (text) => {
    const match = /127\.0\.0\.1:(\d+)/.exec(text);
    if (match) resolve(Number(match[1]));
  });
});
const descriptors = () => readdirSync(`/proc/${server.pid}/fd`).length;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const before = descriptors();

const readers = [];
for (let i = 0; i < stuck; i++) {
  const socket = connect(port, '127.0.0.1');
  socket.pause();
  socket.on('error', () => {});
  socket.write(`GET /engine/${biggest.name} HTTP/1.1\r\nHost: x\r\n\r\n`);
  readers.push(socket);
}
const sockets = [];
for (let i = 0; i < idle; i++) {
  const socket = connect(port, '127.0.0.1');
  socket.on('error', () => {});
  sockets.push(socket);
  if (i % 500 === 499) await sleep(50);
}
await sleep(2000);
console.log(`server descriptors before: ${before}`);
console.log(`${idle} idle sockets and ${stuck} clients not reading ${biggest.name} (${(biggest.size / 1e6).toFixed(1)} MB): ` +
  `server descriptors after 2 s: ${descriptors()}`);
await sleep(SETTLE_MS);
console.log(`after ${(SETTLE_MS + 2000) / 1000} s: server descriptors ${descriptors()}`);
for (const socket of [...sockets, ...readers]) socket.destroy();
server.kill();
