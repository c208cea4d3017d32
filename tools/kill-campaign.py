#!/usr/bin/env python3
"""Kills the ZUVO window with SIGKILL in the middle of its work, many times,
and checks after each kill that a new start finds everything whole.

    python3 tools/kill-campaign.py [--rounds N] [--seed S] [--build DIR] [--keep DIR]

Each round starts ZUVO under Xvfb on one support, work and export folder,
sets it to one kind of work, kills it at a random moment of that work, then
starts it again, lets it settle and quits it:
  render   the start-up render of a session whose chain cache was emptied
  save     File > Save Project... (Ctrl+S) over the project file
  export   File > Export (Ctrl+E) of mix, stems and report over an earlier one
  import   a start with long AIFF files to convert
  handoff  a start with a Resolve hand-off whose sources are FLAC and AAC
The questions on the way are answered as an editor would: the file dialog's
"already exists, replace?" with Yes, the export's "also replaces existing
files" with Replace; an import and a hand-off start without working copies,
and a render and an export without the chain cache, so that each does its
work again. A kill lands inside the work when the work's traces are there
at the kill: the engine's temporaries in the work folder (render), the
save's recorded temporary or its record (save), an export journal entry
(export), a partial working copy (import, handoff). Each round waits for
its work's first trace, then kills at a random moment within the first 60 %
of the time such traces lasted in a run without a kill, or at the next
moment they are there. A save lasts about a millisecond: it is held at one
of its steps, chosen at random, and killed there (fanotify's permission
events, which need root; without them it is killed at its first file
event). After the new start has settled and quit, the round
checks: the session decodes and names the tracks it had (none lost, none
doubled); every track's file is whole; the export folder holds whole
bundles and the project file decodes; no hidden staging, partial or
temporary entry is left in the support, work or export folders; the work
folder keeps the render folders of the last process only, with at most its
two newest render generations; every chain cache entry is a whole pair. The
campaign fails when a check failed or when fewer than half of a kind's
kills landed inside the work. Only the processes it started are killed:
each ZUVO by its id, and at the end what is left in their sessions.
Needs Xvfb, xdotool, sox, ffmpeg, node and a built tree. Ends with status 1
on a failure; the folders of the campaign are kept in --keep."""

import argparse
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from kill_watch import SaveWatcher, TraceWatcher

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
KINDS = ("render", "save", "export", "import", "handoff")


def run(*args, **kw):
    return subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, **kw)


class Campaign:
    def __init__(self, opts):
        self.zuvo = os.path.join(os.path.abspath(opts.build), "bin", "ZUVO")
        self.cli = os.path.join(os.path.abspath(opts.build), "bin", "zuvo-cli")
        self.base = opts.keep or tempfile.mkdtemp(prefix="zuvo-kills-")
        self.media = os.path.join(self.base, "media")
        self.support = os.path.join(self.base, "support")
        self.work = os.path.join(self.base, "work")
        self.out = os.path.join(self.base, "exports")
        self.log = os.path.join(self.base, "zuvo.log")
        self.config = os.path.join(self.base, "config")
        self.spans = {}
        self.rng = random.Random(opts.seed)
        self.failures = []
        self.display = ":%d" % (90 + os.getpid() % 800)
        self.xvfb = None
        self.export_n = 0
        self.started = []  # the ids of the ZUVO processes started
        self.kills = {k: 0 for k in KINDS}
        self.landed = {k: 0 for k in KINDS}

    # --- set-up -----------------------------------------------------------

    def make_media(self):
        m = self.media
        os.makedirs(m, exist_ok=True)
        for d in (self.support, self.work, self.out, os.path.join(self.config, "ZUVO")):
            os.makedirs(d, exist_ok=True)
        # Settings of the campaign's own: exports carry their stems, and the
        # questions speak English, so that "y" answers Yes.
        with open(os.path.join(self.config, "ZUVO", "ZUVO.json"), "w") as f:
            json.dump({"exportStems": True, "lang": "en"}, f)
        # Noisy speech-like dialogue long enough that its cleaning takes seconds.
        run("sox", "-n", "-r", "48000", "-c", "1", "-b", "24", f"{m}/dialogue.wav", "synth", "90",
            "sine", "180-900", "synth", "90", "pinknoise", "mix", "vol", "0.3")
        run("sox", "-n", "-r", "48000", "-c", "2", "-b", "16", f"{m}/music.wav", "synth", "90",
            "sine", "220", "sine", "330", "vol", "0.2")
        # Sources that are converted on import and decoded for a hand-off.
        run("sox", "-n", "-r", "44100", "-c", "2", "-b", "24", f"{m}/long_a.aiff", "synth", "240",
            "pinknoise", "vol", "0.2")
        run("sox", "-n", "-r", "48000", "-c", "1", "-b", "24", f"{m}/long_b.aiff", "synth", "240",
            "brownnoise", "vol", "0.2")
        run("sox", "-n", "-r", "48000", "-c", "2", "-b", "24", f"{m}/hand_flac.flac", "synth", "180",
            "pinknoise", "vol", "0.2")
        run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=300:duration=180:sample_rate=48000",
            "-ac", "2", "-c:a", "aac", "-b:a", "128k", f"{m}/hand_aac.m4a")
        frames = 25 * 170
        timeline = {
            "project": {"name": "Kills", "id": "P-K"},
            "timeline": {"name": "Cut", "id": "T-K", "start_frame": 90000, "end_frame": 90000 + frames,
                         "start_timecode": "01:00:00:00", "frame_rate": 25, "audio_tracks": [
                {"name": "Ambience", "sub_type": "stereo", "clips": [
                    {"name": "hand_flac.flac", "start": 90000, "duration": frames, "left_offset": 0,
                     "file": f"{m}/hand_flac.flac", "audio_ch": "2"}]},
                {"name": "Score", "sub_type": "stereo", "clips": [
                    {"name": "hand_aac.m4a", "start": 90000, "duration": frames, "left_offset": 0,
                     "file": f"{m}/hand_aac.m4a", "audio_ch": "2"}]}]}}
        with open(f"{m}/timeline.json", "w") as f:
            json.dump(timeline, f)

    def handoff_file(self):
        # A new hand-off each time: the same one twice is only shown again.
        out = subprocess.run(["node", os.path.join(ROOT, "tools", "resolve-peer.js"), "handoff", "--timeline",
                              f"{self.media}/timeline.json", "--dir", f"{self.base}/rt", "--no-range"],
                             check=True, capture_output=True, text=True).stdout
        return out.strip().splitlines()[-1]

    # --- the window -------------------------------------------------------

    def env(self):
        e = dict(os.environ)
        e.update(DISPLAY=self.display, XDG_CONFIG_HOME=self.config, ZUVO_SUPPORT_DIR=self.support, ZUVO_WORK_DIR=self.work,
                 ZUVO_AUDIO_OUTPUT="null", ZUVO_SKIP_APPMOVER="1", ZUVO_LOG_FILE=self.log,
                 ZUVO_UPDATE_URL="http://127.0.0.1:9/feed.json", ZUVO_ENGINE_PATH=self.cli)
        e.pop("QT_QPA_PLATFORM", None)
        e.pop("ZUVO_NO_RESTORE", None)
        return e

    def start_display(self):
        self.xvfb = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1400x900x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)

    def start(self, files=(), watcher=None):
        # A session of its own: what it starts is found by its id. In the
        # export folder, where a name typed without its folder lands too.
        proc = subprocess.Popen([self.zuvo, *files], env=self.env(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True, cwd=self.out)
        self.started.append(proc.pid)
        if watcher is not None:
            watcher.begin(proc)
        deadline = time.time() + 60
        while time.time() < deadline:
            if proc.poll() is not None:
                return proc
            wid = self.window(proc.pid, "^ZUVO$")
            if wid:
                return proc
            time.sleep(0.2)
        return proc

    def xdo(self, *args):
        return subprocess.run(["xdotool", *args], capture_output=True, text=True, env=self.env())

    def windows(self, pid, name):
        return self.xdo("search", "--pid", str(pid), "--onlyvisible", "--name", name).stdout.split()

    def window(self, pid, name):
        ids = self.windows(pid, name)
        return ids[0] if ids else None

    def dialogs(self, pid):
        """The windows of the process other than the main one, oldest first."""
        main = self.window(pid, "^ZUVO$")
        return [w for w in self.windows(pid, ".") if w != main]

    def dialog(self, pid):
        """The newest window of the process that is not the main one."""
        others = self.dialogs(pid)
        return others[-1] if others else None

    def press(self, wid, *keys):
        self.xdo("windowfocus", "--sync", wid)
        for k in keys:
            self.xdo("key", k)

    def keys(self, pid, *keys):
        wid = self.window(pid, "^ZUVO$")
        if not wid:
            return False
        self.press(wid, *keys)
        return True

    def type_in_dialog(self, pid, text):
        """Types a path into the file dialog and confirms it; answers its
        "already exists, replace?" question with Yes. False when no dialog
        came or it did not close."""
        deadline = time.time() + 15
        while time.time() < deadline and not self.dialog(pid):
            time.sleep(0.1)
        wid = self.dialog(pid)
        if not wid:
            return False
        self.xdo("windowfocus", "--sync", wid)
        self.xdo("key", "ctrl+a")
        self.xdo("type", "--delay", "5", text)
        self.xdo("key", "Return")
        deadline = time.time() + 5
        while time.time() < deadline:
            open_now = self.dialogs(pid)
            if wid not in open_now:
                return True
            question = [w for w in open_now if w != wid]
            if question:
                self.press(question[-1], "y")
            time.sleep(0.1)
        return False

    def answer_replace(self, pid, within=2.0):
        """Answers the export's "also replaces existing files" with Replace,
        its first and default button, when it comes."""
        deadline = time.time() + within
        while time.time() < deadline:
            wid = self.dialog(pid)
            if wid:
                self.press(wid, "Return")
                return True
            time.sleep(0.1)
        return False

    def session_members(self, sid):
        """The ids of the live processes of session `sid`."""
        found = []
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                with open(f"/proc/{name}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[3]) == sid and fields[0] != "Z":
                found.append(int(name))
        return found

    def engines(self, proc):
        """The engines that the ZUVO process `proc` runs."""
        real = os.path.realpath(self.cli)
        found = []
        for pid in self.session_members(proc.pid):
            try:
                if os.path.realpath(f"/proc/{pid}/exe") == real:
                    found.append(pid)
            except OSError:
                pass
        return found

    def settle(self, proc, least=3.0, most=120.0):
        """Waits until no engine of `proc` has run for two seconds (after `least`)."""
        began = time.time()
        quiet_since = None
        while time.time() - began < most and proc.poll() is None:
            busy = bool(self.engines(proc))
            now = time.time()
            if busy or now - began < least:
                quiet_since = None
            elif quiet_since is None:
                quiet_since = now
            elif now - quiet_since >= 2.0:
                return True
            time.sleep(0.2)
        return False

    def quit(self, proc):
        if proc.poll() is None:
            self.keys(proc.pid, "ctrl+q")
            try:
                proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()

    def kill(self, proc):
        if proc.poll() is None:
            os.kill(proc.pid, signal.SIGKILL)
        proc.wait()

    def stop_started(self):
        """Kills what is left of the processes the campaign started."""
        for sid in self.started:
            for pid in self.session_members(sid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass

    # --- traces of the work -------------------------------------------------

    def names_under(self, top):
        for dirpath, dirnames, filenames in os.walk(top):
            for n in dirnames + filenames:
                yield dirpath, n

    def traces(self, kind):
        """What the kind of work has on disk while it runs."""
        if kind == "render":
            return [os.path.join(d, n) for d, n in self.names_under(self.work) if ".tmp-" in n or n.endswith(".tmp.wav")]
        if kind == "save":
            found = [os.path.join(self.out, n) for n in os.listdir(self.out) if n.startswith(".project.zuvo.zuvo-tmp-")]
            records = os.path.join(self.support, "temporaries")
            if os.path.isdir(records):
                found += [os.path.join(records, n) for n in os.listdir(records)]
            return found
        if kind == "export":
            journal = os.path.join(self.support, "exports")
            return [os.path.join(journal, n) for n in os.listdir(journal)] if os.path.isdir(journal) else []
        imported = os.path.join(self.support, "Imported")
        if not os.path.isdir(imported):
            return []
        return [os.path.join(imported, n) for n in os.listdir(imported) if ".partial" in n or ".zuvo-tmp-" in n]

    def watcher(self, kind, kill_after=None):
        if kind == "save":
            return SaveWatcher(self, kill=kill_after is not None)
        return TraceWatcher(self, kind, kill_after)

    # --- checks -----------------------------------------------------------

    def fail(self, round_name, text):
        self.failures.append(f"{round_name}: {text}")
        print(f"    FAIL {text}", flush=True)

    def probe(self, path):
        res = subprocess.run([self.cli, "probe", path], capture_output=True, text=True)
        if res.returncode != 0:
            return None
        try:
            return json.loads(res.stdout)
        except ValueError:
            return None

    def session(self):
        path = os.path.join(self.support, "session.zuvo")
        if not os.path.exists(path):
            return []
        with open(path, "rb") as f:
            return json.loads(f.read().decode("utf-8"))["tracks"]

    def leftovers(self):
        found = []
        for top in (self.support, self.work, self.out):
            for dirpath, dirnames, filenames in os.walk(top):
                for n in dirnames + filenames:
                    if n == ".zuvo-render-folder":  # a render folder's mark
                        continue
                    if n.startswith(".") or ".partial" in n or n.endswith(".tmp") or ".tmp-" in n:
                        found.append(os.path.join(dirpath, n))
                dirnames[:] = [d for d in dirnames if not d.startswith(".")]
        return found

    def check(self, name, before_ids, replaced=False):
        # The session decodes and keeps every track it had.
        try:
            tracks = self.session()
        except (ValueError, KeyError, UnicodeDecodeError) as e:
            self.fail(name, f"session does not decode: {e}")
            return None
        ids = [t.get("id") for t in tracks]
        if len(ids) != len(set(ids)):
            self.fail(name, f"track ids doubled: {ids}")
        lost = [i for i in before_ids if i not in ids]
        # A hand-off replaces the whole project: all of the old tracks or none.
        if lost and not (replaced and len(lost) == len(before_ids)):
            self.fail(name, f"tracks lost: {lost}")
        for t in tracks:
            url = t.get("url", "")
            path = url[len("file://"):] if url.startswith("file://") else url
            if not os.path.exists(path):
                self.fail(name, f"track {t.get('id')} names a missing file {path}")
            elif path.endswith(".wav") and self.probe(path) is None:
                self.fail(name, f"track {t.get('id')} file is not whole: {path}")
        # Nothing hidden or half-written anywhere.
        for path in self.leftovers():
            self.fail(name, f"left behind: {path}")
        # Whole export bundles and project files.
        for n in sorted(os.listdir(self.out)):
            p = os.path.join(self.out, n)
            if n.endswith(".wav"):
                if self.probe(p) is None:
                    self.fail(name, f"export mix not whole: {p}")
                report = p[:-4] + ".json"
                try:
                    with open(report) as f:
                        tracks_in_report = len(json.load(f)["tracks"])
                except (OSError, ValueError, KeyError) as e:
                    self.fail(name, f"export report of {n} missing or not whole: {e}")
                    continue
                stems = p[:-4] + "_stems"
                if os.path.isdir(stems):
                    wavs = [s for s in os.listdir(stems) if s.endswith(".wav")]
                    for s in wavs:
                        if self.probe(os.path.join(stems, s)) is None:
                            self.fail(name, f"stem not whole: {stems}/{s}")
                    if len(wavs) != tracks_in_report:
                        self.fail(name, f"{len(wavs)} stems for {tracks_in_report} tracks in {stems}")
            elif n.endswith(".zuvo"):
                try:
                    with open(p) as f:
                        json.load(f)["tracks"]
                except (OSError, ValueError, KeyError) as e:
                    self.fail(name, f"project file not whole: {p}: {e}")
        # The render folders of the last process only (each start sweeps those
        # of the processes before it), its two newest generations in them, and
        # whole cache pairs.
        for kind in ("out", "audition"):
            top = os.path.join(self.work, kind)
            claims = [c for c in os.listdir(top) if re.fullmatch(r"[0-9a-f]{8}", c)] if os.path.isdir(top) else []
            if len(claims) > 1:
                self.fail(name, f"render folders of {len(claims)} processes left in {top}: {sorted(claims)}")
            if kind == "out":
                for c in claims:
                    gens = [g for g in os.listdir(os.path.join(top, c)) if g.isdigit()]
                    if len(gens) > 2:
                        self.fail(name, f"{len(gens)} render generations left in {top}/{c}: {sorted(gens)}")
        cache = os.path.join(self.work, "cache")
        if os.path.isdir(cache):
            names = os.listdir(cache)
            stems_ = {os.path.splitext(n)[0] for n in names}
            for s in stems_:
                wav, meta = os.path.join(cache, s + ".wav"), os.path.join(cache, s + ".json")
                if not (os.path.exists(wav) and os.path.exists(meta)):
                    self.fail(name, f"cache entry {s} is not a pair")
                elif self.probe(wav) is None:
                    self.fail(name, f"cache entry {s} is not whole")
        return ids

    # --- the rounds ---------------------------------------------------------

    def act(self, kind, w):
        """Starts ZUVO on one kind of work, handing the process to the
        watcher `w` before the work begins; returns the process."""
        if kind == "render":
            shutil.rmtree(os.path.join(self.work, "cache"), ignore_errors=True)
            return self.start(watcher=w)
        if kind == "import":
            return self.start([f"{self.media}/long_a.aiff", f"{self.media}/long_b.aiff"], watcher=w)
        if kind == "handoff":
            proc = self.start([self.handoff_file()], watcher=w)
            deadline = time.time() + 15
            while time.time() < deadline and proc.poll() is None and not self.dialog(proc.pid):
                time.sleep(0.1)
            wid = self.dialog(proc.pid)
            if wid:  # "Replace the project", the question's default answer
                self.press(wid, "Return")
            return proc
        proc = self.start()
        self.settle(proc, least=1.0, most=90)
        w.begin(proc)
        if kind == "save":
            self.keys(proc.pid, "ctrl+s")
            if not self.type_in_dialog(proc.pid, os.path.join(self.out, "project.zuvo")):
                print("    the save dialog did not close", flush=True)
            return proc
        # The stems render then cleans the dialogue again, for seconds.
        shutil.rmtree(os.path.join(self.work, "cache"), ignore_errors=True)
        self.export_n += 1
        self.keys(proc.pid, "ctrl+e")
        if not self.type_in_dialog(proc.pid, os.path.join(self.out, f"mix{self.export_n % 3}.wav")):
            print("    the export dialog did not close", flush=True)
        self.answer_replace(proc.pid)
        return proc

    def fresh_imports(self):
        """The session of the rounds and no working copies: an import or a
        hand-off converts and decodes again instead of finding its copies."""
        shutil.rmtree(os.path.join(self.support, "Imported"), ignore_errors=True)
        return self.write_session()

    def calibrate(self, kind, before_ids):
        """Runs the work once to its end: how long its traces last is where
        the kills go."""
        if kind in ("import", "handoff"):
            before_ids = self.fresh_imports()
        w = self.watcher(kind)
        proc = self.act(kind, w)
        self.settle(proc, least=0.5)
        w.end(0)
        self.spans[kind] = (w.last - w.first) if w.first is not None else 0.0
        self.quit(proc)
        seen = "no traces seen" if w.first is None else f"traces seen for {self.spans[kind]:.3f} s"
        print(f"{kind}: runs without a kill; {seen}", flush=True)
        if w.first is None:
            self.fail(f"{kind} unkilled", "the work left no trace to aim the kills at")
        ids = self.check(f"{kind} unkilled", before_ids, replaced=(kind == "handoff"))
        return ids if ids is not None else before_ids

    def round(self, i, kind, before_ids):
        name = f"round {i} ({kind})"
        if kind in ("import", "handoff"):
            before_ids = self.fresh_imports()
        # Within the earlier part of the span: the same work may run
        # faster than it did in the calibration. A save picks a step instead.
        delay = 0.0 if kind == "save" else self.rng.uniform(0.0, 0.6 * self.spans[kind])
        w = self.watcher(kind, kill_after=delay)
        proc = self.act(kind, w)
        w.end(120)
        self.kill(proc)
        left = self.traces(kind)
        self.kills[kind] += 1
        self.landed[kind] += bool(left)
        if w.first is None:
            when = "without a trace of the work"
        elif kind == "save":
            when = f"at step {w.step} of {SaveWatcher.STEPS} of the save"
        else:
            when = f"{delay:.3f} s after the work's first trace"
        print(f"{name}: killed {when}; "
              f"{'landed: ' + ', '.join(sorted(os.path.basename(t) for t in left)[:3]) if left else 'not inside the work'}",
              flush=True)
        again = self.start()
        self.settle(again)
        self.quit(again)
        ids = self.check(name, before_ids, replaced=(kind == "handoff"))
        return ids if ids is not None else before_ids

    def write_session(self):
        """The session every round starts from after a hand-off replaced it:
        the dialogue cleaned (so that renders take seconds), the music under
        it, the master on."""
        track = {"chain": False, "clean": "off", "cleanDb": 12.0, "gainDb": 0.0, "mute": False, "solo": False,
                 "startSample": 0}
        session = {"app": "0.6.2", "format": "zuvo.project/1", "preview": False, "previewStart": 0,
                   "master": {"on": True, "duck": True, "balance": True, "limiterOn": True, "target": -16,
                              "ceiling": -1, "depth": -9, "attackMs": 40, "holdMs": 300, "releaseMs": 700,
                              "balMusic": -12, "balSfx": -8},
                   "tracks": [dict(track, id="dialogue", role="dialogue", chain=True, clean="firm",
                                   url=f"file://{self.media}/dialogue.wav"),
                              dict(track, id="music", role="music", gainDb=-3.0,
                                   url=f"file://{self.media}/music.wav")]}
        with open(os.path.join(self.support, "session.zuvo"), "w") as f:
            json.dump(session, f)
        return [t["id"] for t in session["tracks"]]

    def run(self, rounds):
        self.make_media()
        self.start_display()
        try:
            ids = self.write_session()
            first = self.start()
            self.settle(first, least=3.0)
            self.quit(first)
            ids = self.check("set-up", ids)
            print(f"set-up: {len(ids or [])} tracks in the session", flush=True)
            for kind in KINDS:
                ids = self.calibrate(kind, ids)
                if kind == "handoff":
                    ids = self.write_session()
            for i in range(rounds):
                kind = KINDS[i % len(KINDS)]
                ids = self.round(i + 1, kind, ids)
                if kind == "handoff":
                    ids = self.write_session()
        finally:
            self.stop_started()
            if self.xvfb:
                self.xvfb.terminate()
        for kind in KINDS:
            if self.kills[kind] and 2 * self.landed[kind] < self.kills[kind]:
                self.failures.append(f"{kind}: only {self.landed[kind]} of {self.kills[kind]} kills inside the work")
        print(f"\n{rounds} kills; {len(self.failures)} failures; folders in {self.base}")
        print("kills inside the work, by kind:")
        for kind in KINDS:
            print(f"  {kind:8} {self.landed[kind]} of {self.kills[kind]}")
        for f in self.failures:
            print("  " + f)
        return 1 if self.failures else 0

def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--rounds", type=int, default=30)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--build", default=os.path.join(ROOT, "build"))
    p.add_argument("--keep", help="folder for the campaign (default: a new temporary one)")
    opts = p.parse_args()
    for tool in ("Xvfb", "xdotool", "sox", "ffmpeg", "node"):
        if not shutil.which(tool):
            sys.exit(f"kill-campaign: {tool} is needed")
    sys.exit(Campaign(opts).run(opts.rounds))


if __name__ == "__main__":
    main()
