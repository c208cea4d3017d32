#!/usr/bin/env python3
"""Checks that the application's folders include only what they may use.

usage: layout_check.py APP_DIR QT_HEADERS

Each folder of the table may include headers of the folders it names; test
programs are not checked. A folder missing from the table may include
anything but app/shell (only app/shell/core and app/shell/theme); every folder
may include app/base; the model's folders and those below it may not include
QtWidgets. The folders that link Qt Core alone (CORE_ONLY: shell/core, which
every folder may use, and the floors below the model that show no picture)
include no header of another Qt module, QtConcurrent aside: a header is looked
up in the module folders of QT_HEADERS, Qt's include folder.
"""
import os
import re
import sys

BELOW_MODEL = ["model", "model/records", "model/bridge", "model/files", "media/playback", "media/import",
               "media/roles", "shell/core", "video/extract", "video/monitor"]
# The look (theme, surfaces, typography, the system's scheme; and the file
# manager's call: Qt Gui, Widgets, D-Bus) and the core it stands on.
LOOK = ["shell/core", "shell/theme"]
# What the folders that show windows may use below them.
BELOW_VIEWS = BELOW_MODEL + ["shell/theme"]
# The floor under every folder: the failure carrier and the RIFF chunks.
EVERYONE = ["base"]
MAY_USE = {
    "base": [],
    "shell/core": [],
    "shell/theme": ["shell/core"],
    "controls": LOOK,
    "media/playback": [],
    "media/waveform": LOOK + ["controls", "media/playback"],
    "video/extract": ["media/playback"],
    "video/monitor": ["media/playback", "shell/core", "video/extract", "model/records"],
    "model/records": ["shell/core"],
    "model/bridge": ["model/records", "shell/core"],
    "model/files": ["model/records", "shell/core"],
    # The import's file kinds and naming rules sit below the model, which runs the import queue.
    "media/import": ["media/playback", "shell/core"],
    "media/roles": ["model/records", "shell/core"],
    "model": ["model/records", "model/bridge", "model/files", "media/playback", "media/import", "media/roles",
              "video/extract", "video/monitor", "shell/core"],
    "resolve": BELOW_MODEL,
    "resolve/decode": BELOW_MODEL + ["resolve"],
    "resolve/handoff": BELOW_MODEL + ["resolve", "resolve/decode"],
    "resolve/send": BELOW_MODEL + ["resolve"],
    "Update": BELOW_MODEL,
    "views/common": BELOW_VIEWS + ["controls", "media/waveform"],
    "views/inspector": BELOW_VIEWS + ["controls", "media/waveform", "views/common"],
    "views/main_window": BELOW_VIEWS + ["controls", "media/waveform", "views/common"],
    "views/resolve_send": BELOW_VIEWS + ["controls", "views/common", "views/main_window", "resolve", "resolve/send"],
    "views/timeline": BELOW_VIEWS + ["controls", "media/waveform", "views/common"],
    "views/video": BELOW_VIEWS + ["controls", "views/common"],
    "checks": BELOW_MODEL + ["Update", "resolve"],
    "checks/windows": BELOW_VIEWS + ["checks", "controls", "media/waveform", "views/common", "views/main_window",
                                     "views/inspector", "views/timeline", "views/video"],
    # The fuzz targets take the readers of outside files out of the folders that hold them.
    "fuzz": BELOW_MODEL + ["checks", "Update", "resolve", "resolve/handoff"],
}
NO_WIDGETS = {"model", "model/records", "model/bridge", "model/files", "media/playback", "video/extract",
              "video/monitor"}
CORE_ONLY = {"shell/core", "model/records", "model/bridge", "model/files", "media/playback", "media/import",
             "media/roles", "video/extract"}
CORE_MODULES = ["QtCore", "QtConcurrent"]
WIDGET_HEADERS = re.compile(r"#include <(QtWidgets/|QWidget|QApplication|QDialog|QMessageBox|QFileDialog|"
                            r"QMainWindow|QPushButton|QLabel|QMenu|QCheckBox|QLineEdit)")
INCLUDE = re.compile(r'^\s*#include "([^"]+)"', re.M)
QT_INCLUDE = re.compile(r"^\s*#include <(?:(Qt\w+)/)?([Qq]\w*(?:\.h)?)>", re.M)


def qt_modules(qt_headers):
    """Each Qt module folder's header names."""
    return {module: set(os.listdir(os.path.join(qt_headers, module))) for module in os.listdir(qt_headers)
            if module.startswith("Qt") and os.path.isdir(os.path.join(qt_headers, module))}


def other_qt_headers(text, modules):
    """The Qt headers `text` includes that are not of the Core modules."""
    found = []
    for module, header in QT_INCLUDE.findall(text):
        if module:
            if module not in CORE_MODULES:
                found.append(f"{module}/{header}")
        elif not any(header in modules.get(core, ()) for core in CORE_MODULES):
            found.append(header)
    return found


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
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    app = sys.argv[1]
    modules = qt_modules(sys.argv[2])
    if "QtCore" not in modules:
        print(f"no QtCore folder in {sys.argv[2]}", file=sys.stderr)
        return 2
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
            if folder in CORE_ONLY:
                for header in other_qt_headers(text, modules):
                    problems.append(f"{rel}: includes <{header}>, not of Qt Core, which {folder} may not use")
    for folder in sorted(unchecked):
        print(f"not in the layout table (only the shell rule checked): {folder}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
