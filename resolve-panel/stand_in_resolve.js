'use strict';
// A stand-in of the Resolve scripting object, built from a small JSON
// description of a project and its timelines. It implements only the calls
// the panel makes, with the same names and arguments, and keeps every change
// in the description, so that a peer can save it and load it again.
//
// Description:
//   { "project": { "name": "...", "id": "..." },
//     "current": 0,                       index into "timelines"
//     "timelines": [ { "name", "id", "start_frame", "end_frame", "start_timecode",
//                      "frame_rate", "marks": { "audio": { "in", "out" } },
//                      "audio_tracks": [ { "name", "sub_type", "enabled",
//                        "clips": [ { "name", "start", "duration", "left_offset",
//                                     "start_f", "duration_f", "left_offset_f",
//                                     "file", "audio_ch", "mapping" } ] } ] } ] }
// "timeline" may stand for a one-element "timelines". "mapping" is an object
// (serialised as Resolve does) or a text kept as it is.

const fs = require('fs');
const path = require('path');

function mediaItem(file, audioCh) {
    return {
        GetClipProperty(key) {
            if (key === 'File Path') return file;
            if (key === 'Audio Ch') return audioCh;
            return '';
        },
    };
}

function timelineItem(clip) {
    const pick = (whole, frac, subframe) => (subframe && typeof clip[frac] === 'number' ? clip[frac] : clip[whole]);
    return {
        clip,
        GetName: () => clip.name ?? '',
        GetStart: (subframe) => pick('start', 'start_f', subframe),
        GetDuration: (subframe) => pick('duration', 'duration_f', subframe),
        GetLeftOffset: (subframe) => pick('left_offset', 'left_offset_f', subframe),
        GetEnd: (subframe) => {
            const s = pick('start', 'start_f', subframe);
            const d = pick('duration', 'duration_f', subframe);
            return typeof s === 'number' && typeof d === 'number' ? s + d : undefined;
        },
        GetSourceAudioChannelMapping() {
            if (clip.mapping === undefined) return '';
            return typeof clip.mapping === 'string' ? clip.mapping : JSON.stringify(clip.mapping);
        },
        GetMediaPoolItem: () => (clip.file ? mediaItem(clip.file, clip.audio_ch ?? '') : null),
    };
}

function makeTimeline(model, tl) {
    const track = (type, i) => (type === 'audio' && Number.isInteger(i) ? tl.audio_tracks[i - 1] : undefined);
    const self = {
        model: tl,
        GetName: () => tl.name,
        GetUniqueId: () => tl.id,
        GetStartFrame: () => tl.start_frame,
        GetEndFrame: () => tl.end_frame,
        GetStartTimecode: () => tl.start_timecode,
        GetSetting: (key) => (key === 'timelineFrameRate' ? String(tl.frame_rate) : ''),
        GetMarkInOut: () => tl.marks ?? {},
        GetTrackCount: (type) => (type === 'audio' ? tl.audio_tracks.length : 0),
        GetTrackName: (type, i) => track(type, i)?.name ?? '',
        GetTrackSubType: (type, i) => track(type, i)?.sub_type ?? '',
        GetIsTrackEnabled: (type, i) => {
            const t = track(type, i);
            return t ? t.enabled !== false : false;
        },
        SetTrackEnable(type, i, on) {
            const t = track(type, i);
            if (!t) return false;
            t.enabled = Boolean(on);
            return true;
        },
        SetTrackName(type, i, name) {
            const t = track(type, i);
            if (!t) return false;
            t.name = name;
            return true;
        },
        AddTrack(type, subType) {
            if (type !== 'audio') return false;
            tl.audio_tracks.push({ name: `Audio ${tl.audio_tracks.length + 1}`, sub_type: subType ?? 'mono', enabled: true, clips: [] });
            return true;
        },
        DeleteTrack(type, i) {
            if (!track(type, i)) return false;
            tl.audio_tracks.splice(i - 1, 1);
            return true;
        },
        GetItemListInTrack: (type, i) => (track(type, i)?.clips ?? []).map(timelineItem),
        DeleteClips(items) {
            const gone = new Set(items.map((it) => it.clip));
            for (const t of tl.audio_tracks) t.clips = t.clips.filter((c) => !gone.has(c));
            return true;
        },
        DuplicateTimeline(name) {
            const copy = JSON.parse(JSON.stringify(tl));
            copy.name = name;
            copy.id = `${tl.id}-copy${model.timelines.length}`;
            model.timelines.push(copy);
            return makeTimeline(model, copy);
        },
    };
    return self;
}

function normalise(description) {
    const model = JSON.parse(JSON.stringify(description));
    if (!model.timelines) model.timelines = model.timeline ? [model.timeline] : [];
    delete model.timeline;
    if (!Number.isInteger(model.current)) model.current = 0;
    model.project = model.project ?? { name: 'Project', id: 'project-1' };
    for (const [i, tl] of model.timelines.entries()) {
        tl.id = tl.id ?? `timeline-${i + 1}`;
        tl.audio_tracks = tl.audio_tracks ?? [];
        for (const t of tl.audio_tracks) t.clips = t.clips ?? [];
    }
    return model;
}

// Gives { resolve, model }: the stand-in and the live description it edits.
function standInResolve(description) {
    const model = normalise(description);
    const pool = {
        ImportMedia(files) {
            return files.filter((f) => {
                try {
                    return fs.statSync(f).isFile();
                } catch (_) {
                    return false;
                }
            }).map((f) => mediaItem(f, '2'));
        },
        AppendToTimeline(infos) {
            const tl = model.timelines[model.current];
            const added = [];
            for (const info of infos) {
                const t = tl?.audio_tracks[info.trackIndex - 1];
                if (!t) return [];
                const file = info.mediaPoolItem.GetClipProperty('File Path');
                const clip = {
                    name: path.basename(file), start: info.recordFrame, duration: info.endFrame - info.startFrame,
                    left_offset: info.startFrame, file, audio_ch: '2',
                };
                t.clips.push(clip);
                added.push(timelineItem(clip));
            }
            return added;
        },
    };
    const project = {
        GetName: () => model.project.name,
        GetUniqueId: () => model.project.id,
        GetCurrentTimeline: () => (model.timelines[model.current] ? makeTimeline(model, model.timelines[model.current]) : null),
        GetTimelineCount: () => model.timelines.length,
        GetTimelineByIndex: (i) => (model.timelines[i - 1] ? makeTimeline(model, model.timelines[i - 1]) : null),
        SetCurrentTimeline(tl) {
            const i = model.timelines.indexOf(tl.model);
            if (i < 0) return false;
            model.current = i;
            return true;
        },
        GetMediaPool: () => pool,
    };
    const manager = { GetCurrentProject: () => (model.closed ? null : project) };
    return { resolve: { GetProjectManager: () => manager }, model };
}

module.exports = { standInResolve };
