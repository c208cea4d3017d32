#!/usr/bin/env python3
"""Checks that the application's folders include only what they may use.

usage: layout_check.py APP_DIR

Each folder of the table may include headers of the folders it names; test
programs are not checked. A folder missing from the table may
include anything but app/shell (only app/shell/base); every folder may include
app/base; the model's folders and those below it may not include QtWidgets.
"""
import os
import re
import sys

BELOW_MODEL = ["model", "model/records", "model/bridge", "model/files", "media/playback", "media/import",
               "media/roles", "shell/base", "video/extract", "video/monitor"]
# The floor under every folder: the failure carrier and the RIFF chunks.
EVERYONE = ["base"]
MAY_USE = {
    "base": [],
    "shell/base": [],
    "controls": ["shell/base"],
    "media/playback": [],
    "media/waveform": ["shell/base", "controls", "media/playback"],
    "video/extract": ["media/playback"],
    "video/monitor": ["media/playback", "shell/base", "video/extract", "model/records"],
    "model/records": ["shell/base"],
    "model/bridge": ["model/records", "shell/base"],
    "model/files": ["model/records", "shell/base"],
    # The import's file kinds and naming rules sit below the model, which runs the import queue.
    "media/import": ["media/playback", "shell/base"],
    "media/roles": ["model/records", "shell/base"],
    "model": ["model/records", "model/bridge", "model/files", "media/playback", "media/import", "media/roles",
              "video/extract", "video/monitor", "shell/base"],
    "resolve": BELOW_MODEL,
    "resolve/decode": BELOW_MODEL + ["resolve"],
    "resolve/handoff": BELOW_MODEL + ["resolve", "resolve/decode"],
    "resolve/send": BELOW_MODEL + ["resolve"],
    "Update": BELOW_MODEL,
    "views/common": BELOW_MODEL + ["controls", "media/waveform"],
    "views/inspector": BELOW_MODEL + ["controls", "media/waveform", "views/common"],
    "views/main_window": BELOW_MODEL + ["controls", "media/waveform", "views/common"],
    "views/resolve_send": BELOW_MODEL + ["controls", "views/common", "views/main_window", "resolve", "resolve/send"],
    "views/timeline": BELOW_MODEL + ["controls", "media/waveform", "views/common"],
    "views/video": BELOW_MODEL + ["controls", "views/common"],
    "checks": BELOW_MODEL + ["Update", "resolve"],
    "checks/windows": BELOW_MODEL + ["checks", "controls", "media/waveform", "views/common", "views/main_window",
                                     "views/inspector", "views/timeline", "views/video"],
    # The fuzz targets take the readers of outside files out of the folders that hold them.
    "fuzz": BELOW_MODEL + ["checks", "Update", "resolve", "resolve/handoff"],
}
NO_WIDGETS = {"model", "model/records", "model/bridge", "model/files", "media/playback", "video/extract",
              "video/monitor"}
WIDGET_HEADERS = re.compile(r"#include <(QtWidgets/|QWidget|QApplication|QDialog|QMessageBox|QFileDialog|"
                            r"QMainWindow|QPushButton|QLabel|QMenu|QCheckBox|QLineEdit)")
INCLUDE = re.compile(r'^\s*#include "([^"]+)"', re.M)


def folder_of(path):
    """The table's folder of a file path relative to the app, and whether it is a test."""
    parts = path.split("/")[:-1]
    test = "tests" in parts
    if test:
        parts = parts[:parts.index("tests")]
    while parts and "/".join(parts) not in MAY_USE and "/".join(parts) != "shell":
        parts = parts[:-1]
    return "/".join(parts), test


def main():
    app = sys.argv[1]
    problems = []
    unchecked = set()
    for root, _, files in os.walk(app):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            rel = os.path.relpath(os.path.join(root, name), app)
            folder, test = folder_of(rel)
            if folder == "shell" or test:
                continue  # the top may use everything; tests assemble what they test
            text = open(os.path.join(root, name), encoding="utf-8").read()
            if folder not in MAY_USE:
                unchecked.add(os.path.dirname(rel))
                for inc in INCLUDE.findall(text):
                    if folder_of(inc)[0] == "shell":
                        problems.append(f"{rel}: includes \"{inc}\" of app/shell")
                continue
            allowed = [folder] + MAY_USE[folder] + EVERYONE
            for inc in INCLUDE.findall(text):
                if "/" not in inc:
                    continue  # beside the file
                inc_folder, inc_test = folder_of(inc)
                if not inc_test and inc_folder in allowed:
                    continue
                problems.append(f"{rel}: includes \"{inc}\", which {folder} may not use")
            if folder in NO_WIDGETS and WIDGET_HEADERS.search(text):
                problems.append(f"{rel}: includes a QtWidgets header")
    for folder in sorted(unchecked):
        print(f"not in the layout table (only the shell rule checked): {folder}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
