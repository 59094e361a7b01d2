// The JavaScript half of the WebAssembly engine's standard input (the C++ half
// is the emscripten branch of platform.cpp); emscripten puts this file at the
// head of build-wasm/moorvantle.js.
//
// The engine reads from a ring in its own memory: four 32-bit counters
// (written, read, changes, ended) and then the bytes. This side is the only
// writer of `written`, `changes` and `ended`: it copies the bytes in, moves
// `written` on, adds one to `changes` and wakes the engine: with Atomics.notify
// in the build with threads, by calling back the engine's wait without them.
// Text that does not fit waits here, in order, and goes in as the engine makes
// room. Text sent before the runtime is up waits the same way.
//
// Module.sendInput(text) and Module.endInput() are the host's calls: the web
// page's worker passes every message on to sendInput; under Node, process.stdin
// is passed on by this file itself. The pthreads' copies of this file do
// nothing.

(function () {
  var RING_BYTES = 1 << 16;        // as INPUT_RING_BYTES in platform.cpp
  var WRITTEN = 0, READ = 1, CHANGES = 2, ENDED = 3;   // word indexes of the counters
  var RETRY_MS = 5;                // a full ring is looked at again this often

  var pending = [];                // Uint8Arrays not yet in the ring
  var endPending = false;
  var ring = 0;                    // the ring's address once the runtime is up
  var retry = null;

  function word(index) {
    return (ring >> 2) + index;
  }

  // Wakes the engine: a thread asleep on `changes`, or (without threads) the
  // engine's wait for the host's call back.
  function wake() {
    Atomics.add(HEAP32, word(CHANGES), 1);
    if (typeof SharedArrayBuffer !== 'undefined' && HEAP32.buffer instanceof SharedArrayBuffer) Atomics.notify(HEAP32, word(CHANGES));
    var arrived = Module['inputArrived'];
    if (arrived) {
      Module['inputArrived'] = null;
      arrived();
    }
  }

  function flush() {
    if (!ring) return;
    while (pending.length) {
      var bytes = pending[0];
      var written = Atomics.load(HEAP32, word(WRITTEN)) >>> 0;
      var room = RING_BYTES - ((written - (Atomics.load(HEAP32, word(READ)) >>> 0)) >>> 0);
      if (room === 0) break;
      var count = Math.min(room, bytes.length);
      var data = ring + 16;
      for (var i = 0; i < count; i++) HEAPU8[data + ((written + i) & (RING_BYTES - 1))] = bytes[i];
      Atomics.store(HEAP32, word(WRITTEN), (written + count) | 0);
      wake();
      if (count === bytes.length) pending.shift();
      else pending[0] = bytes.subarray(count);
    }
    if (pending.length) {
      if (!retry) retry = setTimeout(function () { retry = null; flush(); }, RETRY_MS);
      return;
    }
    if (endPending) {
      endPending = false;
      Atomics.store(HEAP32, word(ENDED), 1);
      wake();
    }
  }

  Module['sendInput'] = function (text) {
    pending.push(typeof text === 'string' ? new TextEncoder().encode(text) : new Uint8Array(text));
    flush();
  };
  Module['endInput'] = function () {
    endPending = true;
    flush();
  };

  // emscripten's own environment flags are set only after this file runs.
  if (Module['ENVIRONMENT_IS_PTHREAD']) return;
  var isNode = typeof process === 'object' && typeof process.versions === 'object' &&
               typeof process.versions.node === 'string';

  Module['onRuntimeInitialized'] = (function (chained) {
    return function () {
      ring = Module['_moorvantle_input_ring']();
      flush();
      if (chained) chained();
    };
  })(Module['onRuntimeInitialized']);

  if (isNode) {
    process.stdin.on('data', function (chunk) { Module['sendInput'](chunk); });
    process.stdin.on('end', function () { Module['endInput'](); });
  }
})();
