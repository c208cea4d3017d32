#!/usr/bin/env python3
"""Writes small starting inputs for the application's fuzz targets.

usage: fuzz-seeds.py REPO_DIR SEEDS_DIR

One folder per target under SEEDS_DIR: a project document and role maps, a
Resolve hand-off (the panel's inventory fixture with a hand-off block), an
update feed, thin and fat Mach-O headers and a WAV file with an iXML chunk.
The waveform files and AIFF files are made by tools/fuzz.sh with the
engine and sox.
"""
import json
import os
import struct
import sys


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def project():
    master = {"on": True, "duck": True, "depth": -9, "balance": False, "target": -16, "ceiling": -1,
              "attackMs": 40, "holdMs": 300, "releaseMs": 700, "limiterOn": True, "balMusic": -12, "balSfx": -8}
    track = {"id": "dialog", "url": "file:///media/dialog.wav", "role": "dialogue", "startSample": 4800,
             "gainDb": -3.5, "mute": False, "solo": False, "chain": True, "clean": "custom", "cleanDb": 20,
             "structSig": "sig", "mapKey": "Mic 1", "trimStart": 100, "trimLen": 48000, "fadeIn": 480}
    maps = [{"signature": "sig", "stem": "rec", "channelCount": 2,
             "entries": {"Mic 1": "dialogue", "Mic 2": "music"}, "updated": "2026-01-01T00:00:00Z"}]
    doc = {"format": "zuvo.project/1", "app": "0.6.2", "tracks": [track], "master": master, "preview": True,
           "previewStart": 96000, "roleMaps": maps,
           "video": {"path": "/media/cut.mp4", "offsetSamples": -4800}}
    return json.dumps(doc, indent=2, sort_keys=True), json.dumps(maps)


def handoff(repo):
    with open(os.path.join(repo, "resolve-panel/tests/fixtures/inventory_expected.json")) as f:
        inventory = json.load(f)
    inventory["handoff"] = {"id": "h20260101-120000-1", "mode": "range", "range": {"in": 86400, "out": 86650},
                            "return_dir": "/tmp/rt/returns/h1", "state_dir": "/tmp/rt/state",
                            "destination": {"project_name": "Documentary", "timeline_name": "Cut 3",
                                            "writable": True, "kind": "timeline"}}
    return json.dumps(inventory)


def feed():
    return json.dumps({"version": "0.7.0", "app_version": "0.7.0+1", "changes": "Fixes", "mandatory": False,
                       "download_url": {"mac": "https://example.invalid/ZUVO-0.7.0.pkg"},
                       "sha256": {"mac": "0" * 64}})


def macho():
    thin = struct.pack("<IiiIIII", 0xFEEDFACF, 0x01000007, 3, 2, 0, 0, 0)
    fat = struct.pack(">II", 0xCAFEBABE, 2)
    fat += struct.pack(">iiIII", 0x01000007, 3, 4096, 28, 12)
    fat += struct.pack(">iiIII", 0x0100000C, 0, 8192, 28, 14)
    fat = fat.ljust(8192, b"\0") + thin
    fat64 = struct.pack(">II", 0xCAFEBABF, 1) + struct.pack(">iiQQII", 0x0100000C, 0, 64, 28, 14, 0)
    return thin, fat, fat64


def ixml_wav():
    ixml = ("<BWFXML><TRACK_LIST><TRACK_COUNT>2</TRACK_COUNT>"
            "<TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX><NAME>Boom</NAME>"
            "<FUNCTION>M</FUNCTION></TRACK>"
            "<TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><INTERLEAVE_INDEX>2</INTERLEAVE_INDEX><NAME>Lav</NAME></TRACK>"
            "</TRACK_LIST></BWFXML>").encode()
    fmt = struct.pack("<HHIIHH", 1, 2, 48000, 48000 * 4, 4, 16)
    data = bytes(64)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"iXML" + struct.pack("<I", len(ixml)) + ixml + (b"\0" if len(ixml) % 2 else b"")
    body += b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    repo, seeds = sys.argv[1], sys.argv[2]
    document, maps = project()
    write(os.path.join(seeds, "project"), "project.zuvo", document)
    write(os.path.join(seeds, "project"), "rolemaps.json", maps)
    write(os.path.join(seeds, "handoff"), "handoff.zuvo-resolve.json", handoff(repo))
    write(os.path.join(seeds, "update_feed"), "update.json", feed())
    for name, data in zip(("thin", "fat", "fat64"), macho()):
        write(os.path.join(seeds, "macho"), name, data)
    write(os.path.join(seeds, "ixml"), "ixml.wav", ixml_wav())


if __name__ == "__main__":
    main()
