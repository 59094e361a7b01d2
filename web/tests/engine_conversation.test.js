// The page's conversation with the engine (engine.js) against a stand-in
// worker that records every line the page sends: what goes out, and when,
// as the page asks for searches, options, a new game and a stop while the
// engine is idle, searching or stopping.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Engine } from '../engine.js';

const OPTIONS = [
  'option name MultiPV type spin default 1 min 1 max 5',
  'option name Threads type spin default 1 min 1 max 8',
  'option name UCI_LimitStrength type check default false',
  'option name UCI_Elo type spin default 1500 min 800 max 2100',
];
const A = 'position startpos';
const B = 'position startpos moves e2e4';
const C = 'position startpos moves e2e4 e7e5';
const D = 'position startpos moves d2d4';

// An engine whose worker keeps what it is sent; the option list and `uciok`
// already read.
function makeEngine() {
  const sent = [];
  const engine = new Engine({ postMessage: (line) => sent.push(line), terminate() {} });
  for (const line of [...OPTIONS, 'uciok']) engine.receive({ line });
  return { engine, sent };
}

// Each step is one thing the page does or the engine says:
//   ['search', position, go, options]   ['configure', options]
//   ['stop'] ['cancel'] ['newGame'] ['bestmove', move] ['readyok'] ['info', line]
// and `lines` the lines sent in all, in order. `phase` is the phase after the
// last step, `results` what each search resolved to, in the order asked for.
const CASES = [
  {
    name: 'a search while idle sends its changed options, its position and its go',
    steps: [['search', A, 'go depth 5', { MultiPV: 1, Threads: 2 }]],
    lines: ['setoption name Threads value 2', A, 'go depth 5'],
    phase: 'searching',
  },
  {
    name: 'a new position during a search stops it once and starts one search',
    steps: [['search', A, 'go infinite'], ['search', B, 'go infinite'], ['bestmove', 'e2e4']],
    lines: [A, 'go infinite', 'stop', B, 'go infinite'],
    phase: 'searching',
    results: [null, 'pending'],
  },
  {
    name: 'a burst of new positions costs one stop and only the newest search',
    steps: [['search', A, 'go infinite'], ['search', B, 'go infinite'], ['search', C, 'go infinite'],
      ['search', D, 'go infinite'], ['bestmove', 'e2e4'], ['bestmove', 'e7e5']],
    lines: [A, 'go infinite', 'stop', D, 'go infinite'],
    phase: 'idle',
    results: [null, null, null, 'e7e5'],
  },
  {
    name: 'an option changed during a search goes out after its bestmove',
    steps: [['search', A, 'go movetime 1000'], ['configure', { UCI_LimitStrength: 'true', UCI_Elo: 1200 }],
      ['info', 'info depth 3 score cp 20 pv e2e4'], ['bestmove', 'e2e4']],
    lines: [A, 'go movetime 1000', 'setoption name UCI_LimitStrength value true', 'setoption name UCI_Elo value 1200'],
    phase: 'idle',
    results: ['e2e4'],
  },
  {
    name: 'an option changed and changed back during a search is not sent at all',
    steps: [['search', A, 'go movetime 1000'], ['configure', { UCI_LimitStrength: 'true', UCI_Elo: 1200 }],
      ['configure', { UCI_LimitStrength: 'false', UCI_Elo: undefined }], ['bestmove', 'e2e4']],
    lines: [A, 'go movetime 1000'],
    phase: 'idle',
    results: ['e2e4'],
  },
  {
    name: 'an option at the value the engine has is never sent',
    steps: [['configure', { MultiPV: 1, UCI_Elo: '1500' }], ['search', A, 'go depth 1', { MultiPV: 1 }],
      ['configure', { Threads: 1 }], ['bestmove', 'e2e4'], ['search', B, 'go depth 1', { MultiPV: '1' }]],
    lines: [A, 'go depth 1', B, 'go depth 1'],
    phase: 'searching',
    results: ['e2e4', 'pending'],
  },
  {
    name: 'an option asked for during a search goes out once, with the next search\'s own options winning',
    steps: [['search', A, 'go infinite', { MultiPV: 3 }], ['configure', { MultiPV: 1, Threads: 4 }],
      ['search', B, 'go infinite', { MultiPV: 3 }], ['bestmove', 'e2e4']],
    lines: ['setoption name MultiPV value 3', A, 'go infinite', 'stop', 'setoption name Threads value 4', B, 'go infinite'],
    phase: 'searching',
    results: [null, 'pending'],
  },
  {
    name: 'options the engine does not list are left out',
    steps: [['configure', { 'Skill Level': 5, Threads: 3 }]],
    lines: ['setoption name Threads value 3'],
    phase: 'idle',
  },
  {
    name: 'stop is sent once and the best move still comes',
    steps: [['search', A, 'go infinite'], ['stop'], ['stop'], ['bestmove', 'g1f3']],
    lines: [A, 'go infinite', 'stop'],
    phase: 'idle',
    results: ['g1f3'],
  },
  {
    name: 'stop and cancel while idle send nothing',
    steps: [['stop'], ['cancel']],
    lines: [],
    phase: 'idle',
  },
  {
    name: 'a new game during a search waits for its bestmove',
    steps: [['search', A, 'go infinite'], ['newGame'], ['bestmove', 'e2e4'], ['readyok'], ['search', B, 'go depth 2']],
    lines: [A, 'go infinite', 'stop', 'ucinewgame', 'isready', B, 'go depth 2'],
    phase: 'searching',
    results: [null, 'pending'],
  },
  {
    name: 'a search asked for before a new game is ready follows the ucinewgame',
    steps: [['search', A, 'go infinite'], ['newGame'], ['search', B, 'go infinite'], ['bestmove', 'e2e4']],
    lines: [A, 'go infinite', 'stop', 'ucinewgame', 'isready', B, 'go infinite'],
    phase: 'searching',
    results: [null, 'pending'],
  },
];

for (const { name, steps, lines, phase, results = [] } of CASES) {
  test(name, async () => {
    const { engine, sent } = makeEngine();
    const searches = [];
    const phases = [];
    for (const [kind, ...args] of steps) {
      if (kind === 'search') {
        const entry = { result: 'pending', infos: 0 };
        engine.search(args[0], args[1], () => { entry.infos++; }, args[2]).then((r) => { entry.result = r ? r.bestmove : null; });
        searches.push(entry);
      } else if (kind === 'configure') {
        engine.configure(args[0]);
      } else if (kind === 'bestmove') {
        engine.receive({ line: `bestmove ${args[0]}` });
      } else if (kind === 'readyok' || kind === 'info') {
        engine.receive({ line: args[0] || kind });
      } else {
        engine[kind]();
      }
      phases.push(engine.phase);
      // Outside idle, only stop and isready ever go out after a go.
      const lastGo = sent.findLastIndex((line) => line.startsWith('go '));
      if (engine.phase !== 'idle') {
        for (const line of sent.slice(lastGo + 1)) assert.ok(['stop', 'isready'].includes(line), `${line} sent during a search`);
      }
    }
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.deepEqual(sent, lines);
    assert.equal(engine.phase, phase, phases.join(' '));
    results.forEach((result, i) => assert.equal(searches[i].result, result, `search ${i}`));
  });
}

test('the phases: idle, searching, stopping, and idle at the bestmove', () => {
  const { engine } = makeEngine();
  const phases = [engine.phase];
  engine.search(A, 'go infinite');
  phases.push(engine.phase);
  engine.stop();
  phases.push(engine.phase);
  engine.receive({ line: 'bestmove e2e4' });
  phases.push(engine.phase);
  assert.deepEqual(phases, ['idle', 'searching', 'stopping', 'idle']);
});

test('a cancelled search\'s reports are dropped', async () => {
  const { engine } = makeEngine();
  let reports = 0;
  const result = engine.search(A, 'go infinite', () => { reports++; });
  engine.receive({ line: 'info depth 1 score cp 10 pv e2e4' });
  engine.cancel();
  engine.receive({ line: 'info depth 2 score cp 12 pv e2e4' });
  engine.receive({ line: 'bestmove e2e4' });
  assert.equal(await result, null);
  assert.equal(reports, 1);
});

test('the starting settings go out whatever the defaults say', () => {
  const { engine, sent } = makeEngine();
  engine.initialise({ Threads: 1, MultiPV: 1, 'Use NNUE': 'true' });
  assert.deepEqual(sent, ['setoption name Threads value 1', 'setoption name MultiPV value 1']);
  engine.configure({ Threads: 1 });
  assert.equal(sent.length, 2, 'then only changes');
});
