#!/usr/bin/env node
'use strict';
// Plays the ZUVO window in Resolve without Resolve: the panel's own module
// runs on a stand-in built from a timeline description file.
//
//   resolve-peer.js handoff --timeline DESC.json --dir BASE [--id ID]
//                   [--range IN:OUT | --no-range] [--not-writable]
//       writes BASE/handoffs/<timeline>_<id>.zuvo-resolve.json and prints its path;
//       open it with `ZUVO <file>`.
//   resolve-peer.js serve --dir BASE [options]
//       serves BASE/state: answers destination checks, takes return folders
//       and acknowledges them, reports import status files; one JSON line per event.
//
// serve options:
//   --refuse REASON     answer every check with "ok" false and this reason
//   --silent            never answer a check
//   --late SECONDS      answer a check only this long after it appeared
//   --cut-first         write a cut "status.json" first, the whole one a poll later
//   --changed           mark the last placed set as changed in "Resolve" first
//   --ack ok|refuse|never   acknowledge returns (default ok)
//   --ack-message TEXT  the message of a refusal
//   --until KIND        stop after the first event of KIND (check, import, return)
//   --timeout SECONDS   stop with status 3 when nothing ended the run by then
//   --interval MS       poll interval (default 200)
//
// The stand-in's timeline, with the sets placed on it, is kept in
// BASE/state/peer_timeline.json between runs.

const fs = require('fs');
const path = require('path');
const panel = require('../resolve-panel/zuvo_panel');
const { standInResolve } = require('../resolve-panel/stand_in_resolve');

const TIMELINE_FILE = 'peer_timeline.json';

function fail(message) {
    process.stderr.write(`resolve-peer: ${message}\n`);
    process.exit(2);
}

function parseArgs(argv) {
    const flags = new Set(['--no-range', '--not-writable', '--silent', '--cut-first', '--changed']);
    const opts = { _: [] };
    for (let i = 0; i < argv.length; i++) {
        const a = argv[i];
        if (!a.startsWith('--')) {
            opts._.push(a);
        } else if (flags.has(a)) {
            opts[a.slice(2)] = true;
        } else {
            if (i + 1 >= argv.length) fail(`${a} needs a value`);
            opts[a.slice(2)] = argv[++i];
        }
    }
    return opts;
}

function readDescription(file) {
    try {
        return JSON.parse(fs.readFileSync(file, 'utf8'));
    } catch (err) {
        return fail(`cannot read the timeline description ${file}: ${err.message}`);
    }
}

function saveTimeline(stateDir, model) {
    fs.mkdirSync(stateDir, { recursive: true });
    panel.writeJsonAtomic(path.join(stateDir, TIMELINE_FILE), model);
}

async function handoff(opts) {
    if (!opts.timeline || !opts.dir) fail('handoff needs --timeline and --dir');
    const { resolve, model } = standInResolve(readDescription(opts.timeline));
    let range;
    if (opts['no-range']) {
        range = null;
    } else if (opts.range) {
        const m = /^(-?\d+):(-?\d+)$/.exec(opts.range);
        if (!m) fail('--range takes IN:OUT');
        range = { in: Number(m[1]), out: Number(m[2]) };
    }
    const made = await panel.makeHandoff(resolve, {
        baseDir: path.resolve(opts.dir), id: opts.id, range, writable: !opts['not-writable'],
    });
    saveTimeline(made.inventory.handoff.state_dir, model);
    process.stdout.write(`${made.file}\n`);
}

// Moves the first clip of the last placed set by one frame, as an editor
// touching the result in Resolve would.
function markChanged(stateDir, model) {
    const state = panel.loadState(stateDir);
    const live = state.sets.filter((s) => !s.removed);
    const last = live[live.length - 1];
    const tl = last && model.timelines.find((x) => x.id === last.timeline_id);
    const clip = tl?.audio_tracks[last.tracks[0].track - 1]?.clips[0];
    if (!clip) fail('--changed: no placed set to change');
    clip.start += 1;
}

function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

async function serve(opts) {
    if (!opts.dir) fail('serve needs --dir');
    const stateDir = path.join(path.resolve(opts.dir), 'state');
    const saved = path.join(stateDir, TIMELINE_FILE);
    const description = fs.existsSync(saved) ? saved : opts.timeline;
    if (!description) fail(`no ${TIMELINE_FILE} in the state folder: make a hand-off first or give --timeline`);
    const { resolve, model } = standInResolve(readDescription(description));
    if (opts.changed) {
        markChanged(stateDir, model);
        saveTimeline(stateDir, model);
    }
    const ack = opts.ack ?? 'ok';
    if (!['ok', 'refuse', 'never'].includes(ack)) fail('--ack takes ok, refuse or never');
    const policy = { refuse: opts.refuse, ack, ackMessage: opts['ack-message'] };
    const lateMs = opts.late ? Number(opts.late) * 1000 : 0;
    const interval = Number(opts.interval ?? 200);
    const deadline = opts.timeout ? Date.now() + Number(opts.timeout) * 1000 : Infinity;
    let pending = { id: '', seenAt: 0, cutAt: 0 };

    for (;;) {
        const request = panel.readJsonObject(path.join(stateDir, panel.CHECK_REQUEST));
        const state = panel.loadState(stateDir);
        let hold = Boolean(opts.silent);
        if (request && typeof request.id === 'string' && request.id !== state.answered) {
            if (pending.id !== request.id) pending = { id: request.id, seenAt: Date.now(), cutAt: 0 };
            if (Date.now() - pending.seenAt < lateMs) hold = true;
            if (!hold && opts['cut-first']) {
                if (!pending.cutAt) {
                    const answer = await panel.buildCheckAnswer(resolve, state, request, policy);
                    const text = JSON.stringify(answer, null, 2);
                    panel.writeFileAtomic(path.join(stateDir, panel.CHECK_ANSWER), text.slice(0, Math.floor(text.length / 2)));
                    pending.cutAt = Date.now();
                }
                if (Date.now() - pending.cutAt < 700) hold = true;
            }
        }
        const events = await panel.serveOnce(resolve, stateDir, { ...policy, silent: hold });
        if (events.length) saveTimeline(stateDir, model);
        for (const e of events) {
            const line = { event: e.kind };
            if (e.kind === 'check') Object.assign(line, { request_id: e.answer.request_id, ok: e.answer.ok, reason: e.answer.reason });
            if (e.kind === 'import') Object.assign(line, { handoff: e.handoff, text: e.text });
            if (e.kind === 'return') Object.assign(line, { folder: e.folder, status: e.ack.status, tracks: e.ack.tracks ?? [], message: e.ack.message });
            process.stdout.write(`${JSON.stringify(line)}\n`);
            if (opts.until === e.kind) return 0;
        }
        if (Date.now() >= deadline) return 3;
        await sleep(interval);
    }
}

async function main() {
    const opts = parseArgs(process.argv.slice(2));
    const command = opts._[0];
    if (command === 'handoff') return handoff(opts);
    if (command === 'serve') {
        process.exitCode = await serve(opts);
        return undefined;
    }
    return fail('usage: resolve-peer.js handoff|serve [options] (see the head of this file)');
}

process.on('SIGTERM', () => process.exit(0));
main().catch((err) => fail(err.message));
