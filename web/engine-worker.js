// The engine's Web Worker: loads the WebAssembly engine (built into
// build-wasm/ by `web/serve` or emcmake, served at engine/) and speaks UCI with
// the page through messages. A cross-origin isolated page, which may share
// memory between threads, gets the engine with threads (engine/moorvantle.js);
// any other page the one-thread engine (engine/moorvantle-single.js). The page
// posts one line of input a message; the worker posts back {build} once,
// {line} for every line the engine prints, and {failed} when the engine cannot
// start or stops. The engine with threads runs main() in a thread of its own
// and the other gives this thread back while it waits, so that this worker is
// always free to pass lines both ways.
'use strict';

var threaded = typeof SharedArrayBuffer !== 'undefined' && self.crossOriginIsolated === true;
var engineUrl = new URL(threaded ? 'engine/moorvantle.js' : 'engine/moorvantle-single.js', self.location.href).href;

function fail(reason) {
  postMessage({ failed: String(reason) });
}

self.Module = {
  arguments: [],
  mainScriptUrlOrBlob: engineUrl,   // what the engine's threads load
  locateFile: function (path) { return new URL(path, engineUrl).href; },
  print: function (line) { postMessage({ line: line }); },
  printErr: function (line) { postMessage({ stderr: line }); },
  onAbort: function (what) { fail('the engine stopped: ' + what); },
  onExit: function (code) { fail('the engine exited with code ' + code); },
};

self.onmessage = function (event) {
  if (self.Module.sendInput) self.Module.sendInput(event.data + '\n');
};

postMessage({ build: threaded ? 'threads' : 'single' });
try {
  importScripts(engineUrl);
} catch (error) {
  fail('could not load ' + engineUrl + ': ' + (error && error.message ? error.message : error));
}
