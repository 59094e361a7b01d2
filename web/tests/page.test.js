// The page in headless Chromium, driven as a person drives it: mouse drags on
// the board, typed moves, buttons and fields. The engine is the WebAssembly
// build served from build-wasm/ (build it first: web/serve, or emcmake as in
// .ci/run). A screenshot of the board is kept in web/test-results/.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { Chess, DEFAULT_POSITION } from 'chess.js';
import {
  choose, drag, fenField, moveList, openPage, replay, startBrowser, typeMove, waitForMoves, waitForTurn,
} from './browser.js';

const RESULTS_DIR = fileURLToPath(new URL('../test-results/', import.meta.url));
const GAME_PLY_LIMIT = 400;      // a game against the random mover longer than this is a fault
const FAST_LEVEL = 'movetime 100';

let session;
before(async () => { session = await startBrowser(); });
after(async () => { await session.close(); });

// A small seeded generator, so that a failing random game can be replayed.
function randomGenerator(seed) {
  let x = seed >>> 0;
  return () => {
    x ^= x << 13; x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5; x >>>= 0;
    return x / 0x100000000;
  };
}

describe('the page', () => {
  it('loads with the engine ready and no console error', async () => {
    const page = await openPage(session);
    assert.match(await page.textContent('#engine-state'), /^Moorvantle .*ready in \d+ ms$/);
    assert.ok((await page.locator('#threads option').count()) > 1, 'threads are offered');
    assert.equal(await page.isVisible('#message'), false);
    assert.equal(await fenField(page), DEFAULT_POSITION);
    assert.equal(await page.locator('#board g[data-piece]').count(), 32);
    console.log(`# page ready (uciok) ${await page.getAttribute('body', 'data-ready-ms')} ms after start`);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it('answers a mouse move with a legal engine move', async () => {
    const page = await openPage(session);
    await choose(page, 'level', FAST_LEVEL);
    await drag(page, 'e2', 'e4');
    await waitForMoves(page, 2);
    const moves = await moveList(page);
    assert.equal(moves[0], 'e4');
    const chess = replay(moves);
    assert.equal(await fenField(page), chess.fen());
    assert.equal(await page.getAttribute('body', 'data-turn'), 'user');
    // The engine's piece stands where the board says.
    const last = chess.history({ verbose: true })[1];
    await page.waitForSelector(`#board g[data-square="${last.to}"][data-piece="b${last.piece}"]`);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it('plays a whole game against a random mover to a legal end, and saves it as PGN', async () => {
    const page = await openPage(session);
    await choose(page, 'level', FAST_LEVEL);
    const random = randomGenerator(18);
    for (let ply = 0; ; ply += 2) {
      assert.ok(ply < GAME_PLY_LIMIT, 'the game goes on too long');
      await waitForTurn(page, ['user', 'over']);
      if ((await page.getAttribute('body', 'data-turn')) === 'over') break;
      const chess = new Chess(await fenField(page));
      const legal = chess.moves({ verbose: true });
      const move = legal[Math.floor(random() * legal.length)];
      // The engine's reply stands on the board before the user moves, as a
      // person would wait for it.
      const played = await moveList(page);
      if (played.length) {
        const last = replay(played).history({ verbose: true }).pop();
        await page.waitForSelector(`#board g[data-square="${last.to}"][data-piece="${last.color}${last.promotion ?? last.piece}"]`);
      }
      // Promotions are typed; other moves alternate between the mouse and the keyboard.
      if (move.promotion || ply % 4 === 2) await typeMove(page, move.lan);
      else await drag(page, move.from, move.to);
      const counted = (n) => document.querySelectorAll('#moves button').length > n;
      try {
        await page.waitForFunction(counted, ply, { timeout: 5000 });
      } catch {
        // A drag the board dropped on a busy machine: the move again, typed.
        console.log(`# ply ${ply}: ${move.lan} not taken from the mouse in 5 s, typed instead`);
        await typeMove(page, move.lan);
        await page.waitForFunction(counted, ply);
      }
    }
    const moves = await moveList(page);
    const chess = replay(moves);
    assert.ok(chess.isGameOver(), 'the page says the game is over, chess.js agrees');
    assert.equal(await fenField(page), chess.fen());
    await page.click('#setup summary');
    await page.click('#save-pgn');
    const pgn = await page.inputValue('#pgn');
    const loaded = new Chess();
    loaded.loadPgn(pgn);
    assert.deepEqual(loaded.history(), moves);
    const result = chess.isCheckmate() ? (chess.turn() === 'w' ? '0-1' : '1-0') : '1/2-1/2';
    assert.equal(loaded.getHeaders().Result, result);
    assert.match(await page.textContent('#status'), /Checkmate|Draw/);
    assert.equal(await page.locator('#graph circle.point').count(), moves.length);
    mkdirSync(RESULTS_DIR, { recursive: true });
    await page.locator('#board').screenshot({ path: `${RESULTS_DIR}board.png` });
    await page.screenshot({ path: `${RESULTS_DIR}page.png`, fullPage: true });
    console.log(`# game of ${moves.length} plies, ${result}; screenshot in web/test-results/board.png`);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it('shows up to five legal lines in SAN in analysis mode, for the position on the board', async () => {
    const page = await openPage(session);
    await choose(page, 'mode', 'analysis');
    for (const [multipv, fen] of [[5, DEFAULT_POSITION], [2, null]]) {
      await choose(page, 'multipv', String(multipv));
      if (!fen) await drag(page, 'g1', 'f3');   // free moves: either side moves in analysis mode
      // The lines of the position on the board, read at one moment.
      const shown = await page.waitForFunction((n) => {
        const list = document.getElementById('lines');
        const lines = [...list.querySelectorAll('li')];
        if (list.dataset.fen !== document.getElementById('fen').value || lines.length !== n) return null;
        if (!lines.every((li) => Number(li.querySelector('.depth').textContent.slice(1)) >= 4)) return null;
        return {
          fen: list.dataset.fen,
          sans: lines.map((li) => li.querySelector('.san').textContent),
          scores: lines.map((li) => li.querySelector('.score').textContent),
        };
      }, multipv, { timeout: 20000 }).then((handle) => handle.jsonValue());
      const position = shown.fen;
      const sans = shown.sans;
      const firsts = new Set();
      for (const text of sans) {
        const words = text.split(' ').filter((w) => !/^\d+\.+$/.test(w));
        assert.ok(words.length >= 1, `a line has moves: ${text}`);
        replay(words, position);
        firsts.add(words[0]);
      }
      assert.equal(firsts.size, multipv, 'every line starts with another move');
      if (fen) assert.equal(position, fen);
      for (const score of shown.scores) assert.match(score, /^([+-]?\d+\.\d\d|#-?\d+)$/);
    }
    assert.deepEqual(await moveList(page), ['Nf3']);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it('takes back, and round-trips FEN and PGN', async () => {
    const page = await openPage(session);
    await choose(page, 'level', FAST_LEVEL);
    // Take back: the user's move and the engine's reply go together.
    await drag(page, 'd2', 'd4');
    await waitForMoves(page, 2);
    await page.click('#take-back');
    await waitForMoves(page, 0);
    assert.equal(await fenField(page), DEFAULT_POSITION);
    assert.equal(await page.getAttribute('body', 'data-turn'), 'user');

    // FEN: set up a position, the field and the board show it back.
    await page.click('#setup summary');
    const fen = 'r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4';
    await page.fill('#fen', fen);
    await page.click('#fen-form button');
    await page.waitForFunction((f) => document.getElementById('fen').value === f, fen);
    const expected = new Chess(fen);
    for (const row of expected.board()) for (const square of row) {
      if (!square) continue;
      assert.equal(await page.getAttribute(`#board g[data-square="${square.square}"]`, 'data-piece'), square.color + square.type);
    }
    assert.equal(await page.locator('#board g[data-piece]').count(), 32);
    // A refused FEN says why and keeps the position.
    await page.fill('#fen', 'rnbqkbnr/pppppppp/8/8 w KQkq - 0 1');
    await page.click('#fen-form button');
    assert.match(await page.textContent('#message'), /FEN cannot be set up/);
    // Castling rights without their king and rook are dropped, and said so:
    // no castling with a rook that is not there.
    const lopsided = 'r3k3/8/8/8/8/8/8/4K2R w KQkq - 0 1';
    await page.fill('#fen', lopsided);
    await page.click('#fen-form button');
    await page.waitForFunction(() => document.getElementById('fen').value.includes(' Kq '));
    assert.equal(await fenField(page), 'r3k3/8/8/8/8/8/8/4K2R w Kq - 0 1');
    assert.match(await page.textContent('#message'), /^Castling Qk dropped: the king or the rook is not on its starting square\.$/);
    await page.fill('#move-input', 'O-O-O');
    await page.press('#move-input', 'Enter');
    assert.match(await page.textContent('#message'), /O-O-O is not a move you can play here/);

    // PGN: a game from this position, saved, a new game, loaded back.
    await page.fill('#fen', fen);
    await page.click('#fen-form button');
    await choose(page, 'mode', 'analysis');
    for (const move of ['Qxf7#']) await typeMove(page, move);
    await waitForMoves(page, 1);
    await page.click('#save-pgn');
    const pgn = await page.inputValue('#pgn');
    assert.match(pgn, /\[FEN "r1bqkb1r/);
    assert.match(pgn, /\[Result "1-0"\]/);
    await page.click('#new-game');
    await waitForMoves(page, 0);
    await page.fill('#pgn', pgn);
    await page.click('#load-pgn');
    await waitForMoves(page, 1);
    assert.deepEqual(await moveList(page), ['Qxf7#']);
    assert.equal(await fenField(page), replay(['Qxf7#'], fen).fen());
    // A longer game from the start round-trips too, move for move.
    const game = ['e4', 'e5', 'Nf3', 'Nc6', 'Bb5', 'a6', 'Ba4', 'Nf6', 'O-O', 'Be7', 'Re1', 'b5', 'Bb3', 'd6'];
    await page.click('#new-game');
    for (const move of game) await typeMove(page, move);
    await waitForMoves(page, game.length);
    await page.click('#save-pgn');
    const saved = await page.inputValue('#pgn');
    await page.click('#new-game');
    await page.fill('#pgn', saved);
    await page.click('#load-pgn');
    await waitForMoves(page, game.length);
    assert.deepEqual(await moveList(page), game);
    assert.equal(await fenField(page), replay(game).fen());
    // The engine scores every move of a loaded game for the graph.
    await page.waitForFunction((n) => document.querySelectorAll('#graph circle.point:not(.unknown)').length === n,
      game.length, { timeout: 20000 });
    // A broken PGN is refused with a message.
    await page.fill('#pgn', '1. e4 e5 2. Ke3 Kd7');
    await page.click('#load-pgn');
    assert.match(await page.textContent('#message'), /PGN could not be read/);
    assert.deepEqual(await moveList(page), game);
    // So is one that castles with a rook its start position does not have.
    await page.fill('#pgn', '[FEN "4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1"]\n\n1. O-O *');
    await page.click('#load-pgn');
    assert.match(await page.textContent('#message'), /PGN could not be read: .*\(its position has no castling KQkq\)$/);
    assert.deepEqual(await moveList(page), game);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it('asks which piece a pawn promotes to, and shows the last move and a check', async () => {
    const page = await openPage(session);
    await choose(page, 'mode', 'analysis');
    await page.click('#setup summary');
    await page.fill('#fen', '3k4/1P6/8/8/8/8/8/4K3 w - - 0 1');
    await page.click('#fen-form button');
    await page.waitForSelector('#board g[data-square="b7"][data-piece="wp"]');
    await drag(page, 'b7', 'b8');
    await page.waitForSelector('.promotion-dialog-button[data-piece="wr"]');
    await page.click('.promotion-dialog-button[data-piece="wr"]');
    await waitForMoves(page, 1);
    assert.deepEqual(await moveList(page), ['b8=R+']);
    await page.waitForSelector('#board g[data-square="b8"][data-piece="wr"]');
    assert.equal(await page.locator('#board .marker-frame.last-move').count(), 2, 'the last move is framed');
    assert.equal(await page.locator('#board .marker-circle-danger').count(), 1, 'the king in check is marked');
    // Legal target squares are marked while a piece is held.
    await page.click('#board rect[data-square="d8"]');
    assert.equal(await page.locator('#board .marker-dot, #board .marker-bevel').count(), 3);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it('draws a graph point per move, and a click on a point shows that position', async () => {
    const page = await openPage(session);
    await choose(page, 'level', FAST_LEVEL);
    for (const [from, to] of [['e2', 'e4'], ['g1', 'f3'], ['f1', 'c4']]) {
      const before = (await moveList(page)).length;
      await drag(page, from, to);
      await waitForMoves(page, before + 2);
      await waitForTurn(page, ['user', 'over']);
    }
    const moves = await moveList(page);
    assert.equal(await page.locator('#graph circle.point').count(), moves.length);
    assert.equal(await page.locator('#graph circle.point.unknown').count(), 0, 'every move has a score');
    await page.click('#graph circle.point[data-ply="3"]');
    await page.waitForFunction(() => document.body.dataset.ply === '3');
    assert.equal(await fenField(page), replay(moves.slice(0, 3)).fen());
    assert.equal(await moveList(page).then((m) => m.length), moves.length, 'looking back keeps the game');
    await page.keyboard.press('End');
    await page.waitForFunction((n) => document.body.dataset.ply === String(n), moves.length);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it('stops, starts a new game and takes back while the engine searches, and goes on answering', async () => {
    const page = await openPage(session);
    await choose(page, 'level', 'movetime 10000');
    await drag(page, 'e2', 'e4');
    await waitForTurn(page, ['engine']);
    await page.click('#new-game');
    await waitForMoves(page, 0);
    await waitForTurn(page, ['user']);
    await choose(page, 'level', 'movetime 10000');
    await drag(page, 'd2', 'd4');
    await waitForTurn(page, ['engine']);
    await page.click('#take-back');
    await waitForMoves(page, 0);
    // The long search was stopped: at a short level the next reply comes at once.
    await choose(page, 'level', FAST_LEVEL);
    await drag(page, 'c2', 'c4');
    await waitForMoves(page, 2, 5000);
    // Stop: the engine plays the best move it has now.
    await choose(page, 'level', 'movetime 10000');
    await drag(page, 'g1', 'f3');
    await waitForTurn(page, ['engine']);
    await page.click('#stop');
    await waitForMoves(page, 4, 5000);
    replay(await moveList(page));
    // The same in analysis: a new game while the analysis runs analyses the new start.
    await choose(page, 'mode', 'analysis');
    await page.waitForSelector('#lines li');
    await page.click('#new-game');
    await waitForMoves(page, 0);
    await drag(page, 'e2', 'e4');
    await page.waitForFunction(() => {
      const line = document.querySelector('#lines .san');
      return line && line.textContent.startsWith('1...');
    }, null, { timeout: 10000 });
    replay(['e4', ...(await page.textContent('#lines .san')).split(' ').filter((w) => !/^\d+\.+$/.test(w))]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it('works on a phone-sized screen', async () => {
    const page = await openPage(session, { viewport: { width: 375, height: 740 } });
    await choose(page, 'level', FAST_LEVEL);
    const board = await page.locator('#board').boundingBox();
    assert.ok(board.width <= 375 && board.width >= 300, `the board fits the screen: ${board.width}`);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 375, `nothing is wider than the screen: ${width}`);
    await drag(page, 'e2', 'e4');
    await waitForMoves(page, 2);
    mkdirSync(RESULTS_DIR, { recursive: true });
    await page.screenshot({ path: `${RESULTS_DIR}phone.png` });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it('is played with the keyboard alone', async () => {
    const page = await openPage(session);
    await choose(page, 'level', FAST_LEVEL);
    await page.focus('#move-input');
    await page.keyboard.type('e4');
    await page.keyboard.press('Enter');
    await waitForMoves(page, 2);
    await page.keyboard.type('Nf3');
    await page.keyboard.press('Enter');
    await waitForMoves(page, 4);
    await page.keyboard.type('Ke8');
    await page.keyboard.press('Enter');
    assert.match(await page.textContent('#message'), /not a move you can play/);
    // Tab reaches the buttons; Enter on "Take back" takes the last pair back.
    await page.focus('#take-back');
    await page.keyboard.press('Enter');
    await waitForMoves(page, 2);
    await page.focus('#flip');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#board rect[data-square="h8"]').getBoundingClientRect().y >
      document.querySelector('#board rect[data-square="a1"]').getBoundingClientRect().y);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it('keeps one strength control, by rating, and says which scale it is on', async () => {
    // The engine lists Skill Level for GUIs; the page offers only the levels
    // by rating, so that a player never sees two strengths and wonders which plays.
    const page = await openPage(session, { logInput: true });
    assert.equal(await page.locator('#skill').count(), 0);
    assert.equal(await page.locator('select').filter({ has: page.locator('option[value="1200"]') }).count(), 1);
    assert.match(await page.textContent('#strength-scale'), /Stockfish's UCI_Elo scale, measured at 10\+0\.1/);
    assert.equal(await page.isVisible('#strength-scale'), true);
    await choose(page, 'level', FAST_LEVEL);
    await choose(page, 'strength', '1200');
    await typeMove(page, 'e4');
    for (let tries = 0; tries < 100 && !page.sent.includes('setoption name UCI_Elo value 1200'); tries++) await page.waitForTimeout(20);
    assert.ok(page.sent.includes('setoption name UCI_Elo value 1200'), page.sent.join(' | '));
    assert.ok(!page.sent.some((line) => /Skill Level value (?!20$)/.test(line)), page.sent.join(' | '));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  it('says so when the engine cannot start, and the board still works', async () => {
    const page = await openPage(session, {
      waitForEngine: false,
      setup: (p) => p.route('**/engine/moorvantle*.wasm', (route) => route.abort()),
    });
    await page.waitForSelector('body[data-engine=failed]', { timeout: 20000 });
    assert.equal(await page.isVisible('#message'), true);
    assert.match(await page.textContent('#message'), /engine could not start/);
    assert.match(await page.textContent('#engine-state'), /not running/);
    await choose(page, 'mode', 'analysis');
    await drag(page, 'e2', 'e4');
    await waitForMoves(page, 1);
    await page.context().close();
  });
});

describe('the page without cross-origin isolation', () => {
  let plain;
  before(async () => { plain = await startBrowser({ isolation: false }); });
  after(async () => { await plain.close(); });

  it('runs the one-thread engine: it answers, analyses, and stops for a new game', async () => {
    const page = await openPage(plain);
    assert.match(await page.textContent('#engine-state'), /one thread, as this page is not cross-origin isolated/);
    assert.deepEqual(await page.locator('#threads option').allTextContents(), ['1']);
    await choose(page, 'level', FAST_LEVEL);
    await drag(page, 'e2', 'e4');
    await waitForMoves(page, 2);
    replay(await moveList(page));
    await choose(page, 'mode', 'analysis');
    await choose(page, 'multipv', '2');
    await page.waitForFunction(() => document.querySelectorAll('#lines li').length === 2, null, { timeout: 10000 });
    await page.click('#new-game');
    await waitForMoves(page, 0);
    await drag(page, 'd2', 'd4');
    await page.waitForFunction(() => {
      const line = document.querySelector('#lines .san');
      return line && line.textContent.startsWith('1...');
    }, null, { timeout: 10000 });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
