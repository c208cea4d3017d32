'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const panel = require('../zuvo_panel');
const { tempDir, fixtureResolve, writeReturn } = require('./helpers');

// Records every file the module opens for writing and every rename, while
// the test's own writes (the application's side) go around the recorder.
function recordWrites(t) {
    const seen = { opened: [], renamed: [], direct: [] };
    const original = { openSync: fs.openSync, writeFileSync: fs.writeFileSync, renameSync: fs.renameSync };
    let paused = false;
    fs.openSync = function (file, flags, ...rest) {
        if (!paused && flags !== 'r' && flags !== undefined) seen.opened.push(String(file));
        return original.openSync.call(fs, file, flags, ...rest);
    };
    fs.writeFileSync = function (file, ...rest) {
        if (!paused) seen.direct.push(String(file));
        return original.writeFileSync.call(fs, file, ...rest);
    };
    fs.renameSync = function (from, to) {
        if (!paused) seen.renamed.push([String(from), String(to)]);
        return original.renameSync.call(fs, from, to);
    };
    t.after(() => Object.assign(fs, original));
    const outside = (fn) => {
        paused = true;
        try {
            return fn();
        } finally {
            paused = false;
        }
    };
    return { seen, outside };
}

test('every file the module writes goes through a temporary name', async (t) => {
    const base = tempDir(t);
    const { seen, outside } = recordWrites(t);
    const { resolve } = fixtureResolve();
    const { file, id, inventory } = await panel.makeHandoff(resolve, { baseDir: base });
    const stateDir = inventory.handoff.state_dir;
    outside(() => {
        fs.writeFileSync(path.join(stateDir, 'check_request.json'), JSON.stringify({ id: 'R', handoff: id }));
        writeReturn(inventory.handoff.return_dir, 'S1', { handoffId: id, tracks: [{ index: 1, name: 'Dialog' }] });
    });
    await panel.serveOnce(resolve, stateDir);
    assert.deepStrictEqual(seen.direct, []);
    assert.ok(seen.opened.length >= 4, seen.opened.join('\n'));
    for (const file of seen.opened) assert.match(path.basename(file), /^\..+\.tmp$/, file);
    assert.deepStrictEqual(seen.renamed.map(([from]) => from).sort(), [...seen.opened].sort());
    const finals = seen.renamed.map(([, to]) => path.basename(to)).sort();
    assert.deepStrictEqual([...new Set(finals)], ['ack.json', 'status.json', 'zuvo_panel.json', path.basename(file)].sort());
    for (const [from, to] of seen.renamed) assert.strictEqual(path.dirname(from), path.dirname(to));
    assert.deepStrictEqual(fs.readdirSync(stateDir).filter((n) => n.endsWith('.tmp')), []);
});

test('a link planted at the answer is replaced, its target untouched', async (t) => {
    const base = tempDir(t);
    const { resolve } = fixtureResolve();
    const { id, inventory } = await panel.makeHandoff(resolve, { baseDir: base });
    const stateDir = inventory.handoff.state_dir;
    const victim = path.join(base, 'victim.txt');
    fs.writeFileSync(victim, 'keep');
    fs.symlinkSync(victim, path.join(stateDir, 'status.json'));
    fs.writeFileSync(path.join(stateDir, 'check_request.json'), JSON.stringify({ id: 'R', handoff: id }));
    await panel.serveOnce(resolve, stateDir);
    assert.strictEqual(fs.readFileSync(victim, 'utf8'), 'keep');
    assert.ok(fs.lstatSync(path.join(stateDir, 'status.json')).isFile());
});

test('a FIFO in place of a request is not opened', async (t) => {
    const base = tempDir(t);
    const { resolve } = fixtureResolve();
    const { inventory } = await panel.makeHandoff(resolve, { baseDir: base });
    const stateDir = inventory.handoff.state_dir;
    const made = require('child_process').spawnSync('mkfifo', [path.join(stateDir, 'check_request.json')]);
    if (made.status !== 0) return t.skip('mkfifo is not available');
    assert.deepStrictEqual(await panel.serveOnce(resolve, stateDir), []);
});
