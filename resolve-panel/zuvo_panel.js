'use strict';
// Everything the ZUVO window in Resolve does with files and with the timeline.
// No Electron and no Resolve import: the caller passes the Resolve scripting
// object (or a stand-in), so the same code runs in the panel, in the peer
// script and under `node --test`. Every Resolve call is awaited, so the code
// works whether the scripting bridge answers directly or with promises.

const fs = require('fs');
const path = require('path');
const crypto = require('crypto');

const HANDOFF_SUFFIX = '.zuvo-resolve.json';
const PANEL_STATE = 'zuvo_panel.json';
const CHECK_REQUEST = 'check_request.json';
const CHECK_ANSWER = 'status.json';
const RETURN_MANIFEST = 'return.json';
const ACK = 'ack.json';
const SET_PREFIX = 'ZUVO · ';
const MAX_JSON_BYTES = 64 * 1024 * 1024;
const WAV_HEADER_BYTES = 56;
const PEAK_TOLERANCE_DB = 1e-3;

class PanelError extends Error {
    constructor(code, message) {
        super(message);
        this.code = code;
    }
}

// ---------------------------------------------------------------- files

// Writes a file whole: an exclusively created temporary name in the same
// folder, then a rename, so a reader never sees half a file and a link
// planted at the final name is replaced, never written through.
function writeFileAtomic(file, data) {
    const dir = path.dirname(file);
    const tmp = path.join(dir, `.${path.basename(file)}.${process.pid}.${crypto.randomBytes(4).toString('hex')}.tmp`);
    const fd = fs.openSync(tmp, 'wx', 0o644);
    try {
        fs.writeSync(fd, data);
        fs.closeSync(fd);
    } catch (err) {
        try { fs.closeSync(fd); } catch (_) { /* already closed */ }
        try { fs.unlinkSync(tmp); } catch (_) { /* gone */ }
        throw err;
    }
    try {
        fs.renameSync(tmp, file);
    } catch (err) {
        try { fs.unlinkSync(tmp); } catch (_) { /* gone */ }
        throw err;
    }
}

function writeJsonAtomic(file, value) {
    writeFileAtomic(file, JSON.stringify(value, null, 2) + '\n');
}

// Reads a JSON object from a regular file of at most 64 MiB. A missing,
// half-written or foreign file gives null: the caller reads again later.
function readJsonObject(file) {
    let st;
    try {
        st = fs.lstatSync(file);
    } catch (_) {
        return null;
    }
    if (!st.isFile() || st.size > MAX_JSON_BYTES) return null;
    try {
        const value = JSON.parse(fs.readFileSync(file, 'utf8'));
        return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
    } catch (_) {
        return null;
    }
}

// ---------------------------------------------------------------- ids and names

const PLAIN_ID = /^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$/;

function isPlainId(id) {
    return typeof id === 'string' && PLAIN_ID.test(id);
}

function compactStamp(date) {
    return date.toISOString().replace(/\.\d+Z$/, 'Z').replace(/[-:]/g, '');
}

function newHandoffId(date = new Date()) {
    return `h${compactStamp(date)}-${crypto.randomBytes(3).toString('hex')}`;
}

// A file-name form of a timeline name: letters, marks, digits, "-" and "_".
function safeName(name) {
    const kept = Array.from(String(name), (ch) => (/[\p{L}\p{M}\p{N}_-]/u.test(ch) ? ch : '_'));
    return kept.slice(0, 40).join('') || 'timeline';
}

// ---------------------------------------------------------------- panel state

// The panel's own record in the state folder: the hand-offs it made, the
// result sets it placed, the last check it answered and the return folders
// it took.
function emptyState() {
    return { version: 1, handoffs: {}, sets: [], work_copies: {}, answered: '', taken: [] };
}

function loadState(stateDir) {
    const read = readJsonObject(path.join(stateDir, PANEL_STATE));
    const state = emptyState();
    if (!read) return state;
    if (read.handoffs && typeof read.handoffs === 'object') state.handoffs = read.handoffs;
    if (Array.isArray(read.sets)) state.sets = read.sets;
    if (read.work_copies && typeof read.work_copies === 'object') state.work_copies = read.work_copies;
    if (typeof read.answered === 'string') state.answered = read.answered;
    if (Array.isArray(read.taken)) state.taken = read.taken;
    return state;
}

function saveState(stateDir, state) {
    fs.mkdirSync(stateDir, { recursive: true });
    writeJsonAtomic(path.join(stateDir, PANEL_STATE), state);
}

// ---------------------------------------------------------------- Resolve reads

function wholeOrNull(v) {
    const n = typeof v === 'string' ? Number(v) : v;
    return typeof n === 'number' && Number.isFinite(n) ? Math.round(n) : null;
}

function numberOrNull(v) {
    const n = typeof v === 'string' ? Number(v) : v;
    return typeof n === 'number' && Number.isFinite(n) ? n : null;
}

async function current(resolve) {
    const manager = resolve ? await resolve.GetProjectManager() : null;
    const project = manager ? await manager.GetCurrentProject() : null;
    if (!project) throw new PanelError('no-project', 'No project is open in Resolve.');
    const timeline = await project.GetCurrentTimeline();
    if (!timeline) throw new PanelError('no-timeline', 'No timeline is open in Resolve.');
    return { project, timeline };
}

async function clipRecord(item) {
    const clip = {};
    const name = await item.GetName();
    if (typeof name === 'string') clip.name = name;
    const ints = [['start', 'GetStart'], ['end', 'GetEnd'], ['duration', 'GetDuration'], ['left_offset', 'GetLeftOffset']];
    for (const [key, call] of ints) {
        const v = wholeOrNull(await item[call]());
        if (v !== null) clip[key] = v;
    }
    // Sub-frame positions, where the scripting bridge gives them.
    const fracs = [['start_f', 'GetStart'], ['duration_f', 'GetDuration'], ['left_offset_f', 'GetLeftOffset']];
    for (const [key, call] of fracs) {
        const v = numberOrNull(await item[call](true));
        if (v !== null) clip[key] = v;
    }
    if (typeof item.GetSourceAudioChannelMapping === 'function') {
        const mapping = await item.GetSourceAudioChannelMapping();
        if (typeof mapping === 'string' && mapping !== '') clip.source_channel_mapping = mapping;
    }
    const media = await item.GetMediaPoolItem();
    if (media) {
        const record = {};
        const file = await media.GetClipProperty('File Path');
        const channels = await media.GetClipProperty('Audio Ch');
        if (typeof file === 'string' && file !== '') record['File Path'] = file;
        if (typeof channels === 'string' && channels !== '') record['Audio Ch'] = channels;
        clip.media = record;
    }
    return clip;
}

// The hand-off range from the timeline's In and Out marks (counted from the
// timeline's first frame, Out inclusive), or null without both marks.
async function markedRange(timeline, startFrame) {
    if (typeof timeline.GetMarkInOut !== 'function') return null;
    const marks = await timeline.GetMarkInOut();
    if (!marks || typeof marks !== 'object') return null;
    for (const kind of ['audio', 'video']) {
        const m = marks[kind];
        if (m && Number.isInteger(m.in) && Number.isInteger(m.out) && m.out >= m.in) {
            return { in: startFrame + m.in, out: startFrame + m.out + 1 };
        }
    }
    return null;
}

// The timeline inventory of the current timeline (no hand-off block).
async function makeInventory(resolve) {
    const { project, timeline } = await current(resolve);
    const startFrame = wholeOrNull(await timeline.GetStartFrame()) ?? 0;
    const endFrame = wholeOrNull(await timeline.GetEndFrame()) ?? startFrame;
    const rate = numberOrNull(parseFloat(await timeline.GetSetting('timelineFrameRate')));
    const inventory = {
        project: String(await project.GetName()),
        timeline: {
            name: String(await timeline.GetName()),
            start_frame: startFrame,
            end_frame: endFrame,
            start_timecode: String((await timeline.GetStartTimecode()) ?? ''),
            frame_rate: rate ?? 24,
        },
        audio_tracks: [],
    };
    const count = wholeOrNull(await timeline.GetTrackCount('audio')) ?? 0;
    for (let index = 1; index <= count; index++) {
        const items = (await timeline.GetItemListInTrack('audio', index)) || [];
        const clips = [];
        for (const item of items) clips.push(await clipRecord(item));
        inventory.audio_tracks.push({
            index,
            name: String((await timeline.GetTrackName('audio', index)) ?? ''),
            sub_type: String((await timeline.GetTrackSubType('audio', index)) ?? ''),
            enabled: Boolean(await timeline.GetIsTrackEnabled('audio', index)),
            clips,
        });
    }
    return inventory;
}

// ---------------------------------------------------------------- hand-off

function folderLayout(baseDir, id) {
    return {
        stateDir: path.join(baseDir, 'state'),
        returnDir: path.join(baseDir, 'returns', id),
        handoffDir: path.join(baseDir, 'handoffs'),
    };
}

// Makes a hand-off of the current timeline: the inventory with its hand-off
// block, written whole into "<timeline>_<id>.zuvo-resolve.json", and the
// hand-off remembered in the state folder. Gives the file and the id.
async function makeHandoff(resolve, options) {
    const baseDir = path.resolve(options.baseDir);
    const id = options.id ?? newHandoffId();
    if (!isPlainId(id)) throw new PanelError('bad-id', `Not a usable hand-off id: ${id}`);
    const inventory = await makeInventory(resolve);
    const { project, timeline } = await current(resolve);
    const projectId = String(await project.GetUniqueId());
    const timelineId = String(await timeline.GetUniqueId());
    const dirs = folderLayout(baseDir, id);
    const state = loadState(dirs.stateDir);
    const copyOf = Object.keys(state.work_copies).find((k) => state.work_copies[k] === timelineId);
    const handoff = {
        id,
        mode: options.mode ?? 'edit',
        return_dir: dirs.returnDir,
        state_dir: dirs.stateDir,
        destination: {
            project_name: inventory.project,
            timeline_name: inventory.timeline.name,
            writable: options.writable !== false,
            origin_name: inventory.timeline.name,
            project_id: projectId,
            timeline_id: timelineId,
            kind: copyOf ? 'copy' : 'timeline',
        },
    };
    const range = options.range === undefined ? await markedRange(timeline, inventory.timeline.start_frame) : options.range;
    if (range) handoff.range = { in: range.in, out: range.out };
    inventory.handoff = handoff;

    fs.mkdirSync(dirs.handoffDir, { recursive: true });
    fs.mkdirSync(dirs.returnDir, { recursive: true });
    const file = path.join(dirs.handoffDir, `${safeName(inventory.timeline.name)}_${id}${HANDOFF_SUFFIX}`);
    writeJsonAtomic(file, inventory);
    state.handoffs[id] = {
        project: inventory.project,
        timeline: inventory.timeline.name,
        project_id: projectId,
        timeline_id: timelineId,
        kind: handoff.destination.kind,
        return_dir: dirs.returnDir,
        file,
        at: Date.now() / 1000,
        import: null,
    };
    saveState(dirs.stateDir, state);
    return { file, id, inventory };
}

// ---------------------------------------------------------------- import status

const IMPORT_KINDS = ['imported', 'partial', 'failed', 'cancelled'];

// The import status ZUVO wrote for a hand-off, or null while there is none
// (or only half of one).
function readImportStatus(stateDir, id) {
    if (!isPlainId(id)) return null;
    const status = readJsonObject(path.join(stateDir, `import_${id}.json`));
    if (!status || status.handoff !== id || !IMPORT_KINDS.includes(status.kind)) return null;
    return status;
}

function describeImport(status) {
    const counts = `${status.clips ?? 0} clips on ${status.tracks ?? 0} tracks`;
    switch (status.kind) {
    case 'imported': return `Taken by ZUVO: ${counts}.`;
    case 'partial': return `Partly taken by ZUVO: ${counts}; ${status.message}`;
    case 'cancelled': return `Cancelled in ZUVO: ${status.message}`;
    default: return `Not taken by ZUVO: ${status.message}`;
    }
}

// ---------------------------------------------------------------- result sets

async function timelineById(project, id) {
    const count = wholeOrNull(await project.GetTimelineCount()) ?? 0;
    for (let i = 1; i <= count; i++) {
        const tl = await project.GetTimelineByIndex(i);
        if (tl && String(await tl.GetUniqueId()) === id) return tl;
    }
    return null;
}

async function itemFile(item) {
    const media = await item.GetMediaPoolItem();
    return media ? await media.GetClipProperty('File Path') : '';
}

// A set is intact while each of its tracks still has its name and holds
// exactly the one clip that was placed on it, unmoved.
async function setIntact(timeline, set) {
    for (const t of set.tracks) {
        if ((await timeline.GetTrackName('audio', t.track)) !== t.name) return false;
        const items = (await timeline.GetItemListInTrack('audio', t.track)) || [];
        if (items.length !== 1) return false;
        const item = items[0];
        if (wholeOrNull(await item.GetStart()) !== set.record_frame) return false;
        if (wholeOrNull(await item.GetDuration()) !== t.duration) return false;
        if ((await itemFile(item)) !== t.file) return false;
    }
    return true;
}

// Sets without tracks (taken from empty returns by earlier versions) are no results.
function liveSets(state, timelineId) {
    return state.sets.filter((s) => s.timeline_id === timelineId && !s.removed && Array.isArray(s.tracks) && s.tracks.length > 0);
}

// Removes a set's clips and tracks; the tracks of later sets move down.
async function removeSet(timeline, state, set) {
    const numbers = set.tracks.map((t) => t.track).sort((a, b) => b - a);
    for (const n of numbers) {
        const items = (await timeline.GetItemListInTrack('audio', n)) || [];
        if (items.length) await timeline.DeleteClips(items, false);
        await timeline.DeleteTrack('audio', n);
        for (const other of liveSets(state, set.timeline_id)) {
            if (other === set) continue;
            for (const t of other.tracks) if (t.track > n) t.track -= 1;
        }
    }
    set.removed = true;
}

// Places the files of a set on new stereo tracks, disabled so that they do
// not play over the originals; gives the new track numbers.
async function placeFiles(project, timeline, entries, recordFrame, frames) {
    const pool = await project.GetMediaPool();
    const placed = [];
    for (const e of entries) {
        const imported = (await pool.ImportMedia([e.file])) || [];
        if (!imported.length) throw new PanelError('import', `Resolve could not import ${e.file}`);
        if (!(await timeline.AddTrack('audio', 'stereo'))) throw new PanelError('track', 'Resolve could not add an audio track.');
        const track = wholeOrNull(await timeline.GetTrackCount('audio'));
        await timeline.SetTrackName('audio', track, e.name);
        const items = await pool.AppendToTimeline([{
            mediaPoolItem: imported[0], startFrame: 0, endFrame: frames, trackIndex: track, recordFrame, mediaType: 2,
        }]);
        if (!items || !items.length) throw new PanelError('place', `Resolve could not place ${e.file}`);
        await timeline.SetTrackEnable('audio', track, false);
        placed.push({ track, name: e.name, file: e.file, resolve_index: e.resolve_index, duration: frames });
    }
    return placed;
}

async function trackStates(timeline) {
    const states = {};
    const count = wholeOrNull(await timeline.GetTrackCount('audio')) ?? 0;
    for (let i = 1; i <= count; i++) states[i] = Boolean(await timeline.GetIsTrackEnabled('audio', i));
    return states;
}

// ---------------------------------------------------------------- destination check

function setSummary(set, intact) {
    return { stamp: set.stamp, intact, tracks: set.tracks.map((t) => ({ name: t.name })) };
}

// The answer to one check request, from what Resolve shows now.
async function buildCheckAnswer(resolve, state, request, policy = {}) {
    const h = state.handoffs[request.handoff];
    const answer = {
        request_id: request.id,
        source: { project: h ? h.project : '?', timeline: h ? h.timeline : '?' },
        destination: { project: '?', timeline: '?', kind: '' },
        ok: false,
        reason: '',
        zuvo_sets: [],
        identity: '',
    };
    if (!h) {
        answer.reason = 'This ZUVO window did not make that hand-off; use “Open in ZUVO” again.';
        return answer;
    }
    let ctx;
    try {
        ctx = await current(resolve);
    } catch (err) {
        answer.reason = err.message;
        return answer;
    }
    const projectName = String(await ctx.project.GetName());
    const timelineName = String(await ctx.timeline.GetName());
    const timelineId = String(await ctx.timeline.GetUniqueId());
    answer.destination = { project: projectName, timeline: timelineName, kind: h.kind === 'copy' ? 'copy' : 'timeline' };
    answer.identity = `${projectName} / ${timelineName} (${timelineId})`;
    if (String(await ctx.project.GetUniqueId()) !== h.project_id) {
        answer.reason = `Open the project “${h.project}” in Resolve.`;
        return answer;
    }
    if (timelineId !== h.timeline_id) {
        answer.reason = `The open timeline is not “${h.timeline}”: use “Open the chosen copy”.`;
        return answer;
    }
    for (const set of liveSets(state, timelineId)) {
        answer.zuvo_sets.push(setSummary(set, await setIntact(ctx.timeline, set)));
    }
    if (policy.refuse) {
        answer.reason = policy.refuse;
        return answer;
    }
    answer.ok = true;
    return answer;
}

// Answers "check_request.json" once per request id. Gives the answer written,
// or null when there was nothing new to answer.
async function answerCheck(resolve, stateDir, state, policy = {}) {
    const request = readJsonObject(path.join(stateDir, CHECK_REQUEST));
    if (!request || typeof request.id !== 'string' || request.id === state.answered) return null;
    const answer = await buildCheckAnswer(resolve, state, request, policy);
    writeJsonAtomic(path.join(stateDir, CHECK_ANSWER), answer);
    state.answered = request.id;
    return answer;
}

// ---------------------------------------------------------------- return folders

function u32(buf, at) { return buf.readUInt32LE(at); }
function u16(buf, at) { return buf.readUInt16LE(at); }
function tag(buf, at) { return buf.toString('latin1', at, at + 4); }

// Checks one return WAV file: its size and header against the samples of the
// manifest, then its peak recomputed from the samples. Gives an error text or ''.
function checkReturnWav(file, samples, peakDb) {
    let st;
    try {
        st = fs.lstatSync(file);
    } catch (_) {
        return `${path.basename(file)} is missing`;
    }
    if (!st.isFile()) return `${path.basename(file)} is not a plain file`;
    const dataBytes = 8 * samples;
    if (st.size !== WAV_HEADER_BYTES + dataBytes) return `${path.basename(file)} has ${st.size} bytes, expected ${WAV_HEADER_BYTES + dataBytes}`;
    const fd = fs.openSync(file, 'r');
    try {
        const h = Buffer.alloc(WAV_HEADER_BYTES);
        fs.readSync(fd, h, 0, WAV_HEADER_BYTES, 0);
        const headerOk = tag(h, 0) === 'RIFF' && u32(h, 4) === 48 + dataBytes && tag(h, 8) === 'WAVE'
            && tag(h, 12) === 'fmt ' && u32(h, 16) === 16 && u16(h, 20) === 3 && u16(h, 22) === 2
            && u32(h, 24) === 48000 && u32(h, 28) === 384000 && u16(h, 32) === 8 && u16(h, 34) === 32
            && tag(h, 36) === 'fact' && u32(h, 40) === 4 && u32(h, 44) === samples
            && tag(h, 48) === 'data' && u32(h, 52) === dataBytes;
        if (!headerOk) return `${path.basename(file)} has an unexpected header`;
        let peak = 0;
        const block = Buffer.alloc(1 << 20);
        for (let at = 0; at < dataBytes;) {
            const n = fs.readSync(fd, block, 0, Math.min(block.length, dataBytes - at), WAV_HEADER_BYTES + at);
            if (n <= 0) return `${path.basename(file)} ended early`;
            for (let i = 0; i + 4 <= n; i += 4) {
                const v = Math.abs(block.readFloatLE(i));
                if (v > peak || Number.isNaN(v)) peak = v;
            }
            at += n;
        }
        const db = 20 * Math.log10(peak);
        if (!(Math.abs(db - peakDb) <= PEAK_TOLERANCE_DB)) return `${path.basename(file)}: peak ${db.toFixed(3)} dB, the manifest says ${peakDb}`;
        return '';
    } finally {
        fs.closeSync(fd);
    }
}

// Checks a return folder against its "return.json". Gives an error text or ''.
function checkReturnFolder(folder, manifest, handoffId) {
    if (manifest.version !== 1) return 'return.json has an unknown version';
    if (manifest.handoff_id !== handoffId) return 'return.json belongs to another hand-off';
    if (!Number.isInteger(manifest.samples) || manifest.samples < 0) return 'return.json has no sample count';
    if (!Number.isInteger(manifest.record_frame) || !Number.isInteger(manifest.frames)) return 'return.json has no placement';
    if (manifest.mode !== 'new' && manifest.mode !== 'update') return 'return.json has an unknown mode';
    if (!Array.isArray(manifest.tracks)) return 'return.json lists no tracks';
    // An empty result is no result set: placing it would leave a set to "update" that holds nothing.
    if (manifest.tracks.length === 0) return 'return.json lists no tracks to place';
    const root = path.resolve(folder);
    for (const t of manifest.tracks) {
        if (!t || typeof t.file !== 'string' || typeof t.name !== 'string' || typeof t.peak_db !== 'number') return 'return.json has a broken track entry';
        if (!path.isAbsolute(t.file) || path.dirname(path.resolve(t.file)) !== root) return `${t.file} is not inside the return folder`;
        const err = checkReturnWav(t.file, manifest.samples, t.peak_db);
        if (err) return err;
    }
    return '';
}

// Takes one checked return folder into the destination timeline. Gives the
// acknowledgement to write.
async function takeReturn(resolve, state, handoffId, folder, manifest) {
    const h = state.handoffs[handoffId];
    const refused = (message) => ({ status: 'refused', project: h.project, timeline: h.timeline, message });
    const problem = checkReturnFolder(folder, manifest, handoffId);
    if (problem) return refused(`The result was not placed: ${problem}.`);
    let ctx;
    try {
        ctx = await current(resolve);
    } catch (err) {
        return refused(err.message);
    }
    let timeline = ctx.timeline;
    if (String(await timeline.GetUniqueId()) !== h.timeline_id) {
        // Clips are appended to the current timeline: open the destination.
        timeline = await timelineById(ctx.project, h.timeline_id);
        if (!timeline) return refused(`The timeline “${h.timeline}” is no longer in the project.`);
        if (!(await ctx.project.SetCurrentTimeline(timeline))) return refused(`Resolve could not open the timeline “${h.timeline}”.`);
    }
    let replaced = null;
    if (manifest.mode === 'update') {
        replaced = liveSets(state, h.timeline_id).find((s) => s.stamp === manifest.replace_set);
        if (!replaced) return refused('The result to update is no longer in the timeline.');
        if (!(await setIntact(timeline, replaced))) return refused('The result to update was changed in Resolve; it was not replaced.');
    }
    const before = await trackStates(timeline);
    if (replaced) await removeSet(timeline, state, replaced);
    const entries = manifest.tracks.map((t) => ({ file: t.file, name: SET_PREFIX + t.name, resolve_index: t.resolve_index }));
    let tracks;
    try {
        tracks = await placeFiles(ctx.project, timeline, entries, manifest.record_frame, manifest.frames);
    } catch (err) {
        return refused(err.message);
    }
    const stamp = path.basename(folder);
    state.sets.push({
        stamp, handoff: handoffId, timeline_id: h.timeline_id, folder, record_frame: manifest.record_frame,
        frames: manifest.frames, tracks, states_before: before, replaces: replaced ? replaced.stamp : '', removed: false,
    });
    return {
        status: 'ok',
        project: String(await ctx.project.GetName()),
        timeline: String(await timeline.GetName()),
        message: 'The new tracks are disabled: “ZUVO” enables them, “Original” brings the originals back, “Restore states” returns to the state before.',
        tracks: tracks.map((t) => ({ track: t.track, name: t.name })),
    };
}

function returnFolders(returnDir) {
    let names;
    try {
        names = fs.readdirSync(returnDir, { withFileTypes: true });
    } catch (_) {
        return [];
    }
    return names.filter((d) => d.isDirectory() && !d.name.startsWith('.')).map((d) => path.join(returnDir, d.name)).sort();
}

// Looks for complete return folders not yet taken. `policy.ack` is "ok"
// (place and acknowledge), "refuse" (acknowledge a refusal with
// `policy.ackMessage`) or "never" (take nothing, write nothing).
async function takeReturns(resolve, state, policy = {}) {
    const events = [];
    if (policy.ack === 'never') return events;
    for (const [id, h] of Object.entries(state.handoffs)) {
        if (!h.return_dir || !path.isAbsolute(h.return_dir)) continue;
        for (const folder of returnFolders(h.return_dir)) {
            if (state.taken.includes(folder)) continue;
            if (fs.existsSync(path.join(folder, ACK))) continue;
            const manifest = readJsonObject(path.join(folder, RETURN_MANIFEST));
            if (!manifest) continue;
            state.taken.push(folder);
            const ack = policy.ack === 'refuse'
                ? { status: 'refused', project: h.project, timeline: h.timeline, message: policy.ackMessage || 'Refused in Resolve.' }
                : await takeReturn(resolve, state, id, folder, manifest);
            writeJsonAtomic(path.join(folder, ACK), ack);
            events.push({ kind: 'return', handoff: id, folder, ack });
        }
    }
    return events;
}

// ---------------------------------------------------------------- track states

async function lastSet(resolve, state) {
    const { project, timeline } = await current(resolve);
    const id = String(await timeline.GetUniqueId());
    const sets = liveSets(state, id);
    if (!sets.length) throw new PanelError('no-set', 'This timeline holds no ZUVO result.');
    return { project, timeline, set: sets[sets.length - 1] };
}

async function enableSet(timeline, set, zuvoOn) {
    for (const t of set.tracks) await timeline.SetTrackEnable('audio', t.track, zuvoOn);
    const originals = new Set(set.tracks.map((t) => t.resolve_index).filter(Number.isInteger));
    for (const n of originals) await timeline.SetTrackEnable('audio', n, !zuvoOn);
}

// "ZUVO": the last result set plays, its original tracks are disabled.
async function showZuvo(resolve, state) {
    const { timeline, set } = await lastSet(resolve, state);
    await enableSet(timeline, set, true);
}

// "Original": the original tracks play, the result set is disabled.
async function showOriginal(resolve, state) {
    const { timeline, set } = await lastSet(resolve, state);
    await enableSet(timeline, set, false);
}

// "Restore states": every track as it was before the set was placed; the
// set's own tracks disabled.
async function restoreStates(resolve, state) {
    const { timeline, set } = await lastSet(resolve, state);
    const count = wholeOrNull(await timeline.GetTrackCount('audio')) ?? 0;
    const own = new Set(set.tracks.map((t) => t.track));
    for (const [n, on] of Object.entries(set.states_before || {})) {
        const i = Number(n);
        if (i >= 1 && i <= count && !own.has(i)) await timeline.SetTrackEnable('audio', i, Boolean(on));
    }
    for (const i of own) await timeline.SetTrackEnable('audio', i, false);
}

// "Restore previous variant": the set that an update removed comes back from
// its return folder; the set that replaced it goes, when it is unchanged.
async function restorePreviousVariant(resolve, state) {
    const { project, timeline } = await current(resolve);
    const id = String(await timeline.GetUniqueId());
    const live = liveSets(state, id);
    const newest = live[live.length - 1];
    const previous = newest && newest.replaces ? state.sets.find((s) => s.stamp === newest.replaces && s.timeline_id === id && s.removed) : null;
    if (!previous) throw new PanelError('no-previous', 'There is no earlier variant to restore.');
    if (await setIntact(timeline, newest)) await removeSet(timeline, state, newest);
    const entries = previous.tracks.map((t) => ({ file: t.file, name: t.name, resolve_index: t.resolve_index }));
    previous.tracks = await placeFiles(project, timeline, entries, previous.record_frame, previous.frames);
    previous.removed = false;
    // Kept last, so that an update replaces it.
    state.sets.splice(state.sets.indexOf(previous), 1);
    state.sets.push(previous);
}

// ---------------------------------------------------------------- work copy

// "Create the work copy": a duplicate of the current timeline, opened; later
// hand-offs made from it name it as a copy.
async function createWorkCopy(resolve, state) {
    const { project, timeline } = await current(resolve);
    const name = `${await timeline.GetName()} ZUVO`;
    const copy = await timeline.DuplicateTimeline(name);
    if (!copy) throw new PanelError('copy', 'Resolve could not duplicate the timeline.');
    await project.SetCurrentTimeline(copy);
    state.work_copies[String(await timeline.GetUniqueId())] = String(await copy.GetUniqueId());
    return name;
}

// "Open the chosen copy": the destination timeline of the latest hand-off.
async function openChosenCopy(resolve, state) {
    const { project } = await current(resolve);
    const latest = Object.values(state.handoffs).sort((a, b) => (a.at ?? 0) - (b.at ?? 0)).pop();
    if (!latest) throw new PanelError('no-handoff', 'Nothing was handed to ZUVO yet.');
    const tl = await timelineById(project, latest.timeline_id);
    if (!tl) throw new PanelError('no-timeline', `The timeline “${latest.timeline}” is no longer in the project.`);
    await project.SetCurrentTimeline(tl);
    return latest.timeline;
}

// Runs one panel action on the state folder's record and saves it after.
async function withState(stateDir, action) {
    const state = loadState(stateDir);
    const result = await action(state);
    saveState(stateDir, state);
    return result;
}

// ---------------------------------------------------------------- one round of work

// Reads the import status files not yet seen.
function collectImports(stateDir, state) {
    const events = [];
    for (const [id, h] of Object.entries(state.handoffs)) {
        const status = readImportStatus(stateDir, id);
        if (!status || (h.import && h.import.at === status.at)) continue;
        h.import = { kind: status.kind, ok: status.ok === true, clips: status.clips, tracks: status.tracks, message: status.message, at: status.at };
        events.push({ kind: 'import', handoff: id, status, text: describeImport(status) });
    }
    return events;
}

// One poll of the state folder: import status, check request, return folders.
// The panel calls it every 0.7 s while its window is open.
async function serveOnce(resolve, stateDir, policy = {}) {
    const state = loadState(stateDir);
    const events = collectImports(stateDir, state);
    if (!policy.silent) {
        const answer = await answerCheck(resolve, stateDir, state, policy);
        if (answer) events.push({ kind: 'check', answer });
    }
    events.push(...await takeReturns(resolve, state, policy));
    if (events.length) saveState(stateDir, state);
    return events;
}

module.exports = {
    HANDOFF_SUFFIX, PANEL_STATE, CHECK_REQUEST, CHECK_ANSWER, RETURN_MANIFEST, ACK, SET_PREFIX,
    PanelError,
    writeFileAtomic, writeJsonAtomic, readJsonObject,
    isPlainId, newHandoffId, safeName, compactStamp,
    loadState, saveState, withState, folderLayout,
    makeInventory, makeHandoff,
    readImportStatus, describeImport, collectImports,
    buildCheckAnswer, answerCheck,
    checkReturnWav, checkReturnFolder, takeReturn, takeReturns,
    showZuvo, showOriginal, restoreStates, restorePreviousVariant,
    createWorkCopy, openChosenCopy,
    serveOnce,
};
