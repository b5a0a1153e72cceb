#!/usr/bin/env python3
"""Writes the seed archives of the zip extraction fuzz target into the folder given."""
import os
import stat
import sys
import warnings
import zipfile


def unix(name, mode):
    info = zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6))
    info.create_system = 3
    info.external_attr = mode << 16
    return info


class Unseekable:
    """A file that cannot seek or tell: zipfile then writes data descriptors, and stored
    entries without sizes in their local headers."""

    def __init__(self, out):
        self.out = out

    def write(self, data):
        return self.out.write(data)

    def flush(self):
        self.out.flush()


def write_streamed(folder):
    for name, method in (("descriptors", zipfile.ZIP_DEFLATED), ("stored-descriptors", zipfile.ZIP_STORED)):
        with open(os.path.join(folder, name + ".zip"), "wb") as out, \
                zipfile.ZipFile(Unseekable(out), "w", method) as archive:
            archive.writestr("empty", b"")
            archive.writestr("data/a.txt", b"a" * 300 + b"PK\7\x08")
            archive.writestr("b", b"b")


def main(folder):
    os.makedirs(folder, exist_ok=True)
    seeds = {
        "plain": [("vantorium", b"#!/bin/sh\necho hi\n", zipfile.ZIP_DEFLATED),
                  ("data/a.txt", b"a" * 100, zipfile.ZIP_STORED)],
        "folders": [("empty/", b"", zipfile.ZIP_STORED), ("deep/er/file", b"x", zipfile.ZIP_DEFLATED)],
        "unsafe": [("../outside", b"no", zipfile.ZIP_STORED), ("/abs", b"no", zipfile.ZIP_STORED),
                   ("c:/drive", b"no", zipfile.ZIP_STORED), ("ok", b"yes", zipfile.ZIP_STORED)],
        "modes": [(unix("run", stat.S_IFREG | 0o4755), b"#!/bin/sh\n", zipfile.ZIP_DEFLATED),
                  (unix("link", stat.S_IFLNK | 0o777), b"/etc/passwd", zipfile.ZIP_STORED),
                  (unix("link", stat.S_IFREG | 0o644), b"second", zipfile.ZIP_STORED)],
        "empty": [],
    }
    for name, entries in seeds.items():
        with zipfile.ZipFile(os.path.join(folder, name + ".zip"), "w") as archive, \
                warnings.catch_warnings():
            # "modes" names "link" twice on purpose: a file written over a link.
            warnings.filterwarnings("ignore", "Duplicate name", UserWarning)
            for entry, data, method in entries:
                archive.writestr(entry, data, compress_type=method)
    write_streamed(folder)


if __name__ == "__main__":
    main(sys.argv[1])
