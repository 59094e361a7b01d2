// The page's controls and the one settings object they produce. The panel's
// choices (mode, strength, thinking time, clock, threads, lines) are
// read here, and only here, into a plain object (readSettings); the
// controller decides what they mean for the engine. The choices that depend
// on the engine (threads up to its maximum, levels by its UCI_Elo range) are
// offered once it has started. wireControls() ties every
// control and button, the forms and the step keys to the actions it is
// handed, so that this module never changes the game itself.
import {
  CLOCK_PRESETS, CUSTOM_INCREMENT_MAX, CUSTOM_MINUTES_MAX, CUSTOM_MINUTES_MIN, newClock,
} from './clock.js';

const MAX_THREADS = 8;                  // offered at most, and never more than the machine's cores
const THREADS_SHARE = 2;                // the default takes one core in this many
const RATING_STEP = 100;                // levels by rating, from the engine's lowest UCI_Elo up

const $ = (id) => document.getElementById(id);

// The settings as the controls show them now:
//   mode      'w' or 'b' (the user's side in play mode), or 'analysis'
//   level     the engine's limit a move without a clock ("movetime 1000", "depth 4", ...)
//   strength  'full', or a UCI_Elo as text
//   threads   search threads, as text
//   lines     analysis lines (MultiPV), a number
//   clock     'none', a preset "minutes+increment", or 'custom'
export function readSettings() {
  return {
    mode: $('mode').value,
    level: $('level').value,
    strength: $('strength').value,
    threads: $('threads').value,
    lines: Number($('multipv').value),
    clock: $('clock').value,
  };
}

// The clock the settings ask for, new; null for none. A custom clock out of
// range is brought into it, its fields show the figures used, and `note`
// says so ('' when nothing was changed).
export function chosenClock(settings) {
  if (settings.clock === 'none') return { clock: null, note: '' };
  let minutes;
  let increment;
  let note = '';
  if (settings.clock === 'custom') {
    minutes = Number($('clock-minutes').value);
    increment = Number($('clock-increment').value);
    const fixedMinutes = Number.isFinite(minutes) ? Math.min(CUSTOM_MINUTES_MAX, Math.max(CUSTOM_MINUTES_MIN, minutes)) : 5;
    const fixedIncrement = Number.isFinite(increment) ? Math.min(CUSTOM_INCREMENT_MAX, Math.max(0, increment)) : 0;
    if (fixedMinutes !== minutes || fixedIncrement !== increment || $('clock-minutes').value === '') {
      note = `A clock takes ${CUSTOM_MINUTES_MIN} to ${CUSTOM_MINUTES_MAX} minutes and 0 to ${CUSTOM_INCREMENT_MAX} seconds a move: ` +
        `${fixedMinutes} + ${fixedIncrement} it is.`;
      $('clock-minutes').value = fixedMinutes;
      $('clock-increment').value = fixedIncrement;
    }
    minutes = fixedMinutes;
    increment = fixedIncrement;
  } else {
    [minutes, increment] = settings.clock.split('+').map(Number);
  }
  return { clock: newClock(Math.round(minutes * 60000), Math.round(increment * 1000)), note };
}

export function offerClocks() {
  const select = $('clock');
  for (const [minutes, increment] of CLOCK_PRESETS) {
    select.add(new Option(`${minutes}+${increment}: ${minutes} min, ${increment} s a move`, `${minutes}+${increment}`));
  }
  select.add(new Option('Custom…', 'custom'));
}

// Threads offered up to the machine's cores; a fair share of them by default.
function offerThreads(engine) {
  const select = $('threads');
  const cores = Math.min(MAX_THREADS, navigator.hardwareConcurrency || 1);
  const option = engine.options.get('Threads');
  const most = Math.min(cores, option ? option.max : 1);
  const share = Math.max(1, Math.min(most, Math.floor((navigator.hardwareConcurrency || 1) / THREADS_SHARE)));
  select.replaceChildren();
  for (let n = 1; n <= most; n++) select.add(new Option(String(n), String(n), false, n === share));
  select.value = String(share);
}

// Levels by rating from the engine's UCI_Elo range, full strength last.
function offerStrength(engine) {
  const option = engine.options.get('UCI_Elo');
  const select = $('strength');
  if (!option || option.type !== 'spin' || !engine.options.has('UCI_LimitStrength')) {
    select.closest('.row').hidden = true;
    $('strength-scale').hidden = true;
    return;
  }
  const full = select.querySelector('option[value=full]');
  for (let elo = option.min; elo < option.max; elo += RATING_STEP) {
    select.insertBefore(new Option(`about ${elo}, Stockfish's scale`, String(elo)), full);
  }
  full.title = `about ${option.max} on Stockfish's scale with one thread, more with several`;
  select.value = 'full';
}

// The choices that depend on the engine, from the options it listed.
export function offerEngineChoices(engine) {
  offerThreads(engine);
  offerStrength(engine);
}

// Ties the controls to `actions`:
//   modeChanged(), levelChanged(), playSettingsChanged(), clockChanged(),
//   linesChanged(), threadsChanged()    a setting changed (read it with readSettings)
//   newGame(), takeBack(), review(), flip(), stop()
//   goToPly(ply), step(key)             key: 'first', 'back', 'forward' or 'last'
//   typedMove(text) -> whether it was played
//   setUpFen(text), loadPgn(text), savePgn()
export function wireControls(actions) {
  $('mode').addEventListener('change', actions.modeChanged);
  $('level').addEventListener('change', actions.levelChanged);
  $('strength').addEventListener('change', actions.playSettingsChanged);
  $('clock').addEventListener('change', () => {
    $('custom-clock').hidden = $('clock').value !== 'custom';
    actions.clockChanged();
  });
  for (const id of ['clock-minutes', 'clock-increment']) $(id).addEventListener('change', actions.clockChanged);
  $('multipv').addEventListener('change', actions.linesChanged);
  $('threads').addEventListener('change', actions.threadsChanged);
  $('new-game').addEventListener('click', () => actions.newGame());
  $('take-back').addEventListener('click', actions.takeBack);
  $('review').addEventListener('click', actions.review);
  $('flip').addEventListener('click', actions.flip);
  $('stop').addEventListener('click', actions.stop);
  for (const key of ['first', 'back', 'forward', 'last']) $(key).addEventListener('click', () => actions.step(key));
  $('move-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const text = $('move-input').value.trim();
    if (!text) return;
    if (actions.typedMove(text)) $('move-input').value = '';
  });
  $('fen-form').addEventListener('submit', (event) => {
    event.preventDefault();
    actions.setUpFen($('fen').value.trim());
  });
  $('pgn-form').addEventListener('submit', (event) => {
    event.preventDefault();
    actions.loadPgn($('pgn').value);
  });
  $('save-pgn').addEventListener('click', actions.savePgn);
  document.addEventListener('keydown', (event) => {
    const target = event.target;
    if (target.closest('input, textarea, select, #board') || event.altKey || event.ctrlKey || event.metaKey) return;
    const steps = { ArrowLeft: 'back', ArrowRight: 'forward', Home: 'first', End: 'last' };
    if (event.key in steps) {
      event.preventDefault();
      actions.step(steps[event.key]);
    }
  });
}
