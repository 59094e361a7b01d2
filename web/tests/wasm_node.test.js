// The WebAssembly engines under Node, the one with threads and the one without:
// the same bench signature as the native build, and UCI over standard input
// through the input ring (stop and a new game sent while a search runs, lines
// kept in order, the end of input).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const ENGINES = ['moorvantle.js', 'moorvantle-single.js']
  .map((name) => fileURLToPath(new URL(`../../build-wasm/${name}`, import.meta.url)));
const SIGNATURE = readFileSync(new URL('../../tests/data/bench_signature', import.meta.url), 'utf8').trim();

function checkBench(name, path) {
  const run = spawnSync(process.execPath, [path, 'bench'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  assert.equal(run.status, 0, run.stderr);
  assert.match(run.stdout, new RegExp(`^Nodes searched  : ${SIGNATURE}$`, 'm'));
  const rate = /^Nodes\/second    : (\d+)$/m.exec(run.stdout);
  assert.ok(rate, 'the bench prints its rate');
  console.log(`# ${name} bench under Node: ${rate[1]} nodes/s`);
}

// Starts the engine and hands back a reader of its lines.
function startEngine(path) {
  const child = spawn(process.execPath, [path], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  const waiters = [];
  let buffer = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    buffer += chunk;
    let newline;
    while ((newline = buffer.indexOf('\n')) >= 0) {
      lines.push(buffer.slice(0, newline));
      buffer = buffer.slice(newline + 1);
      for (const waiter of [...waiters]) waiter();
    }
  });
  return {
    child,
    lines,
    send: (text) => child.stdin.write(`${text}\n`),
    // Resolves with the index of the first line from `from` on that matches.
    waitFor(pattern, from = 0, timeoutMs = 20000) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no line matching ${pattern} in:\n${lines.slice(from).join('\n')}`)), timeoutMs);
        const look = () => {
          const index = lines.findIndex((line, i) => i >= from && pattern.test(line));
          if (index < 0) return;
          clearTimeout(timer);
          waiters.splice(waiters.indexOf(look), 1);
          resolve(index);
        };
        waiters.push(look);
        look();
      });
    },
  };
}

async function checkSearchInput(path) {
  const engine = startEngine(path);
  engine.send('uci');
  await engine.waitFor(/^uciok$/);
  const threads = engine.lines.find((line) => line.startsWith('option name Threads '));
  assert.match(threads, path.endsWith('-single.js') ? / max 1$/ : / max 256$/);
  engine.send('setoption name Info Strings value false');
  // Two threads where there are threads; the one-thread build lists "max 1" and keeps its one.
  engine.send('setoption name Threads value 2');
  engine.send('go infinite');
  const searching = await engine.waitFor(/^info depth \d+ seldepth/);
  // All of it arrives while the search runs; the engine answers isready at once
  // and runs the rest, in order, after the stop.
  engine.send('isready\nstop\nucinewgame\nposition startpos moves e2e4\ngo depth 3');
  const ready = await engine.waitFor(/^readyok$/, searching);
  const first = await engine.waitFor(/^bestmove [a-h][1-8][a-h][1-8]/, searching);
  assert.ok(ready < first, 'readyok comes before the stopped search answers');
  const second = await engine.waitFor(/^bestmove [a-h][1-8][a-h][1-8]/, first + 1);
  assert.ok(engine.lines.slice(first + 1, second).some((line) => /^info depth 3 .* pv [a-h][1-8]/.test(line)));
  engine.send('quit');
  const code = await new Promise((resolve) => engine.child.on('exit', resolve));
  assert.equal(code, 0);
}

// A root without a legal move is answered at once by both searches, at a
// depth where the enhanced search's aspiration windows start, with a clock
// and with "go infinite" (after its stop), and the engine goes on reading.
async function checkMovelessRoot(path) {
  const engine = startEngine(path);
  engine.send('uci');
  await engine.waitFor(/^uciok$/);
  engine.send('setoption name Info Strings value false');
  let from = 0;
  for (const search of ['Classic', 'Enhanced']) {
    engine.send(`setoption name Search value ${search}`);
    for (const fen of ['7k/5Q2/6K1/8/8/8/8/8 b - - 0 1', '7k/6Q1/6K1/8/8/8/8/8 b - - 0 1']) {
      for (const go of ['go depth 8', 'go movetime 200', 'go wtime 1000 btime 1000', 'go infinite\nstop']) {
        engine.send(`position fen ${fen}\n${go}\nisready`);
        const answer = await engine.waitFor(/^bestmove /, from, 5000);
        assert.equal(engine.lines[answer], 'bestmove (none)', `${search} ${fen} ${go}`);
        from = await engine.waitFor(/^readyok$/, answer, 5000) + 1;
      }
    }
  }
  engine.send('quit');
  assert.equal(await new Promise((resolve) => engine.child.on('exit', resolve)), 0);
}

async function checkEndOfInput(path) {
  const engine = startEngine(path);
  engine.send('uci');
  engine.child.stdin.end();
  const code = await new Promise((resolve) => engine.child.on('exit', resolve));
  assert.equal(code, 0);
  assert.ok(engine.lines.includes('uciok'));
}

for (const path of ENGINES) {
  const name = path.split('/').pop();
  test(`${name}: the bench gives the native signature`, () => checkBench(name, path));
  test(`${name}: stop, a new game and a search sent during a search`, () => checkSearchInput(path));
  test(`${name}: the end of input ends the engine`, () => checkEndOfInput(path));
  test(`${name}: a root without a legal move is answered at once`, () => checkMovelessRoot(path));
}
