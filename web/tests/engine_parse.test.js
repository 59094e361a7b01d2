// How the page reads the engine's lines (engine.js): the option list, from
// which it learns what to offer (Threads, Skill Level), and the reports it
// shows as analysis lines. Cases in the engine's own formats.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseInfo, parseOption } from '../engine.js';

test('option lines', () => {
  const cases = [
    ['option name Hash type spin default 32 min 1 max 4096', { name: 'Hash', type: 'spin', default: '32', min: 1, max: 4096, vars: [] }],
    ['option name Skill Level type spin default 20 min 0 max 20', { name: 'Skill Level', type: 'spin', default: '20', min: 0, max: 20, vars: [] }],
    ['option name Clear Hash type button', { name: 'Clear Hash', type: 'button', vars: [] }],
    ['option name Info Strings type check default true', { name: 'Info Strings', type: 'check', default: 'true', vars: [] }],
    ['option name Style type combo default Solid Play var Solid Play var Risky', { name: 'Style', type: 'combo', default: 'Solid Play', vars: ['Solid Play', 'Risky'] }],
    ['option name Book File type string default ', { name: 'Book File', type: 'string', default: '', vars: [] }],
    ['id name Moorvantle 0.1', null],
    ['option name Broken', null],
  ];
  for (const [line, expected] of cases) assert.deepEqual(parseOption(line), expected, line);
});

test('report lines', () => {
  const cases = [
    ['info depth 12 seldepth 18 multipv 2 score cp -35 time 900 nodes 4000000 qnodes 1 nps 4444444 hashfull 120 pv e7e5 g1f3',
      { multipv: 2, depth: 12, seldepth: 18, scoreType: 'cp', score: -35, time: 900, nodes: 4000000, nps: 4444444, hashfull: 120, pv: ['e7e5', 'g1f3'] }],
    ['info depth 5 seldepth 5 score mate -2 time 3 nodes 900 qnodes 10 nps 300000 hashfull 0 pv e1e2 d8h4',
      { multipv: 1, depth: 5, seldepth: 5, scoreType: 'mate', score: -2, time: 3, nodes: 900, nps: 300000, hashfull: 0, pv: ['e1e2', 'd8h4'] }],
    ['info depth 1 seldepth 1 score cp -43 wdl 261 382 357 time 0 nodes 1 qnodes 1 nps 1000 hashfull 0 pv b1a3',
      { multipv: 1, depth: 1, seldepth: 1, scoreType: 'cp', score: -43, wdl: [261, 382, 357], time: 0, nodes: 1, nps: 1000, hashfull: 0, pv: ['b1a3'] }],
    ['info depth 7 seldepth 9 multipv 1 score mate 3 wdl 1000 0 0 time 5 nodes 70 qnodes 1 nps 14000 hashfull 0 pv d1h5',
      { multipv: 1, depth: 7, seldepth: 9, scoreType: 'mate', score: 3, wdl: [1000, 0, 0], time: 5, nodes: 70, nps: 14000, hashfull: 0, pv: ['d1h5'] }],
    ['info depth 9 seldepth 12 score cp 20 lowerbound time 50 nodes 1 qnodes 1 nps 1 hashfull 1 pv e2e4', null],
    ['info depth 9 seldepth 12 score cp 20 upperbound time 50 nodes 1 qnodes 1 nps 1 hashfull 1 pv e2e4', null],
    ['info depth 9', null],
    ['info currmove e2e4 currmovenumber 1', null],
    ['info string sanpv 1. e4 e5', null],
    ['bestmove e2e4 ponder e7e5', null],
  ];
  for (const [line, expected] of cases) assert.deepEqual(parseInfo(line), expected, line);
});
