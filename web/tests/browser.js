// What the browser tests share: the page's server on a free loopback port,
// Debian's Chromium driven by playwright-core (CHROMIUM names another build),
// and the moves a person makes on the page.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { Chess } from 'chess.js';
import { startServer } from '../server.js';

// The flags keep Chromium from reaching out to the network, which is closed here.
const CHROMIUM_ARGS = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch { /* try the next name */ }
  }
  if (existsSync('/usr/bin/chromium')) return '/usr/bin/chromium';
  throw new Error('no Chromium found: install Debian\'s chromium or set CHROMIUM');
}

// isolation: false serves the page without the cross-origin isolation headers.
export async function startBrowser({ isolation = true } = {}) {
  const server = await startServer({ port: 0, isolation });
  const browser = await chromium.launch({ executablePath: chromiumPath(), args: CHROMIUM_ARGS });
  const url = `http://127.0.0.1:${server.address().port}/`;
  return {
    url,
    browser,
    server,
    async close() {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// The worker wrapped so that every line the page sends the engine is logged
// to the console as "sent: LINE" (openPage keeps them in page.sent).
export const LOG_ENGINE_INPUT = `
var pageHandler = self.onmessage;
self.onmessage = function (e) {
  console.log('sent: ' + e.data);
  pageHandler(e);
};
`;

// A new page of its own, with every console error and uncaught exception kept
// in page.errors. `setup(page)` runs before the page is loaded. The device
// says it has `cores` cores (the page's default threads follow them), two
// unless asked, so that the tests stay within a small share of the machine.
// `logInput` keeps the lines the page sends the engine in page.sent.
export async function openPage(session, {
  viewport = { width: 1100, height: 900 }, setup, waitForEngine = true, cores = 2, logInput = false, url = session.url,
} = {}) {
  // A page whose requests the test reroutes runs without the service worker,
  // which would answer them itself.
  const serviceWorkers = setup || logInput ? 'block' : 'allow';
  const context = await session.browser.newContext({ viewport, serviceWorkers });
  const page = await context.newPage();
  page.errors = [];
  page.sent = [];
  await page.addInitScript((n) => {
    Object.defineProperty(Navigator.prototype, 'hardwareConcurrency', { get: () => n, configurable: true });
  }, cores);
  if (logInput) {
    page.on('console', (message) => {
      if (message.text().startsWith('sent: ')) page.sent.push(message.text().slice(6));
    });
    await page.route('**/engine-worker.js', async (route) => {
      const response = await route.fetch();
      await route.fulfill({ response, body: (await response.text()) + LOG_ENGINE_INPUT });
    });
  }
  page.on('console', (message) => {
    if (message.type() === 'error') page.errors.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => page.errors.push(`page: ${error.message}`));
  if (setup) await setup(page);
  await page.goto(url);
  if (waitForEngine) await page.waitForSelector('body[data-engine=ready]', { timeout: 20000 });
  return page;
}

export async function choose(page, id, value) {
  await page.selectOption(`#${id}`, value);
}

// Drags a piece from one square to another with the mouse, as a person does,
// once: the board must take it (make the move, or open the promotion dialog)
// within a moment, whatever the page redraws meanwhile.
export async function drag(page, from, to) {
  const ply = await page.evaluate(() => document.body.dataset.ply);
  await dragOnce(page, from, to);
  try {
    await page.waitForFunction((before) => document.body.dataset.ply !== before
      || document.querySelector('.promotion-dialog-button') !== null, ply, { timeout: 5000 });
  } catch {
    throw new Error(`the board did not take ${from}-${to} from the mouse`);
  }
}

async function dragOnce(page, from, to) {
  // The board redraws its squares when it turns: a square may be replaced
  // between finding it and measuring it.
  const box = async (square) => {
    for (let tries = 0; ; tries++) {
      const b = await page.locator(`#board rect[data-square="${square}"]`).boundingBox();
      if (b) return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
      if (tries === 20) throw new Error(`no square ${square} on the board`);
      await page.waitForTimeout(50);
    }
  };
  // A person looks at the board before moving on it: scrolled into view.
  await page.locator('#board').scrollIntoViewIfNeeded();
  const a = await box(from);
  const b = await box(to);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2, { steps: 4 });
  await page.mouse.move(b.x, b.y, { steps: 4 });
  await page.mouse.up();
}

// Sets up a position through the FEN field (the setup opened when it is not)
// and waits until the page shows it.
export async function setUpFen(page, fen) {
  if ((await page.getAttribute('#setup', 'open')) === null) await page.click('#setup summary');
  await page.fill('#fen', fen);
  await page.click('#fen-form button');
  await page.waitForFunction((f) => document.getElementById('fen').value === f, fen);
}

// Types a move into the move field and presses Enter.
export async function typeMove(page, text) {
  await page.fill('#move-input', text);
  await page.press('#move-input', 'Enter');
}

export async function moveList(page) {
  return page.locator('#moves button').allTextContents();
}

export async function fenField(page) {
  return page.inputValue('#fen');
}

// The game the page shows, replayed by chess.js from its SAN moves: throws
// when one is not legal.
export function replay(sanMoves, fen) {
  const chess = new Chess(fen);
  for (const san of sanMoves) chess.move(san);
  return chess;
}

export async function waitForMoves(page, count, timeout = 20000) {
  await page.waitForFunction((n) => document.querySelectorAll('#moves button').length === n, count, { timeout });
}

// Waits until page.sent has a line that `pattern` matches, at index `from` or
// later; returns it.
export async function waitForSent(page, pattern, timeout = 10000, from = 0) {
  for (const start = Date.now(); Date.now() - start < timeout; await page.waitForTimeout(20)) {
    const line = page.sent.slice(from).find((l) => pattern.test(l));
    if (line) return line;
  }
  throw new Error(`the page sent no line matching ${pattern}:\n${page.sent.join('\n')}`);
}

// A drag made once, without the retry of drag(): the board must take it. With
// `hold` the mouse stops on the way for that many milliseconds (while the page
// redraws), or until `during()` resolves.
export async function dragStrict(page, from, to, { hold = 0, during } = {}) {
  const centre = async (square) => {
    const b = await page.locator(`#board rect[data-square="${square}"]`).boundingBox();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  };
  await page.locator('#board').scrollIntoViewIfNeeded();
  const a = await centre(from);
  const b = await centre(to);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(a.x + (b.x - a.x) / 3, a.y + (b.y - a.y) / 3, { steps: 4 });
  if (hold) await page.waitForTimeout(hold);
  if (during) await during();
  await page.mouse.move(b.x, b.y, { steps: 4 });
  await page.mouse.up();
}

export async function waitForTurn(page, turns, timeout = 20000) {
  await page.waitForFunction((wanted) => wanted.includes(document.body.dataset.turn), turns, { timeout });
}
