// The engine's Web Worker: loads the WebAssembly engine (engine/moorvantle.js,
// built by `web/serve` or emcmake into build-wasm/) and speaks UCI with the page
// through messages. The page posts one line of input a message; the worker
// posts back {line} for every line the engine prints and {failed} when the
// engine cannot start or stops. The engine's main() runs in a thread of its
// own, so this worker stays free to pass lines both ways.
'use strict';

var engineUrl = new URL('engine/moorvantle.js', self.location.href).href;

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

if (typeof SharedArrayBuffer === 'undefined' || !self.crossOriginIsolated) {
  fail('this page is not cross-origin isolated, so the browser offers no shared memory for the engine ' +
       '(serve it with web/serve, which sends the Cross-Origin-Opener-Policy and ' +
       'Cross-Origin-Embedder-Policy headers)');
} else {
  try {
    importScripts(engineUrl);
  } catch (error) {
    fail('could not load ' + engineUrl + ': ' + (error && error.message ? error.message : error));
  }
}
