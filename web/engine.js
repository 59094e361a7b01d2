// The page's side of the engine: starts the worker (engine-worker.js), waits
// for `uciok`, reads the option list, and runs one search at a time.
//
// A search is a `position` line and a `go` line. While one runs, a new one
// waits: the running one is sent `stop`, and the waiting one starts when its
// `bestmove` arrives (only the newest waiting search is kept). So the engine is
// never sent a `go` while it searches, and a `stop` always reaches the search
// it is meant for. A cancelled search's reports and best move are dropped.
// Each search carries the options it wants (MultiPV, the strength, ...): they
// are sent just before its `position` line, while the engine is idle, and
// only those whose value differs from what the engine was last told.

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
    this.running = null;      // the search the engine is running
    this.waiting = null;      // the search that starts when it ends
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
        if (line.startsWith('id name ')) engine.name = line.slice(8);
        const option = parseOption(line);
        if (option) engine.options.set(option.name, option);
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
  }

  send(line) {
    if (!this.failed) this.worker.postMessage(line);
  }

  onLine(listener) { this.lineListeners.push(listener); }
  onFail(listener) { this.failListeners.push(listener); }

  hasOption(name) { return this.options.has(name); }

  setOption(name, value) {
    if (value !== undefined) this.values.set(name, String(value));
    this.send(value === undefined ? `setoption name ${name}` : `setoption name ${name} value ${value}`);
  }

  // The value the engine was last told for an option, or its default.
  optionValue(name) {
    if (this.values.has(name)) return this.values.get(name);
    const option = this.options.get(name);
    return option ? option.default : undefined;
  }

  // Sends the options that differ from what the engine was last told; options
  // the engine does not list are left out.
  applyOptions(options) {
    for (const [name, value] of Object.entries(options || {})) {
      if (!this.options.has(name) || value === undefined || value === null) continue;
      if (this.optionValue(name) !== String(value)) this.setOption(name, value);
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
    const search = { position, go, onInfo, options, resolve, cancelled: false };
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

  async newGame() {
    this.cancel();
    this.send('ucinewgame');
    await this.ready();
  }

  get searching() { return this.running !== null; }

  stopRunning(cancel) {
    if (!this.running) return;
    if (cancel) this.running.cancelled = true;
    if (!this.running.stopSent) {
      this.running.stopSent = true;
      this.send('stop');
    }
  }

  begin(search) {
    this.running = search;
    this.applyOptions(search.options);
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
  }

  terminate() {
    this.fail('ended');
  }
}
