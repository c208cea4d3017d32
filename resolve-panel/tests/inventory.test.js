'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const panel = require('../zuvo_panel');
const { readFixture, tempDir, fixtureResolve } = require('./helpers');

test('the inventory of the stand-in timeline equals the hand-written one', async () => {
    const { resolve } = fixtureResolve();
    assert.deepStrictEqual(await panel.makeInventory(resolve), readFixture('inventory_expected.json'));
});

test('a hand-off file carries the inventory, its block and a plain id', async (t) => {
    const base = tempDir(t);
    const { resolve } = fixtureResolve();
    const { file, id, inventory } = await panel.makeHandoff(resolve, { baseDir: base });
    assert.ok(file.endsWith(panel.HANDOFF_SUFFIX));
    assert.strictEqual(path.dirname(path.dirname(file)), base);
    assert.ok(panel.isPlainId(id), id);
    const written = JSON.parse(fs.readFileSync(file, 'utf8'));
    assert.deepStrictEqual(written, inventory);
    const { handoff } = written;
    assert.strictEqual(handoff.id, id);
    // Marks 100..349 counted from the first frame, Out inclusive.
    assert.deepStrictEqual(handoff.range, { in: 86500, out: 86750 });
    assert.strictEqual(handoff.state_dir, path.join(base, 'state'));
    assert.strictEqual(handoff.return_dir, path.join(base, 'returns', id));
    assert.ok(fs.statSync(handoff.return_dir).isDirectory());
    assert.deepStrictEqual(handoff.destination, {
        project_name: 'Documentary', timeline_name: 'Cut 3', writable: true, origin_name: 'Cut 3',
        project_id: 'P-7', timeline_id: 'TL-3', kind: 'timeline',
    });
    const state = panel.loadState(handoff.state_dir);
    assert.strictEqual(state.handoffs[id].timeline_id, 'TL-3');
    assert.strictEqual(state.handoffs[id].file, file);
});

test('options: no range, not writable, a given id; a bad id is refused', async (t) => {
    const base = tempDir(t);
    const { resolve } = fixtureResolve();
    const { inventory } = await panel.makeHandoff(resolve, { baseDir: base, id: 'edit-1', range: null, writable: false });
    assert.strictEqual(inventory.handoff.range, undefined);
    assert.strictEqual(inventory.handoff.destination.writable, false);
    assert.strictEqual(inventory.handoff.id, 'edit-1');
    for (const id of ['../x', 'h1\n']) await assert.rejects(panel.makeHandoff(resolve, { baseDir: base, id }), { code: 'bad-id' }, id);
    assert.deepStrictEqual(fs.readdirSync(base).sort(), ['handoffs', 'returns', 'state']);
});

test('hand-off ids are one plain name part', () => {
    const cases = [
        ['h20250314T093000Z-1a2b3c', true],
        ['A.b_c-9', true],
        ['x'.repeat(128), true],
        ['x'.repeat(129), false],
        ['', false],
        ['.hidden', false],
        ['../x', false],
        ['a/b', false],
        ['a b', false],
        ['é', false],
        ['h1\n', false],
        ['h1\r\n', false],
        ['\nh1', false],
        ['h1\u2028', false],
    ];
    for (const [id, ok] of cases) assert.strictEqual(panel.isPlainId(id), ok, id);
    assert.ok(panel.isPlainId(panel.newHandoffId()));
});

test('a timeline without a project open is an error, not an empty inventory', async () => {
    const { resolve, model } = fixtureResolve();
    model.closed = true;
    await assert.rejects(panel.makeInventory(resolve), { code: 'no-project' });
});
