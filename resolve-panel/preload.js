'use strict';
// The page's only way to the main script: the panel's buttons and its events.
const { contextBridge, ipcRenderer } = require('electron');

const names = ['open-in-zuvo', 'take-result', 'show-zuvo', 'show-original', 'restore-states',
    'restore-previous', 'create-work-copy', 'open-chosen-copy'];

contextBridge.exposeInMainWorld('zuvo', {
    run: (name) => (names.includes(name) ? ipcRenderer.invoke(`zuvo:${name}`) : Promise.resolve({ ok: false, text: 'unknown' })),
    onEvent: (fn) => ipcRenderer.on('zuvo:event', (_e, event) => fn(event)),
});
