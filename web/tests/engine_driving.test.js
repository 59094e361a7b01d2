// What the page sends the engine, read from the worker (openPage's
// logInput), as a person changes things in headless Chromium: a redraw sends
// nothing, a setting changed during a search goes out after it and only when
// it changed, and a new position during analysis costs one stop and one
// search.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  choose, dragStrict, openPage, setUpFen, startBrowser, typeMove, waitForMoves, waitForSent,
} from './browser.js';

const QUIET_MS = 500;   // time given to the page to send something it should not

let session;
before(async () => { session = await startBrowser(); });
after(async () => { await session.close(); });

// Things that change what the page shows, or a setting that does not bear on
// the search running, and so must send the engine nothing.
const REDRAWS = [
  ['a flip', (page) => page.click('#flip')],
  ['a resize', async (page) => {
    await page.setViewportSize({ width: 700, height: 800 });
    await page.waitForTimeout(100);
    await page.setViewportSize({ width: 1100, height: 900 });
  }],
  ['the setup opened', (page) => page.click('#setup summary')],
  ['a strength by rating', (page) => choose(page, 'strength', '1200')],
  ['a thinking time', (page) => choose(page, 'level', 'depth 4')],
  ['a clock', (page) => choose(page, 'clock', '5+3')],
];

// The lines sent since `from`, once the page has had a moment to send more.
async function sentSince(page, from) {
  await page.waitForTimeout(QUIET_MS);
  return page.sent.slice(from);
}

describe('redraws', () => {
  it('send the engine nothing while it analyses, and the analysis stays drawn', async () => {
    const page = await openPage(session, { logInput: true });
    await choose(page, 'mode', 'analysis');
    await waitForSent(page, /^go infinite$/);
    await page.waitForSelector('#board [data-arrow]', { state: 'attached', timeout: 20000 });
    for (const [name, redraw] of REDRAWS) {
      const from = page.sent.length;
      await redraw(page);
      assert.deepEqual(await sentSince(page, from), [], name);
    }
    assert.equal(await page.locator('#board [data-arrow]').count(), 1, 'the best move is still drawn');
    assert.ok(await page.locator('#lines li').count() > 0, 'the lines are still drawn');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it('send nothing when a promotion is asked for and then cancelled', async () => {
    const page = await openPage(session, { logInput: true });
    await choose(page, 'mode', 'analysis');
    await setUpFen(page, '4k3/1P6/8/8/8/8/8/4K3 w - - 0 1');
    await waitForSent(page, /^position fen 4k3\/1P6/);
    await page.waitForSelector('#lines li', { timeout: 20000 });
    const from = page.sent.length;
    await dragStrict(page, 'b7', 'b8');
    await page.waitForSelector('.promotion-dialog-button');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.promotion-dialog-button', { state: 'detached' });
    assert.deepEqual(await sentSince(page, from), []);
    assert.equal(await page.getAttribute('body', 'data-ply'), '0');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it('leave the engine\'s move alone, and a strength changed meanwhile goes out after it, only when changed', async () => {
    const page = await openPage(session, { logInput: true });
    await choose(page, 'level', 'movetime 10000');
    // Each case: the user's move, the strengths chosen one after the other
    // while the engine thinks, and the lines sent once it has been stopped.
    const cases = [
      ['e4', ['1200', 'full'], ['stop']],
      ['d4', ['1800', '1200'], ['stop', 'setoption name UCI_LimitStrength value true', 'setoption name UCI_Elo value 1200']],
    ];
    let plies = 0;
    for (const [move, strengths, lines] of cases) {
      const start = page.sent.length;
      await typeMove(page, move);
      await waitForSent(page, /^go movetime/, 10000, start);
      const from = page.sent.length;
      await page.click('#flip');
      await page.setViewportSize({ width: 800, height: 800 });
      await page.setViewportSize({ width: 1100, height: 900 });
      await choose(page, 'level', plies ? 'movetime 10000' : 'movetime 5000');
      for (const strength of strengths) await choose(page, 'strength', strength);
      assert.deepEqual(await sentSince(page, from), [], `nothing while the engine thinks after ${move}`);
      await page.click('#stop');
      plies += 2;
      await waitForMoves(page, plies, 5000);
      assert.deepEqual(await sentSince(page, from), lines, `after ${move}`);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe('a new position or analysis setting during analysis', () => {
  it('stops the search once and starts one search for the newest', async () => {
    // Four cores: two threads by default, so that one is a change.
    const page = await openPage(session, { logInput: true, cores: 4 });
    await choose(page, 'mode', 'analysis');
    for (const move of ['e4', 'e5', 'Nf3']) await typeMove(page, move);
    await waitForMoves(page, 3);
    await waitForSent(page, /^position startpos moves e2e4 e7e5 g1f3$/);
    await page.waitForSelector('#lines li', { timeout: 20000 });
    // Each case: what the person does (in one go, before the engine can
    // answer), and the lines it costs.
    const cases = [
      ['three steps through the game', () => {
        document.getElementById('first').click();
        document.getElementById('forward').click();
        document.getElementById('forward').click();
      }, ['stop', 'position startpos moves e2e4 e7e5', 'go infinite']],
      ['more lines', () => {
        const select = document.getElementById('multipv');
        select.value = '5';
        select.dispatchEvent(new Event('change'));
      }, ['stop', 'setoption name MultiPV value 5', 'position startpos moves e2e4 e7e5', 'go infinite']],
      ['fewer threads', () => {
        const select = document.getElementById('threads');
        select.value = '1';
        select.dispatchEvent(new Event('change'));
      }, ['stop', 'setoption name Threads value 1', 'position startpos moves e2e4 e7e5', 'go infinite']],
    ];
    for (const [name, act, lines] of cases) {
      await page.waitForFunction(() => document.querySelectorAll('#lines li').length > 0, null, { timeout: 20000 });
      const from = page.sent.length;
      await page.evaluate(act);
      await waitForSent(page, /^go infinite$/, 10000, from);
      assert.deepEqual(await sentSince(page, from), lines, name);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
