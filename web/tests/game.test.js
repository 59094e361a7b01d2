// The page's game record (game.js): what take back keeps, UCI lines for the
// engine, lines of the engine shown in SAN, scores as the page writes them, and
// the castling rights a set-up position may keep.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEFAULT_POSITION } from 'chess.js';
import {
  playMove, positionCommand, sanLine, scoreText, standardCastling, takeBackPly, positionAt, gamePgn,
} from '../game.js';

function gameOf(moves, startFen = DEFAULT_POSITION) {
  const game = { startFen, moves: [], ply: 0, evaluations: [] };
  for (const move of moves) assert.ok(playMove(game, move), move);
  return game;
}

test('take back keeps the moves before the user\'s last turn', () => {
  const cases = [
    // moves, the user's side (null: analysis), moves kept
    [['e4', 'e5'], 'w', 0],
    [['e4'], 'w', 0],                  // the engine had not answered yet
    [['e4', 'e5', 'Nf3'], 'w', 2],
    [['e4', 'e5', 'Nf3', 'Nc6'], 'b', 3],
    [['e4'], 'b', 0],                  // only the engine's first move: it goes
    [['e4', 'e5', 'Nf3'], null, 2],
    [[], null, 0],
  ];
  for (const [moves, side, kept] of cases) assert.equal(takeBackPly(gameOf(moves), side), kept, `${moves} ${side}`);
});

test('the engine is sent the game from its start', () => {
  const fen = '4k3/P7/8/8/8/8/8/4K3 w - - 0 1';
  const cases = [
    [gameOf([]), 0, 'position startpos'],
    [gameOf(['e4', 'e5', 'Nf3']), 3, 'position startpos moves e2e4 e7e5 g1f3'],
    [gameOf(['e4', 'e5', 'Nf3']), 1, 'position startpos moves e2e4'],
    [gameOf(['a8=N'], fen), 1, `position fen ${fen} moves a7a8n`],
  ];
  for (const [game, ply, expected] of cases) assert.equal(positionCommand(game, ply), expected);
});

test('a move from an earlier position replaces the rest of the game', () => {
  const game = gameOf(['e4', 'e5', 'Nf3']);
  game.ply = 1;
  assert.equal(playMove(game, 'c7c5').san, 'c5');
  assert.deepEqual(game.moves.map((m) => m.san), ['e4', 'c5']);
  assert.equal(game.ply, 2);
  assert.equal(playMove(game, 'e2e4'), null, 'an illegal move changes nothing');
  assert.equal(game.moves.length, 2);
});

test('engine lines in SAN, numbered from the position', () => {
  const afterE4 = positionAt(gameOf(['e4']), 1);
  const cases = [
    [positionAt(gameOf([]), 0), ['e2e4', 'e7e5', 'g1f3'], '1. e4 e5 2. Nf3'],
    [afterE4, ['e7e5', 'g1f3'], '1... e5 2. Nf3'],
    [afterE4, ['e7e5', 'e7e5'], '1... e5'],           // stops at the first move that is not legal
    [positionAt(gameOf([], '3k4/1P6/8/8/8/8/8/4K3 w - - 0 1'), 0), ['b7b8r'], '1. b8=R+'],
  ];
  for (const [chess, pv, expected] of cases) assert.equal(sanLine(chess, pv), expected);
});

test('scores as the page writes them', () => {
  const cases = [
    [{ pawns: 0.35 }, '+0.35'], [{ pawns: -1.2 }, '-1.20'], [{ pawns: 0 }, '0.00'],
    [{ mate: 3 }, '#3'], [{ mate: -2 }, '#-2'], [{ pawns: 8, over: '#' }, '#'], [{ pawns: 0, over: '=' }, '='],
  ];
  for (const [evaluation, text] of cases) assert.equal(scoreText(evaluation), text);
});

test('the PGN carries the tags, the start position and the result', () => {
  const fen = 'r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4';
  const pgn = gamePgn(gameOf(['Qxf7#'], fen), { White: 'You', Black: 'Moorvantle 0.1' });
  for (const part of ['[White "You"]', '[Black "Moorvantle 0.1"]', '[Result "1-0"]', `[FEN "${fen}"]`, '4. Qxf7# 1-0'])
    assert.ok(pgn.includes(part), part);
});

test('castling rights are kept only with king and rook on their starting squares', () => {
  const cases = [
    // FEN, castling rights kept, dropped
    [DEFAULT_POSITION, 'KQkq', ''],
    ['r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1', 'KQkq', ''],
    ['4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1', '-', 'KQkq'],             // no rooks
    ['rk5r/8/8/8/8/8/8/RK5R w KQkq - 0 1', '-', 'KQkq'],           // kings off e1 and e8
    ['r3k3/8/8/8/8/8/8/4K2R w KQkq - 0 1', 'Kq', 'Qk'],
    ['r3k2r/8/8/8/8/8/8/R3K2r w KQkq - 0 1', 'Qkq', 'K'],           // the wrong side's rook on h1
    ['r3k2r/8/8/8/8/8/8/R3K2R b - - 0 1', '-', ''],
  ];
  for (const [fen, kept, dropped] of cases) {
    const result = standardCastling(fen);
    assert.equal(result.fen.split(' ')[2], kept, fen);
    assert.equal(result.dropped, dropped, fen);
    assert.deepEqual(result.fen.split(' ').filter((_, i) => i !== 2), fen.split(' ').filter((_, i) => i !== 2), fen);
  }
});
