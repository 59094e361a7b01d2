// Analysis and the game review on the page in headless Chromium: the best
// move as an arrow, the evaluation bar and the win/draw/loss chances for
// positions whose best move is plain, a line clicked to play it on, and the
// review of short games with a known blunder.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { choose, moveList, openPage, setUpFen, startBrowser, waitForMoves } from './browser.js';

const RESULTS_DIR = fileURLToPath(new URL('../test-results/', import.meta.url));

let session;
before(async () => { session = await startBrowser(); });
after(async () => { await session.close(); });

describe('analysis', () => {
  // A queen left to be taken: the position, the capture (UCI and SAN), and
  // whether White is the side that wins.
  const cases = [
    ['4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1', 'd2d5', 'Rxd5', true],
    ['4k3/3r4/8/8/3Q4/8/8/4K3 b - - 0 1', 'd7d4', 'Rxd4', false],
  ];
  for (const [fen, best, san, whiteWins] of cases) {
    it(`shows ${san} as an arrow, the bar and the chances, and plays a clicked line on`, async () => {
      const page = await openPage(session);
      await choose(page, 'mode', 'analysis');
      await choose(page, 'multipv', '2');
      await setUpFen(page, fen);
      await page.waitForSelector(`#board [data-arrow="${best}"]`, { state: 'attached', timeout: 20000 });
      await page.waitForFunction(() => {
        const first = document.querySelector('#lines li .depth');
        return first && Number(first.textContent.slice(1)) >= 6;
      }, null, { timeout: 20000 });
      assert.equal(await page.locator('#board [data-arrow]').count(), 1, 'one arrow');
      const share = Number(await page.getAttribute('#eval-bar', 'aria-valuenow'));
      assert.ok(whiteWins ? share >= 85 : share <= 15, `White's share on the bar: ${share}`);
      assert.match(await page.textContent('#eval-bar .eval-text'), whiteWins ? /^\+\d+\.\d\d$|^#\d+$/ : /^-\d+\.\d\d$|^#-\d+$/);
      const wdl = await page.textContent('#wdl');
      const chances = /^White wins (\d+)% · draw (\d+)% · Black wins (\d+)%$/.exec(wdl);
      assert.ok(chances, wdl);
      const [w, d, l] = chances.slice(1).map(Number);
      assert.ok(Math.abs(w + d + l - 100) <= 2, wdl);
      assert.ok(whiteWins ? w >= 80 : l >= 80, wdl);
      mkdirSync(RESULTS_DIR, { recursive: true });
      await page.screenshot({ path: `${RESULTS_DIR}analysis-${whiteWins ? 'white' : 'black'}.png` });
      // The first move of the best line, clicked, is played on the board.
      await page.click(`#lines li:first-child .san button:text-is("${san}")`);
      await waitForMoves(page, 1);
      assert.deepEqual(await moveList(page), [san]);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }
});

describe('the game review', () => {
  // Each case: a game that ends in mate, the ply of its blunder, the side
  // that made it.
  const cases = [
    ['1. f3 e5 2. g4 Qh4#', 3, 'w'],
    ['1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7#', 6, 'b'],
  ];
  for (const [pgn, ply, side] of cases) {
    it(`marks the blunder of ${pgn}`, async () => {
      const page = await openPage(session);
      await page.click('#setup summary');
      await page.fill('#pgn', pgn);
      await page.click('#load-pgn');
      const plies = pgn.split(' ').filter((w) => !/^\d+\.$/.test(w)).length;
      await waitForMoves(page, plies);
      // The progress bar is watched from before the review starts.
      await page.evaluate(() => {
        window.progress = [];
        const bar = document.getElementById('review-progress');
        new MutationObserver(() => window.progress.push({ hidden: bar.hidden, value: bar.value, max: bar.max }))
          .observe(bar, { attributes: true });
      });
      await page.click('#review');
      await page.waitForFunction(() => document.body.dataset.review === 'done', null, { timeout: 60000 });
      const progress = await page.evaluate(() => window.progress);
      assert.ok(progress.some((p) => !p.hidden && p.value > 0 && p.value < p.max), JSON.stringify(progress));
      assert.equal(await page.isVisible('#review-progress'), false, 'the bar goes once the review is done');
      assert.equal(await page.getAttribute(`#moves button[data-ply="${ply}"]`, 'data-mark'), 'blunder');
      assert.equal(await page.getAttribute(`#moves button[data-ply="${plies}"]`, 'data-mark'), null, 'the mate is no mistake');
      assert.equal(await page.locator(`#graph circle.point.mark-blunder[data-ply="${ply}"]`).count(), 1);
      assert.equal(await page.locator('#graph circle.point.unknown').count(), 0, 'every position is scored');
      // The counts, one line for each side; the blunderer has at least this one.
      const summary = await page.textContent('#review-summary');
      const counts = /^White: (\d+) inaccurac(?:y|ies), (\d+) mistakes?, (\d+) blunders?\. Black: (\d+) inaccurac(?:y|ies), (\d+) mistakes?, (\d+) blunders?\.$/.exec(summary);
      assert.ok(counts, summary);
      const blunders = { w: Number(counts[3]), b: Number(counts[6]) };
      assert.ok(blunders[side] >= 1, summary);
      const marked = await page.locator('#moves button[data-mark=blunder]').count();
      assert.equal(marked, blunders.w + blunders.b, 'the counts are the marks');
      // Looking at the position before the blunder shows the better move as an arrow.
      await page.click(`#moves button[data-ply="${ply - 1}"]`);
      await page.waitForSelector('#board [data-arrow]', { state: 'attached' });
      mkdirSync(RESULTS_DIR, { recursive: true });
      await page.screenshot({ path: `${RESULTS_DIR}review-${side}.png`, fullPage: true });
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }
});
