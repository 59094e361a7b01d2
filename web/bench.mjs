// The web page's figures, printed: the page's ready time (the engine's `uciok`,
// counted from the start of the page's load), the engine's reply time to a
// move at the default level (1 s a move), the bench in Chromium's worker
// (signature and rate) beside the native engine's bench run just before and
// after it, the node rate of a search with 1 and N threads, how soon `stop`
// ends a `go infinite`, and the time of a review of a 40-move game at depth
// 10 with N threads; then the bench and the stop of the one-thread engine,
// on the page served without the isolation headers, beside the native bench.
//
//   node web/bench.mjs [THREADS [SECONDS]]      (defaults 4 and 5)
//
// Run it with the engines built (web/serve builds them, the native one with
// cmake into build/); pin it with taskset to as many cores as THREADS.
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { DEFAULT_POSITION } from 'chess.js';
import { drag, openPage, startBrowser, waitForMoves } from './tests/browser.js';

const threads = Number(process.argv[2] || 4);
const seconds = Number(process.argv[3] || 5);
const NATIVE = fileURLToPath(new URL('../build/moorvantle', import.meta.url));
// 40 moves of the engine against itself, to review.
const REVIEW_GAME = '1. Nf3 d5 2. d4 Nc6 3. Bf4 Bf5 4. e3 e6 5. Bd3 Bg4 6. Bg3 Bd6 7. Nbd2 e5 8. dxe5 Bxe5 ' +
  '9. Qe2 Nf6 10. Bh4 Bxf3 11. Qxf3 h6 12. Qe2 Qe7 13. O-O g5 14. Bg3 O-O-O 15. Nf3 Bxg3 16. fxg3 Rhe8 ' +
  '17. Rae1 a6 18. c3 Kb8 19. Nd2 Rd6 20. Bf5 Ne5 21. c4 Nxc4 22. Nxc4 dxc4 23. Qxc4 Rd5 24. e4 Rc5 ' +
  '25. Qd4 Qe5 26. Qxe5 Rcxe5 27. a3 Nxe4 28. Rxe4 Rxe4 29. Bxe4 Rxe4 30. Rxf7 Re2 31. Rf2 Re1+ 32. Rf1 Rxf1+ ' +
  '33. Kxf1 Ka7 34. Ke2 b5 35. Kf3 Kb6 36. Kg4 Kc5 37. Kh5 Kc4 38. Kxh6 Kb3 39. Kxg5 Kxb2 40. h4 Kxa3';

// The native engine's bench rate (nodes a second), or null without a native build.
function nativeRate() {
  const run = spawnSync(NATIVE, ['bench'], { encoding: 'utf8' });
  const match = /^Nodes\/second\s*: (\d+)$/m.exec(run.stdout || '');
  return match ? Number(match[1]) : null;
}

// "bench rate R nps, native N nps (before and after): 0.78 of native"
function sideBySide(rateLine, before, after) {
  const rate = Number(/(\d+)\s*$/.exec(rateLine)[1]);
  if (!before || !after) return `${rate} nps (no native build to compare)`;
  const native = (before + after) / 2;
  return `${rate} nps; native ${before} and ${after} nps just before and after: ${(rate / native).toFixed(2)} of native`;
}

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
    engine.configure({ Threads: count });
    await engine.newGame();
    let last = null;
    await engine.search(`position fen ${fen}`, `go movetime ${seconds * 1000}`, (info) => { last = info; });
    result[`threads${count}`] = last.nps;
  }
  engine.configure({ Threads: 1 });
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
  const before = nativeRate();
  const figures = await page.evaluate(engineFigures, { threadCounts: [1, threads], seconds, fen: DEFAULT_POSITION });
  const after = nativeRate();
  console.log(`${figures.build} engine, bench in Chromium's worker: ${figures.nodes.replace(/\s+/g, ' ')}, ${sideBySide(figures.rate, before, after)}`);
  console.log(`start position, ${seconds} s: 1 thread ${figures.threads1} nps, ${threads} threads ` +
              `${figures[`threads${threads}`]} nps (${(figures[`threads${threads}`] / figures.threads1).toFixed(2)} times)`);
  console.log(`stop after 0.5 s of go infinite answered in ${figures.stops.join(', ')} ms`);
  await page.context().close();

  // The review, on a page whose default is THREADS threads.
  const reviewPage = await openPage(session, { cores: 2 * threads });
  const used = await reviewPage.inputValue('#threads');
  await reviewPage.click('#setup summary');
  await reviewPage.fill('#pgn', REVIEW_GAME);
  await reviewPage.click('#load-pgn');
  await waitForMoves(reviewPage, 80);
  await reviewPage.click('#review');
  await reviewPage.waitForFunction(() => document.body.dataset.review === 'done', null, { timeout: 600000 });
  console.log(`review of a 40-move game (80 moves, 81 positions) at depth 10 with ${used} threads: ` +
              `${(Number(await reviewPage.getAttribute('body', 'data-review-ms')) / 1000).toFixed(1)} s; ` +
              `${await reviewPage.textContent('#review-summary')}`);
  await reviewPage.context().close();
} finally {
  await session.close();
}

const plain = await startBrowser({ isolation: false });
try {
  const page = await openPage(plain);
  const before = nativeRate();
  const figures = await page.evaluate(engineFigures, { threadCounts: [], seconds, fen: DEFAULT_POSITION });
  const after = nativeRate();
  console.log(`${figures.build} engine (no isolation), bench in Chromium's worker: ${figures.nodes.replace(/\s+/g, ' ')}, ` +
              `${sideBySide(figures.rate, before, after)}`);
  console.log(`stop after 0.5 s of go infinite answered in ${figures.stops.join(', ')} ms`);
  await page.context().close();
} finally {
  await plain.close();
}
