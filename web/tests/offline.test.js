// The page without its server: the service worker's copy opens it again and
// it plays with the server gone; and the static folder that web/build writes,
// served by a plain file server (Python's, which sends no isolation headers),
// runs the one-thread engine and is kept for offline use too.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { drag, moveList, openPage, replay, startBrowser, waitForMoves } from './browser.js';

const BUILD_SCRIPT = fileURLToPath(new URL('../build', import.meta.url));
const FAST_LEVEL = 'movetime 100';

// Loads the page, waits until the service worker has kept everything, and
// hands back the page.
async function openKept(session, url) {
  const page = await openPage(session, { url });
  await page.waitForFunction(() => ['ready', 'partial', 'failed'].includes(document.body.dataset.offline), null,
    { timeout: 20000 });
  assert.equal(await page.getAttribute('body', 'data-offline'), 'ready', 'everything the page loaded is kept');
  return page;
}

// After the server has gone: the page reloads from the copy and plays a move.
async function playsOffline(page, engineState) {
  const gone = await fetch(page.url()).then(() => 'answered', () => 'gone');
  assert.equal(gone, 'gone', 'the server is gone');
  await page.reload();
  await page.waitForSelector('body[data-engine=ready]', { timeout: 20000 });
  assert.match(await page.textContent('#engine-state'), engineState);
  await page.selectOption('#level', FAST_LEVEL);
  await drag(page, 'e2', 'e4');
  await waitForMoves(page, 2);
  replay(await moveList(page));
  assert.deepEqual(page.errors, []);
}

describe('offline', () => {
  let session;
  before(async () => { session = await startBrowser(); });
  after(async () => { await session.close(); });

  it('opens from its copy and plays with the server gone', async () => {
    const page = await openKept(session, session.url);
    const manifest = await page.evaluate(() => fetch(document.querySelector('link[rel=manifest]').href).then((r) => r.json()));
    assert.equal(manifest.short_name, 'Moorvantle');
    session.server.closeAllConnections();
    await new Promise((resolve) => session.server.close(resolve));
    // The copy keeps the isolation headers it was served with: the engine with threads.
    await playsOffline(page, /^Moorvantle .*ready in \d+ ms$/);
    await page.context().close();
  });
});

describe('the static folder', () => {
  let folder;
  let server;
  let session;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'moorvantle-static-'));
    const build = spawnSync('bash', [BUILD_SCRIPT, folder], { encoding: 'utf8' });
    assert.equal(build.status, 0, build.stderr);
    server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', folder],
      { stdio: ['ignore', 'pipe', 'ignore'] });
    const port = await new Promise((resolve, reject) => {
      let text = '';
      server.stdout.on('data', (chunk) => {
        text += chunk;
        const match = /port (\d+)/.exec(text);
        if (match) resolve(Number(match[1]));
      });
      server.on('exit', () => reject(new Error(`the file server ended: ${text}`)));
    });
    session = await startBrowser();
    session.url = `http://127.0.0.1:${port}/`;
  });
  after(async () => {
    server.kill();
    await session.close();
    rmSync(folder, { recursive: true, force: true });
  });

  it('holds the page, its packages and both engines, and plays from a plain file server, then offline', async () => {
    for (const file of ['index.html', 'sw.js', 'manifest.json', 'app.js', 'settings.js', 'controller.js', 'view.js',
      'board-input.js', 'clock.js', 'review.js',
      'node_modules/cm-chessboard/src/Chessboard.js', 'node_modules/chess.js/dist/esm/chess.js',
      'engine/moorvantle.js', 'engine/moorvantle.wasm', 'engine/moorvantle.worker.js',
      'engine/moorvantle-single.js', 'engine/moorvantle-single.wasm']) {
      assert.ok(existsSync(join(folder, file)), file);
    }
    assert.ok(!existsSync(join(folder, 'server.js')) && !existsSync(join(folder, 'tests')), 'nothing of the server or the tests');
    const single = /one thread, as this page is not cross-origin isolated/;
    const page = await openKept(session, session.url);
    assert.match(await page.textContent('#engine-state'), single);
    await page.selectOption('#level', FAST_LEVEL);
    await drag(page, 'd2', 'd4');
    await waitForMoves(page, 2);
    server.kill();
    await new Promise((resolve) => server.once('exit', resolve));
    await playsOffline(page, single);
    await page.context().close();
  });
});
