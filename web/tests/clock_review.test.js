// The clock of a timed game (clock.js) and the review's judgement of moves
// (review.js), on their own: times after moves, take backs and flag falls,
// the figures shown, who can still mate, and which losses are marked.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Chess } from 'chess.js';
import {
  canMate, clockGo, clockMoved, clockText, flagFallen, newClock, pauseClock, rewindClock, timeLeft,
} from '../clock.js';
import { countsText, judgeMoves, markFor, whiteExpectation } from '../review.js';

test('a clock runs for the side to move from the first move, with the increment', () => {
  const clock = newClock(60000, 2000);
  // White's first move at t=1000 costs nothing and gets no increment; Black's clock starts.
  clockMoved(clock, 'w', 1, 1000, false);
  assert.deepEqual([clock.running, timeLeft(clock, 'w', 5000), timeLeft(clock, 'b', 5000)], ['b', 60000, 56000]);
  assert.equal(clockGo(clock, 5000), 'wtime 60000 btime 56000 winc 2000 binc 2000');
  // Black moves at t=11000: 10 s used, 2 s back.
  clockMoved(clock, 'b', 2, 11000, false);
  assert.deepEqual([clock.running, timeLeft(clock, 'b', 99999)], ['w', 52000]);
  clockMoved(clock, 'w', 3, 14000, false);
  assert.equal(timeLeft(clock, 'w', 14000), 59000);
  // A take back to two moves puts the times after them back, stopped.
  rewindClock(clock, 2);
  assert.deepEqual([clock.running, clock.left], [null, { w: 60000, b: 52000 }]);
  // Paused, a clock keeps what it has used.
  clockMoved(clock, 'w', 3, 20000, false);
  pauseClock(clock, 23000);
  assert.deepEqual([clock.running, clock.left.b], [null, 49000]);
  // The game's end stops the clocks.
  clockMoved(clock, 'w', 3, 30000, false);
  clockMoved(clock, 'b', 4, 31000, true);
  assert.equal(clock.running, null);
});

test('a flag falls at zero', () => {
  const clock = newClock(1000, 0);
  clockMoved(clock, 'w', 1, 0, false);
  const cases = [[999, null], [1000, 'b'], [5000, 'b']];
  for (const [now, side] of cases) assert.equal(flagFallen(clock, now), side, String(now));
  assert.equal(timeLeft(clock, 'b', 5000), 0);
});

test('clock figures', () => {
  const cases = [[300000, '5:00'], [299001, '4:59'], [10000, '0:10'], [9999, '0:09.9'], [6000, '0:06.0'],
    [50, '0:00.0'], [0, '0:00.0'], [-20, '0:00.0'], [10800000, '180:00']];
  for (const [ms, text] of cases) assert.equal(clockText(ms), text, String(ms));
});

test('who can still mate when the other side\'s flag falls', () => {
  const cases = [
    ['4k3/8/8/8/8/8/4P3/4K3 w - - 0 1', 'w', true],
    ['4k3/8/8/8/8/8/4P3/4K3 w - - 0 1', 'b', false],          // a bare king
    ['4k3/8/8/8/8/8/8/2B1K3 w - - 0 1', 'w', false],          // one bishop against a bare king
    ['4k3/8/8/8/8/8/8/1N2K3 w - - 0 1', 'w', false],          // one knight against a bare king
    ['4k3/4p3/8/8/8/8/8/1N2K3 w - - 0 1', 'w', true],         // a knight with a pawn to mate against
    ['4k3/8/8/8/8/8/8/1NN1K3 w - - 0 1', 'w', true],
    ['4k3/8/8/8/8/8/8/R3K3 w - - 0 1', 'w', true],
  ];
  for (const [fen, side, can] of cases) assert.equal(canMate(new Chess(fen), side), can, `${fen} ${side}`);
});

test('expected scores and marks', () => {
  const cases = [
    [{ pawns: 0.3, wdl: [400, 400, 200] }, 0.6],
    [{ pawns: 0 }, 0.5],
    [{ pawns: 4 }, 1 / 1.1],
    [{ mate: 3 }, 1],
    [{ mate: -1 }, 0],
    [{ pawns: 8, over: '#' }, 1],
    [{ pawns: 0, over: '=' }, 0.5],
  ];
  for (const [evaluation, expected] of cases) assert.ok(Math.abs(whiteExpectation(evaluation) - expected) < 1e-9, JSON.stringify(evaluation));
  assert.deepEqual([0, 0.05, 0.06, 0.12, 0.19, 0.2, 0.9].map(markFor), [null, null, 'inaccuracy', 'mistake', 'mistake', 'blunder', 'blunder']);
});

test('a move is judged by what it gave away, and the best move by nothing', () => {
  const e = (w) => ({ pawns: 0, wdl: [w * 1000, 0, 1000 - w * 1000] });   // White's expected score w
  const moves = [
    { color: 'w', from: 'e2', to: 'e4' },
    { color: 'b', from: 'e7', to: 'e5' },
    { color: 'w', from: 'd1', to: 'h5' },
    { color: 'b', from: 'g8', to: 'f6' },
  ];
  const positions = [
    { evaluation: e(0.5), best: 'e2e4' },
    { evaluation: e(0.45), best: 'c7c5' },   // after e4: White's best move loses nothing, whatever the scores say
    { evaluation: e(0.53), best: 'g1f3' },   // e5 gave away 0.08 of Black's score
    { evaluation: e(0.4), best: 'b8c6' },    // Qh5 gave away 0.13 of White's
    { evaluation: e(0.95), best: null },     // Nf6 gave away 0.55 of Black's
  ];
  const judged = judgeMoves(moves, positions);
  assert.deepEqual(judged.marks, [null, 'inaccuracy', 'mistake', 'blunder']);
  assert.deepEqual(judged.counts, { w: { inaccuracy: 0, mistake: 1, blunder: 0 }, b: { inaccuracy: 1, mistake: 0, blunder: 1 } });
  assert.equal(countsText(judged.counts.b), '1 inaccuracy, 0 mistakes, 1 blunder');
  assert.equal(countsText({ inaccuracy: 2, mistake: 1, blunder: 0 }), '2 inaccuracies, 1 mistake, 0 blunders');
  // A position not scored judges nothing.
  assert.deepEqual(judgeMoves(moves.slice(0, 1), [{ evaluation: null, best: null }, positions[1]]).marks, [null]);
});
