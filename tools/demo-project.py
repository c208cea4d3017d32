#!/usr/bin/env python3
"""Makes the demo project of the main job in a folder: a noisy dialogue line
spoken by espeak-ng, a music bed and two effects made with sox, the project
(dialogue cleaned, master on) as "demo.zuvo" and as the session of a support
folder of its own, and the engine request that renders the same mix.

    python3 tools/demo-project.py OUT_DIR

Every tool runs from an argument list, never through a shell."""

import json
import os
import subprocess
import sys

RATE = 48000
LINES = (
    "The storm came in faster than anyone expected. "
    "We packed the gear, left the boat at the pier, and walked back along the harbour. "
    "By the time the rain reached the village, the lights were already on."
)


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL)


def make_media(out):
    speech = os.path.join(out, "speech_raw.wav")
    dialogue = os.path.join(out, "dialogue.wav")
    music = os.path.join(out, "music.wav")
    effects = os.path.join(out, "effects.wav")
    noise = os.path.join(out, "room_noise.wav")

    run("espeak-ng", "-v", "en", "-s", "150", "-w", speech, LINES)
    # The line, half a second in, at 48 kHz, with a steady room noise under it.
    run("sox", speech, "-r", str(RATE), "-c", "1", "-b", "24", os.path.join(out, "speech_48k.wav"),
        "pad", "0.5", "1.0")
    length = float(subprocess.run(["soxi", "-D", os.path.join(out, "speech_48k.wav")],
                                  check=True, capture_output=True, text=True).stdout)
    run("sox", "-n", "-r", str(RATE), "-c", "1", "-b", "24", noise,
        "synth", f"{length:.3f}", "brownnoise", "vol", "0.06")
    run("sox", "-m", os.path.join(out, "speech_48k.wav"), noise, dialogue)

    # A soft chord bed with a slow swell, stereo.
    run("sox", "-n", "-r", str(RATE), "-c", "2", "-b", "24", music,
        "synth", f"{length:.3f}", "sine", "220", "sine", "277.18", "remix", "1,2", "1,2",
        "tremolo", "0.5", "30", "fade", "q", "1.5", f"{length:.3f}", "2", "vol", "0.35")

    # Two effects: a short wash of noise and a low thump, two seconds apart.
    run("sox", "-n", "-r", str(RATE), "-c", "1", "-b", "24", effects,
        "synth", "0.8", "pinknoise", "fade", "q", "0.05", "0.8", "0.6", "vol", "0.3",
        "pad", "0", "1.2", ":", "synth", "0.4", "sine", "60", "fade", "q", "0.01", "0.4", "0.35")
    for f in (speech, noise, os.path.join(out, "speech_48k.wav")):
        os.remove(f)
    return {"dialogue": dialogue, "music": music, "sfx": effects}


def track(tid, path, role, start, **extra):
    t = {"id": tid, "url": "file://" + os.path.abspath(path), "role": role,
         "startSample": start, "gainDb": 0.0, "mute": False, "solo": False,
         "chain": False, "clean": "off", "cleanDb": 12.0}
    t.update(extra)
    return t


def project(media):
    return {
        "format": "zuvo.project/1",
        "app": "0.6.2",
        "tracks": [
            track("demo_dialogue", media["dialogue"], "dialogue", 0, chain=True, clean="gentle"),
            track("demo_music", media["music"], "music", 0, gainDb=-3.0),
            track("demo_effects", media["sfx"], "sfx", 3 * RATE),
        ],
        "master": {"on": True, "duck": True, "depth": -9, "balance": True, "target": -16,
                   "ceiling": -1, "attackMs": 40, "holdMs": 300, "releaseMs": 700,
                   "limiterOn": True, "balMusic": -12, "balSfx": -8},
        "preview": False,
        "previewStart": 0,
    }


def engine_request(doc, cache):
    m = doc["master"]
    tracks = []
    for t in doc["tracks"]:
        spec = {"id": t["id"], "path": t["url"][len("file://"):], "role": t["role"],
                "start_sample": t["startSample"], "gain_db": t["gainDb"], "mute": t["mute"]}
        if t["chain"] or t["clean"] != "off":
            spec["chain"] = {"enabled": True, "preset": t["chain"], "clean": t["clean"]}
        tracks.append(spec)
    return {
        "contract": "zuvo.contract/0",
        "tracks": tracks,
        "cache_dir": cache,
        "master": {
            "enabled": True,
            "ducking": {"depth_db": float(m["depth"]), "attack_ms": float(m["attackMs"]),
                        "hold_ms": float(m["holdMs"]), "release_ms": float(m["releaseMs"])},
            "balance": {"music_vs_dialogue_lu": float(m["balMusic"]),
                        "sfx_vs_dialogue_lu": float(m["balSfx"])},
            "target_lufs": float(m["target"]),
            "true_peak_ceiling_db": float(m["ceiling"]),
        },
    }


def write_json(path, value):
    tmp = path + ".part"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(value, f, indent=2, sort_keys=True)
        f.write("\n")
    os.replace(tmp, path)


def main():
    if len(sys.argv) != 2:
        print("usage: demo-project.py OUT_DIR", file=sys.stderr)
        return 2
    out = os.path.abspath(sys.argv[1])
    support = os.path.join(out, "support")
    os.makedirs(support, exist_ok=True)
    media = make_media(out)
    doc = project(media)
    write_json(os.path.join(out, "demo.zuvo"), doc)
    write_json(os.path.join(support, "session.zuvo"), doc)
    write_json(os.path.join(out, "render.json"), engine_request(doc, os.path.join(out, "cache")))
    print(f"demo project in {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
