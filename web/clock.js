// The chess clock of a timed game: each side's time left, the side whose
// clock runs and since when, and the increment (Fischer: added to a side's
// time once it has moved on its running clock). The clock starts with the
// game's first move: White's first move costs nothing, then the clock of the
// side to move runs. A clock is {base, increment, left: {w, b}, running,
// since, history}; history[ply] is the time each side had after `ply` moves,
// so that a take back puts the clocks back where they were. Times are in
// milliseconds; `now` is the caller's (performance.now()).

// The presets offered: minutes + seconds of increment a move.
export const CLOCK_PRESETS = [[1, 0], [3, 2], [5, 3], [10, 5], [15, 10]];
export const CUSTOM_MINUTES_MIN = 0.1;
export const CUSTOM_MINUTES_MAX = 180;
export const CUSTOM_INCREMENT_MAX = 60;
const TENTHS_BELOW_MS = 10000;   // under 10 s left a clock shows tenths

export function newClock(baseMs, incrementMs) {
  return { base: baseMs, increment: incrementMs, left: { w: baseMs, b: baseMs }, running: null, since: 0, history: [{ w: baseMs, b: baseMs }] };
}

// The time `side` has left now.
export function timeLeft(clock, side, now) {
  const left = clock.left[side];
  return clock.running === side ? Math.max(0, left - (now - clock.since)) : left;
}

// The side that moved has made the game's `ply`-th move: its running clock
// stops and gets the increment, and the other side's clock starts unless
// the game has ended.
export function clockMoved(clock, side, ply, now, gameOver) {
  if (clock.running === side) {
    clock.left[side] = timeLeft(clock, side, now) + clock.increment;
  }
  const other = side === 'w' ? 'b' : 'w';
  clock.running = gameOver ? null : other;
  clock.since = now;
  clock.history = clock.history.slice(0, ply);
  clock.history[ply] = { ...clock.left };
}

// Stops the running clock, keeping the time it has used.
export function pauseClock(clock, now) {
  if (!clock.running) return;
  clock.left[clock.running] = timeLeft(clock, clock.running, now);
  clock.running = null;
}

// Back to the times after `ply` moves (for a take back), stopped.
export function rewindClock(clock, ply) {
  const times = clock.history[Math.min(ply, clock.history.length - 1)] || { w: clock.base, b: clock.base };
  clock.left = { ...times };
  clock.history = clock.history.slice(0, ply + 1);
  clock.running = null;
}

// The side whose flag has fallen, or null.
export function flagFallen(clock, now) {
  return clock.running && timeLeft(clock, clock.running, now) <= 0 ? clock.running : null;
}

// The UCI time words for a `go` line.
export function clockGo(clock, now) {
  const w = Math.round(timeLeft(clock, 'w', now));
  const b = Math.round(timeLeft(clock, 'b', now));
  return `wtime ${w} btime ${b} winc ${clock.increment} binc ${clock.increment}`;
}

// A clock's figure: 4:59 from 10 s up, 0:07.3 below.
export function clockText(ms) {
  const left = Math.max(0, ms);
  if (left < TENTHS_BELOW_MS) {
    const tenths = Math.floor(left / 100);
    return `0:0${Math.floor(tenths / 10)}.${tenths % 10}`;
  }
  const seconds = Math.floor(left / 1000);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

// Whether `side` still has the material to mate in `chess`'s position: a bare
// king cannot, nor a king with one bishop or knight against a bare king. A
// side whose opponent's flag falls wins only if it can mate.
export function canMate(chess, side) {
  const own = [];
  const theirs = [];
  for (const row of chess.board()) for (const square of row) {
    if (square && square.type !== 'k') (square.color === side ? own : theirs).push(square.type);
  }
  if (own.length === 0) return false;
  if (own.length === 1 && (own[0] === 'b' || own[0] === 'n') && theirs.length === 0) return false;
  return true;
}
