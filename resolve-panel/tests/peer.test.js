'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { spawn, spawnSync } = require('child_process');
const { FIXTURES, tempDir, writeReturn } = require('./helpers');

const PEER = path.join(__dirname, '..', '..', 'tools', 'resolve-peer.js');

function handoff(base, ...extra) {
    const run = spawnSync(process.execPath, [PEER, 'handoff', '--timeline', path.join(FIXTURES, 'timeline.json'), '--dir', base, ...extra], { encoding: 'utf8' });
    assert.strictEqual(run.status, 0, run.stderr);
    const file = run.stdout.trim();
    return { file, inventory: JSON.parse(fs.readFileSync(file, 'utf8')) };
}

// Starts `serve`; gives { done, lines }: done resolves to the exit status.
function serve(t, base, ...extra) {
    const child = spawn(process.execPath, [PEER, 'serve', '--dir', base, '--interval', '50', '--timeout', '20', ...extra]);
    t.after(() => child.exitCode === null && child.kill());
    const lines = [];
    let rest = '';
    child.stdout.on('data', (chunk) => {
        rest += chunk;
        const parts = rest.split('\n');
        rest = parts.pop();
        for (const p of parts) lines.push(JSON.parse(p));
    });
    const done = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    return { done, lines };
}

function request(stateDir, id, handoffId) {
    fs.writeFileSync(path.join(stateDir, 'check_request.json'), JSON.stringify({ id, handoff: handoffId, at: Date.now() / 1000 }));
}

function readAnswer(stateDir) {
    try {
        return JSON.parse(fs.readFileSync(path.join(stateDir, 'status.json'), 'utf8'));
    } catch (_) {
        return null;
    }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('a whole round trip: hand-off, check, return, acknowledgement, later check', async (t) => {
    const base = tempDir(t);
    const { file, inventory } = handoff(base, '--id', 'trip-1');
    assert.strictEqual(path.basename(file), 'Cut_3_trip-1.zuvo-resolve.json');
    const { state_dir: stateDir, return_dir: returnDir } = inventory.handoff;

    request(stateDir, 'R1', 'trip-1');
    let run = serve(t, base, '--until', 'check');
    assert.strictEqual(await run.done, 0);
    assert.deepStrictEqual(run.lines, [{ event: 'check', request_id: 'R1', ok: true, reason: '' }]);

    const folder = writeReturn(returnDir, 'S1', { handoffId: 'trip-1', tracks: [{ index: 1, name: 'Dialog' }] });
    run = serve(t, base, '--until', 'return');
    assert.strictEqual(await run.done, 0);
    assert.strictEqual(run.lines[0].status, 'ok');
    assert.deepStrictEqual(JSON.parse(fs.readFileSync(path.join(folder, 'ack.json'), 'utf8')).tracks, [{ track: 4, name: 'ZUVO · Dialog' }]);

    // A new run keeps the placed set; then the editor changes it.
    request(stateDir, 'R2', 'trip-1');
    run = serve(t, base, '--until', 'check');
    await run.done;
    assert.deepStrictEqual(readAnswer(stateDir).zuvo_sets, [{ stamp: 'S1', intact: true, tracks: [{ name: 'ZUVO · Dialog' }] }]);
    request(stateDir, 'R3', 'trip-1');
    run = serve(t, base, '--until', 'check', '--changed');
    await run.done;
    assert.strictEqual(readAnswer(stateDir).zuvo_sets[0].intact, false);
});

test('refuse with a reason; acknowledge a refusal', async (t) => {
    const base = tempDir(t);
    const { inventory } = handoff(base, '--id', 'h2', '--no-range', '--not-writable');
    assert.strictEqual(inventory.handoff.range, undefined);
    assert.strictEqual(inventory.handoff.destination.writable, false);
    request(inventory.handoff.state_dir, 'R1', 'h2');
    let run = serve(t, base, '--until', 'check', '--refuse', 'The timeline is locked');
    await run.done;
    assert.deepStrictEqual(run.lines[0], { event: 'check', request_id: 'R1', ok: false, reason: 'The timeline is locked' });
    const folder = writeReturn(inventory.handoff.return_dir, 'S1', { handoffId: 'h2', tracks: [{ index: 1, name: 'Dialog' }] });
    run = serve(t, base, '--until', 'return', '--ack', 'refuse', '--ack-message', 'read-only');
    await run.done;
    assert.deepStrictEqual(JSON.parse(fs.readFileSync(path.join(folder, 'ack.json'), 'utf8')).message, 'read-only');
});

test('silent, late and cut answers', async (t) => {
    const base = tempDir(t);
    const { inventory } = handoff(base, '--id', 'h3');
    const stateDir = inventory.handoff.state_dir;

    request(stateDir, 'R1', 'h3');
    let run = serve(t, base, '--silent', '--timeout', '0.5');
    assert.strictEqual(await run.done, 3);
    assert.strictEqual(readAnswer(stateDir), null);

    const started = Date.now();
    run = serve(t, base, '--until', 'check', '--late', '1');
    await run.done;
    assert.ok(Date.now() - started >= 1000);
    assert.strictEqual(readAnswer(stateDir).request_id, 'R1');

    request(stateDir, 'R2', 'h3');
    run = serve(t, base, '--until', 'check', '--cut-first');
    let sawCut = false;
    while (!sawCut && Date.now() - started < 10000) {
        const text = fs.existsSync(path.join(stateDir, 'status.json')) ? fs.readFileSync(path.join(stateDir, 'status.json'), 'utf8') : '';
        sawCut = text.length > 0 && !text.includes('"R1"') && readAnswer(stateDir) === null;
        await sleep(20);
    }
    assert.ok(sawCut, 'a cut answer was written first');
    await run.done;
    assert.strictEqual(readAnswer(stateDir).request_id, 'R2');
});

test('import status files are reported', async (t) => {
    const base = tempDir(t);
    const { inventory } = handoff(base, '--id', 'h4');
    fs.writeFileSync(path.join(inventory.handoff.state_dir, 'import_h4.json'), JSON.stringify({
        handoff: 'h4', ok: false, kind: 'failed', clips: 0, tracks: 0, message: 'un alt import e în curs în ZUVO', at: 3,
    }));
    const run = serve(t, base, '--until', 'import');
    assert.strictEqual(await run.done, 0);
    assert.deepStrictEqual(run.lines, [{ event: 'import', handoff: 'h4', text: 'Not taken by ZUVO: un alt import e în curs în ZUVO' }]);
});
