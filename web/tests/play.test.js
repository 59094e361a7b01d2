// Playing on the page in headless Chromium: the engine's settings at start
// (the strongest, and a fair share of the threads), levels by rating, timed
// games to a flag fall, and drags made while the board redraws. The lines the
// page sends the engine are read from the worker (openPage's logInput).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import {
  choose, dragStrict, moveList, openPage, replay, startBrowser, typeMove, waitForMoves, waitForSent, waitForTurn,
} from './browser.js';

const RESULTS_DIR = fileURLToPath(new URL('../test-results/', import.meta.url));
const FAST_LEVEL = 'movetime 100';

let session;
before(async () => { session = await startBrowser(); });
after(async () => { await session.close(); });

async function screenshot(page, name) {
  mkdirSync(RESULTS_DIR, { recursive: true });
  await page.screenshot({ path: `${RESULTS_DIR}${name}.png` });
}

// The `go` lines sent after the index `from` of page.sent.
function goLines(page, from = 0) {
  return page.sent.slice(from).filter((line) => line.startsWith('go '));
}

describe('the engine on the page', () => {
  it('starts at its best: the enhanced search, the network, and a fair share of the cores', async () => {
    for (const [cores, threads] of [[8, '4'], [3, '1']]) {
      const page = await openPage(session, { cores, logInput: true });
      for (const line of ['setoption name Search value Enhanced', 'setoption name Use NNUE value true',
        `setoption name Threads value ${threads}`, 'setoption name UCI_ShowWDL value true']) {
        await waitForSent(page, new RegExp(`^${line}$`));
      }
      assert.equal(await page.inputValue('#threads'), threads);
      assert.equal(await page.locator('#threads option').count(), cores);
      assert.equal(await page.textContent('#engine-settings'),
        `Engine: enhanced search, network evaluation, ${threads} thread${threads === '1' ? '' : 's'}`);
      // Full strength is the default: the first search is not limited.
      assert.equal(await page.inputValue('#strength'), 'full');
      assert.ok(!page.sent.some((line) => /UCI_LimitStrength value true/.test(line)), page.sent.join(' | '));
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }
  });

  it('offers levels by rating and sends one as UCI_LimitStrength and UCI_Elo', async () => {
    const page = await openPage(session, { logInput: true });
    const labels = await page.locator('#strength option').allTextContents();
    assert.equal(labels[0], 'about 800, Stockfish\'s scale');
    assert.equal(labels.at(-2), 'about 2300, Stockfish\'s scale');
    assert.equal(labels.at(-1), 'Full strength');
    assert.equal(labels.length, 17);
    await choose(page, 'level', FAST_LEVEL);
    // Each case: the level chosen, the lines sent before the engine's next `go`.
    const cases = [
      ['1200', ['setoption name UCI_LimitStrength value true', 'setoption name UCI_Elo value 1200']],
      ['1800', ['setoption name UCI_Elo value 1800']],
      ['full', ['setoption name UCI_LimitStrength value false']],
    ];
    let plies = 0;
    for (const [level, lines] of cases) {
      const from = page.sent.length;
      await choose(page, 'strength', level);
      const move = ['e4', 'd4', 'Nf3'][plies / 2];
      await typeMove(page, move);
      plies += 2;
      await waitForMoves(page, plies);
      const sent = page.sent.slice(from);
      const go = sent.findIndex((line) => line.startsWith('go '));
      for (const line of lines) {
        const at = sent.indexOf(line);
        assert.ok(at >= 0 && at < go, `${line} before the go line: ${sent.join(' | ')}`);
      }
      replay(await moveList(page));
    }
    // Analysis is always at full strength, whatever the level.
    await choose(page, 'strength', '900');
    await choose(page, 'mode', 'analysis');
    await waitForSent(page, /^go infinite$/);
    const infinite = page.sent.indexOf('go infinite');
    const strength = page.sent.slice(0, infinite).filter((line) => line.includes('UCI_LimitStrength'));
    assert.equal(strength.at(-1), 'setoption name UCI_LimitStrength value false', strength.join(' | '));
    assert.ok(page.sent.slice(0, infinite).includes('setoption name UCI_LimitStrength value true'), 'the level was sent first');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe('a timed game', () => {
  // A custom clock of 6 s and 1 s a move; the user moves once and then lets
  // the clock run out. Each case: starting position, the user's move, whether
  // the clocks are taken back once first, the result shown and the PGN's.
  const cases = [
    [null, 'e4', false, 'White lost on time: Black wins', '0-1'],
    ['4k3/8/8/8/8/8/4P3/4K3 w - - 0 1', 'e3', true, 'Draw: White\'s time ran out and Black cannot mate', '1/2-1/2'],
  ];
  for (const [fen, move, takeBack, result, tag] of cases) {
    it(`ends at a flag fall: ${result}`, async () => {
      const page = await openPage(session, { logInput: true });
      if (fen) {
        await page.click('#setup summary');   // opened here, and left open
        await page.fill('#fen', fen);
        await page.click('#fen-form button');
        await page.waitForFunction((f) => document.getElementById('fen').value === f, fen);
      }
      await choose(page, 'clock', 'custom');
      await page.fill('#clock-minutes', '0.1');
      await page.press('#clock-minutes', 'Tab');
      await page.fill('#clock-increment', '1');
      await page.press('#clock-increment', 'Tab');
      assert.equal(await page.isVisible('#level'), false, 'the clock replaces the thinking time');
      const clock = async (side) => ({
        text: await page.textContent(`#clock-${side} .time`),
        ms: Number(await page.getAttribute(`#clock-${side}`, 'data-ms')),
        running: await page.locator(`#clock-${side}.running`).count() === 1,
      });
      assert.deepEqual(await clock('w'), { text: '0:06.0', ms: 6000, running: false });
      assert.deepEqual(await clock('b'), { text: '0:06.0', ms: 6000, running: false });
      for (let round = takeBack ? 0 : 1; round < 2; round++) {
        const from = page.sent.length;
        await typeMove(page, move);
        await waitForMoves(page, 2);
        await waitForTurn(page, ['user']);
        // White's first move costs nothing; the engine was told both times
        // (its own running from the user's move).
        const go = goLines(page, from);
        assert.equal(go.length, 1, go.join(' | '));
        const told = /^go wtime 6000 btime (\d+) winc 1000 binc 1000$/.exec(go[0]);
        assert.ok(told && Number(told[1]) > 5000 && Number(told[1]) <= 6000, go[0]);
        const black = await clock('b');
        assert.equal(black.running, false);
        assert.ok(black.ms > 1000 && black.ms <= 7000, `Black's time after its move and the increment: ${black.ms}`);
        assert.equal((await clock('w')).running, true);
        if (round === 0) {
          await page.click('#take-back');
          await waitForMoves(page, 0);
          assert.deepEqual(await clock('w'), { text: '0:06.0', ms: 6000, running: false });
          assert.deepEqual(await clock('b'), { text: '0:06.0', ms: 6000, running: false });
        }
      }
      const before = (await clock('w')).ms;
      await page.waitForTimeout(300);
      assert.ok((await clock('w')).ms < before, 'White\'s clock runs');
      await page.waitForFunction(() => document.body.dataset.over === 'yes', null, { timeout: 10000 });
      assert.equal(await page.textContent('#status'), result);
      assert.deepEqual(await clock('w'), { text: '0:00.0', ms: 0, running: false });
      assert.equal(await page.locator('#clock-w.flagged').count(), 1);
      assert.equal(await page.getAttribute('body', 'data-turn'), 'over');
      if (!fen) await page.click('#setup summary');
      await page.click('#save-pgn');
      const pgn = await page.inputValue('#pgn');
      assert.match(pgn, new RegExp(`\\[Result "${tag.replace('/', '\\/')}"\\]`));
      assert.match(pgn, /\[Termination "time forfeit"\]/);
      assert.match(pgn, /\[TimeControl "6\+1"\]/);
      await screenshot(page, fen ? 'clock-draw' : 'clock-flag');
      // A new game sets both clocks back, stopped.
      await page.click('#new-game');
      await waitForMoves(page, 0);
      assert.deepEqual(await clock('w'), { text: '0:06.0', ms: 6000, running: false });
      assert.equal(await page.getAttribute('body', 'data-turn'), 'user');
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }

  it('offers the usual presets and shows minutes and seconds', async () => {
    const page = await openPage(session, { logInput: true });
    const values = await page.locator('#clock option').evaluateAll((options) => options.map((o) => o.value));
    assert.deepEqual(values, ['none', '1+0', '3+2', '5+3', '10+5', '15+10', 'custom']);
    await choose(page, 'clock', '5+3');
    assert.equal(await page.textContent('#clock-w .time'), '5:00');
    const from = page.sent.length;
    await choose(page, 'mode', 'b');   // the engine plays White's first move on its clock
    // It plans about 12 s for a move of a 5+3 game at full strength: more on
    // a loaded machine, so the wait is a long one.
    await waitForMoves(page, 1, 60000);
    assert.deepEqual(goLines(page, from), ['go wtime 300000 btime 300000 winc 3000 binc 3000'],
      'the clocks start with the first move');
    assert.equal(await page.locator('#clock-b.running').count(), 1);
    // The user's clock is at the bottom of the board, the engine's at the top.
    assert.equal(await page.locator('#clock-bottom #clock-b').count(), 1);
    assert.equal(await page.locator('#clock-top #clock-w').count(), 1);
    await screenshot(page, 'clock-running');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe('drags while the board redraws', () => {
  it('takes a drag held through the engine\'s reply, and plays a premove after it', async () => {
    const page = await openPage(session);
    await choose(page, 'level', 'movetime 1000');
    await typeMove(page, 'e4');
    await waitForTurn(page, ['engine']);
    // Picked up while the engine thinks, dropped after its reply is on the board.
    await dragStrict(page, 'g1', 'f3', {
      during: async () => {
        await waitForMoves(page, 2);
        await page.waitForTimeout(300);
      },
    });
    await waitForMoves(page, 3, 2000);
    assert.equal((await moveList(page))[2], 'Nf3');
    // Dropped before the reply: kept and played after it when it is legal then.
    await waitForTurn(page, ['engine']);
    await dragStrict(page, 'b1', 'c3');
    assert.equal(await page.locator('#board .marker-square.premove').count(), 2, 'the premove is marked');
    await page.waitForFunction(() => document.querySelectorAll('#moves button').length >= 4, null, { timeout: 20000 });
    const after = replay((await moveList(page)).slice(0, 4));
    const legal = after.moves({ verbose: true }).some((m) => m.from === 'b1' && m.to === 'c3');
    if (legal) {
      await waitForMoves(page, 5, 2000);
      assert.equal((await moveList(page))[4], 'Nc3');
    }
    replay(await moveList(page));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it('takes drags held while the analysis redraws its arrow and lines', async () => {
    const page = await openPage(session);
    await choose(page, 'mode', 'analysis');
    await page.waitForSelector('#board [data-arrow]', { state: 'attached' });
    const moves = [['e2', 'e4'], ['e7', 'e5'], ['g1', 'f3'], ['b8', 'c6']];
    for (let i = 0; i < moves.length; i++) {
      const [from, to] = moves[i];
      let redraws = 0;
      await dragStrict(page, from, to, {
        during: async () => {
          // Held until the analysis has drawn its lines again at least twice.
          await page.evaluate(() => {
            window.redraws = 0;
            window.redrawWatch = new MutationObserver(() => { window.redraws++; });
            window.redrawWatch.observe(document.getElementById('lines'), { childList: true });
          });
          await page.waitForFunction(() => window.redraws >= 2, null, { timeout: 10000 });
          redraws = await page.evaluate(() => { window.redrawWatch.disconnect(); return window.redraws; });
        },
      });
      assert.ok(redraws >= 2);
      await waitForMoves(page, i + 1, 2000);
    }
    assert.deepEqual(await moveList(page), ['e4', 'e5', 'Nf3', 'Nc6']);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

