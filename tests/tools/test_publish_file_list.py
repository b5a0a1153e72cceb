"""Tests of the file list that tools/publish writes beside a software release's zip."""

import hashlib
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zipfile
import zlib

from test_publish import BASE, MANIFEST, PUBLISH, load_publish_module, snapshot

publish_tool = load_publish_module()


def parse_list(data):
    """(zip size, [(offset, length, size, mode, sha256, raw name)]) as another tool reads it."""
    lines = data.split(b"\n")
    magic, version, zip_size = lines[0].split(b" ")
    assert (magic, version) == (b"zip-file-list", b"1"), lines[0]
    assert lines[-1] == b"", "ends with a line end"
    entries = []
    for line in lines[1:-1]:
        offset, length, size, mode, digest, name = line.split(b" ", 5)
        entries.append((int(offset), int(length), int(size), int(mode, 8), digest.decode(), name))
    return int(zip_size), entries


def unpack_record(record):
    """The content of one entry from its local header and data alone."""
    assert record[:4] == b"PK\3\4"
    method = int.from_bytes(record[8:10], "little")
    compressed = int.from_bytes(record[18:22], "little")
    start = 30 + int.from_bytes(record[26:28], "little") + int.from_bytes(record[28:30], "little")
    data = record[start:start + compressed]
    assert start + compressed == len(record), "the range ends with the entry's data"
    return data if method == 0 else zlib.decompress(data, -15)


class FileListTest(unittest.TestCase):
    def setUp(self):
        self._temp = tempfile.TemporaryDirectory(prefix="publish-list-")
        self.dir = self._temp.name
        self.site = os.path.join(self.dir, "site")
        self.build = os.path.join(self.dir, "build")
        self.files = {"vantorium": b"#!/bin/sh\necho started\n", "data/empty.bin": b"",
                      "data/big.bin": os.urandom(300000), "data/zeros.bin": bytes(100000),
                      "notes with blanks.txt": b"n", "资料/说明.txt": "中文".encode()}
        for name, content in self.files.items():
            path = os.path.join(self.build, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        os.chmod(os.path.join(self.build, "vantorium"), 0o755)
        os.chmod(os.path.join(self.build, "data", "zeros.bin"), 0o600)

    def tearDown(self):
        self._temp.cleanup()

    def publish(self, *args, kind="software", key="vantorium", version="0.2.5"):
        source = self.build if kind == "software" else self.make_launcher()
        return subprocess.run([sys.executable, "-B", PUBLISH, kind, "--site", self.site,
                               "--key", key, "--version", version, "--from", source,
                               "--base-url", BASE, *args], capture_output=True, text=True)

    def make_launcher(self):
        folder = os.path.join(self.dir, "launcher-install")
        os.makedirs(os.path.join(folder, "resources"), exist_ok=True)
        with open(os.path.join(folder, "launcher"), "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(os.path.join(folder, "launcher"), 0o755)
        return folder

    def read(self, name):
        with open(os.path.join(self.site, name), "rb") as f:
            return f.read()

    def release_element(self):
        root = ET.parse(os.path.join(self.site, MANIFEST)).getroot()
        return [e for e in root if e.tag == "vantorium"][0]

    def test_each_range_holds_its_entry_and_the_hashes_match_the_build(self):
        self.assertEqual(self.publish().returncode, 0)
        archive = self.read("vantorium-0.2.5.zip")
        zip_size, entries = parse_list(self.read("vantorium-0.2.5.files"))
        self.assertEqual(zip_size, len(archive))
        with zipfile.ZipFile(os.path.join(self.site, "vantorium-0.2.5.zip")) as z:
            infos = sorted(z.infolist(), key=lambda i: i.header_offset)
        self.assertEqual([e[5].decode() for e in entries], [i.filename for i in infos])
        # Ranges follow one another from the zip's start to its central directory.
        self.assertEqual(entries[0][0], 0)
        for (offset, length, *_), following in zip(entries, entries[1:]):
            self.assertEqual(offset + length, following[0])
        self.assertEqual(archive[entries[-1][0] + entries[-1][1]:][:4], b"PK\1\2")
        for offset, length, size, mode, digest, name in entries:
            with self.subTest(name=name):
                content = unpack_record(archive[offset:offset + length])
                path = os.path.join(self.build, name.decode())
                self.assertEqual(size, len(content))
                self.assertEqual(digest, hashlib.sha256(content).hexdigest())
                self.assertEqual(mode, os.stat(path).st_mode & 0o777)
                if not name.endswith(b"/"):
                    with open(path, "rb") as f:
                        self.assertEqual(content, f.read())
        self.assertIn("资料/说明.txt".encode(), [e[5] for e in entries])

    def test_the_release_names_the_list_and_its_hash(self):
        self.assertEqual(self.publish().returncode, 0)
        element = self.release_element()
        self.assertEqual(element.get("files"), BASE + "vantorium-0.2.5.files")
        self.assertEqual(element.get("files_sha256"),
                         hashlib.sha256(self.read("vantorium-0.2.5.files")).hexdigest())

    def test_a_new_patch_gets_its_own_list(self):
        self.assertEqual(self.publish().returncode, 0)
        first = self.read("vantorium-0.2.5.files")
        with open(os.path.join(self.build, "data", "big.bin"), "ab") as f:
            f.write(b"more")
        self.assertEqual(self.publish(version="0.2.6").returncode, 0)
        self.assertEqual(self.read("vantorium-0.2.5.files"), first)
        second = self.read("vantorium-0.2.6.files")
        self.assertNotEqual(second, first)
        self.assertEqual(self.release_element().get("files_sha256"),
                         hashlib.sha256(second).hexdigest())

    def test_a_launcher_has_no_list(self):
        self.assertEqual(self.publish(kind="launcher", key="launcher0.2", version="0.2.3")
                         .returncode, 0)
        root = ET.parse(os.path.join(self.site, MANIFEST)).getroot()
        self.assertIsNone(root.find("launcher0.2").get("files"))
        self.assertEqual(sorted(os.listdir(self.site)), sorted([MANIFEST, "launcher0.2-0.2.3.zip"]))

    def test_a_name_with_a_line_break_is_refused_before_anything_is_written(self):
        with open(os.path.join(self.build, "two\nlines.txt"), "w") as f:
            f.write("x")
        result = self.publish()
        self.assertEqual(result.returncode, 1)
        self.assertIn("line break", result.stderr)
        self.assertIsNone(snapshot(self.site))

    def test_ranges_take_in_data_descriptors(self):
        class Stream:  # no seek or tell: zipfile then writes data descriptors
            def __init__(self, f):
                self.f = f

            def write(self, b):
                return self.f.write(b)

            def flush(self):
                self.f.flush()

        path = os.path.join(self.dir, "streamed.zip")
        with open(path, "wb") as out, zipfile.ZipFile(Stream(out), "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("a", b"a" * 1000)
            z.writestr("b", os.urandom(5000))
        with open(path, "rb") as f:
            archive = f.read()
        _, entries = parse_list(publish_tool.file_list_bytes(path))
        self.assertEqual(entries[0][0] + entries[0][1], entries[1][0])
        end = entries[1][0] + entries[1][1]
        self.assertEqual(archive[end:end + 4], b"PK\1\2")
        self.assertEqual(archive[end - 16:end - 12], b"PK\7\x08")


if __name__ == "__main__":
    unittest.main()
