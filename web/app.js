// The page's entry: it builds the page from its parts, starts the engine and
// keeps the page for offline use.
//
//   settings.js     the controls and the one settings object they produce
//   controller.js   the page's state, and which task the engine should have for it
//   view.js         the board, lines, graph, clocks and review marks: drawing only
//   board-input.js  the board's drags, clicks and premoves
//   engine.js       the conversation with the engine in its worker
//   game.js, clock.js, review.js, graph.js   the game record, the clock, the review's judgement, the graph
//
// The board takes moves before the engine has started, and goes on taking
// them when it cannot start (the page then says why).
import { Engine } from './engine.js';
import { offerClocks, offerEngineChoices, wireControls } from './settings.js';
import { createController } from './controller.js';

const CLOCK_TICK_MS = 100;

async function startEngine(controller) {
  const startedAt = performance.now();
  let engine;
  try {
    engine = await Engine.start();
  } catch (error) {
    controller.engineFailed(error.message);
    return;
  }
  engine.onFail(controller.engineFailed);
  const readyMs = Math.round(performance.now() - startedAt);
  offerEngineChoices(engine);
  controller.engineStarted(engine);
  controller.view.engineReadyIn(`${engine.name}, ready in ${readyMs} ms` + (engine.build === 'single' ?
    ': one thread, as this page is not cross-origin isolated' : ''), readyMs);
  controller.update(false);
}

// The service worker (sw.js) keeps the page, its packages and both engines,
// so that the page opens and plays without the server. It caches the engines
// and the page's own files itself; the page hands it the rest of what it
// loaded (the packages' modules), which only the page knows.
async function keepOffline(view) {
  if (!('serviceWorker' in navigator)) {
    view.offline('unsupported');
    return;
  }
  try {
    await navigator.serviceWorker.register('sw.js');
    const registration = await navigator.serviceWorker.ready;
    const loaded = [location.href.split('#')[0], ...performance.getEntriesByType('resource').map((entry) => entry.name)]
      .filter((url) => new URL(url).origin === location.origin);
    const answer = await new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = (event) => resolve(event.data);
      registration.active.postMessage({ keep: loaded }, [channel.port2]);
    });
    view.offline(answer.missing.length ? 'partial' : 'ready');
    if (answer.missing.length) console.info(`not kept for offline use: ${answer.missing.join(', ')}`);
  } catch (error) {
    view.offline('failed');
    console.info(`the page cannot be kept for offline use: ${error.message}`);
  }
}

function main() {
  offerClocks();
  const controller = createController();
  wireControls(controller.actions);
  controller.view.engineStarting();
  controller.update(false);
  setInterval(controller.clockTick, CLOCK_TICK_MS);
  // The copy for offline use is made once the page has loaded and the engine
  // has started, so that it never slows the engine's start.
  const loaded = new Promise((resolve) => {
    if (document.readyState === 'complete') resolve();
    else window.addEventListener('load', resolve, { once: true });
  });
  Promise.all([startEngine(controller), loaded]).then(() => keepOffline(controller.view));
}

main();
