#!/usr/bin/env python3
"""Builds assets/legal/bundle.json from the legal texts committed beside it.

    scripts/gen-legal-bundle.py            rewrite assets/legal/bundle.json
    scripts/gen-legal-bundle.py --out F    write the bundle to F instead
    scripts/gen-legal-bundle.py --check    exit 1 when bundle.json is out of date

The bundle holds three keys: "documents" (every .md file under en/ and ko/, by
its path relative to assets/legal), "files" (every .txt file there: licence
texts) and "entries" (entries.json as it stands, after checking that every path
it names is one of the files). Texts are taken byte for byte; nothing is read
from outside assets/legal, so the bundle depends only on what is committed.
"""

import argparse
import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LEGAL = os.path.join(ROOT, "assets", "legal")
BUNDLE = os.path.join(LEGAL, "bundle.json")
LANGUAGES = ("en", "ko")
STEMS = ("PRIVACY", "EULA", "THIRD-PARTY-NOTICES")
ENTRY_KEYS = ("name", "version", "license", "paths")


class BundleError(Exception):
    pass


def read_text(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise BundleError(f"{path}: not UTF-8 ({e})")


def collect(legal):
    documents, files = {}, {}
    for language in LANGUAGES:
        base = os.path.join(legal, language)
        for folder, dirs, names in os.walk(base):
            dirs.sort()
            for name in sorted(names):
                path = os.path.join(folder, name)
                key = os.path.relpath(path, legal).replace(os.sep, "/")
                if name.endswith(".md"):
                    documents[key] = read_text(path)
                elif name.endswith(".txt"):
                    files[key] = read_text(path)
                else:
                    raise BundleError(f"{key}: only .md documents and .txt files belong here")
    for language in LANGUAGES:
        for stem in STEMS:
            key = f"{language}/{stem}.md"
            if key not in documents:
                raise BundleError(f"{key} is missing")
    return documents, files


def load_entries(path, files):
    with open(path, encoding="utf-8") as f:
        entries = json.load(f)
    if not isinstance(entries, list):
        raise BundleError("entries.json must hold an array")
    for index, entry in enumerate(entries):
        where = f"entries.json[{index}]"
        if not isinstance(entry, dict) or tuple(entry) != ENTRY_KEYS:
            raise BundleError(f"{where}: keys must be {', '.join(ENTRY_KEYS)} in this order")
        for key in ENTRY_KEYS[:3]:
            if not isinstance(entry[key], str) or not entry[key]:
                raise BundleError(f"{where}: {key} must be a non-empty string")
        paths = entry["paths"]
        if not isinstance(paths, list) or not paths:
            raise BundleError(f"{where}: paths must be a non-empty array")
        for p in paths:
            if p not in files:
                raise BundleError(f"{where}: {p!r} is not a licence file of the bundle")
    return entries


def build(legal):
    documents, files = collect(legal)
    entries = load_entries(os.path.join(legal, "entries.json"), files)
    bundle = {"documents": documents, "files": files, "entries": entries}
    return json.dumps(bundle, ensure_ascii=False, indent=2) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--legal", default=LEGAL, help=argparse.SUPPRESS)
    parser.add_argument("--out", default=None)
    parser.add_argument("--check", action="store_true")
    options = parser.parse_args()
    out = options.out or os.path.join(options.legal, "bundle.json")
    try:
        text = build(options.legal)
    except (BundleError, json.JSONDecodeError, OSError) as e:
        print(f"gen-legal-bundle: {e}", file=sys.stderr)
        return 2
    if options.check:
        try:
            with open(out, encoding="utf-8", newline="") as f:
                if f.read() == text:
                    return 0
        except FileNotFoundError:
            pass
        print(f"out of date: {os.path.relpath(out, ROOT)} (run scripts/gen-legal-bundle.py)", file=sys.stderr)
        return 1
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
