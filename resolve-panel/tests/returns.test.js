'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const panel = require('../zuvo_panel');
const { tempDir, fixtureResolve, writeReturn } = require('./helpers');

async function handedOff(t) {
    const base = tempDir(t);
    const standIn = fixtureResolve();
    const made = await panel.makeHandoff(standIn.resolve, { baseDir: base });
    return { ...standIn, ...made, stateDir: path.join(base, 'state'), returnDir: made.inventory.handoff.return_dir };
}

function ackOf(folder) {
    const file = path.join(folder, 'ack.json');
    return fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : null;
}

const TWO = [{ index: 1, name: 'Dialog' }, { index: 2, name: 'Music', amp: 1.25 }];

test('a return folder is taken only once its return.json is there', async (t) => {
    const h = await handedOff(t);
    const folder = writeReturn(h.returnDir, 'S1', { handoffId: h.id, tracks: TWO, manifest: false });
    assert.deepStrictEqual(await panel.serveOnce(h.resolve, h.stateDir), []);
    fs.writeFileSync(path.join(folder, 'return.json'), '{"handoff_id": "');
    assert.deepStrictEqual(await panel.serveOnce(h.resolve, h.stateDir), []);
    assert.strictEqual(ackOf(folder), null);
    writeReturn(h.returnDir, 'S1', { handoffId: h.id, tracks: TWO });
    const events = await panel.serveOnce(h.resolve, h.stateDir);
    assert.strictEqual(events.length, 1);
    assert.deepStrictEqual(ackOf(folder), {
        status: 'ok', project: 'Documentary', timeline: 'Cut 3', message: events[0].ack.message,
        tracks: [{ track: 4, name: 'ZUVO · Dialog' }, { track: 5, name: 'ZUVO · Music' }],
    });
    const tracks = h.model.timelines[0].audio_tracks;
    assert.deepStrictEqual(tracks.slice(3).map((x) => [x.name, x.sub_type, x.enabled, x.clips[0].start, x.clips[0].duration]),
        [['ZUVO · Dialog', 'stereo', false, 86500, 250], ['ZUVO · Music', 'stereo', false, 86500, 250]]);
    assert.deepStrictEqual(await panel.serveOnce(h.resolve, h.stateDir), [], 'taken once');
});

test('files that do not match the manifest are refused, nothing placed', async (t) => {
    const cases = [
        { name: 'size', edit: (m) => { m.samples += 1; }, expect: /has \d+ bytes, expected/ },
        { name: 'peak', edit: (m) => { m.tracks[1].peak_db += 0.5; }, expect: /peak 1\.938 dB/ },
        { name: 'outside', edit: (m) => { m.tracks[0].file = '/etc/passwd'; }, expect: /not inside the return folder/ },
        { name: 'relative', edit: (m) => { m.tracks[0].file = '01_Dialog.wav'; }, expect: /not inside the return folder/ },
        { name: 'other hand-off', edit: (m) => { m.handoff_id = 'other'; }, expect: /another hand-off/ },
        { name: 'version', edit: (m) => { m.version = 2; }, expect: /unknown version/ },
        { name: 'header', edit: (m) => { fs.writeFileSync(m.tracks[0].file, Buffer.alloc(56 + 8 * m.samples)); }, expect: /unexpected header/ },
        { name: 'no tracks', edit: (m) => { m.tracks = []; m.skipped_silent = 2; }, expect: /^The result was not placed: return.json lists no tracks to place\.$/ },
    ];
    for (const c of cases) {
        const h = await handedOff(t);
        const folder = writeReturn(h.returnDir, 'S1', { handoffId: h.id, tracks: TWO, edit: c.edit });
        await panel.serveOnce(h.resolve, h.stateDir);
        const ack = ackOf(folder);
        assert.strictEqual(ack.status, 'refused', c.name);
        assert.match(ack.message, c.expect, c.name);
        assert.strictEqual(h.model.timelines[0].audio_tracks.length, 3, c.name);
        assert.deepStrictEqual(panel.loadState(h.stateDir).sets, [], c.name);
    }
});

test('an update replaces the intact set; a changed set is not replaced', async (t) => {
    const h = await handedOff(t);
    writeReturn(h.returnDir, 'S1', { handoffId: h.id, tracks: TWO });
    await panel.serveOnce(h.resolve, h.stateDir);
    const f2 = writeReturn(h.returnDir, 'S2', { handoffId: h.id, tracks: [TWO[0]], mode: 'update', replaceSet: 'S1' });
    await panel.serveOnce(h.resolve, h.stateDir);
    assert.deepStrictEqual(ackOf(f2).tracks, [{ track: 4, name: 'ZUVO · Dialog' }]);
    const tracks = h.model.timelines[0].audio_tracks;
    assert.strictEqual(tracks.length, 4);
    assert.ok(tracks[3].clips[0].file.includes(`${path.sep}S2${path.sep}`));

    tracks[3].clips[0].start += 2;
    const f3 = writeReturn(h.returnDir, 'S3', { handoffId: h.id, tracks: [TWO[0]], mode: 'update', replaceSet: 'S2' });
    await panel.serveOnce(h.resolve, h.stateDir);
    assert.strictEqual(ackOf(f3).status, 'refused');
    assert.match(ackOf(f3).message, /changed in Resolve/);
    assert.strictEqual(tracks.length, 4);
});

test('ZUVO, Original, Restore states and Restore previous variant', async (t) => {
    const h = await handedOff(t);
    const enabled = () => h.model.timelines[0].audio_tracks.map((x) => x.enabled);
    writeReturn(h.returnDir, 'S1', { handoffId: h.id, tracks: TWO });
    await panel.serveOnce(h.resolve, h.stateDir);
    assert.deepStrictEqual(enabled(), [true, false, true, false, false]);
    await panel.withState(h.stateDir, (s) => panel.showZuvo(h.resolve, s));
    assert.deepStrictEqual(enabled(), [false, false, true, true, true]);
    await panel.withState(h.stateDir, (s) => panel.showOriginal(h.resolve, s));
    assert.deepStrictEqual(enabled(), [true, true, true, false, false]);
    await panel.withState(h.stateDir, (s) => panel.restoreStates(h.resolve, s));
    assert.deepStrictEqual(enabled(), [true, false, true, false, false]);

    await assert.rejects(panel.withState(h.stateDir, (s) => panel.restorePreviousVariant(h.resolve, s)), { code: 'no-previous' });
    writeReturn(h.returnDir, 'S2', { handoffId: h.id, tracks: [TWO[0]], mode: 'update', replaceSet: 'S1' });
    await panel.serveOnce(h.resolve, h.stateDir);
    await panel.withState(h.stateDir, (s) => panel.restorePreviousVariant(h.resolve, s));
    const names = h.model.timelines[0].audio_tracks.map((x) => x.name);
    assert.deepStrictEqual(names, ['Dialog', 'Music', 'Fx', 'ZUVO · Dialog', 'ZUVO · Music']);
    assert.ok(h.model.timelines[0].audio_tracks[3].clips[0].file.includes(`${path.sep}S1${path.sep}`));
    const state = panel.loadState(h.stateDir);
    assert.deepStrictEqual(state.sets.map((s) => [s.stamp, s.removed]), [['S2', true], ['S1', false]]);
});

test('acknowledgement options: refuse with a message, never', async (t) => {
    const h = await handedOff(t);
    const f1 = writeReturn(h.returnDir, 'S1', { handoffId: h.id, tracks: TWO });
    await panel.serveOnce(h.resolve, h.stateDir, { ack: 'never' });
    assert.strictEqual(ackOf(f1), null);
    await panel.serveOnce(h.resolve, h.stateDir, { ack: 'refuse', ackMessage: 'timeline locked' });
    assert.deepStrictEqual(ackOf(f1), { status: 'refused', project: 'Documentary', timeline: 'Cut 3', message: 'timeline locked' });
    assert.strictEqual(h.model.timelines[0].audio_tracks.length, 3);
});
