#!/usr/bin/env python3
"""Generates the application's text tables.

usage: gen_texts.py SOURCE.md WRITTEN.json OUT_DIR

SOURCE.md holds the text catalogue as Markdown tables: the key list
(| `key` | table | "English" |), tables of keys in Romanian, English and
Spanish (| `key` | "ro" | "en" | "es" |) and tables with one cell of three
texts ("ro" / "en" / "es"). WRITTEN.json holds the Romanian and Spanish texts
the catalogue leaves out ("written") and the texts worded for this platform
("platform"), each as {key: {lang: text}}, and the keys the application adds
to the catalogue ("added"), a list of {"key", "after", "ro", "en", "es"}:
each is declared right after the key named by "after", in that key's table.

Writes OUT_DIR/text_keys.h, OUT_DIR/text_tables.cpp,
OUT_DIR/tests/catalogue_texts.inc (the catalogue's own texts, for tests) and
OUT_DIR/tests/added_keys.inc (the added keys and their tables).
"""
import json
import os
import re
import sys

LANGS = ("ro", "en", "es")
TABLE_ORDER = ("strings", "strings2", "strings3", "strings5", "strings6", "strings7",
               "strings8", "strings9", "strings10", "strings11", "strings12", "strings13")
QUOTED = re.compile(r'"([^"]*)"')


def cell_text(cell):
    """One text: a quoted string, or quoted pieces joined by 'a line break'."""
    parts = QUOTED.findall(cell)
    if not parts:
        return None
    if len(parts) > 1:
        if "a line break" not in cell:
            raise ValueError("several texts in one cell: " + cell)
        return "\n".join(parts)
    return parts[0]


def split_row(line):
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    return cells


def key_of(cell):
    m = re.fullmatch(r"`([A-Za-z0-9_]+)`", cell)
    return m.group(1) if m else None


def parse(source):
    keys = []          # (key, table, english) in declaration order
    given = {}         # key -> {lang: text}
    for line in source.splitlines():
        if not line.startswith("|") or line.startswith("|---"):
            continue
        cells = split_row(line)
        if len(cells) == 3 and key_of(cells[0]) and cells[1] in TABLE_ORDER:
            keys.append((key_of(cells[0]), cells[1], cell_text(cells[2])))
        elif len(cells) == 4 and key_of(cells[0]):
            texts = [cell_text(c) for c in cells[1:]]
            if all(t is not None for t in texts):
                add_given(given, key_of(cells[0]), dict(zip(LANGS, texts)))
        elif len(cells) == 3 and (key_of(cells[0]) or key_of(cells[1])):
            key = key_of(cells[0]) if key_of(cells[0]) and cells[1] not in TABLE_ORDER else key_of(cells[1])
            texts = QUOTED.findall(cells[2])
            if key and len(texts) == 3 and cells[2].count('" / "') == 2:
                add_given(given, key, dict(zip(LANGS, texts)))
    return keys, given


def add_given(given, key, texts):
    if key in given and given[key] != texts:
        raise ValueError("two different texts for " + key)
    given[key] = texts


def cxx_string(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        else:
            out.append(ch)
    return 'u"' + "".join(out) + '"'


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source_path, written_path, out_dir = sys.argv[1:]
    with open(source_path, encoding="utf-8") as f:
        keys, given = parse(f.read())
    with open(written_path, encoding="utf-8") as f:
        extra = json.load(f)
    written, platform = extra["written"], extra["platform"]
    catalogue = list(keys)
    keys, added_texts = add_keys(keys, extra.get("added", []))

    names = [k for k, _, _ in keys]
    if len(set(names)) != len(names):
        raise SystemExit("a key is listed twice")
    unknown = (set(given) | set(written) | set(platform)) - set(names)
    if unknown:
        raise SystemExit("texts for unknown keys: " + ", ".join(sorted(unknown)))

    texts = {}
    problems = []
    for key, table, english in keys:
        t = {"en": english}
        if key in given:
            if given[key]["en"] != english:
                problems.append(key + ": English differs between the key list and its table")
            t.update(given[key])
            if key in written:
                problems.append(key + ": written although given")
        elif key in added_texts:
            t.update(added_texts[key])
        else:
            t.update(written.get(key, {}))
        t.update(platform.get(key, {}))
        for lang in LANGS:
            if not t.get(lang):
                problems.append(key + ": no " + lang + " text")
        texts[key] = t
    if problems:
        raise SystemExit("\n".join(problems))

    write_keys(os.path.join(out_dir, "text_keys.h"), names)
    write_tables(os.path.join(out_dir, "text_tables.cpp"), keys, texts)
    write_catalogue(os.path.join(out_dir, "tests", "catalogue_texts.inc"), catalogue, given)
    write_added(os.path.join(out_dir, "tests", "added_keys.inc"), keys, added_texts)
    print(f"{len(names)} keys, {len(given)} given in three languages, {len(added_texts)} added")


def add_keys(keys, added):
    """The key list with each added key after its "after" key (and after the
    keys added there before it), and the added keys' texts."""
    keys = list(keys)
    texts = {}
    last_after = {}
    for entry in added:
        key, after = entry["key"], entry["after"]
        if key in texts or any(k == key for k, _, _ in keys):
            raise SystemExit("added key listed twice: " + key)
        anchor = last_after.get(after, after)
        at = next((i for i, (k, _, _) in enumerate(keys) if k == anchor), None)
        if at is None:
            raise SystemExit(key + ": no key " + after + " to follow")
        table = keys[at][1]
        keys.insert(at + 1, (key, table, entry["en"]))
        last_after[after] = key
        texts[key] = {lang: entry[lang] for lang in LANGS}
    return keys, texts


HEADER = "// Generated by tools/gen_texts.py; edit its inputs, not this file.\n"


def write_keys(path, names):
    lines = [HEADER, "#pragma once\n", "#include <array>", "#include <string_view>\n",
             "namespace zuvo::app {\n",
             "// The text keys, in declaration order.",
             "enum class K : int {"]
    lines += [f"    {n}," for n in names]
    lines += ["};\n", f"inline constexpr int kKeyCount = {len(names)};\n",
              "// Each key's name, indexed by the key.",
              "inline constexpr std::array<std::string_view, kKeyCount> kKeyNames{"]
    lines += [f'    "{n}",' for n in names]
    lines += ["};\n", "}  // namespace zuvo::app", ""]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def write_tables(path, keys, texts):
    lines = [HEADER, '#include "shell/core/text_tables.h"\n', "namespace zuvo::app {\n"]
    for table in TABLE_ORDER:
        rows = [(k, texts[k]) for k, t, _ in keys if t == table]
        lines.append(f"const TextRow k_{table}[] = {{")
        for k, t in rows:
            lines.append(f"    {{K::{k},")
            lines.append(f"     {{{cxx_string(t['ro'])},")
            lines.append(f"      {cxx_string(t['en'])},")
            lines.append(f"      {cxx_string(t['es'])}}}}},")
        lines.append("};\n")
    lines.append("// In the order of the declaration of TextTable.")
    lines.append("const std::array<std::span<const TextRow>, kTextTableCount> kTextTables{")
    lines += [f"    std::span<const TextRow>(k_{t})," for t in TABLE_ORDER]
    lines += ["};\n", "}  // namespace zuvo::app", ""]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def write_catalogue(path, keys, given):
    lines = [HEADER, "// {key, table, Romanian, English, Spanish}; Romanian and Spanish are",
             "// empty where the catalogue gives English only."]
    for key, table, english in keys:
        g = given.get(key)
        ro = cxx_string(g["ro"]) if g else 'u""'
        es = cxx_string(g["es"]) if g else 'u""'
        lines.append(f'{{"{key}", "{table}", {ro}, {cxx_string(english)}, {es}}},')
    lines.append("")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def write_added(path, keys, added_texts):
    lines = [HEADER, "// {key, table} of the keys the application adds to the catalogue."]
    for key, table, _ in keys:
        if key in added_texts:
            lines.append(f'{{"{key}", "{table}"}},')
    lines.append("")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
