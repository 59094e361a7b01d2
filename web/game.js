// The game record and the notation the page shows, on chess.js. A game is
// {startFen, moves, ply, evaluations}: the moves (chess.js's verbose moves)
// from its starting position, the number of them on the board, and the score
// after each move ({pawns} or {mate} from White's side, or null when not
// scored yet). Positions are replayed from the start when asked for, so that
// stepping through the game never changes it.
import { BLACK, Chess, DEFAULT_POSITION, WHITE } from 'chess.js';
import { GRAPH_LIMIT } from './graph.js';

// The position after the game's first `ply` moves.
export function positionAt(game, ply) {
  const chess = new Chess(game.startFen);
  for (let i = 0; i < ply; i++) chess.move(game.moves[i]);
  return chess;
}

const UCI_MOVE = /^([a-h][1-8])([a-h][1-8])([qrbn])?$/i;

// "e7e8q" as chess.js's {from, to, promotion}.
export function uciToMove(text) {
  const [, from, to, promotion] = UCI_MOVE.exec(text);
  return { from: from.toLowerCase(), to: to.toLowerCase(), promotion: promotion?.toLowerCase() };
}

function uciOf(move) {
  return move.from + move.to + (move.promotion || '');
}

// The UCI "position" line of the game's position after `ply` moves.
export function positionCommand(game, ply) {
  const moves = game.moves.slice(0, ply).map(uciOf).join(' ');
  const base = game.startFen === DEFAULT_POSITION ? 'position startpos' : `position fen ${game.startFen}`;
  return moves ? `${base} moves ${moves}` : base;
}

// Plays `move` (a chess.js move object, SAN, or a UCI move as text) in the
// shown position; the rest of the game after it is dropped. Returns the move
// made, or null when it is not legal there.
export function playMove(game, move) {
  const chess = positionAt(game, game.ply);
  let made;
  try {
    made = chess.move(typeof move === 'string' && UCI_MOVE.test(move) ? uciToMove(move) : move);
  } catch {
    return null;
  }
  game.moves = game.moves.slice(0, game.ply);
  game.moves.push(made);
  game.evaluations = game.evaluations.slice(0, game.ply);
  game.evaluations.push(gameOverEvaluation(chess));
  game.ply = game.moves.length;
  return made;
}

// How many moves a take back keeps: one fewer, and in play mode (`side` is the
// user's colour) back to the user's turn, so that the engine's reply goes with
// the user's move.
export function takeBackPly(game, side) {
  let count = game.moves.length - 1;
  if (!side) return Math.max(0, count);
  while (count > 0 && positionAt(game, count).turn() !== side) count--;
  return positionAt(game, count).turn() === side ? count : Math.max(0, game.moves.length - 1);
}

// The game as PGN with the given tags; the result is the game's own.
export function gamePgn(game, headers) {
  const chess = new Chess(game.startFen);
  for (const move of game.moves) chess.move(move);
  for (const [key, value] of Object.entries(headers)) chess.setHeader(key, value);
  if (!headers.Result) chess.setHeader('Result', resultTag(chess));   // a game lost on time names its own
  return chess.pgn();
}

// The score of a finished position, or null while the game goes on.
export function gameOverEvaluation(chess) {
  if (chess.isCheckmate()) return { pawns: chess.turn() === 'w' ? -GRAPH_LIMIT : GRAPH_LIMIT, over: '#' };
  if (chess.isDraw() || chess.isStalemate()) return { pawns: 0, over: '=' };
  return null;
}

// How a finished game ended, in words; '' while it goes on.
export function resultText(chess) {
  if (chess.isCheckmate()) return chess.turn() === 'w' ? 'Checkmate: Black wins' : 'Checkmate: White wins';
  if (chess.isStalemate()) return 'Draw by stalemate';
  if (chess.isInsufficientMaterial()) return 'Draw: neither side can mate';
  if (chess.isThreefoldRepetition()) return 'Draw by threefold repetition';
  if (chess.isDrawByFiftyMoves()) return 'Draw by the fifty-move rule';
  return '';
}

export function resultTag(chess) {
  if (chess.isCheckmate()) return chess.turn() === 'w' ? '0-1' : '1-0';
  if (chess.isGameOver()) return '1/2-1/2';
  return '*';
}

// An engine score (side to move's view) as {pawns} or {mate} from White's
// side, with the win/draw/loss chances turned to White's side when the report
// has them.
export function whiteEvaluation(info, whiteToMove) {
  const sign = whiteToMove ? 1 : -1;
  const evaluation = info.scoreType === 'mate' ? { mate: sign * info.score } : { pawns: (sign * info.score) / 100 };
  if (info.wdl) evaluation.wdl = whiteToMove ? info.wdl.slice() : info.wdl.slice().reverse();
  return evaluation;
}

// A score as the page writes it: +0.35, -1.20, #3 (White mates in 3), #-2, or
// # and = for a finished game.
export function scoreText(evaluation) {
  if (evaluation.over) return evaluation.over;
  if (evaluation.mate !== undefined) {
    const moves = Math.round(Math.abs(evaluation.mate));
    return evaluation.mate > 0 ? `#${moves}` : `#-${moves}`;
  }
  return (evaluation.pawns > 0 ? '+' : '') + evaluation.pawns.toFixed(2);
}

// A line of UCI moves as SAN from `chess`'s position, numbered; stops at the
// first move that is not legal there.
export function sanLine(chess, pv) {
  return sanWords(chess, pv).map((word) => word.text).join(' ');
}

// The words of sanLine: {text, plies}, where plies is how many of the line's
// moves it takes to play through a move word (0 for a move number).
export function sanWords(chess, pv) {
  const copy = new Chess(chess.fen());
  const words = [];
  let plies = 0;
  for (const uci of pv) {
    let move;
    try {
      move = copy.move(uciToMove(uci));
    } catch {
      break;
    }
    plies++;
    const number = copy.moveNumber() - (move.color === 'b' ? 1 : 0);
    if (move.color === 'w') words.push({ text: `${number}.`, plies: 0 });
    else if (words.length === 0) words.push({ text: `${number}...`, plies: 0 });
    words.push({ text: move.san, plies });
  }
  return words;
}

// The game as the page plays it: the record above with `mode` ('w' or 'b',
// the user's side in play mode; 'analysis') and `flag` (the side whose flag
// fell, {side, draw}, or null).

// The user's side in play mode; null in analysis.
export function userSide(game) {
  return game.mode === 'analysis' ? null : game.mode;
}

// Whether the game has ended in the shown position `chess`: on the board, or
// by a flag fall after its last move.
export function gameOver(game, chess) {
  return chess.isGameOver() || (game.flag !== null && game.ply === game.moves.length);
}

function flagText(flag) {
  const loser = flag.side === 'w' ? 'White' : 'Black';
  const winner = flag.side === 'w' ? 'Black' : 'White';
  return flag.draw ? `Draw: ${loser}'s time ran out and ${winner} cannot mate` : `${loser} lost on time: ${winner} wins`;
}

// How the game ended in the shown position `chess`, in words; '' while it goes on.
export function gameResultText(game, chess) {
  return game.flag && game.ply === game.moves.length ? flagText(game.flag) : resultText(chess);
}

// Whether the user may move now in the shown position `chess`.
export function userToMove(game, chess) {
  const side = userSide(game);
  return !gameOver(game, chess) && (side === null || chess.turn() === side);
}

// Whether the engine is on move in the game's last position, shown as `chess`.
export function engineToMove(game, chess) {
  return game.mode !== 'analysis' && game.ply === game.moves.length && !gameOver(game, chess) && chess.turn() !== userSide(game);
}

// The castling rights a FEN may keep: each one's king and rook on their
// starting squares (e1 with h1 or a1, e8 with h8 or a8), as chess.js's
// setCastlingRights checks them. chess.js loads any of the four letters as
// they stand and would castle a king that is not on e1 or e8, or one with no
// rook. Returns the FEN with the rights kept, and the letters dropped ('' when
// none).
export function standardCastling(fen) {
  const fields = fen.split(' ');
  if (fields.length < 3 || fields[2] === '-') return { fen, dropped: '' };
  const chess = new Chess(fen);
  let kept = '';
  let dropped = '';
  for (const right of fields[2]) {
    const color = right === right.toUpperCase() ? WHITE : BLACK;
    if (chess.setCastlingRights(color, { [right.toLowerCase()]: true })) kept += right;
    else dropped += right;
  }
  fields[2] = kept || '-';
  return { fen: fields.join(' '), dropped };
}
