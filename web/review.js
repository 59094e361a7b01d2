// The game review: every position of a game scored at one depth, and each
// move judged by how much of the mover's expected score (a win 1, a draw 1/2)
// it gave away, from the position before it to the position after it. The
// expected score comes from the engine's win/draw/loss chances (UCI_ShowWDL),
// or from the centipawn score through a logistic curve when a report has
// none. A move that is the engine's own best move loses nothing, so that the
// noise of a fixed depth never marks it.

export const REVIEW_DEPTH = 10;
// Expected score given away from which a move is marked (0..1 scale).
export const INACCURACY_LOSS = 0.06;
export const MISTAKE_LOSS = 0.12;
export const BLUNDER_LOSS = 0.2;
const LOGISTIC_CP = 400;   // a score of 400 centipawns is 10 to 1

export const MARKS = ['inaccuracy', 'mistake', 'blunder'];
export const MARK_SIGNS = { inaccuracy: '?!', mistake: '?', blunder: '??' };

// White's expected score from an evaluation ({pawns} or {mate} from White's
// side, with wdl [W, D, L] per mille from White's side when the engine gave it).
export function whiteExpectation(evaluation) {
  if (!evaluation) return null;
  if (evaluation.over === '#') return evaluation.pawns > 0 ? 1 : 0;
  if (evaluation.over === '=') return 0.5;
  if (evaluation.wdl) {
    const [w, d, l] = evaluation.wdl;
    const total = w + d + l;
    if (total > 0) return (w + d / 2) / total;
  }
  if (evaluation.mate !== undefined) return evaluation.mate > 0 ? 1 : 0;
  return 1 / (1 + 10 ** (-(evaluation.pawns * 100) / LOGISTIC_CP));
}

// The mark of a move that gave away `loss` of the mover's expected score, or null.
export function markFor(loss) {
  if (loss >= BLUNDER_LOSS) return 'blunder';
  if (loss >= MISTAKE_LOSS) return 'mistake';
  if (loss >= INACCURACY_LOSS) return 'inaccuracy';
  return null;
}

// Marks for every move: positions[i] = {evaluation, best} of the position
// after i moves (best: the engine's move there, UCI, or null at the end);
// moves[i] the (i + 1)-th move ({color, from, to, promotion}). Returns
// {marks, losses, counts: {w: {inaccuracy, mistake, blunder}, b: {...}}}.
export function judgeMoves(moves, positions) {
  const counts = { w: { inaccuracy: 0, mistake: 0, blunder: 0 }, b: { inaccuracy: 0, mistake: 0, blunder: 0 } };
  const marks = [];
  const losses = [];
  moves.forEach((move, i) => {
    const before = whiteExpectation(positions[i]?.evaluation);
    const after = whiteExpectation(positions[i + 1]?.evaluation);
    const uci = move.from + move.to + (move.promotion || '');
    let loss = 0;
    if (before !== null && after !== null && positions[i].best !== uci) {
      loss = Math.max(0, move.color === 'w' ? before - after : after - before);
    }
    const mark = markFor(loss);
    losses.push(loss);
    marks.push(mark);
    if (mark) counts[move.color][mark]++;
  });
  return { marks, losses, counts };
}

// "1 inaccuracy, 0 mistakes, 2 blunders"
export function countsText(counts) {
  return MARKS.map((mark) => {
    const n = counts[mark];
    const word = mark === 'inaccuracy' ? (n === 1 ? 'inaccuracy' : 'inaccuracies') : n === 1 ? mark : `${mark}s`;
    return `${n} ${word}`;
  }).join(', ');
}
