// The page: the game record (game.js, on chess.js), the board (cm-chessboard),
// the evaluation graph (graph.js) and the engine in its worker (engine.js),
// tied together here.
//
// The game is its starting FEN and its moves; the board shows the position
// after the first `ply` of them, so stepping back and forth never changes the
// game. A move made from an earlier position replaces the rest of the game. In
// play mode the engine moves when the last position is on the board and it is
// its side's turn; in analysis mode it analyses whatever the board shows, with
// 1 to 5 lines, and the user moves either side. Every search also scores the
// position it looks at, which fills the evaluation graph (one point per move)
// and the evaluation bar beside the board; analysis also draws its best move
// as an arrow and shows the win/draw/loss chances.
//
// The engine plays at its best unless a strength by rating is chosen: the
// page sets the enhanced search and the network evaluation at start, and
// every search carries the options it needs (engine.js sends those that
// changed, and only between searches), so that analysis and review always
// search at full strength.
// A game with a clock (clock.js) tells the engine both sides' times; a flag
// fall ends it. The review (review.js) scores every position of the game at
// one depth and marks the moves that gave much away.
//
// Drawing and driving the engine are kept apart. draw() shows the page's
// state (board, arrow, evaluation bar, chances, lines, clocks, move list,
// review marks) and never speaks to the engine, so a redraw (a flip, a
// resize, a changed setting) leaves the search alone. driveEngine() works out
// the one task the engine should have for the page's state (analyse the
// shown position, or play a move in the game's last one) and asks engine.js
// for it only when that task differs from the one it last asked for; a
// change of game, position, mode, clock or analysis setting calls update(),
// which does both.
//
// The board takes the user's pieces at any time in play mode: a drag that
// ends after the engine's reply is played in the new position, and one that
// ends before it is kept as a premove and played after it when legal. The
// board's move input is switched only when the side it takes changes, so a
// redraw never drops a drag.
import { Chessboard, COLOR, FEN, INPUT_EVENT_TYPE } from 'cm-chessboard/src/Chessboard.js';
import { Markers, MARKER_TYPE } from 'cm-chessboard/src/extensions/markers/Markers.js';
import { Arrows, ARROW_TYPE } from 'cm-chessboard/src/extensions/arrows/Arrows.js';
import { PromotionDialog, PROMOTION_DIALOG_RESULT_TYPE } from 'cm-chessboard/src/extensions/promotion-dialog/PromotionDialog.js';
import { Accessibility } from 'cm-chessboard/src/extensions/accessibility/Accessibility.js';
import { Chess, DEFAULT_POSITION, validateFen } from 'chess.js';
import { Engine } from './engine.js';
import { EvalGraph } from './graph.js';
import {
  gameOverEvaluation, gamePgn, playMove, positionAt, positionCommand, resultText, sanWords, scoreText, takeBackPly,
  uciToMove, whiteEvaluation,
} from './game.js';
import {
  CLOCK_PRESETS, CUSTOM_INCREMENT_MAX, CUSTOM_MINUTES_MAX, CUSTOM_MINUTES_MIN, canMate, clockGo, clockMoved, clockText,
  flagFallen, newClock, pauseClock, rewindClock, timeLeft,
} from './clock.js';
import { MARK_SIGNS, REVIEW_DEPTH, countsText, judgeMoves, whiteExpectation } from './review.js';

const MAX_THREADS = 8;                  // offered at most, and never more than the machine's cores
const THREADS_SHARE = 2;                // the default takes one core in this many
const SCORE_GAME_LIMIT = 'movetime 60'; // a loaded game's moves are scored this fast
const RATING_STEP = 100;                // levels by rating, from the engine's lowest UCI_Elo up
const CLOCK_TICK_MS = 100;
const LAST_MOVE_MARKER = { class: 'marker-frame last-move', slice: 'markerFrame' };
const PREMOVE_MARKER = { class: 'marker-square premove', slice: 'markerSquare' };
const BEST_MOVE_ARROW = ARROW_TYPE.info;
const SCORING = 'score';                // state.task while a loaded game's moves are scored
const REVIEW_ARROW = ARROW_TYPE.success;

const $ = (id) => document.getElementById(id);

// The page's state; its first four fields are the game as game.js takes it.
const state = {
  startFen: DEFAULT_POSITION,
  moves: [],           // chess.js verbose moves of the whole game
  ply: 0,              // moves on the board
  evaluations: [],     // evaluations[i]: score after move i + 1 ({pawns} or {mate}, White's side), or null
  startEvaluation: null, // the score of the starting position, once searched
  mode: 'w',           // 'w' or 'b': the user's side in play mode; 'analysis'
  engine: null,
  searchToken: 0,      // a search whose token is no longer current is ignored
  task: null,          // the key of the engine's task last asked for (see driveEngine), or null
  lines: [],           // analysis lines by multipv
  linesFen: null,      // the position the lines are for
  clock: null,         // clock.js's clock of a timed game, or null
  flag: null,          // the side whose flag fell: {side, draw}; the game is over
  premove: null,       // {from, to}: the user's move made during the engine's turn
  reviewing: false,
  review: null,        // {best: [uci after i moves], marks: [], counts} of the game as reviewed
  inputColor: undefined, // the side the board takes moves for: 'w', 'b', 'both' or null
  arrow: '',           // the arrow on the board, "type:from-to"
};

let board;
let graph;

// --- The game on the page ---------------------------------------------------

function userSide() {
  return state.mode === 'analysis' ? null : state.mode;
}

// Whether the game has ended in the position after `ply` moves: on the board,
// or by a flag fall after its last move.
function gameOver(chess, ply = state.ply) {
  return chess.isGameOver() || (state.flag !== null && ply === state.moves.length);
}

function flagText(flag) {
  const loser = flag.side === 'w' ? 'White' : 'Black';
  const winner = flag.side === 'w' ? 'Black' : 'White';
  return flag.draw ? `Draw: ${loser}'s time ran out and ${winner} cannot mate` : `${loser} lost on time: ${winner} wins`;
}

function gameResultText(chess, ply) {
  return state.flag && ply === state.moves.length ? flagText(state.flag) : resultText(chess);
}

// The score of the position after `ply` moves (0: the starting position).
function setEvaluation(ply, evaluation) {
  if (ply < 0 || ply > state.moves.length) return;
  if (ply === 0) state.startEvaluation = evaluation;
  else state.evaluations[ply - 1] = evaluation;
  drawGraph();
  if (ply === state.ply) drawEvalBar(evaluation);
}

function shownEvaluation() {
  return state.ply === 0 ? state.startEvaluation : state.evaluations[state.ply - 1];
}

// Any change to the game's moves: the review and the premove no longer hold.
function gameChanged() {
  state.review = null;
  setPremove(null);
}

function showLines(chess, ply) {
  const list = $('lines');
  list.replaceChildren();
  list.dataset.fen = chess.fen();
  if (ply !== state.ply || state.mode !== 'analysis') {
    $('wdl').textContent = '';
    return;
  }
  const lines = state.linesFen === chess.fen() ? state.lines.filter(Boolean) : [];
  for (const info of lines) {
    const item = document.createElement('li');
    const depth = document.createElement('span');
    depth.className = 'depth';
    depth.textContent = `d${info.depth}`;
    const score = document.createElement('span');
    score.className = 'score';
    score.textContent = scoreText(whiteEvaluation(info, chess.turn() === 'w'));
    // Each move of the line is a button that plays the line on to it.
    const moves = document.createElement('span');
    moves.className = 'san';
    sanWords(chess, info.pv).forEach((word, i) => {
      if (i > 0) moves.append(' ');
      if (!word.plies) {
        moves.append(word.text);
        return;
      }
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = word.text;
      button.title = 'Play the line to here';
      button.addEventListener('click', () => playLine(info.pv.slice(0, word.plies)));
      moves.append(button);
    });
    item.append(depth, score, moves);
    list.appendChild(item);
  }
  const best = lines.length ? state.lines[0] : null;
  showWdl(best ? whiteEvaluation(best, chess.turn() === 'w') : null);
  drawArrow(BEST_MOVE_ARROW, best ? best.pv[0] : null);
}

// The chances of a win, a draw and a loss, from White's side, in words.
function showWdl(evaluation) {
  const wdl = evaluation && evaluation.wdl;
  const field = $('wdl');
  if (!wdl) {
    field.textContent = '';
    return;
  }
  const total = wdl[0] + wdl[1] + wdl[2] || 1;
  const percent = (n) => `${Math.round((n * 100) / total)}%`;
  field.textContent = `White wins ${percent(wdl[0])} · draw ${percent(wdl[1])} · Black wins ${percent(wdl[2])}`;
  field.dataset.wdl = wdl.join(' ');
}

// Plays the first moves of an analysis line on from the board's position.
function playLine(pv) {
  if (state.mode !== 'analysis') return;
  stopReview();
  for (const uci of pv) {
    if (!playMove(state, uci)) break;
  }
  gameChanged();
  showMessage('');
  update(false);
}

// --- Driving the engine -----------------------------------------------------

function engineReady() {
  return state.engine && !state.engine.failed;
}

function chosenThreads() {
  return $('threads').value;
}

// The options of a search at full strength (analysis, the review, scoring).
function fullStrengthOptions(multipv) {
  const skill = state.engine.options.get('Skill Level');
  return {
    MultiPV: multipv, UCI_LimitStrength: 'false', 'Skill Level': skill ? skill.max : undefined, Threads: chosenThreads(),
  };
}

// The options of the engine's moves in a game: the chosen strength.
function playOptions() {
  const strength = $('strength').value;
  return {
    MultiPV: 1,
    UCI_LimitStrength: strength === 'full' ? 'false' : 'true',
    UCI_Elo: strength === 'full' ? undefined : strength,
    'Skill Level': $('skill-row').hidden ? undefined : $('skill').value,
    Threads: chosenThreads(),
  };
}

// The engine plays a move in the game's last position.
async function engineMove() {
  const token = ++state.searchToken;
  const ply = state.ply;
  const chess = positionAt(state, ply);
  const white = chess.turn() === 'w';
  let last = null;
  state.lines = [];
  const limit = state.clock ? clockGo(state.clock, performance.now()) : $('level').value;
  const result = await state.engine.search(positionCommand(state, ply), `go ${limit}`, (info) => {
    if (info.multipv !== 1) return;
    last = info;
    setEvaluation(ply, whiteEvaluation(info, white));
  }, playOptions());
  if (token !== state.searchToken || !result) return;
  const move = playMove(state, result.bestmove);
  if (!move) {
    showMessage(`The engine answered ${result.bestmove}, which is not legal here.`);
    return;
  }
  const premove = state.premove;
  gameChanged();
  clockAfterMove(move);
  if (last && !state.evaluations[state.ply - 1]) setEvaluation(state.ply, whiteEvaluation(last, white));
  update(true);
  if (premove) playPremove(premove);
}

// The engine analyses the shown position until something changes. The engine
// reports its lines after each iteration, best first: the lines of one depth
// are shown together, when all have come or the next depth begins, so that
// the list never mixes two depths' orders.
function analyse(wanted) {
  const token = ++state.searchToken;
  const ply = state.ply;
  const chess = positionAt(state, ply);
  const white = chess.turn() === 'w';
  let depth = 0;
  let collected = [];
  const show = () => {
    state.lines = collected.slice();
    showLines(chess, ply);
  };
  state.lines = [];
  state.linesFen = chess.fen();
  state.engine.search(positionCommand(state, ply), 'go infinite', (info) => {
    if (token !== state.searchToken) return;
    if (info.multipv === 1) setEvaluation(ply, whiteEvaluation(info, white));
    if (info.depth !== depth) {
      if (collected.length) show();
      depth = info.depth;
      collected = [];
    }
    collected[info.multipv - 1] = info;
    if (collected.filter(Boolean).length >= wanted) show();
  }, fullStrengthOptions(wanted));
  showLines(chess, ply);
}

// Scores every move of the game that has no score yet, one short search each;
// anything else the engine is asked to do ends it.
async function scoreGame() {
  const token = ++state.searchToken;
  state.task = SCORING;
  const chess = new Chess(state.startFen);
  for (let ply = 1; ply <= state.moves.length; ply++) {
    chess.move(state.moves[ply - 1]);
    if (state.evaluations[ply - 1]) continue;
    const white = chess.turn() === 'w';
    let last = null;
    const result = await state.engine.search(positionCommand(state, ply), `go ${SCORE_GAME_LIMIT}`, (info) => {
      if (info.multipv === 1) last = info;
    }, fullStrengthOptions(1));
    if (token !== state.searchToken || !result) return;
    if (last) setEvaluation(ply, whiteEvaluation(last, white));
  }
  if (token !== state.searchToken) return;
  state.task = null;
  update(false);
}

// The review: every position of the game searched to REVIEW_DEPTH, then each
// move judged (review.js). The board stays free to step through the game
// while it runs; a move, a take back, a new game or a mode change ends it.
async function reviewGame() {
  if (!engineReady() || state.moves.length === 0 || state.reviewing) return;
  dropTask();
  const token = state.searchToken;
  state.reviewing = true;
  state.review = null;
  if (state.clock) pauseClock(state.clock, performance.now());
  const startedAt = performance.now();
  const moves = state.moves.slice();
  const progress = $('review-progress');
  progress.max = moves.length + 1;
  progress.value = 0;
  progress.hidden = false;
  $('review-summary').textContent = `Reviewing the game at depth ${REVIEW_DEPTH}…`;
  document.body.dataset.review = 'running';
  update(false);
  const positions = [];
  const chess = new Chess(state.startFen);
  for (let ply = 0; ply <= moves.length; ply++) {
    if (ply > 0) chess.move(moves[ply - 1]);
    let evaluation = gameOverEvaluation(chess);
    let best = null;
    if (!evaluation) {
      const white = chess.turn() === 'w';
      let last = null;
      const result = await state.engine.search(positionCommand(state, ply), `go depth ${REVIEW_DEPTH}`, (info) => {
        if (info.multipv === 1) last = info;
      }, fullStrengthOptions(1));
      if (token !== state.searchToken || !result) return;
      best = result.bestmove;
      evaluation = last ? whiteEvaluation(last, white) : null;
    }
    positions.push({ evaluation, best });
    setEvaluation(ply, evaluation);
    progress.value = ply + 1;
  }
  const judged = judgeMoves(moves, positions);
  state.review = { best: positions.map((p) => p.best), marks: judged.marks, counts: judged.counts };
  const seconds = (performance.now() - startedAt) / 1000;
  endReview();
  state.task = null;
  $('review-summary').textContent = `White: ${countsText(judged.counts.w)}. Black: ${countsText(judged.counts.b)}.`;
  document.body.dataset.review = 'done';
  document.body.dataset.reviewMs = Math.round(seconds * 1000);
  update(false);
}

function endReview() {
  state.reviewing = false;
  $('review-progress').hidden = true;
}

// Ends a running review, as something else wants the engine or the game changed.
function stopReview() {
  if (!state.reviewing) return;
  dropTask();
  endReview();
  $('review-summary').textContent = 'Review stopped.';
  document.body.dataset.review = 'stopped';
}

// The engine's task for the page's state now, as {key, start} (null: none).
// The key says everything the search depends on, so that asking again for a
// task with the key last asked for is known to change nothing. The engine's
// move depends on the position alone: a level, clock or strength changed
// while it thinks counts from its next move.
function wantedTask() {
  const chess = positionAt(state, state.ply);
  if (gameOver(chess)) return null;
  const position = positionCommand(state, state.ply);
  if (state.mode === 'analysis') {
    const lines = Number($('multipv').value);
    return { key: `analyse ${lines} ${chosenThreads()} ${position}`, start: () => analyse(lines) };
  }
  const atEnd = state.ply === state.moves.length;
  if (atEnd && chess.turn() !== userSide()) return { key: `move ${position}`, start: engineMove };
  return null;
}

// Asks the engine for the task the page's state wants, when it is not the
// one last asked for: a task finished or stopped is not started again for the
// same state. A game being scored goes on while nothing else is wanted.
function driveEngine() {
  if (!engineReady() || state.reviewing) return;
  const task = wantedTask();
  if ((task ? task.key : null) === state.task) return;
  if (!task) {
    if (state.task !== SCORING) dropTask();
    return;
  }
  state.task = task.key;
  task.start();
}

// Ends whatever the engine is doing for the page and drops its results; the
// next driveEngine() asks for its task afresh.
function dropTask() {
  state.searchToken++;
  state.task = null;
  if (engineReady()) state.engine.cancel();
}

// --- The clock --------------------------------------------------------------

// The clock the Clock field asks for, new; null for none. A custom clock out
// of range is brought into it, and the message says so.
function chosenClock() {
  const value = $('clock').value;
  if (value === 'none') return null;
  let minutes;
  let increment;
  if (value === 'custom') {
    minutes = Number($('clock-minutes').value);
    increment = Number($('clock-increment').value);
    const fixedMinutes = Number.isFinite(minutes) ? Math.min(CUSTOM_MINUTES_MAX, Math.max(CUSTOM_MINUTES_MIN, minutes)) : 5;
    const fixedIncrement = Number.isFinite(increment) ? Math.min(CUSTOM_INCREMENT_MAX, Math.max(0, increment)) : 0;
    if (fixedMinutes !== minutes || fixedIncrement !== increment || $('clock-minutes').value === '') {
      showMessage(`A clock takes ${CUSTOM_MINUTES_MIN} to ${CUSTOM_MINUTES_MAX} minutes and 0 to ${CUSTOM_INCREMENT_MAX} seconds a move: ` +
        `${fixedMinutes} + ${fixedIncrement} it is.`);
      $('clock-minutes').value = fixedMinutes;
      $('clock-increment').value = fixedIncrement;
    }
    minutes = fixedMinutes;
    increment = fixedIncrement;
  } else {
    [minutes, increment] = value.split('+').map(Number);
  }
  return newClock(Math.round(minutes * 60000), Math.round(increment * 1000));
}

// A new clock for the game from its present position on; it starts with the next move.
function resetClock() {
  state.flag = null;
  state.clock = chosenClock();
  if (state.clock) {
    state.clock.history = [];
    state.clock.history[state.moves.length] = { ...state.clock.left };
  }
}

function clockAfterMove(move) {
  if (!state.clock || state.mode === 'analysis') return;
  const now = performance.now();
  const over = positionAt(state, state.moves.length).isGameOver();
  clockMoved(state.clock, move.color, state.moves.length, now, over);
}

function drawClocks() {
  const clock = state.clock;
  const now = performance.now();
  for (const side of ['w', 'b']) {
    const element = $(`clock-${side}`);
    const left = clock ? timeLeft(clock, side, now) : 0;
    element.querySelector('.time').textContent = clockText(left);
    element.dataset.ms = Math.round(left);
    element.classList.toggle('running', Boolean(clock && clock.running === side));
    element.classList.toggle('flagged', Boolean(state.flag && state.flag.side === side));
  }
  const white = $('clock-w');
  const black = $('clock-b');
  const [bottom, top] = board.getOrientation() === COLOR.black ? [black, white] : [white, black];
  if (clock) {
    if ($('clock-bottom').firstChild !== bottom) {
      $('clock-bottom').append(bottom);
      $('clock-top').append(top);
    }
  } else if ($('clock-holder').childElementCount < 2) {
    $('clock-holder').append(white, black);
  }
}

// Every tick: the running clock's figure, and the end of the game when it
// reaches zero (lost on time, or drawn when the other side cannot mate).
function clockTick() {
  const clock = state.clock;
  if (!clock || !clock.running) return;
  const side = flagFallen(clock, performance.now());
  if (side) {
    clock.left[side] = 0;
    clock.running = null;
    const other = side === 'w' ? 'b' : 'w';
    state.flag = { side, draw: !canMate(positionAt(state, state.moves.length), other) };
    setPremove(null);
    dropTask();
    update(false);
    return;
  }
  drawClocks();
}

// --- The page ---------------------------------------------------------------

function setStatus(text) {
  $('status').textContent = text;
}

function showMessage(text) {
  const message = $('message');
  message.textContent = text;
  message.hidden = !text;
}

function statusFor(chess) {
  const result = gameResultText(chess, state.ply);
  if (result) return result;
  const side = chess.turn() === 'w' ? 'White' : 'Black';
  if (state.reviewing) return 'Reviewing the game…';
  if (state.mode === 'analysis') return `Analysis: ${side} to move${chess.inCheck() ? ', in check' : ''}`;
  if (state.ply < state.moves.length) return `Looking at move ${state.ply} of ${state.moves.length}`;
  if (chess.turn() === userSide()) return `Your move${chess.inCheck() ? ': you are in check' : ''}`;
  return engineReady() ? 'The engine is thinking…' : 'The engine is not running';
}

function drawMarkers(chess) {
  board.removeMarkers(LAST_MOVE_MARKER);
  board.removeMarkers(MARKER_TYPE.circleDanger);
  const move = state.moves[state.ply - 1];
  if (move) {
    board.addMarker(LAST_MOVE_MARKER, move.from);
    board.addMarker(LAST_MOVE_MARKER, move.to);
  }
  if (chess.inCheck()) {
    const [king] = chess.findPiece({ type: 'k', color: chess.turn() });
    if (king) board.addMarker(MARKER_TYPE.circleDanger, king);
  }
}

// One arrow on the board at most (`uci` null: none); drawn again only when it changes.
function drawArrow(type, uci) {
  const key = uci ? `${type.class}:${uci}` : '';
  if (key === state.arrow) return;
  state.arrow = key;
  board.removeArrows();
  if (uci) {
    const { from, to } = uciToMove(uci);
    board.addArrow(type, from, to);
  }
}

function drawEvalBar(evaluation) {
  const bar = $('eval-bar');
  const white = evaluation ? whiteExpectation(evaluation) : 0.5;
  bar.querySelector('.black-share').style.height = `${((1 - white) * 100).toFixed(1)}%`;
  bar.querySelector('.eval-text').textContent = evaluation ? scoreText(evaluation) : '';
  bar.setAttribute('aria-valuenow', String(Math.round(white * 100)));
  bar.setAttribute('aria-valuetext', evaluation ? `${scoreText(evaluation)}: White's share ${Math.round(white * 100)}%` : 'not scored yet');
  bar.title = evaluation ? `${scoreText(evaluation)} (White's expected score ${Math.round(white * 100)}%)` : 'Not scored yet';
  bar.classList.toggle('flipped', board.getOrientation() === COLOR.black);
}

function drawGraph() {
  graph.draw(state.evaluations, state.ply, state.review ? state.review.marks : []);
}

function drawMoveList() {
  const list = $('moves');
  list.replaceChildren();
  let item = null;
  let number = new Chess(state.startFen).moveNumber();
  const marks = state.review ? state.review.marks : [];
  state.moves.forEach((move, i) => {
    if (move.color === 'w' || !item) {
      item = document.createElement('li');
      item.value = number;
      list.appendChild(item);
      if (move.color === 'b') item.append('… ');
    }
    if (move.color === 'b') number++;
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = move.san;
    button.dataset.ply = i + 1;
    if (marks[i]) {
      // The sign is drawn by the style sheet, so that the button's text stays the move.
      button.dataset.mark = marks[i];
      button.title = `${marks[i]} (${MARK_SIGNS[marks[i]]})`;
    }
    if (i + 1 === state.ply) {
      button.classList.add('current');
      button.setAttribute('aria-current', 'step');
    }
    button.addEventListener('click', () => goToPly(i + 1));
    item.append(button, ' ');
  });
  // The current move kept in sight by scrolling the list alone, never the page.
  const current = list.querySelector('.current');
  if (current) {
    const box = list.getBoundingClientRect();
    const move = current.getBoundingClientRect();
    if (move.top < box.top) list.scrollTop -= box.top - move.top;
    else if (move.bottom > box.bottom) list.scrollTop += move.bottom - box.bottom;
  }
}

// The board takes the user's side's pieces in play mode (also while the
// engine thinks, for a premove) and either side's in analysis. The input is
// switched only when that changes: switching it during a drag would drop it.
function enableInput(chess) {
  const side = userSide();
  const wanted = gameOver(chess) ? null : side === null ? 'both' : side;
  if (wanted === state.inputColor) return;
  state.inputColor = wanted;
  board.disableMoveInput();
  if (wanted) board.enableMoveInput(onBoardInput, wanted === 'both' ? undefined : wanted === 'w' ? COLOR.white : COLOR.black);
}

// Whether the user may move now in the shown position.
function userToMove(chess) {
  const side = userSide();
  return !gameOver(chess) && (side === null || chess.turn() === side);
}

// Whether the engine is on move in the game's last position, shown.
function engineToMove(chess) {
  return state.mode !== 'analysis' && state.ply === state.moves.length && !gameOver(chess) && chess.turn() !== userSide();
}

// Shows the page's state; `animated` for a single move. Speaks to no engine.
function draw(animated) {
  const chess = positionAt(state, state.ply);
  const over = gameOver(chess);
  board.setPosition(chess.fen(), animated);
  drawMarkers(chess);
  drawMoveList();
  drawGraph();
  drawEvalBar(shownEvaluation());
  drawClocks();
  $('fen').value = chess.fen();
  $('take-back').disabled = state.moves.length === 0;
  $('back').disabled = $('first').disabled = state.ply === 0;
  $('forward').disabled = $('last').disabled = state.ply === state.moves.length;
  $('analysis').hidden = state.mode !== 'analysis';
  $('level-row').hidden = state.clock !== null;
  $('review').disabled = !engineReady() || state.moves.length === 0 || state.reviewing;
  document.body.dataset.ply = state.ply;
  document.body.dataset.over = over ? 'yes' : 'no';
  const atEnd = state.ply === state.moves.length;
  document.body.dataset.turn = over ? 'over' : state.mode === 'analysis' ? 'free' :
    chess.turn() === userSide() || !atEnd ? 'user' : 'engine';
  setStatus(statusFor(chess));
  enableInput(chess);
  if (state.mode !== 'analysis') {
    const best = state.review ? state.review.best[state.ply] : null;
    drawArrow(REVIEW_ARROW, best && !engineToMove(chess) ? best : null);
    showWdl(null);
  } else {
    showLines(chess, state.ply);
  }
  $('stop').disabled = !engineReady();
  if (over) $('pgn').value = pagePgn();
}

// The game, the position shown or the mode changed: shown, and the engine
// given its task for it.
function update(animated) {
  draw(animated);
  driveEngine();
}

function goToPly(ply) {
  state.ply = Math.max(0, Math.min(state.moves.length, ply));
  setPremove(null);
  update(false);
}

// A move the user made while the engine thinks, marked on the board, or null.
function setPremove(move) {
  if (!board) return;
  state.premove = move;
  board.removeMarkers(PREMOVE_MARKER);
  if (move) {
    board.addMarker(PREMOVE_MARKER, move.from);
    board.addMarker(PREMOVE_MARKER, move.to);
  }
}

// Plays a premove after the engine's reply, when it is legal then.
function playPremove(premove) {
  const chess = positionAt(state, state.ply);
  if (!userToMove(chess)) return;
  const candidates = chess.moves({ square: premove.from, verbose: true }).filter((m) => m.to === premove.to);
  if (candidates.length === 0) return;
  userMove({ from: premove.from, to: premove.to, promotion: candidates[0].promotion ? 'q' : undefined });
}

function onBoardInput(event) {
  // The position now, not when the drag began: the engine may have moved since.
  const chess = positionAt(state, state.ply);
  switch (event.type) {
    case INPUT_EVENT_TYPE.moveInputStarted: {
      if (!userToMove(chess)) return engineToMove(chess);   // a premove is made while the engine thinks
      const moves = chess.moves({ square: event.squareFrom, verbose: true });
      board.addLegalMovesMarkers(moves);
      return moves.length > 0;
    }
    case INPUT_EVENT_TYPE.validateMoveInput: {
      if (!userToMove(chess)) {
        if (engineToMove(chess)) setPremove({ from: event.squareFrom, to: event.squareTo });
        return false;
      }
      const candidates = chess.moves({ square: event.squareFrom, verbose: true }).filter((m) => m.to === event.squareTo);
      if (candidates.length === 0) return false;
      if (candidates[0].promotion) {
        board.showPromotionDialog(event.squareTo, chess.turn() === 'w' ? COLOR.white : COLOR.black, (result) => {
          if (result && result.type === PROMOTION_DIALOG_RESULT_TYPE.pieceSelected) {
            userMove({ from: event.squareFrom, to: event.squareTo, promotion: result.piece.charAt(1) });
          } else {
            draw(false);
          }
        });
        return true;
      }
      setTimeout(() => userMove({ from: event.squareFrom, to: event.squareTo }));
      return true;
    }
    case INPUT_EVENT_TYPE.moveInputCanceled:
    case INPUT_EVENT_TYPE.moveInputFinished:
      board.removeLegalMovesMarkers();
      return true;
    default:
      return true;
  }
}

function userMove(move) {
  const chess = positionAt(state, state.ply);
  if (!userToMove(chess)) return false;
  stopReview();
  const made = playMove(state, move);
  if (!made) return false;
  gameChanged();
  if (state.ply === state.moves.length) clockAfterMove(made);
  showMessage('');
  update(true);
  return true;
}

function takeBack() {
  if (state.moves.length === 0) return;
  stopReview();
  dropTask();
  const count = takeBackPly(state, userSide());
  state.moves = state.moves.slice(0, count);
  state.evaluations = state.evaluations.slice(0, count);
  state.ply = count;
  state.flag = null;
  gameChanged();
  if (state.clock) rewindClock(state.clock, count);
  update(false);
}

async function newGame(startFen = DEFAULT_POSITION) {
  stopReview();
  dropTask();
  state.startFen = startFen;
  state.moves = [];
  state.evaluations = [];
  state.startEvaluation = null;
  state.ply = 0;
  state.lines = [];
  gameChanged();
  resetClock();
  $('review-summary').textContent = '';
  if (engineReady()) await state.engine.newGame();
  if (state.mode !== 'analysis') turnBoard(state.mode === 'w' ? COLOR.white : COLOR.black);
  update(false);
}

// The board with `color` at the bottom; a board already so is left as it is.
function turnBoard(color) {
  if (board.getOrientation() !== color) board.setOrientation(color).then(() => drawClocks());
}

function pagePgn() {
  const user = userSide();
  const engineName = engineReady() ? state.engine.name : 'Moorvantle';
  const headers = {
    Event: 'Moorvantle web page',
    Date: new Date().toISOString().slice(0, 10).replaceAll('-', '.'),
    White: user === 'w' ? 'You' : user === 'b' ? engineName : '?',
    Black: user === 'b' ? 'You' : user === 'w' ? engineName : '?',
  };
  if (state.clock) headers.TimeControl = `${state.clock.base / 1000}+${state.clock.increment / 1000}`;
  if (state.flag) {
    headers.Result = state.flag.draw ? '1/2-1/2' : state.flag.side === 'w' ? '0-1' : '1-0';
    headers.Termination = 'time forfeit';
  }
  return gamePgn(state, headers);
}

function savePgn() {
  const text = pagePgn();
  $('pgn').value = text;
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text + '\n'], { type: 'application/x-chess-pgn' }));
  link.download = 'moorvantle-game.pgn';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

async function loadPgn() {
  const chess = new Chess();
  try {
    chess.loadPgn($('pgn').value);
  } catch (error) {
    showMessage(`That PGN could not be read: ${error.message}`);
    return;
  }
  const headers = chess.getHeaders();
  const startFen = headers.FEN || DEFAULT_POSITION;
  const moves = chess.history({ verbose: true });
  showMessage('');
  await newGame(startFen);
  state.moves = moves;
  state.evaluations = moves.map(() => null);
  if (moves.length) state.evaluations[moves.length - 1] = gameOverEvaluation(chess);
  state.ply = moves.length;
  resetClock();
  // Scoring first; the engine's task for the position follows when it is done.
  if (engineReady()) {
    draw(false);
    scoreGame();
  } else {
    update(false);
  }
}

async function setUpFen() {
  const fen = $('fen').value.trim();
  const check = validateFen(fen);
  if (!check.ok) {
    showMessage(`That FEN cannot be set up: ${check.error}`);
    return;
  }
  showMessage('');
  await newGame(new Chess(fen).fen());
}

// Threads offered up to the machine's cores; a fair share of them by default.
function offerThreads() {
  const select = $('threads');
  const cores = Math.min(MAX_THREADS, navigator.hardwareConcurrency || 1);
  const option = state.engine.options.get('Threads');
  const most = Math.min(cores, option ? option.max : 1);
  const share = Math.max(1, Math.min(most, Math.floor((navigator.hardwareConcurrency || 1) / THREADS_SHARE)));
  select.replaceChildren();
  for (let n = 1; n <= most; n++) select.add(new Option(String(n), String(n), false, n === share));
  select.value = String(share);
}

// Levels by rating from the engine's UCI_Elo range, full strength last.
function offerStrength() {
  const option = state.engine.options.get('UCI_Elo');
  const select = $('strength');
  if (!option || option.type !== 'spin' || !state.engine.options.has('UCI_LimitStrength')) {
    select.closest('.row').hidden = true;
    return;
  }
  const full = select.querySelector('option[value=full]');
  for (let elo = option.min; elo < option.max; elo += RATING_STEP) {
    select.insertBefore(new Option(`about ${elo}, Stockfish's scale`, String(elo)), full);
  }
  full.title = `about ${option.max} on Stockfish's scale with one thread, more with several`;
  select.value = 'full';
}

// A strength option the engine lists (`Skill Level`) is offered beside the level.
function offerSkill() {
  const option = state.engine.options.get('Skill Level');
  if (!option || option.type !== 'spin') return;
  const select = $('skill');
  for (let n = option.min; n <= option.max; n++) select.add(new Option(String(n), String(n), false, String(n) === option.default));
  $('skill-row').hidden = false;
}

function offerClocks() {
  const select = $('clock');
  for (const [minutes, increment] of CLOCK_PRESETS) {
    select.add(new Option(`${minutes}+${increment}: ${minutes} min, ${increment} s a move`, `${minutes}+${increment}`));
  }
  select.add(new Option('Custom…', 'custom'));
}

// The engine at its best: the enhanced search and the network evaluation when
// it lists them, its chances as win/draw/loss, no debugging lines, and the
// default share of threads.
function strongestSettings() {
  const engine = state.engine;
  const search = engine.options.get('Search');
  engine.initialise({
    Search: search && search.vars.includes('Enhanced') ? 'Enhanced' : undefined,
    'Use NNUE': 'true', UCI_ShowWDL: 'true', 'Info Strings': 'false', Threads: chosenThreads(),
  });
  const said = [];
  if (engine.optionValue('Search') === 'Enhanced') said.push('enhanced search');
  if (engine.optionValue('Use NNUE') === 'true') said.push('network evaluation');
  said.push(`${chosenThreads()} thread${chosenThreads() === '1' ? '' : 's'}`);
  $('engine-settings').textContent = `Engine: ${said.join(', ')}`;
}

// A play setting changed: the engine is told between searches (now when it is
// idle), and its move already under way is left alone. Analysis and the
// review search at full strength whatever the setting.
function settingsChanged() {
  if (engineReady() && state.mode !== 'analysis' && !state.reviewing) state.engine.configure(playOptions());
  draw(false);
}

function wireControls() {
  $('mode').addEventListener('change', () => {
    stopReview();
    state.mode = $('mode').value;
    dropTask();
    setPremove(null);
    if (state.clock) pauseClock(state.clock, performance.now());
    if (state.mode !== 'analysis') turnBoard(state.mode === 'w' ? COLOR.white : COLOR.black);
    update(false);
  });
  $('level').addEventListener('change', () => draw(false));
  $('strength').addEventListener('change', settingsChanged);
  // A new clock also takes back a flag fall, which may give the engine its move.
  $('clock').addEventListener('change', () => {
    $('custom-clock').hidden = $('clock').value !== 'custom';
    resetClock();
    update(false);
  });
  for (const id of ['clock-minutes', 'clock-increment']) {
    $(id).addEventListener('change', () => {
      resetClock();
      update(false);
    });
  }
  $('multipv').addEventListener('change', () => update(false));
  // Threads count from the engine's next search; analysis starts again with them.
  $('threads').addEventListener('change', () => {
    if (!engineReady()) return;
    state.engine.configure({ Threads: chosenThreads() });
    $('engine-settings').textContent = $('engine-settings').textContent.replace(/\d+ threads?$/,
      `${chosenThreads()} thread${chosenThreads() === '1' ? '' : 's'}`);
    update(false);
  });
  $('skill').addEventListener('change', settingsChanged);
  $('new-game').addEventListener('click', () => newGame());
  $('take-back').addEventListener('click', takeBack);
  $('review').addEventListener('click', reviewGame);
  $('flip').addEventListener('click', () => turnBoard(board.getOrientation() === COLOR.white ? COLOR.black : COLOR.white));
  $('stop').addEventListener('click', () => {
    if (engineReady()) state.engine.stop();
  });
  $('first').addEventListener('click', () => goToPly(0));
  $('back').addEventListener('click', () => goToPly(state.ply - 1));
  $('forward').addEventListener('click', () => goToPly(state.ply + 1));
  $('last').addEventListener('click', () => goToPly(state.moves.length));
  $('move-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const text = $('move-input').value.trim();
    if (!text) return;
    if (userMove(text)) {
      $('move-input').value = '';
    } else {
      showMessage(`${text} is not a move you can play here.`);
    }
  });
  $('fen-form').addEventListener('submit', (event) => {
    event.preventDefault();
    setUpFen();
  });
  $('pgn-form').addEventListener('submit', (event) => {
    event.preventDefault();
    loadPgn();
  });
  $('save-pgn').addEventListener('click', savePgn);
  document.addEventListener('keydown', (event) => {
    const target = event.target;
    if (target.closest('input, textarea, select, #board') || event.altKey || event.ctrlKey || event.metaKey) return;
    const steps = { ArrowLeft: state.ply - 1, ArrowRight: state.ply + 1, Home: 0, End: state.moves.length };
    if (event.key in steps) {
      event.preventDefault();
      goToPly(steps[event.key]);
    }
  });
}

async function startEngine() {
  const startedAt = performance.now();
  try {
    state.engine = await Engine.start();
  } catch (error) {
    state.engine = null;
    engineFailed(error.message);
    return;
  }
  state.engine.onFail(engineFailed);
  const readyMs = Math.round(performance.now() - startedAt);
  offerThreads();
  offerStrength();
  offerSkill();
  strongestSettings();
  $('engine-state').textContent = `${state.engine.name}, ready in ${readyMs} ms` + (state.engine.build === 'single' ?
    ': one thread, as this page is not cross-origin isolated' : '');
  document.body.dataset.engine = 'ready';
  document.body.dataset.readyMs = readyMs;
  document.body.dataset.readyAt = Math.round(performance.now());   // since the page began to load
  update(false);
}

function engineFailed(reason) {
  document.body.dataset.engine = 'failed';
  $('engine-state').textContent = 'The engine is not running';
  showMessage(`The engine could not start, so you can move the pieces but nobody answers: ${reason}`);
  update(false);
}

// The service worker (sw.js) keeps the page, its packages and both engines,
// so that the page opens and plays without the server. It caches the engines
// and the page's own files itself; the page hands it the rest of what it
// loaded (the packages' modules), which only the page knows.
async function keepOffline() {
  if (!('serviceWorker' in navigator)) {
    document.body.dataset.offline = 'unsupported';
    return;
  }
  try {
    await navigator.serviceWorker.register('sw.js');
    const registration = await navigator.serviceWorker.ready;
    const loaded = [location.href.split('#')[0], ...performance.getEntriesByType('resource').map((entry) => entry.name)]
      .filter((url) => new URL(url).origin === location.origin);
    const answer = await new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = (event) => resolve(event.data);
      registration.active.postMessage({ keep: loaded }, [channel.port2]);
    });
    document.body.dataset.offline = answer.missing.length ? 'partial' : 'ready';
    if (answer.missing.length) console.info(`not kept for offline use: ${answer.missing.join(', ')}`);
  } catch (error) {
    document.body.dataset.offline = 'failed';
    console.info(`the page cannot be kept for offline use: ${error.message}`);
  }
}

function main() {
  board = new Chessboard($('board'), {
    position: FEN.start,
    assetsUrl: './node_modules/cm-chessboard/assets/',
    style: { pieces: { file: 'pieces/standard.svg' }, animationDuration: 150 },
    extensions: [
      { class: Markers, props: { autoMarkers: MARKER_TYPE.frame } },
      { class: Arrows },
      { class: PromotionDialog },
      { class: Accessibility, props: { keyboardMoveInput: true, boardAsTable: false, piecesAsList: false, movePieceForm: false } },
    ],
  });
  graph = new EvalGraph($('graph'), goToPly);
  offerClocks();
  wireControls();
  document.body.dataset.engine = 'starting';
  update(false);
  setInterval(clockTick, CLOCK_TICK_MS);
  // The copy for offline use is made once the page has loaded and the engine
  // has started, so that it never slows the engine's start.
  const loaded = new Promise((resolve) => {
    if (document.readyState === 'complete') resolve();
    else window.addEventListener('load', resolve, { once: true });
  });
  Promise.all([startEngine(), loaded]).then(keepOffline);
}

main();
