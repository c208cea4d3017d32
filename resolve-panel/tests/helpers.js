'use strict';
// Shared set-up of the panel tests: temporary folders, the fixture timeline
// and return folders written the way the application writes them.

const fs = require('fs');
const os = require('os');
const path = require('path');
const { standInResolve } = require('../stand_in_resolve');

const FIXTURES = path.join(__dirname, 'fixtures');

function readFixture(name) {
    return JSON.parse(fs.readFileSync(path.join(FIXTURES, name), 'utf8'));
}

// A temporary folder removed after the test.
function tempDir(t) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zuvo-panel-'));
    // An engine left by a killed application stops on its own once it reads
    // the end of its input, and may write or remove a file meanwhile: a
    // removal that meets a new file starts again.
    t.after(async () => {
        for (let attempt = 1; ; attempt++) {
            try {
                fs.rmSync(dir, { recursive: true, force: true });
                return;
            } catch (err) {
                if (err.code !== 'ENOTEMPTY' || attempt === 50) throw err;
                await new Promise((r) => setTimeout(r, 200));
            }
        }
    });
    return dir;
}

function fixtureResolve() {
    return standInResolve(readFixture('timeline.json'));
}

// A return WAV file byte for byte as the application writes it.
function stereoWav(frames, sample) {
    const data = Buffer.alloc(8 * frames);
    for (let j = 0; j < frames; j++) {
        data.writeFloatLE(sample(j, 0), 8 * j);
        data.writeFloatLE(sample(j, 1), 8 * j + 4);
    }
    const h = Buffer.alloc(56);
    h.write('RIFF', 0, 'latin1');
    h.writeUInt32LE(48 + data.length, 4);
    h.write('WAVE', 8, 'latin1');
    h.write('fmt ', 12, 'latin1');
    h.writeUInt32LE(16, 16);
    h.writeUInt16LE(3, 20);
    h.writeUInt16LE(2, 22);
    h.writeUInt32LE(48000, 24);
    h.writeUInt32LE(384000, 28);
    h.writeUInt16LE(8, 32);
    h.writeUInt16LE(32, 34);
    h.write('fact', 36, 'latin1');
    h.writeUInt32LE(4, 40);
    h.writeUInt32LE(frames, 44);
    h.write('data', 48, 'latin1');
    h.writeUInt32LE(data.length, 52);
    return Buffer.concat([h, data]);
}

// Writes a return folder "<returnDir>/<stamp>" with one file per track and,
// unless `manifest` is false, its "return.json" last. Gives the folder.
function writeReturn(returnDir, stamp, options) {
    const folder = path.join(returnDir, stamp);
    fs.mkdirSync(folder, { recursive: true });
    const samples = options.samples ?? 1920;
    const tracks = [];
    for (const t of options.tracks) {
        const file = path.join(folder, `${String(t.index).padStart(2, '0')}_${t.name}.wav`);
        const amp = t.amp ?? 0.5;
        fs.writeFileSync(file, stereoWav(samples, (j, ch) => (j === 7 ? (ch ? -amp : amp) : 0.01)));
        tracks.push({ resolve_index: t.index, name: t.name, file, channels: 2, peak_db: 20 * Math.log10(Math.fround(amp)) });
    }
    const manifest = {
        handoff_id: options.handoffId, project: 'Documentary', timeline: 'Cut 3', fps: 25,
        record_frame: options.recordFrame ?? 86500, frames: options.frames ?? 250, samples,
        range: null, dest_project_id: 'P-7', dest_timeline_id: 'TL-3',
        mode: options.mode ?? 'new', replace_set: options.replaceSet ?? '',
        tracks, skipped_silent: 0, skipped_unmapped: 0, version: 1,
    };
    if (options.edit) options.edit(manifest);
    if (options.manifest !== false) fs.writeFileSync(path.join(folder, 'return.json'), JSON.stringify(manifest, null, 2));
    return folder;
}

module.exports = { FIXTURES, readFixture, tempDir, fixtureResolve, stereoWav, writeReturn };
