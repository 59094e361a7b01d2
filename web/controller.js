// The page's controller: it owns the page's state (the game, the mode, the
// clock, the analysis lines, the review) and decides which task the engine
// should have for it. A task is data: what it is for (analyse the shown
// position, play a move in the game's last one, score a loaded game's moves,
// review the game), and so are its searches: the UCI position, the `go`
// limits and the options each needs. engine.js runs them and hands back their
// reports and best moves, which the controller turns into the state; the view
// (view.js) draws the state and the board input (board-input.js) takes the
// user's moves.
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
// every task carries the options it needs (engine.js sends those that
// changed, and only between searches), so that analysis and review always
// search at full strength. A game with a clock (clock.js) tells the engine
// both sides' times; a flag fall ends it. The review (review.js) scores every
// position of the game at one depth and marks the moves that gave much away.
//
// Drawing and driving the engine are kept apart: draw() shows the state and
// never speaks to the engine; driveEngine() works out the one task the state
// wants and asks engine.js for it only when its key differs from the task
// last asked for; a change of game, position, mode, clock or analysis
// setting calls update(), which does both.
import { Chess, DEFAULT_POSITION, validateFen } from 'chess.js';
import {
  engineToMove, gameOver, gameOverEvaluation, gamePgn, playMove, positionAt, positionCommand, standardCastling,
  takeBackPly, userSide, userToMove, whiteEvaluation,
} from './game.js';
import { canMate, clockGo, clockMoved, flagFallen, pauseClock, rewindClock } from './clock.js';
import { REVIEW_DEPTH, countsText, judgeMoves } from './review.js';
import { chosenClock, readSettings } from './settings.js';
import { createView, showMessage } from './view.js';
import { createBoardInput } from './board-input.js';

const SCORE_GAME_LIMIT = 'movetime 60'; // a loaded game's moves are scored this fast
const SCORING = 'score';                // state.task while a loaded game's moves are scored

// The options of a search at full strength (analysis, the review, scoring).
function fullStrengthOptions(engine, settings, multipv) {
  const skill = engine.options.get('Skill Level');
  return {
    MultiPV: multipv, UCI_LimitStrength: 'false', 'Skill Level': skill ? skill.max : undefined, Threads: settings.threads,
  };
}

// The options of the engine's moves in a game: the chosen strength.
function playOptions(settings) {
  const strength = settings.strength;
  return {
    MultiPV: 1,
    UCI_LimitStrength: strength === 'full' ? 'false' : 'true',
    UCI_Elo: strength === 'full' ? undefined : strength,
    Threads: settings.threads,
  };
}

export function createController() {
  // The page's state; its first fields are the game as game.js takes it.
  const state = {
    startFen: DEFAULT_POSITION,
    moves: [],           // chess.js verbose moves of the whole game
    ply: 0,              // moves on the board
    evaluations: [],     // evaluations[i]: score after move i + 1 ({pawns} or {mate}, White's side), or null
    startEvaluation: null, // the score of the starting position, once searched
    mode: 'w',           // 'w' or 'b': the user's side in play mode; 'analysis'
    flag: null,          // the side whose flag fell: {side, draw}; the game is over
    engine: null,
    searchToken: 0,      // a search whose token is no longer current is ignored
    task: null,          // the key of the engine's task last asked for (see driveEngine), or null
    lines: [],           // analysis lines by multipv
    linesFen: null,      // the position the lines are for
    clock: null,         // clock.js's clock of a timed game, or null
    premove: null,       // {from, to}: the user's move made during the engine's turn
    reviewing: false,
    review: null,        // {best: [uci after i moves], marks: [], counts} of the game as reviewed
  };

  const view = createView({ goToPly, playLine });
  const input = createBoardInput(view.board, {
    position: () => positionAt(state, state.ply),
    userToMove: (chess) => userToMove(state, chess),
    engineToMove: (chess) => engineToMove(state, chess),
    premove: setPremove,
    move: userMove,
    redraw: () => draw(false),
  });

  function engineReady() {
    return state.engine && !state.engine.failed;
  }

  // The score of the position after `ply` moves (0: the starting position).
  function setEvaluation(ply, evaluation) {
    if (ply < 0 || ply > state.moves.length) return;
    if (ply === 0) state.startEvaluation = evaluation;
    else state.evaluations[ply - 1] = evaluation;
    view.drawGraph(state);
    if (ply === state.ply) view.drawEvalBar(evaluation);
  }

  // Any change to the game's moves: the review and the premove no longer hold.
  function gameChanged() {
    state.review = null;
    setPremove(null);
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

  // --- The engine's tasks ---------------------------------------------------

  // A task's search in `chess`, the position after `ply` moves: its position
  // line, `go` line and options, and whether White is to move there (the
  // engine's scores are the side to move's).
  function searchIn(chess, ply, go, options) {
    return { ply, white: chess.turn() === 'w', position: positionCommand(state, ply), go: `go ${go}`, options };
  }

  // Runs a task's search in the engine; `onInfo` gets each of its reports.
  // Resolves with the best move's result, or null when the search was cancelled.
  function run(search, onInfo) {
    return state.engine.search(search.position, search.go, onInfo, search.options);
  }

  // The engine's task for the page's state now, or null for none. The key
  // says everything the search depends on, so that asking again for a task
  // with the key last asked for is known to change nothing. The engine's move
  // depends on the position alone: a level, clock or strength changed while
  // it thinks counts from its next move. `chess` is the position shown.
  function wantedTask(chess) {
    if (gameOver(state, chess)) return null;
    const position = positionCommand(state, state.ply);
    const settings = readSettings();
    if (state.mode === 'analysis') {
      return { kind: 'analyse', key: `analyse ${settings.lines} ${settings.threads} ${position}`, lines: settings.lines };
    }
    return engineToMove(state, chess) ? { kind: 'move', key: `move ${position}` } : null;
  }

  // The task's search in the position shown, `chess`, made when it starts (a
  // clock's times are those of then).
  function startTask(task, chess) {
    const settings = readSettings();
    if (task.kind === 'analyse') {
      analyse(searchIn(chess, state.ply, 'infinite', fullStrengthOptions(state.engine, settings, task.lines)), task.lines, chess);
    } else {
      const limit = state.clock ? clockGo(state.clock, performance.now()) : settings.level;
      engineMove(searchIn(chess, state.ply, limit, playOptions(settings)));
    }
  }

  // The engine plays a move in the game's last position.
  async function engineMove(search) {
    const token = ++state.searchToken;
    let last = null;
    state.lines = [];
    const result = await run(search, (info) => {
      if (info.multipv !== 1) return;
      last = info;
      setEvaluation(search.ply, whiteEvaluation(info, search.white));
    });
    if (token !== state.searchToken || !result) return;
    const move = playMove(state, result.bestmove);
    if (!move) {
      showMessage(`The engine answered ${result.bestmove}, which is not legal here.`);
      return;
    }
    const premove = state.premove;
    gameChanged();
    clockAfterMove(move);
    if (last && !state.evaluations[state.ply - 1]) setEvaluation(state.ply, whiteEvaluation(last, search.white));
    update(true);
    if (premove) input.playPremove(premove);
  }

  // The engine analyses the shown position until something changes. The
  // engine reports its lines after each iteration, best first: the lines of
  // one depth are shown together, when all have come or the next depth
  // begins, so that the list never mixes two depths' orders. `chess` is the
  // position searched.
  function analyse(search, wanted, chess) {
    const token = ++state.searchToken;
    let depth = 0;
    let collected = [];
    const show = () => {
      state.lines = collected.slice();
      view.showLines(state, chess, search.ply);
    };
    state.lines = [];
    state.linesFen = chess.fen();
    run(search, (info) => {
      if (token !== state.searchToken) return;
      if (info.multipv === 1) setEvaluation(search.ply, whiteEvaluation(info, search.white));
      if (info.depth !== depth) {
        if (collected.length) show();
        depth = info.depth;
        collected = [];
      }
      collected[info.multipv - 1] = info;
      if (collected.filter(Boolean).length >= wanted) show();
    });
    view.showLines(state, chess, search.ply);
  }

  // Scores every move of the game that has no score yet, one short search
  // each; anything else the engine is asked to do ends it.
  async function scoreGame() {
    const token = ++state.searchToken;
    state.task = SCORING;
    const chess = new Chess(state.startFen);
    for (let ply = 1; ply <= state.moves.length; ply++) {
      chess.move(state.moves[ply - 1]);
      if (state.evaluations[ply - 1]) continue;
      let last = null;
      const search = searchIn(chess, ply, SCORE_GAME_LIMIT, fullStrengthOptions(state.engine, readSettings(), 1));
      const result = await run(search, (info) => {
        if (info.multipv === 1) last = info;
      });
      if (token !== state.searchToken || !result) return;
      if (last) setEvaluation(ply, whiteEvaluation(last, search.white));
    }
    if (token !== state.searchToken) return;
    state.task = null;
    update(false);
  }

  // The review: every position of the game searched to REVIEW_DEPTH, then
  // each move judged (review.js). The board stays free to step through the
  // game while it runs; a move, a take back, a new game or a mode change ends it.
  async function reviewGame() {
    if (!engineReady() || state.moves.length === 0 || state.reviewing) return;
    dropTask();
    const token = state.searchToken;
    state.reviewing = true;
    state.review = null;
    if (state.clock) pauseClock(state.clock, performance.now());
    const startedAt = performance.now();
    const moves = state.moves.slice();
    view.reviewBegun(moves.length + 1, `Reviewing the game at depth ${REVIEW_DEPTH}…`);
    update(false);
    const positions = [];
    const chess = new Chess(state.startFen);
    for (let ply = 0; ply <= moves.length; ply++) {
      if (ply > 0) chess.move(moves[ply - 1]);
      let evaluation = gameOverEvaluation(chess);
      let best = null;
      if (!evaluation) {
        let last = null;
        const search = searchIn(chess, ply, `depth ${REVIEW_DEPTH}`, fullStrengthOptions(state.engine, readSettings(), 1));
        const result = await run(search, (info) => {
          if (info.multipv === 1) last = info;
        });
        if (token !== state.searchToken || !result) return;
        best = result.bestmove;
        evaluation = last ? whiteEvaluation(last, search.white) : null;
      }
      positions.push({ evaluation, best });
      setEvaluation(ply, evaluation);
      view.reviewProgress(ply + 1);
    }
    const judged = judgeMoves(moves, positions);
    state.review = { best: positions.map((p) => p.best), marks: judged.marks, counts: judged.counts };
    const seconds = (performance.now() - startedAt) / 1000;
    endReview();
    state.task = null;
    view.reviewSummary(`White: ${countsText(judged.counts.w)}. Black: ${countsText(judged.counts.b)}.`, 'done',
      Math.round(seconds * 1000));
    update(false);
  }

  function endReview() {
    state.reviewing = false;
    view.reviewEnded();
  }

  // Ends a running review, as something else wants the engine or the game changed.
  function stopReview() {
    if (!state.reviewing) return;
    dropTask();
    endReview();
    view.reviewSummary('Review stopped.', 'stopped');
  }

  // Asks the engine for the task the page's state wants, when it is not the
  // one last asked for: a task finished or stopped is not started again for
  // the same state. A game being scored goes on while nothing else is wanted.
  // `chess` is the position shown.
  function driveEngine(chess) {
    if (!engineReady() || state.reviewing) return;
    const task = wantedTask(chess);
    if ((task ? task.key : null) === state.task) return;
    if (!task) {
      if (state.task !== SCORING) dropTask();
      return;
    }
    state.task = task.key;
    startTask(task, chess);
  }

  // Ends whatever the engine is doing for the page and drops its results;
  // the next driveEngine() asks for its task afresh.
  function dropTask() {
    state.searchToken++;
    state.task = null;
    if (engineReady()) state.engine.cancel();
  }

  // --- The clock ------------------------------------------------------------

  // A new clock for the game from its present position on; it starts with the next move.
  function resetClock() {
    state.flag = null;
    const { clock, note } = chosenClock(readSettings());
    if (note) showMessage(note);
    state.clock = clock;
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
    view.drawClocks(state);
  }

  // --- The page -------------------------------------------------------------

  // Shows the page's state, `chess` being the position shown; `animated` for a
  // single move. Speaks to no engine.
  function draw(animated, chess = positionAt(state, state.ply)) {
    const over = gameOver(state, chess);
    view.draw(state, chess, animated, { engineReady: Boolean(engineReady()), pgn: over ? pagePgn() : null });
    // The board takes the user's side's pieces in play mode (also while the
    // engine thinks, for a premove) and either side's in analysis.
    const side = userSide(state);
    input.take(over ? null : side === null ? 'both' : side);
  }

  // The game, the position shown or the mode changed: shown, and the engine
  // given its task for it.
  function update(animated) {
    const chess = positionAt(state, state.ply);
    draw(animated, chess);
    driveEngine(chess);
  }

  function goToPly(ply) {
    state.ply = Math.max(0, Math.min(state.moves.length, ply));
    setPremove(null);
    update(false);
  }

  // A move the user made while the engine thinks, marked on the board, or null.
  function setPremove(move) {
    state.premove = move;
    view.markPremove(move);
  }

  function userMove(move) {
    const chess = positionAt(state, state.ply);
    if (!userToMove(state, chess)) return false;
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
    const count = takeBackPly(state, userSide(state));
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
    view.reviewSummary('');
    if (engineReady()) await state.engine.newGame();
    if (state.mode !== 'analysis') view.turnBoard(state.mode, state);
    update(false);
  }

  function pagePgn() {
    const user = userSide(state);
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
    view.savePgn(pagePgn());
  }

  async function loadPgn(text) {
    const chess = new Chess();
    try {
      chess.loadPgn(text);
    } catch (error) {
      showMessage(`That PGN could not be read: ${error.message}`);
      return;
    }
    const headers = chess.getHeaders();
    let startFen = headers.FEN || DEFAULT_POSITION;
    let moves = chess.history({ verbose: true });
    // A start position's castling rights that chess.js would misplay are
    // dropped, and the moves played again without them.
    const castling = standardCastling(new Chess(startFen).fen());
    if (castling.dropped) {
      startFen = castling.fen;
      const replayed = new Chess(startFen);
      try {
        for (const move of moves) replayed.move(move.san);
      } catch (error) {
        showMessage(`That PGN could not be read: ${error.message} (its position has no castling ${castling.dropped})`);
        return;
      }
      moves = replayed.history({ verbose: true });
    }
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

  async function setUpFen(fen) {
    const check = validateFen(fen);
    if (!check.ok) {
      showMessage(`That FEN cannot be set up: ${check.error}`);
      return;
    }
    const castling = standardCastling(new Chess(fen).fen());
    showMessage(castling.dropped ?
      `Castling ${castling.dropped} dropped: the king or the rook is not on its starting square.` : '');
    await newGame(castling.fen);
  }

  // The engine at its best: the enhanced search and the network evaluation
  // when it lists them, its chances as win/draw/loss, no debugging lines,
  // and the default share of threads.
  function strongestSettings() {
    const engine = state.engine;
    const searchOption = engine.options.get('Search');
    const threads = readSettings().threads;
    engine.initialise({
      Search: searchOption && searchOption.vars.includes('Enhanced') ? 'Enhanced' : undefined,
      'Use NNUE': 'true', UCI_ShowWDL: 'true', 'Info Strings': 'false', Threads: threads,
    });
    const said = [];
    if (engine.optionValue('Search') === 'Enhanced') said.push('enhanced search');
    if (engine.optionValue('Use NNUE') === 'true') said.push('network evaluation');
    view.describeEngine(said, threads);
  }

  // A play setting changed: the engine is told between searches (now when it
  // is idle), and its move already under way is left alone. Analysis and the
  // review search at full strength whatever the setting.
  function playSettingsChanged() {
    if (engineReady() && state.mode !== 'analysis' && !state.reviewing) state.engine.configure(playOptions(readSettings()));
    draw(false);
  }

  // What the controls do (see settings.js's wireControls).
  const actions = {
    modeChanged() {
      stopReview();
      state.mode = readSettings().mode;
      dropTask();
      setPremove(null);
      if (state.clock) pauseClock(state.clock, performance.now());
      if (state.mode !== 'analysis') view.turnBoard(state.mode, state);
      update(false);
    },
    levelChanged: () => draw(false),
    playSettingsChanged,
    // A new clock also takes back a flag fall, which may give the engine its move.
    clockChanged() {
      resetClock();
      update(false);
    },
    linesChanged: () => update(false),
    // Threads count from the engine's next search; analysis starts again with them.
    threadsChanged() {
      if (!engineReady()) return;
      const threads = readSettings().threads;
      state.engine.configure({ Threads: threads });
      view.describeThreads(threads);
      update(false);
    },
    newGame: () => newGame(),
    takeBack,
    review: reviewGame,
    flip: () => view.flip(state),
    stop() {
      if (engineReady()) state.engine.stop();
    },
    goToPly,
    step(key) {
      goToPly({ first: 0, back: state.ply - 1, forward: state.ply + 1, last: state.moves.length }[key]);
    },
    typedMove(text) {
      if (userMove(text)) return true;
      showMessage(`${text} is not a move you can play here.`);
      return false;
    },
    setUpFen,
    loadPgn,
    savePgn,
  };

  return {
    view,
    actions,
    update,
    clockTick,
    // The engine has started: set at its best, and given its task.
    engineStarted(engine) {
      state.engine = engine;
      strongestSettings();
    },
    engineFailed(reason) {
      view.engineFailed(reason);
      update(false);
    },
  };
}
