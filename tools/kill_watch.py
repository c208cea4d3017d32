"""What the kill campaign watches: the file events of its folders and the
moments a piece of work leaves traces there, and a save held at one of its
steps (tools/kill-campaign.py)."""

import ctypes
import json
import os
import select
import signal
import struct
import threading
import time


class FolderEvents:
    """The file system's events of creating, removing and renaming in some
    folders (inotify)."""

    MASK = 0x100 | 0x200 | 0x40 | 0x80  # created, removed, moved out, moved in

    def __init__(self, folders):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        for folder in folders:
            if self.libc.inotify_add_watch(self.fd, os.fsencode(folder), self.MASK) < 0:
                raise OSError(ctypes.get_errno(), f"inotify_add_watch {folder}")

    def wait(self, timeout):
        """Whether an event came within `timeout` seconds (all that came are
        taken)."""
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            while os.read(self.fd, 65536):
                pass
        except BlockingIOError:
            pass
        return True

    def close(self):
        os.close(self.fd)


class TraceWatcher:
    """Looks for a work's traces in a thread of its own from the moment it is
    given the process: notes when they were first and last seen and, given
    `kill_after` seconds, kills the process that long after the first trace,
    or at the next moment traces are there (between two files of an import)."""

    def __init__(self, campaign, kind, kill_after):
        self.campaign, self.kind, self.kill_after = campaign, kind, kill_after
        self.first = self.last = None
        self.stop = threading.Event()
        self.thread = None

    def begin(self, proc):
        self.thread = threading.Thread(target=self.run, args=(proc,), daemon=True)
        self.thread.start()

    def run(self, proc):
        c = self.campaign
        while proc.poll() is None and not self.stop.is_set():
            time.sleep(0.005)
            if not c.traces(self.kind):
                continue
            now = time.time()
            self.first = self.first or now
            self.last = now
            if self.kill_after is None:
                continue
            time.sleep(max(0.0, self.first + self.kill_after - time.time()))
            until = time.time() + 5.0
            while proc.poll() is None and not c.traces(self.kind) and time.time() < until:
                time.sleep(0.005)
            c.kill(proc)
            return

    def end(self, most):
        """Waits at most `most` seconds for the kill, then stops watching."""
        if self.thread:
            self.thread.join(timeout=most)
            self.stop.set()
            self.thread.join()


class SaveWatcher:
    """A save lasts about a millisecond, less than a watcher takes to wake up:
    it is held at its steps instead. In a process of its own, the watcher
    holds every opening in the export folder and in the records of
    temporaries (fanotify's permission events, which need root) until it
    has looked at it. The save's openings are its steps: its record's
    temporary, the project's temporary (made without a name), the record's
    temporary again for the identity of the project's, the export folder for
    the flush of the rename. Asked to kill, it kills the process at one of
    them, chosen at random, while the process waits there. Without fanotify it kills at the
    first file event (inotify), which a fast disk may outrun."""

    STEPS = 4

    def __init__(self, campaign, kill):
        self.campaign, self.kill = campaign, kill
        self.step = campaign.rng.randint(1, self.STEPS) if kill else None
        self.first = self.last = None
        self.child = None
        self.records = os.path.join(campaign.support, "temporaries")
        os.makedirs(self.records, exist_ok=True)

    def begin(self, proc):
        read, write = os.pipe()
        self.child = os.fork()
        if self.child == 0:
            os.close(read)
            try:
                first, last = self.watch(proc.pid, write)
                os.write(write, json.dumps([first, last]).encode())
            finally:
                os._exit(0)
        os.close(write)
        self.read = os.fdopen(read)
        self.read.read(1)  # the watch is set up

    def watch(self, pid, ready):
        folders = [self.campaign.out, self.records]
        held = OpeningsHeld(folders)
        if not held.ok:
            events = FolderEvents(folders)
            os.write(ready, b"+")
            return self.watch_events(pid, events)
        os.write(ready, b"+")
        first = last = None
        steps = 0
        deadline = time.time() + 120
        while time.time() < deadline:
            opened = held.next(1.0)
            if opened is None:
                if first is not None:
                    break
                continue
            who, path = opened
            if who == pid and (steps or os.path.basename(path).startswith(".temp-")):
                steps += 1
                last = time.time()
                first = first or last
                if steps == self.step:
                    os.kill(pid, signal.SIGKILL)
                    held.allow()
                    break
            held.allow()
        held.close()
        return first, last

    def watch_events(self, pid, events):
        first = last = None
        deadline = time.time() + 120
        while time.time() < deadline:
            if events.wait(1.0):
                if first is None and self.kill:
                    os.kill(pid, signal.SIGKILL)
                last = time.time()
                first = first or last
                if self.kill:
                    break
            elif first is not None:
                break
        events.close()
        return first, last

    def end(self, most):
        if self.child is None:
            return
        with self.read as f:
            self.first, self.last = json.loads(f.read() or "[null, null]")
        os.waitpid(self.child, 0)


class OpeningsHeld:
    """Openings in some folders held until they are allowed (fanotify's
    permission events on the folders and what is in them)."""

    CLASS_CONTENT, CLOEXEC, MARK_ADD, ALLOW = 0x04, 0x01, 0x01, 0x01
    OPEN_PERM, ON_CHILD, ON_DIR = 0x10000, 0x08000000, 0x40000000

    def __init__(self, folders):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.libc.fanotify_mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64, ctypes.c_int, ctypes.c_char_p]
        self.fd = self.libc.fanotify_init(self.CLASS_CONTENT | self.CLOEXEC, os.O_RDONLY)
        self.ok = self.fd >= 0
        self.pending = []
        self.current = None
        for folder in folders if self.ok else []:
            if self.libc.fanotify_mark(self.fd, self.MARK_ADD, self.OPEN_PERM | self.ON_CHILD | self.ON_DIR, -100,
                                       os.fsencode(folder)) < 0:
                self.close()
                self.ok = False
                return

    def next(self, timeout):
        """The next opening held, as (process id, path), or None after
        `timeout` seconds without one. It waits until allow()."""
        if not self.pending:
            ready, _, _ = select.select([self.fd], [], [], timeout)
            if not ready:
                return None
            data = os.read(self.fd, 4096)
            at = 0
            while at + 24 <= len(data):
                length, _, _, _, _, fd, pid = struct.unpack_from("IBBHQii", data, at)
                self.pending.append((fd, pid))
                at += length
        fd, pid = self.pending.pop(0)
        self.current = fd
        try:
            path = os.readlink(f"/proc/self/fd/{fd}")
        except OSError:
            path = ""
        return pid, path

    def allow(self):
        if self.current is not None:
            os.write(self.fd, struct.pack("iI", self.current, self.ALLOW))
            os.close(self.current)
            self.current = None

    def close(self):
        for fd, _ in self.pending:
            os.write(self.fd, struct.pack("iI", fd, self.ALLOW))
            os.close(fd)
        self.pending = []
        os.close(self.fd)
