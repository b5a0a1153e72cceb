"""Makes the zips of the corpus test that Python's zipfile writes, and the damaged ones
(from a zip made before), and decodes the test zips that come uuencoded or base64.

    zip_corpus.py <case> <source folder> <output zip> [<input zip>]
"""

import base64
import binascii
import os
import struct
import sys
import zipfile


def tree(source):
    for folder, folders, files in os.walk(source):
        folders.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            yield path, os.path.relpath(path, source).replace(os.sep, "/")


def plain(source, out, **options):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, **options) as z:
        for path, name in tree(source):
            z.write(path, name)


def zip64(source, out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for path, name in tree(source):
            info = zipfile.ZipInfo.from_file(path, name)
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f, z.open(info, "w", force_zip64=True) as entry:
                entry.write(f.read())


class Pipe:
    """A file that cannot seek or tell: zipfile writes data descriptors to it."""

    def __init__(self, out):
        self.file = open(out, "wb")

    def write(self, data):
        return self.file.write(data)

    def flush(self):
        self.file.flush()

    def close(self):
        self.file.close()


def streamed(source, out, method):
    pipe = Pipe(out)
    with zipfile.ZipFile(pipe, "w", method) as z:
        for path, name in tree(source):
            with open(path, "rb") as f, z.open(name, "w") as entry:
                entry.write(f.read())
    pipe.close()


def entries(out, pairs):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in pairs:
            z.writestr(name, data)


def patched(out, edit):
    data = bytearray(open(out, "rb").read())
    edit(data)
    open(out, "wb").write(data)


def central_records(data):
    at = data.find(b"PK\x01\x02")
    while at >= 0:
        yield at
        at = data.find(b"PK\x01\x02", at + 1)


def rename_central(data):
    at = next(central_records(data))
    data[at + 46] = ord("X")


def second_record_to_first(data):
    first, second = list(central_records(data))[:2]
    data[second + 42:second + 46] = data[first + 42:first + 46]


def damage_data(data):
    at = data.find(b"PK\x03\x04")
    name_length, extra_length = struct.unpack("<HH", data[at + 26:at + 30])
    start = at + 30 + name_length + extra_length
    data[start:start + 16] = b"\xff" * 16


def main():
    case, source, out = sys.argv[1:4]
    given = sys.argv[4] if len(sys.argv) > 4 else None
    if case == "plain":
        plain(source, out)
    elif case == "zip64":
        zip64(source, out)
    elif case == "streamed-deflated":
        streamed(source, out, zipfile.ZIP_DEFLATED)
    elif case == "streamed-stored":
        streamed(source, out, zipfile.ZIP_STORED)
    elif case == "empty":
        entries(out, [])
    elif case == "traversal":
        entries(out, [("fine.txt", b"fine"), ("../evil.txt", b"evil")])
    elif case == "duplicate":
        entries(out, [("a.txt", b"one"), ("a.txt", b"two")])
    elif case == "case":
        entries(out, [("dir/A.txt", b"one"), ("dir/a.txt", b"two")])
    elif case == "folder-case":
        entries(out, [("Dir/a.txt", b"one"), ("dir/b.txt", b"two")])
    elif case == "central-name":
        entries(out, [("a.txt", b"one"), ("b.txt", b"two")])
        patched(out, rename_central)
    elif case == "two-records":
        entries(out, [("a.txt", b"one"), ("b.txt", b"two")])
        patched(out, second_record_to_first)
    elif case == "damaged":
        entries(out, [("a.txt", os.urandom(4000)), ("b.txt", b"two")])
        patched(out, damage_data)
    elif case == "truncated":
        data = open(given, "rb").read()
        open(out, "wb").write(data[: len(data) - 30])
    elif case == "prefix":
        data = open(given, "rb").read()
        open(out, "wb").write(b"#!/bin/sh\necho stub\nexit 0\n" + b"\0" * 5000 + data)
    elif case == "junk":
        data = open(given, "rb").read()
        open(out, "wb").write(data + b"junk after the end" * 100)
    elif case == "much-junk":
        data = open(given, "rb").read()
        open(out, "wb").write(data + b"\0" * (2 << 20))
    elif case == "uudecode":
        with open(given, "rb") as f, open(out, "wb") as o:
            for line in f:
                if line.startswith(b"begin") or not line.strip():
                    continue
                if line.strip() == b"end":
                    break
                try:
                    o.write(binascii.a2b_uu(line))
                except binascii.Error:
                    # Some encoders drop trailing padding.
                    count = (((line[0] - 32) & 63) * 4 + 5) // 3
                    o.write(binascii.a2b_uu(line[:count]))
    elif case == "base64":
        open(out, "wb").write(base64.b64decode(open(given, "rb").read()))
    else:
        sys.exit("unknown case " + case)


main()
