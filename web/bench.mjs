// The web page's figures, printed: the page's ready time (the engine's `uciok`,
// counted from the start of the page's load), the engine's reply time to a
// move at the default level (1 s a move), the bench in Chromium's worker
// (signature and rate), the node rate of a search with 1 and N threads, and
// how soon `stop` ends a `go infinite`; then the bench and the stop of the
// one-thread engine, on the page served without the isolation headers.
//
//   node web/bench.mjs [THREADS [SECONDS]]      (defaults 4 and 5)
//
// Run it with the engines built (web/serve builds them); pin it with taskset
// to as many cores as THREADS. Compare with `build/moorvantle bench` and
// `node build-wasm/moorvantle.js bench` on one core.
import { DEFAULT_POSITION } from 'chess.js';
import { drag, openPage, startBrowser, waitForMoves } from './tests/browser.js';

const threads = Number(process.argv[2] || 4);
const seconds = Number(process.argv[3] || 5);

// Runs in the page: an engine of its own through engine.js.
async function engineFigures({ threadCounts, seconds, fen }) {
  const { Engine } = await import('./engine.js');
  const engine = await Engine.start();
  const lines = [];
  engine.onLine((line) => lines.push(line));
  const waitFor = (pattern) => new Promise((resolve) => {
    const timer = setInterval(() => {
      const line = lines.find((l) => pattern.test(l));
      if (line) { clearInterval(timer); resolve(line); }
    }, 20);
  });
  engine.send('bench');
  const result = { build: engine.build, nodes: await waitFor(/^Nodes searched/), rate: await waitFor(/^Nodes\/second/) };
  for (const count of threadCounts) {
    engine.setOption('Threads', count);
    engine.send('ucinewgame');
    await engine.ready();
    let last = null;
    await engine.search(`position fen ${fen}`, `go movetime ${seconds * 1000}`, (info) => { last = info; });
    result[`threads${count}`] = last.nps;
  }
  engine.setOption('Threads', 1);
  const stops = [];
  for (let i = 0; i < 5; i++) {
    const search = engine.search(`position fen ${fen}`, 'go infinite', () => {});
    await new Promise((resolve) => setTimeout(resolve, 500));
    const start = performance.now();
    engine.stop();
    await search;
    stops.push(Math.round(performance.now() - start));
  }
  result.stops = stops;
  return result;
}

const session = await startBrowser();
try {
  const page = await openPage(session);
  console.log(`page ready (uciok) ${await page.getAttribute('body', 'data-ready-at')} ms after the page began to load` +
              ` (${await page.getAttribute('body', 'data-ready-ms')} ms after the engine's start)`);
  if ((await page.inputValue('#level')) !== 'movetime 1000') throw new Error('the default level is not 1 s a move');
  // The time from the user's move appearing in the move list to the engine's.
  await page.evaluate(() => {
    window.moveTimes = [];
    new MutationObserver(() => {
      const count = document.querySelectorAll('#moves button').length;
      if (count > window.moveTimes.length) window.moveTimes.push(performance.now());
    }).observe(document.getElementById('moves'), { childList: true, subtree: true });
  });
  await drag(page, 'e2', 'e4');
  await waitForMoves(page, 2);
  const [userAt, engineAt] = await page.evaluate(() => window.moveTimes);
  console.log(`reply to 1. e4 at the default level (1 s a move): ${Math.round(engineAt - userAt)} ms from the move on the page to the reply on the page`);
  const figures = await page.evaluate(engineFigures, { threadCounts: [1, threads], seconds, fen: DEFAULT_POSITION });
  console.log(`${figures.build} engine, bench in Chromium's worker: ${figures.nodes.replace(/\s+/g, ' ')}, ${figures.rate.replace(/\s+/g, ' ')}`);
  console.log(`start position, ${seconds} s: 1 thread ${figures.threads1} nps, ${threads} threads ` +
              `${figures[`threads${threads}`]} nps (${(figures[`threads${threads}`] / figures.threads1).toFixed(2)} times)`);
  console.log(`stop after 0.5 s of go infinite answered in ${figures.stops.join(', ')} ms`);
  await page.context().close();
} finally {
  await session.close();
}

const plain = await startBrowser({ isolation: false });
try {
  const page = await openPage(plain);
  const figures = await page.evaluate(engineFigures, { threadCounts: [], seconds, fen: DEFAULT_POSITION });
  console.log(`${figures.build} engine (no isolation), bench in Chromium's worker: ${figures.nodes.replace(/\s+/g, ' ')}, ` +
              `${figures.rate.replace(/\s+/g, ' ')}`);
  console.log(`stop after 0.5 s of go infinite answered in ${figures.stops.join(', ')} ms`);
  await page.context().close();
} finally {
  await plain.close();
}
