'use strict';
// A round trip with the real application: the peer hands over a timeline of
// WAV, two-stream M4A, MP3 and MP4 clips, `ZUVO <file>` imports and renders
// it and answers with its status file; a second hand-off started while ZUVO
// runs reaches the running instance; a new start reuses the decoded sources.
// Run by CTest with ZUVO_APP and ZUVO_CLI set to the built programs.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { spawn, spawnSync } = require('child_process');
const { tempDir } = require('./helpers');

const PEER = path.join(__dirname, '..', '..', 'tools', 'resolve-peer.js');
const APP = process.env.ZUVO_APP;
const CLI = process.env.ZUVO_CLI;

function ffmpeg(args) {
    const run = spawnSync('ffmpeg', ['-y', '-loglevel', 'error', ...args], { encoding: 'utf8' });
    assert.strictEqual(run.status, 0, run.stderr);
}

function sine(hz, seconds = 4) {
    return ['-f', 'lavfi', '-i', `sine=frequency=${hz}:sample_rate=48000:duration=${seconds}`];
}

async function until(what, check, seconds = 120) {
    const end = Date.now() + seconds * 1000;
    for (;;) {
        const value = check();
        if (value) return value;
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
        await new Promise((r) => setTimeout(r, 200));
    }
}

function readJson(file) {
    try {
        return JSON.parse(fs.readFileSync(file, 'utf8'));
    } catch (_) {
        return null;
    }
}

test('hand-off into the application and back', { skip: !APP || !CLI ? 'ZUVO_APP and ZUVO_CLI not set' : false, timeout: 600000 }, async (t) => {
    const dir = tempDir(t);
    const media = path.join(dir, 'media');
    fs.mkdirSync(media);
    const file = (name) => path.join(media, name);
    ffmpeg([...sine(440), '-c:a', 'pcm_s16le', file('a.wav')]);
    ffmpeg([...sine(330), ...sine(550), '-map', '0', '-map', '1', '-c:a', 'aac', file('two.m4a')]);
    ffmpeg([...sine(660), '-c:a', 'libmp3lame', file('c.mp3')]);
    ffmpeg(['-f', 'lavfi', '-i', 'color=c=black:s=64x64:d=4', ...sine(770), '-map', '0', '-map', '1',
        '-c:v', 'mpeg4', '-c:a', 'aac', '-shortest', file('v.mp4')]);

    const clip = (name, f, extra = {}) => ({ name, start: 0, duration: 75, left_offset: 0, file: file(f), audio_ch: '1', ...extra });
    const stereoOf = (channels) => ({ embedded_audio_channels: 3, track_mapping: { 1: { type: 'stereo', channel_idx: channels } } });
    const description = {
        project: { name: 'Trip', id: 'P-1' },
        timeline: {
            name: 'Cut', id: 'T-1', start_frame: 0, end_frame: 100, start_timecode: '00:00:00:00', frame_rate: 25,
            audio_tracks: [
                { name: 'Dialog', sub_type: 'mono', clips: [clip('a.wav', 'a.wav')] },
                { name: 'Music', sub_type: 'stereo', clips: [clip('two.m4a', 'two.m4a', { mapping: stereoOf([2, 3]) })] },
                { name: 'Fx', sub_type: 'mono', clips: [clip('c.mp3', 'c.mp3')] },
                { name: 'Room', sub_type: 'mono', clips: [clip('v.mp4', 'v.mp4')] },
            ],
        },
    };
    const descFile = path.join(dir, 'timeline.json');
    fs.writeFileSync(descFile, JSON.stringify(description));
    const base = path.join(dir, 'rt');
    const handoff = (id, ...extra) => {
        const run = spawnSync(process.execPath, [PEER, 'handoff', '--timeline', descFile, '--dir', base, '--id', id, '--no-range', ...extra], { encoding: 'utf8' });
        assert.strictEqual(run.status, 0, run.stderr);
        return run.stdout.trim();
    };

    const env = {
        ...process.env,
        QT_QPA_PLATFORM: 'offscreen',
        ZUVO_NO_RESTORE: '1',
        ZUVO_SUPPORT_DIR: path.join(dir, 'support'),
        ZUVO_WORK_DIR: path.join(dir, 'work'),
        ZUVO_LOG_FILE: path.join(dir, 'ZUVO.log'),
        ZUVO_ENGINE_PATH: CLI,
        XDG_CONFIG_HOME: path.join(dir, 'config'),
        XDG_STATE_HOME: path.join(dir, 'state'),
        XDG_RUNTIME_DIR: path.join(dir, 'runtime'),
    };
    fs.mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
    const log = () => (fs.existsSync(env.ZUVO_LOG_FILE) ? fs.readFileSync(env.ZUVO_LOG_FILE, 'utf8') : '');
    const stateDir = path.join(base, 'state');
    const imported = path.join(env.ZUVO_SUPPORT_DIR, 'Imported');
    const start = (handoffFile) => {
        const child = spawn(APP, [handoffFile], { env, stdio: 'ignore' });
        t.after(() => child.exitCode === null && child.kill());
        return child;
    };

    let app = start(handoff('trip-1'));
    const status = await until('import_trip-1.json', () => readJson(path.join(stateDir, 'import_trip-1.json')));
    assert.deepStrictEqual(Object.keys(status).sort(), ['at', 'build', 'clips', 'decoded_sources', 'handoff', 'kind',
        'message', 'notes', 'ok', 'project', 'session_project', 'session_timeline', 'session_tracks', 'skipped', 'timeline', 'tracks']);
    assert.strictEqual(status.kind, 'imported', JSON.stringify(status));
    assert.strictEqual(status.ok, true);
    assert.strictEqual(status.clips, 4);
    assert.strictEqual(status.tracks, 4);
    assert.strictEqual(status.decoded_sources, 3);
    assert.strictEqual(status.session_tracks, 4);
    assert.strictEqual(status.session_timeline, 'Cut');
    const names = fs.readdirSync(imported);
    assert.strictEqual(names.filter((n) => /^rs_[0-9a-f]{12}\.json$/.test(n)).length, 3, names.join(' '));
    assert.strictEqual(names.filter((n) => /^rs_[0-9a-f]{12}_s\d\.wav$/.test(n)).length, 4, names.join(' '));
    await until('a render', () => /mix \d+ eșantioane/.test(log()));

    // Started while ZUVO runs: handed to the running instance, which refuses
    // it (the destination is not writable) without asking anything.
    const second = spawnSync(APP, [handoff('trip-2', '--not-writable')], { env, timeout: 60000 });
    assert.strictEqual(second.status, 0);
    const refused = await until('import_trip-2.json', () => readJson(path.join(stateDir, 'import_trip-2.json')));
    assert.strictEqual(refused.kind, 'failed');
    assert.strictEqual(refused.session_tracks, 4);
    assert.strictEqual(app.exitCode, null, 'the first instance still runs');
    app.kill();
    await new Promise((r) => (app.exitCode !== null ? r() : app.on('exit', r)));

    // A new start with an empty session takes the same file again from the
    // decoded copies.
    const before = log().length;
    app = start(handoff('trip-3'));
    const again = await until('import_trip-3.json', () => readJson(path.join(stateDir, 'import_trip-3.json')));
    assert.strictEqual(again.kind, 'imported');
    const later = log().slice(before);
    assert.strictEqual((later.match(/copie decodată refolosită/g) || []).length, 3, later);
    assert.ok(!/ flux 1\/\d+: /.test(later), 'nothing decoded again');
    app.kill();
    await new Promise((r) => (app.exitCode !== null ? r() : app.on('exit', r)));
});
