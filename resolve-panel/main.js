'use strict';
// Main script of the ZUVO Workflow Integration: one window, a poll of the
// state folder while it is open, and the buttons' actions. All file and
// timeline work is in zuvo_panel.js.

const { app, BrowserWindow, ipcMain, shell } = require('electron');
const os = require('os');
const path = require('path');
const panel = require('./zuvo_panel');

const PLUGIN_ID = 'com.zuvo.resolve.panel';
const BASE_DIR = path.join(os.homedir(), 'ZUVO Resolve');
const STATE_DIR = path.join(BASE_DIR, 'state');
const POLL_MS = 700;

let resolveObj = null;
let win = null;
let polling = false;

// Resolve's scripting object through the module Resolve ships for
// Workflow Integrations (copied beside this file).
function getResolve() {
    if (resolveObj) return resolveObj;
    const integration = require('./WorkflowIntegration.node');
    if (!integration.Initialize(PLUGIN_ID)) throw new Error('The Workflow Integration could not start.');
    resolveObj = integration.GetResolve();
    return resolveObj;
}

function tell(kind, text) {
    if (win && !win.isDestroyed()) win.webContents.send('zuvo:event', { kind, text });
}

function describe(e) {
    if (e.kind === 'import') return e.text;
    if (e.kind === 'check') return e.answer.ok ? 'ZUVO checked the destination: writing allowed.' : `ZUVO checked the destination: refused (${e.answer.reason})`;
    if (e.ack.status === 'ok') return `Result taken: ${e.ack.tracks.map((t) => t.name).join(', ') || 'no track'}. ${e.ack.message}`;
    return `Result not taken: ${e.ack.message}`;
}

async function poll() {
    if (polling) return;
    polling = true;
    try {
        for (const e of await panel.serveOnce(getResolve(), STATE_DIR)) tell(e.kind, describe(e));
    } catch (err) {
        tell('error', err.message);
    } finally {
        polling = false;
    }
}

async function run(action) {
    try {
        return { ok: true, text: await action() };
    } catch (err) {
        return { ok: false, text: err.message };
    }
}

const actions = {
    'open-in-zuvo': async () => {
        const { file } = await panel.makeHandoff(getResolve(), { baseDir: BASE_DIR });
        const failed = await shell.openPath(file);
        if (failed) throw new Error(`The system could not open the hand-off with ZUVO: ${failed}`);
        return 'Handed over to ZUVO. Keep this window open: it answers ZUVO and takes the result by itself.';
    },
    'take-result': async () => {
        await poll();
        return 'Looked for a result from ZUVO.';
    },
    'show-zuvo': () => panel.withState(STATE_DIR, (s) => panel.showZuvo(getResolve(), s)).then(() => 'ZUVO tracks enabled, originals disabled.'),
    'show-original': () => panel.withState(STATE_DIR, (s) => panel.showOriginal(getResolve(), s)).then(() => 'Original tracks enabled, ZUVO tracks disabled.'),
    'restore-states': () => panel.withState(STATE_DIR, (s) => panel.restoreStates(getResolve(), s)).then(() => 'Track states restored.'),
    'restore-previous': () => panel.withState(STATE_DIR, (s) => panel.restorePreviousVariant(getResolve(), s)).then(() => 'Previous variant restored.'),
    'create-work-copy': () => panel.withState(STATE_DIR, (s) => panel.createWorkCopy(getResolve(), s)).then((name) => `Work copy “${name}” created and opened.`),
    'open-chosen-copy': () => panel.withState(STATE_DIR, (s) => panel.openChosenCopy(getResolve(), s)).then((name) => `Opened “${name}”.`),
};

function createWindow() {
    win = new BrowserWindow({
        width: 420,
        height: 560,
        title: 'ZUVO',
        webPreferences: { preload: path.join(__dirname, 'preload.js'), contextIsolation: true, nodeIntegration: false },
    });
    win.loadFile(path.join(__dirname, 'index.html'));
    const timer = setInterval(poll, POLL_MS);
    win.on('closed', () => {
        clearInterval(timer);
        win = null;
    });
}

for (const [name, action] of Object.entries(actions)) ipcMain.handle(`zuvo:${name}`, () => run(action));

app.whenReady().then(createWindow);
app.on('window-all-closed', () => app.quit());
