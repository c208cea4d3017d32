'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const panel = require('../zuvo_panel');
const { tempDir, fixtureResolve, writeReturn } = require('./helpers');

async function handedOff(t, options = {}) {
    const base = tempDir(t);
    const standIn = fixtureResolve();
    const made = await panel.makeHandoff(standIn.resolve, { baseDir: base, ...options });
    return { ...standIn, ...made, stateDir: path.join(base, 'state'), returnDir: made.inventory.handoff.return_dir };
}

function request(stateDir, id, handoff) {
    fs.writeFileSync(path.join(stateDir, 'check_request.json'), JSON.stringify({ id, handoff, at: 1.5 }));
}

function answerFile(stateDir) {
    return JSON.parse(fs.readFileSync(path.join(stateDir, 'status.json'), 'utf8'));
}

test('an answer carries its request id, once per request', async (t) => {
    const h = await handedOff(t);
    assert.deepStrictEqual(await panel.serveOnce(h.resolve, h.stateDir), []);
    request(h.stateDir, 'REQ-1', h.id);
    const events = await panel.serveOnce(h.resolve, h.stateDir);
    assert.strictEqual(events.length, 1);
    const answer = answerFile(h.stateDir);
    assert.deepStrictEqual(answer, {
        request_id: 'REQ-1',
        source: { project: 'Documentary', timeline: 'Cut 3' },
        destination: { project: 'Documentary', timeline: 'Cut 3', kind: 'timeline' },
        ok: true, reason: '', zuvo_sets: [], identity: 'Documentary / Cut 3 (TL-3)',
    });
    assert.deepStrictEqual(await panel.serveOnce(h.resolve, h.stateDir), []);
    request(h.stateDir, 'REQ-2', h.id);
    await panel.serveOnce(h.resolve, h.stateDir);
    assert.strictEqual(answerFile(h.stateDir).request_id, 'REQ-2');
});

test('a cut or foreign request is not answered', async (t) => {
    const h = await handedOff(t);
    const file = path.join(h.stateDir, 'check_request.json');
    for (const text of ['{"id": "REQ', '[1,2]', '{"handoff": "x"}', '{"id": 5}']) {
        fs.writeFileSync(file, text);
        assert.deepStrictEqual(await panel.serveOnce(h.resolve, h.stateDir), [], text);
    }
    assert.ok(!fs.existsSync(path.join(h.stateDir, 'status.json')));
});

test('refusals: unknown hand-off, other timeline, other project, the refuse option', async (t) => {
    const cases = [
        { name: 'unknown hand-off', handoff: 'nope', expect: /did not make that hand-off/ },
        { name: 'other timeline', edit: (m) => { m.timelines[0].id = 'TL-9'; }, expect: /Open the chosen copy/ },
        { name: 'other project', edit: (m) => { m.project.id = 'P-8'; }, expect: /Open the project “Documentary”/ },
        { name: 'no project', edit: (m) => { m.closed = true; }, expect: /No project is open/ },
        { name: 'refuse option', policy: { refuse: 'read-only timeline' }, expect: /^read-only timeline$/ },
    ];
    for (const c of cases) {
        const h = await handedOff(t);
        if (c.edit) c.edit(h.model);
        request(h.stateDir, 'R', c.handoff ?? h.id);
        await panel.serveOnce(h.resolve, h.stateDir, c.policy);
        const answer = answerFile(h.stateDir);
        assert.strictEqual(answer.ok, false, c.name);
        assert.match(answer.reason, c.expect, c.name);
        assert.strictEqual(answer.request_id, 'R', c.name);
    }
});

test('placed sets are listed by later checks; a changed one is not intact', async (t) => {
    const h = await handedOff(t);
    writeReturn(h.returnDir, '2025-03-14T093000Z', { handoffId: h.id, tracks: [{ index: 1, name: 'Dialog' }] });
    await panel.serveOnce(h.resolve, h.stateDir);
    request(h.stateDir, 'R1', h.id);
    await panel.serveOnce(h.resolve, h.stateDir);
    assert.deepStrictEqual(answerFile(h.stateDir).zuvo_sets, [
        { stamp: '2025-03-14T093000Z', intact: true, tracks: [{ name: 'ZUVO · Dialog' }] },
    ]);
    // The editor moves the placed clip by one frame.
    h.model.timelines[0].audio_tracks[3].clips[0].start += 1;
    request(h.stateDir, 'R2', h.id);
    await panel.serveOnce(h.resolve, h.stateDir);
    assert.strictEqual(answerFile(h.stateDir).zuvo_sets[0].intact, false);
});

test('a set taken from an empty return is not offered for an update', async (t) => {
    const h = await handedOff(t);
    await panel.withState(h.stateDir, (state) => {
        state.sets.push({ stamp: 'S0', handoff: h.id, timeline_id: 'TL-3', folder: path.join(h.returnDir, 'S0'), record_frame: 86500,
            frames: 250, tracks: [], states_before: {}, replaces: '', removed: false });
    });
    request(h.stateDir, 'R1', h.id);
    await panel.serveOnce(h.resolve, h.stateDir);
    assert.deepStrictEqual(answerFile(h.stateDir).zuvo_sets, []);
});

test('import status files are read whole and only for their own id', async (t) => {
    const h = await handedOff(t);
    const file = path.join(h.stateDir, `import_${h.id}.json`);
    const status = {
        handoff: h.id, ok: true, kind: 'partial', project: 'Documentary', timeline: 'Cut 3', clips: 3, tracks: 1,
        decoded_sources: 1, message: 'b.m4a: lipsește sursa', build: '57', at: 12.5, session_tracks: 2,
        session_project: 'Documentary', session_timeline: 'Cut 3', skipped: [], notes: [],
    };
    fs.writeFileSync(file, JSON.stringify(status).slice(0, 40));
    assert.strictEqual(panel.readImportStatus(h.stateDir, h.id), null);
    assert.deepStrictEqual(await panel.serveOnce(h.resolve, h.stateDir), []);
    fs.writeFileSync(file, JSON.stringify(status));
    assert.deepStrictEqual(panel.readImportStatus(h.stateDir, h.id), status);
    const events = await panel.serveOnce(h.resolve, h.stateDir);
    assert.strictEqual(events.length, 1);
    assert.strictEqual(events[0].text, 'Partly taken by ZUVO: 3 clips on 1 tracks; b.m4a: lipsește sursa');
    assert.deepStrictEqual(await panel.serveOnce(h.resolve, h.stateDir), [], 'seen once');
    assert.strictEqual(panel.loadState(h.stateDir).handoffs[h.id].import.kind, 'partial');
    for (const id of ['../x', `${h.id}\n`]) assert.strictEqual(panel.readImportStatus(h.stateDir, id), null, id);
    fs.writeFileSync(file, JSON.stringify({ ...status, handoff: 'other' }));
    assert.strictEqual(panel.readImportStatus(h.stateDir, h.id), null);
});

test('a work copy becomes the destination of the next hand-off', async (t) => {
    const base = tempDir(t);
    const { resolve, model } = fixtureResolve();
    const stateDir = path.join(base, 'state');
    await panel.withState(stateDir, (state) => panel.createWorkCopy(resolve, state));
    assert.strictEqual(model.timelines.length, 2);
    assert.strictEqual(model.current, 1);
    const { inventory } = await panel.makeHandoff(resolve, { baseDir: base });
    assert.strictEqual(inventory.handoff.destination.kind, 'copy');
    assert.strictEqual(inventory.timeline.name, 'Cut 3 ZUVO');
    model.current = 0;
    assert.strictEqual(await panel.withState(stateDir, (state) => panel.openChosenCopy(resolve, state)), 'Cut 3 ZUVO');
    assert.strictEqual(model.current, 1);
});
