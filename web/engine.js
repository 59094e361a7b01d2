// The page's side of the engine: starts the worker (engine-worker.js), waits
// for `uciok`, reads the option list, and from then on owns the conversation
// with the engine. The page says what it wants (search this position with
// these options, have these options from now on, a new game, stop) and this
// module alone decides when each line goes out, so that the page's drawing
// never has to think about the engine.
//
// The conversation is in one of three phases: idle, searching (a `go` went
// out) and stopping (`stop` went out, its `bestmove` has not come yet). Only
// `stop` and `isready` are sent outside the idle phase. A search asked for
// while another runs waits: the running one is sent `stop` once, and the
// waiting one starts at its `bestmove`; only the newest waiting search is
// kept, so a burst of new positions costs one stop and one search. A
// cancelled search's reports and best move are dropped. Options are sent
// only while idle, and only those whose value differs from what the engine
// was last told: asked for during a search, they go out after its `bestmove`,
// before the next search's own options and its `position` line.

export const START_TIMEOUT_MS = 10000;   // no `uciok` by then: the engine failed to start

// One "info ... pv ..." line, or null for any other line (and for bounds, which
// are not the line's final score).
export function parseInfo(line) {
  if (!line.startsWith('info ') || !line.includes(' pv ')) return null;
  const words = line.split(/\s+/);
  const info = { multipv: 1, pv: [] };
  for (let i = 1; i < words.length; i++) {
    const word = words[i];
    if (word === 'pv') {
      info.pv = words.slice(i + 1).filter(Boolean);
      break;
    }
    if (word === 'lowerbound' || word === 'upperbound') return null;
    if (word === 'wdl') {
      info.wdl = [Number(words[i + 1]), Number(words[i + 2]), Number(words[i + 3])];
      i += 3;
    } else if (word === 'score') {
      info.scoreType = words[++i];
      info.score = Number(words[++i]);
    } else if (['depth', 'seldepth', 'multipv', 'time', 'nodes', 'nps', 'hashfull'].includes(word)) {
      info[word] = Number(words[++i]);
    }
  }
  return info.scoreType && info.pv.length ? info : null;
}

// "option name N type T [default D] [min A] [max B] [var V]..." as {name, type, ...}.
export function parseOption(line) {
  const match = /^option name (.+?) type (\w+)(.*)$/.exec(line);
  if (!match) return null;
  const option = { name: match[1], type: match[2], vars: [] };
  const rest = match[3];
  const field = (key) => new RegExp(`\\b${key} (.*?)(?= (?:default|min|max|var) |$)`).exec(rest);
  const def = field('default');
  if (def) option.default = def[1];
  const min = field('min');
  if (min) option.min = Number(min[1]);
  const max = field('max');
  if (max) option.max = Number(max[1]);
  for (const m of rest.matchAll(/\bvar (.*?)(?= var |$)/g)) option.vars.push(m[1]);
  return option;
}

export class Engine {
  constructor(worker) {
    this.worker = worker;
    this.options = new Map();
    this.name = '';
    this.build = null;
    this.running = null;      // the search the engine is running (or stopping)
    this.waiting = null;      // the search that starts when it ends
    this.wanted = new Map();  // option name -> value to send when next idle
    this.newGameWaiters = []; // a new game asked for: `ucinewgame` when next idle
    this.readyWaiters = [];
    this.lineListeners = [];
    this.failListeners = [];
    this.failed = null;
    this.values = new Map();  // option name -> the value last sent, as text
  }

  // Starts the worker and resolves once the engine has said `uciok`; rejects
  // with a reason a person can read when it does not.
  static start(workerUrl = new URL('./engine-worker.js', import.meta.url), timeoutMs = START_TIMEOUT_MS) {
    return new Promise((resolve, reject) => {
      let worker;
      try {
        worker = new Worker(workerUrl);
      } catch (error) {
        reject(new Error(`the engine's worker could not be made: ${error.message}`));
        return;
      }
      const engine = new Engine(worker);
      let started = false;
      const timer = setTimeout(() => engine.fail(`no answer to "uci" within ${timeoutMs / 1000} s`), timeoutMs);
      engine.onFail((reason) => {
        clearTimeout(timer);
        if (!started) reject(new Error(reason));
      });
      engine.onLine((line) => {
        if (line === 'uciok' && !started) {
          started = true;
          clearTimeout(timer);
          resolve(engine);
        }
      });
      worker.onmessage = (event) => engine.receive(event.data);
      worker.onerror = (event) => {
        event.preventDefault();
        engine.fail(`the engine's worker failed: ${event.message || 'it could not be loaded'}`);
      };
      engine.send('uci');
    });
  }

  receive(message) {
    if (message.build !== undefined) {
      this.build = message.build;   // 'threads' or 'single'
      return;
    }
    if (message.failed !== undefined) {
      this.fail(message.failed);
      return;
    }
    if (message.stderr !== undefined) {
      console.info(`engine: ${message.stderr}`);
      return;
    }
    const line = message.line.trim();
    if (line.startsWith('id name ')) this.name = line.slice(8);
    const option = parseOption(line);
    if (option) this.options.set(option.name, option);
    for (const listener of this.lineListeners) listener(line);
    if (line === 'readyok') {
      const waiter = this.readyWaiters.shift();
      if (waiter) waiter();
    } else if (line.startsWith('bestmove')) {
      this.finishSearch(line);
    } else if (this.running && !this.running.cancelled) {
      const info = parseInfo(line);
      if (info && this.running.onInfo) this.running.onInfo(info);
    }
  }

  fail(reason) {
    if (this.failed) return;
    this.failed = reason;
    this.worker.terminate();
    for (const listener of this.failListeners) listener(reason);
    for (const search of [this.running, this.waiting]) if (search) search.resolve(null);
    this.running = this.waiting = null;
    for (const waiter of [...this.readyWaiters.splice(0), ...this.newGameWaiters.splice(0)]) waiter();
  }

  send(line) {
    if (!this.failed) this.worker.postMessage(line);
  }

  onLine(listener) { this.lineListeners.push(listener); }
  onFail(listener) { this.failListeners.push(listener); }

  hasOption(name) { return this.options.has(name); }

  // 'idle', 'searching' or 'stopping'.
  get phase() {
    if (!this.running) return 'idle';
    return this.running.stopSent ? 'stopping' : 'searching';
  }

  get searching() { return this.running !== null; }

  // The value the engine was last told for an option, or its default.
  optionValue(name) {
    if (this.values.has(name)) return this.values.get(name);
    const option = this.options.get(name);
    return option ? option.default : undefined;
  }

  // The options ({name: value}) the engine is to have from now on: sent at
  // once when idle, else when the running search has ended. A later call
  // overrides an earlier one name by name; a value of undefined or null
  // withdraws what an earlier call asked for and has not been sent yet.
  configure(options) {
    for (const [name, value] of Object.entries(options || {})) {
      if (value === undefined || value === null) this.wanted.delete(name);
      else this.wanted.set(name, value);
    }
    if (this.phase === 'idle') this.sendBetweenSearches();
  }

  // The settings the page starts the engine with, sent before its first
  // search whatever its defaults say, so that what the engine has is known
  // rather than assumed (options the engine does not list are left out).
  initialise(options) {
    console.assert(this.phase === 'idle', 'the starting settings are sent before any search');
    for (const [name, value] of Object.entries(options)) {
      if (!this.options.has(name) || value === undefined || value === null) continue;
      this.values.set(name, String(value));
      this.send(`setoption name ${name} value ${value}`);
    }
  }

  // Resolves at the engine's `readyok`.
  ready() {
    return new Promise((resolve) => {
      if (this.failed) {
        resolve();
        return;
      }
      this.readyWaiters.push(resolve);
      this.send('isready');
    });
  }

  // Runs `position` + `go` with `options` ({name: value}) set first; onInfo(info)
  // gets every line report. Resolves with {bestmove, ponder} or null when the
  // search was cancelled.
  search(position, go, onInfo, options = {}) {
    let resolve;
    const promise = new Promise((r) => { resolve = r; });
    const search = { position, go, onInfo, options, resolve, cancelled: false, stopSent: false };
    if (this.failed) {
      resolve(null);
      return promise;
    }
    if (this.running) {
      if (this.waiting) this.waiting.resolve(null);
      this.waiting = search;
      this.stopRunning(true);
    } else {
      this.begin(search);
    }
    return promise;
  }

  // Ends the running search (its best move is still delivered) and forgets
  // the waiting one.
  stop() {
    if (this.waiting) this.waiting.resolve(null);
    this.waiting = null;
    this.stopRunning(false);
  }

  // Ends every search and drops their results.
  cancel() {
    if (this.waiting) this.waiting.resolve(null);
    this.waiting = null;
    this.stopRunning(true);
  }

  // Ends every search, then tells the engine a new game begins; resolves once
  // it has taken that in (`readyok` after `ucinewgame`).
  newGame() {
    this.cancel();
    return new Promise((resolve) => {
      if (this.failed) {
        resolve();
        return;
      }
      this.newGameWaiters.push(resolve);
      if (this.phase === 'idle') this.sendBetweenSearches();
    });
  }

  stopRunning(cancel) {
    if (!this.running) return;
    if (cancel) this.running.cancelled = true;
    if (!this.running.stopSent) {
      this.running.stopSent = true;
      this.send('stop');
    }
  }

  // What waits for the engine to be idle: a new game, then the options asked
  // for, each only when it differs from what the engine was last told
  // (options the engine does not list are left out). The options of the
  // search about to begin (`next`) go out with them and win over them, so
  // that no option is sent twice in a row.
  sendBetweenSearches(next = null) {
    console.assert(this.phase === 'idle', 'lines between searches are sent only while idle');
    if (this.newGameWaiters.length) {
      const waiters = this.newGameWaiters.splice(0);
      this.send('ucinewgame');
      this.ready().then(() => { for (const waiter of waiters) waiter(); });
    }
    const options = { ...Object.fromEntries(this.wanted), ...(next ? next.options : {}) };
    this.wanted.clear();
    this.sendChanged(options);
  }

  sendChanged(options) {
    for (const [name, value] of Object.entries(options)) {
      if (!this.options.has(name) || value === undefined || value === null) continue;
      if (this.optionValue(name) === String(value)) continue;
      this.values.set(name, String(value));
      this.send(`setoption name ${name} value ${value}`);
    }
  }

  begin(search) {
    this.sendBetweenSearches(search);
    this.running = search;
    search.startedAt = performance.now();
    this.send(search.position);
    this.send(search.go);
  }

  finishSearch(line) {
    const search = this.running;
    this.running = null;
    if (search) {
      const words = line.split(/\s+/);
      search.resolve(search.cancelled ? null : { bestmove: words[1], ponder: words[3] || null });
    }
    const next = this.waiting;
    this.waiting = null;
    if (next) this.begin(next);
    else this.sendBetweenSearches();
  }

  terminate() {
    this.fail('ended');
  }
}
