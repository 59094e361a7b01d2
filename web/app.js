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
// position it looks at, which fills the evaluation graph (one point per move).
import { Chessboard, COLOR, FEN, INPUT_EVENT_TYPE } from 'cm-chessboard/src/Chessboard.js';
import { Markers, MARKER_TYPE } from 'cm-chessboard/src/extensions/markers/Markers.js';
import { PromotionDialog, PROMOTION_DIALOG_RESULT_TYPE } from 'cm-chessboard/src/extensions/promotion-dialog/PromotionDialog.js';
import { Accessibility } from 'cm-chessboard/src/extensions/accessibility/Accessibility.js';
import { Chess, DEFAULT_POSITION, validateFen } from 'chess.js';
import { Engine } from './engine.js';
import { EvalGraph } from './graph.js';
import {
  gameOverEvaluation, gamePgn, playMove, positionAt, positionCommand, resultText, sanLine, scoreText, takeBackPly,
  whiteEvaluation,
} from './game.js';

const MAX_THREADS = 8;                  // offered at most, and never more than the machine's cores
const SCORE_GAME_LIMIT = 'movetime 60'; // a loaded game's moves are scored this fast
const LAST_MOVE_MARKER = { class: 'marker-frame last-move', slice: 'markerFrame' };

const $ = (id) => document.getElementById(id);

// The page's state; its first four fields are the game as game.js takes it.
const state = {
  startFen: DEFAULT_POSITION,
  moves: [],           // chess.js verbose moves of the whole game
  ply: 0,              // moves on the board
  evaluations: [],     // evaluations[i]: score after move i + 1 ({pawns} or {mate}, White's side), or null
  mode: 'w',           // 'w' or 'b': the user's side in play mode; 'analysis'
  engine: null,
  searchToken: 0,      // a search whose token is no longer current is ignored
  lines: [],           // analysis lines by multipv
};

let board;
let graph;

// --- The game on the page ---------------------------------------------------

function userSide() {
  return state.mode === 'analysis' ? null : state.mode;
}

function setEvaluation(ply, evaluation) {
  if (ply < 1 || ply > state.moves.length) return;
  state.evaluations[ply - 1] = evaluation;
  graph.draw(state.evaluations, state.ply);
}

function showLines(chess, ply) {
  const list = $('lines');
  list.replaceChildren();
  list.dataset.fen = chess.fen();
  for (const info of state.lines.filter(Boolean)) {
    const item = document.createElement('li');
    const depth = document.createElement('span');
    depth.className = 'depth';
    depth.textContent = `d${info.depth}`;
    const score = document.createElement('span');
    score.className = 'score';
    score.textContent = scoreText(whiteEvaluation(info, chess.turn() === 'w'));
    const moves = document.createElement('span');
    moves.className = 'san';
    moves.textContent = sanLine(chess, info.pv);
    item.append(depth, score, moves);
    list.appendChild(item);
  }
  if (ply !== state.ply) list.replaceChildren();
}

// --- Searches ---------------------------------------------------------------

function engineReady() {
  return state.engine && !state.engine.failed;
}

// The engine plays a move in the game's last position.
async function engineMove() {
  const token = ++state.searchToken;
  const ply = state.ply;
  const chess = positionAt(state, ply);
  const white = chess.turn() === 'w';
  let last = null;
  state.lines = [];
  setStatus('The engine is thinking…');
  const result = await state.engine.search(positionCommand(state, ply), `go ${$('level').value}`, (info) => {
    if (info.multipv !== 1) return;
    last = info;
    setEvaluation(ply, whiteEvaluation(info, white));
  });
  if (token !== state.searchToken || !result) return;
  const move = playMove(state, result.bestmove);
  if (!move) {
    showMessage(`The engine answered ${result.bestmove}, which is not legal here.`);
    return;
  }
  if (last && !state.evaluations[state.ply - 1]) setEvaluation(state.ply, whiteEvaluation(last, white));
  update(true);
}

// The engine analyses the shown position until something changes. The engine
// reports its lines after each iteration, best first: the lines of one depth
// are shown together, when all have come or the next depth begins, so that
// the list never mixes two depths' orders.
function analyse() {
  const token = ++state.searchToken;
  const ply = state.ply;
  const chess = positionAt(state, ply);
  const white = chess.turn() === 'w';
  const wanted = Number($('multipv').value);
  let depth = 0;
  let collected = [];
  const show = () => {
    state.lines = collected.slice();
    showLines(chess, ply);
  };
  state.lines = [];
  state.engine.setOption('MultiPV', wanted);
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
  });
  showLines(chess, ply);
}

// Scores every move of the game that has no score yet, one short search each;
// anything else the engine is asked to do ends it.
async function scoreGame() {
  const token = ++state.searchToken;
  const chess = new Chess(state.startFen);
  for (let ply = 1; ply <= state.moves.length; ply++) {
    chess.move(state.moves[ply - 1]);
    if (state.evaluations[ply - 1]) continue;
    const white = chess.turn() === 'w';
    let last = null;
    const result = await state.engine.search(positionCommand(state, ply), `go ${SCORE_GAME_LIMIT}`, (info) => {
      if (info.multipv === 1) last = info;
    });
    if (token !== state.searchToken || !result) return;
    if (last) setEvaluation(ply, whiteEvaluation(last, white));
  }
  if (token === state.searchToken) update(false);
}

// What the engine should be doing for the page's state now.
function driveEngine() {
  if (!engineReady()) return;
  const chess = positionAt(state, state.ply);
  const over = chess.isGameOver();
  if (state.mode === 'analysis') {
    if (over) {
      state.searchToken++;
      state.engine.cancel();
      state.lines = [];
      showLines(chess, state.ply);
    } else {
      analyse();
    }
    return;
  }
  state.engine.setOption('MultiPV', 1);
  const atEnd = state.ply === state.moves.length;
  if (!over && atEnd && chess.turn() !== userSide()) {
    engineMove();
  } else if (state.engine.searching) {
    state.searchToken++;
    state.engine.cancel();
  }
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
  const result = resultText(chess);
  if (result) return result;
  const side = chess.turn() === 'w' ? 'White' : 'Black';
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

function drawMoveList() {
  const list = $('moves');
  list.replaceChildren();
  let item = null;
  let number = new Chess(state.startFen).moveNumber();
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
    if (i + 1 === state.ply) {
      button.classList.add('current');
      button.setAttribute('aria-current', 'step');
    }
    button.addEventListener('click', () => goToPly(i + 1));
    item.append(button, ' ');
  });
  const current = list.querySelector('.current');
  if (current) current.scrollIntoView({ block: 'nearest' });
}

function enableInput(chess) {
  board.disableMoveInput();
  if (chess.isGameOver()) return;
  const side = userSide();
  if (side && chess.turn() !== side) return;
  board.enableMoveInput(onBoardInput, side === null ? undefined : side === 'w' ? COLOR.white : COLOR.black);
}

// Shows the game at state.ply and sets the engine going; `animated` for a
// single move.
function update(animated) {
  const chess = positionAt(state, state.ply);
  board.setPosition(chess.fen(), animated);
  drawMarkers(chess);
  drawMoveList();
  graph.draw(state.evaluations, state.ply);
  $('fen').value = chess.fen();
  $('take-back').disabled = state.moves.length === 0;
  $('back').disabled = $('first').disabled = state.ply === 0;
  $('forward').disabled = $('last').disabled = state.ply === state.moves.length;
  $('analysis').hidden = state.mode !== 'analysis';
  document.body.dataset.ply = state.ply;
  document.body.dataset.over = chess.isGameOver() ? 'yes' : 'no';
  const atEnd = state.ply === state.moves.length;
  document.body.dataset.turn = chess.isGameOver() ? 'over' : state.mode === 'analysis' ? 'free' :
    chess.turn() === userSide() || !atEnd ? 'user' : 'engine';
  setStatus(statusFor(chess));
  enableInput(chess);
  driveEngine();
  $('stop').disabled = !engineReady();
  if (chess.isGameOver()) $('pgn').value = pagePgn();
}

function goToPly(ply) {
  state.ply = Math.max(0, Math.min(state.moves.length, ply));
  update(false);
}

function onBoardInput(event) {
  const chess = positionAt(state, state.ply);
  switch (event.type) {
    case INPUT_EVENT_TYPE.moveInputStarted: {
      const moves = chess.moves({ square: event.squareFrom, verbose: true });
      board.addLegalMovesMarkers(moves);
      return moves.length > 0;
    }
    case INPUT_EVENT_TYPE.validateMoveInput: {
      const candidates = chess.moves({ square: event.squareFrom, verbose: true }).filter((m) => m.to === event.squareTo);
      if (candidates.length === 0) return false;
      if (candidates[0].promotion) {
        board.showPromotionDialog(event.squareTo, chess.turn() === 'w' ? COLOR.white : COLOR.black, (result) => {
          if (result && result.type === PROMOTION_DIALOG_RESULT_TYPE.pieceSelected) {
            userMove({ from: event.squareFrom, to: event.squareTo, promotion: result.piece.charAt(1) });
          } else {
            update(false);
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
  const side = userSide();
  if (side && chess.turn() !== side) return false;
  if (!playMove(state, move)) return false;
  showMessage('');
  update(true);
  return true;
}

function takeBack() {
  if (state.moves.length === 0) return;
  state.searchToken++;
  if (state.engine) state.engine.cancel();
  const count = takeBackPly(state, userSide());
  state.moves = state.moves.slice(0, count);
  state.evaluations = state.evaluations.slice(0, count);
  state.ply = count;
  update(false);
}

async function newGame(startFen = DEFAULT_POSITION) {
  state.searchToken++;
  state.startFen = startFen;
  state.moves = [];
  state.evaluations = [];
  state.ply = 0;
  state.lines = [];
  if (engineReady()) await state.engine.newGame();
  if (state.mode !== 'analysis') turnBoard(state.mode === 'w' ? COLOR.white : COLOR.black);
  update(false);
}

// The board with `color` at the bottom; a board already so is left as it is.
function turnBoard(color) {
  if (board.getOrientation() !== color) board.setOrientation(color);
}

function pagePgn() {
  const user = userSide();
  const engineName = engineReady() ? state.engine.name : 'Moorvantle';
  return gamePgn(state, {
    Event: 'Moorvantle web page',
    Date: new Date().toISOString().slice(0, 10).replaceAll('-', '.'),
    White: user === 'w' ? 'You' : user === 'b' ? engineName : '?',
    Black: user === 'b' ? 'You' : user === 'w' ? engineName : '?',
  });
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
  update(false);
  if (engineReady()) scoreGame();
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

function offerThreads() {
  const select = $('threads');
  const cores = Math.min(MAX_THREADS, navigator.hardwareConcurrency || 1);
  const option = state.engine.options.get('Threads');
  const most = Math.min(cores, option ? option.max : 1);
  select.replaceChildren();
  for (let n = 1; n <= most; n++) select.add(new Option(String(n), String(n)));
}

// A strength option the engine lists (`Skill Level`) is offered beside the level.
function offerSkill() {
  const option = state.engine.options.get('Skill Level');
  if (!option || option.type !== 'spin') return;
  const select = $('skill');
  for (let n = option.min; n <= option.max; n++) select.add(new Option(String(n), String(n), false, String(n) === option.default));
  $('skill-row').hidden = false;
}

function wireControls() {
  $('mode').addEventListener('change', () => {
    state.mode = $('mode').value;
    state.searchToken++;
    if (engineReady()) state.engine.cancel();
    if (state.mode !== 'analysis') turnBoard(state.mode === 'w' ? COLOR.white : COLOR.black);
    update(false);
  });
  $('level').addEventListener('change', () => update(false));
  $('multipv').addEventListener('change', () => update(false));
  $('threads').addEventListener('change', () => {
    if (!engineReady()) return;
    state.searchToken++;
    state.engine.cancel();
    state.engine.setOption('Threads', $('threads').value);
    update(false);
  });
  $('skill').addEventListener('change', () => {
    if (engineReady()) state.engine.setOption('Skill Level', $('skill').value);
  });
  $('new-game').addEventListener('click', () => newGame());
  $('take-back').addEventListener('click', takeBack);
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
  offerSkill();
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

function main() {
  board = new Chessboard($('board'), {
    position: FEN.start,
    assetsUrl: './node_modules/cm-chessboard/assets/',
    style: { pieces: { file: 'pieces/standard.svg' }, animationDuration: 150 },
    extensions: [
      { class: Markers, props: { autoMarkers: MARKER_TYPE.frame } },
      { class: PromotionDialog },
      { class: Accessibility, props: { keyboardMoveInput: true, boardAsTable: false, piecesAsList: false, movePieceForm: false } },
    ],
  });
  graph = new EvalGraph($('graph'), goToPly);
  wireControls();
  document.body.dataset.engine = 'starting';
  update(false);
  startEngine();
}

main();
