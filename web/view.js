// The page's view: the board (cm-chessboard) with its markers and arrow, the
// analysis lines and the win/draw/loss chances, the evaluation bar and graph
// (graph.js), the clocks, the move list with the review's marks, the status
// line, the lines that say how the engine started and is set up, and the
// message (and hands a saved game's record to the browser as a download). It only draws: it reads the page's state and never changes it,
// nor speaks to the engine, so a redraw (a flip, a resize, a
// changed setting) leaves the search alone. Clicks on what it draws (a move
// of the list, a move of a line, a point of the graph) go to the actions it
// is handed: goToPly(ply) and playLine(uci moves).
//
// The state it reads is the controller's (see controller.js): the game
// (startFen, moves, ply, evaluations, startEvaluation, mode, flag), the
// analysis lines (lines, linesFen), the clock, the review and `reviewing`.
import { Chessboard, COLOR, FEN } from 'cm-chessboard/src/Chessboard.js';
import { Markers, MARKER_TYPE } from 'cm-chessboard/src/extensions/markers/Markers.js';
import { Arrows, ARROW_TYPE } from 'cm-chessboard/src/extensions/arrows/Arrows.js';
import { PromotionDialog } from 'cm-chessboard/src/extensions/promotion-dialog/PromotionDialog.js';
import { Accessibility } from 'cm-chessboard/src/extensions/accessibility/Accessibility.js';
import { Chess } from 'chess.js';
import { EvalGraph } from './graph.js';
import {
  engineToMove, gameOver, gameResultText, sanWords, scoreText, uciToMove, userSide, whiteEvaluation,
} from './game.js';
import { clockText, timeLeft } from './clock.js';
import { MARK_SIGNS, whiteExpectation } from './review.js';

const LAST_MOVE_MARKER = { class: 'marker-frame last-move', slice: 'markerFrame' };
const PREMOVE_MARKER = { class: 'marker-square premove', slice: 'markerSquare' };
const BEST_MOVE_ARROW = ARROW_TYPE.info;
const REVIEW_ARROW = ARROW_TYPE.success;

const $ = (id) => document.getElementById(id);

export function showMessage(text) {
  const message = $('message');
  message.textContent = text;
  message.hidden = !text;
}

function threadsText(threads) {
  return `${threads} thread${threads === '1' ? '' : 's'}`;
}

export function createView(actions) {
  const board = new Chessboard($('board'), {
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
  const graph = new EvalGraph($('graph'), actions.goToPly);
  let arrow = '';   // the arrow on the board, "type:from-to"

  // One arrow on the board at most (`uci` null: none); drawn again only when it changes.
  function drawArrow(type, uci) {
    const key = uci ? `${type.class}:${uci}` : '';
    if (key === arrow) return;
    arrow = key;
    board.removeArrows();
    if (uci) {
      const { from, to } = uciToMove(uci);
      board.addArrow(type, from, to);
    }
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

  // The analysis lines of `chess`, the position after `ply` moves, when it
  // is the one shown in analysis; each move of a line is a button that plays
  // the line on to it.
  function showLines(state, chess, ply) {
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
        button.addEventListener('click', () => actions.playLine(info.pv.slice(0, word.plies)));
        moves.append(button);
      });
      item.append(depth, score, moves);
      list.appendChild(item);
    }
    const best = lines.length ? state.lines[0] : null;
    showWdl(best ? whiteEvaluation(best, chess.turn() === 'w') : null);
    drawArrow(BEST_MOVE_ARROW, best ? best.pv[0] : null);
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

  function drawGraph(state) {
    graph.draw(state.evaluations, state.ply, state.review ? state.review.marks : []);
  }

  function drawClocks(state) {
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

  function drawMarkers(state, chess) {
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

  function drawMoveList(state) {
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
      button.addEventListener('click', () => actions.goToPly(i + 1));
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

  function statusFor(state, chess, engineReady) {
    const result = gameResultText(state, chess);
    if (result) return result;
    const side = chess.turn() === 'w' ? 'White' : 'Black';
    if (state.reviewing) return 'Reviewing the game…';
    if (state.mode === 'analysis') return `Analysis: ${side} to move${chess.inCheck() ? ', in check' : ''}`;
    if (state.ply < state.moves.length) return `Looking at move ${state.ply} of ${state.moves.length}`;
    if (chess.turn() === userSide(state)) return `Your move${chess.inCheck() ? ': you are in check' : ''}`;
    return engineReady ? 'The engine is thinking…' : 'The engine is not running';
  }

  return {
    board,
    showLines,
    drawEvalBar,
    drawGraph,
    drawClocks,

    // Shows the page's state, `chess` being its position shown; `animated` for
    // a single move. `page` says what the state alone does not: {engineReady,
    // pgn} (pgn: the game's record for a finished game, or null).
    draw(state, chess, animated, page) {
      const over = gameOver(state, chess);
      board.setPosition(chess.fen(), animated);
      drawMarkers(state, chess);
      drawMoveList(state);
      drawGraph(state);
      drawEvalBar(state.ply === 0 ? state.startEvaluation : state.evaluations[state.ply - 1]);
      drawClocks(state);
      $('fen').value = chess.fen();
      $('take-back').disabled = state.moves.length === 0;
      $('back').disabled = $('first').disabled = state.ply === 0;
      $('forward').disabled = $('last').disabled = state.ply === state.moves.length;
      $('analysis').hidden = state.mode !== 'analysis';
      $('level-row').hidden = state.clock !== null;
      $('review').disabled = !page.engineReady || state.moves.length === 0 || state.reviewing;
      document.body.dataset.ply = state.ply;
      document.body.dataset.over = over ? 'yes' : 'no';
      document.body.dataset.turn = over ? 'over' : state.mode === 'analysis' ? 'free' :
        engineToMove(state, chess) ? 'engine' : 'user';
      $('status').textContent = statusFor(state, chess, page.engineReady);
      if (state.mode !== 'analysis') {
        const best = state.review ? state.review.best[state.ply] : null;
        drawArrow(REVIEW_ARROW, best && !engineToMove(state, chess) ? best : null);
        showWdl(null);
      } else {
        showLines(state, chess, state.ply);
      }
      $('stop').disabled = !page.engineReady;
      if (page.pgn !== null) $('pgn').value = page.pgn;
    },

    // The premove's squares marked (`move` null: none).
    markPremove(move) {
      board.removeMarkers(PREMOVE_MARKER);
      if (move) {
        board.addMarker(PREMOVE_MARKER, move.from);
        board.addMarker(PREMOVE_MARKER, move.to);
      }
    },

    // The board with `color` ('w' or 'b') at the bottom, the clocks beside
    // it; a board already so is left as it is.
    turnBoard(color, state) {
      const side = color === 'w' ? COLOR.white : COLOR.black;
      if (board.getOrientation() !== side) board.setOrientation(side).then(() => drawClocks(state));
    },

    flip(state) {
      this.turnBoard(board.getOrientation() === COLOR.white ? 'b' : 'w', state);
    },

    // The review's progress: begun with `steps` positions to search, at step `done`.
    reviewBegun(steps, text) {
      const progress = $('review-progress');
      progress.max = steps;
      progress.value = 0;
      progress.hidden = false;
      $('review-summary').textContent = text;
      document.body.dataset.review = 'running';
    },
    reviewProgress(done) {
      $('review-progress').value = done;
    },
    reviewEnded() {
      $('review-progress').hidden = true;
    },
    // The review's summary line; `outcome` ('done', 'stopped') is told to the
    // page's data when given, with the review's time in ms for a finished one.
    reviewSummary(text, outcome, ms) {
      $('review-summary').textContent = text;
      if (outcome) document.body.dataset.review = outcome;
      if (ms !== undefined) document.body.dataset.reviewMs = ms;
    },

    // The game's record shown in the PGN field and downloaded.
    savePgn(text) {
      $('pgn').value = text;
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([text + '\n'], { type: 'application/x-chess-pgn' }));
      link.download = 'moorvantle-game.pgn';
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    },

    // The line under the controls that says how the engine was set up: `said`
    // names what was set, the threads follow.
    describeEngine(said, threads) {
      $('engine-settings').textContent = `Engine: ${[...said, threadsText(threads)].join(', ')}`;
    },
    describeThreads(threads) {
      $('engine-settings').textContent = $('engine-settings').textContent.replace(/\d+ threads?$/, threadsText(threads));
    },

    engineStarting() {
      document.body.dataset.engine = 'starting';
    },
    engineReadyIn(text, readyMs) {
      $('engine-state').textContent = text;
      document.body.dataset.engine = 'ready';
      document.body.dataset.readyMs = readyMs;
      document.body.dataset.readyAt = Math.round(performance.now());   // since the page began to load
    },
    engineFailed(reason) {
      document.body.dataset.engine = 'failed';
      $('engine-state').textContent = 'The engine is not running';
      showMessage(`The engine could not start, so you can move the pieces but nobody answers: ${reason}`);
    },
    // Whether the page may be kept for offline use: 'unsupported', 'partial', 'ready' or 'failed'.
    offline(status) {
      document.body.dataset.offline = status;
    },
  };
}
