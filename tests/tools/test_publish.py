"""Tests of tools/publish: what it writes into a site, and what it refuses."""

import hashlib
import importlib.machinery
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import types
import unittest
import xml.etree.ElementTree as ET
import zipfile
from unittest import mock

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PUBLISH = os.path.join(SOURCE_DIR, "tools", "publish")
MANIFEST = "version_update_info.xml"
BASE = "https://127.0.0.1:8443/"


def load_publish_module():
    module = types.ModuleType("publish_tool")
    importlib.machinery.SourceFileLoader("publish_tool", PUBLISH).exec_module(module)
    return module


def snapshot(folder):
    """Every file below `folder` with its bytes; None when it does not exist."""
    if not os.path.exists(folder):
        return None
    files = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


class SiteTestCase(unittest.TestCase):
    def setUp(self):
        self._temp = tempfile.TemporaryDirectory(prefix="publish-test-")
        self.dir = self._temp.name
        self.site = os.path.join(self.dir, "site")
        self.build = self.make_build("vantorium")
        self.install = self.make_build("launcher", resources=True)

    def tearDown(self):
        self._temp.cleanup()

    def make_build(self, exe, resources=False, mode=0o755, folder=None):
        folder = folder or os.path.join(self.dir, "build-" + exe)
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, exe)
        with open(path, "w") as f:
            f.write("#!/bin/sh\necho started\n")
        os.chmod(path, mode)
        if resources:
            os.makedirs(os.path.join(folder, "resources", "fonts"), exist_ok=True)
            with open(os.path.join(folder, "resources", "fonts", "msyh.ttf"), "wb") as f:
                f.write(b"\0font")
        return folder

    def run_publish(self, *args):
        return subprocess.run([sys.executable, "-B", PUBLISH, *args],
                              capture_output=True, text=True)

    def publish_software(self, version, *extra, key="vantorium", build=None, base=BASE):
        args = ["software", "--site", self.site, "--key", key, "--version", version,
                "--from", build or self.build, *extra]
        if base:
            args += ["--base-url", base]
        result = self.run_publish(*args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def publish_launcher(self, version, *extra, key="launcher0.2", base=BASE):
        args = ["launcher", "--site", self.site, "--key", key, "--version", version,
                "--from", self.install, *extra]
        if base:
            args += ["--base-url", base]
        result = self.run_publish(*args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def root(self):
        return ET.parse(os.path.join(self.site, MANIFEST)).getroot()

    def archive_facts(self, zip_name):
        """The size= and sha256= that an entry carries for the zip in the site."""
        with open(os.path.join(self.site, zip_name), "rb") as f:
            data = f.read()
        return {"size": str(len(data)), "sha256": hashlib.sha256(data).hexdigest()}

    def releases(self, key="vantorium"):
        return [(int(e.get("major")), int(e.get("minor")), int(e.get("patch")))
                for e in self.root() if e.tag == key]


class ManifestTest(SiteTestCase):
    def test_first_publish_creates_the_manifest_with_its_root(self):
        self.publish_software("0.2.4", "--delete", "old.txt", "--delete", "data/cache/")
        root = self.root()
        self.assertEqual(root.tag, "root")
        [release] = list(root)
        self.assertEqual(release.tag, "vantorium")
        attributes = dict(release.attrib)
        # The file list's two attributes are checked by test_publish_file_list.
        self.assertEqual(attributes.pop("files"), BASE + "vantorium-0.2.4.files")
        attributes.pop("files_sha256")
        self.assertEqual(attributes, {
            "major": "0", "minor": "2", "patch": "4", "url": BASE + "vantorium-0.2.4.zip",
            **self.archive_facts("vantorium-0.2.4.zip")})
        self.assertEqual([d.get("path") for d in release], ["old.txt", "data/cache/"])
        self.assertTrue(all(d.tag == "delete_file" for d in release))
        self.assertTrue(os.path.isfile(os.path.join(self.site, "vantorium-0.2.4.zip")))

    def test_releases_stay_oldest_first_by_number_whatever_the_publish_order(self):
        for version in ("0.3.0", "0.10.0", "0.1.9", "2.0.0", "0.2.4"):
            self.publish_software(version)
        self.assertEqual(self.releases(),
                         [(0, 1, 9), (0, 2, 4), (0, 3, 0), (0, 10, 0), (2, 0, 0)])

    def test_a_line_keeps_one_release_the_one_published_last(self):
        # The launcher takes the first release of a major.minor line, so an older
        # patch left in front would hide the new one.
        cases = [("0.2.5", [(0, 1, 0), (0, 2, 5)]),
                 ("0.2.5", [(0, 1, 0), (0, 2, 5)]),   # republished: still one
                 ("0.2.3", [(0, 1, 0), (0, 2, 3)])]   # a roll-back wins as well
        self.publish_software("0.1.0")
        self.publish_software("0.2.4")
        for version, expected in cases:
            with self.subTest(version=version):
                self.publish_software(version)
                self.assertEqual(self.releases(), expected)

    def test_republishing_replaces_the_delete_list(self):
        self.publish_software("0.2.5", "--delete", "a.txt")
        self.publish_software("0.2.5", "--delete", "b.txt", "--delete", "c/")
        [release] = list(self.root())
        self.assertEqual([d.get("path") for d in release], ["b.txt", "c/"])

    def test_other_keys_elements_and_comments_are_left_as_they_were(self):
        os.makedirs(self.site)
        with open(os.path.join(self.site, MANIFEST), "w") as f:
            f.write('<?xml version="1.0"?>\n<root>\n<!-- hand-made -->\n'
                    '<other major="1" minor="0" patch="0" url="https://x/other.zip"/>\n'
                    '<vantorium major="0" minor="1" patch="0" url="https://x/v.zip"/>\n'
                    '<notes text="keep me"/>\n'
                    '<launcher0.1 version="0.1.9" url="https://x/l.zip"/>\n</root>\n')
        self.publish_software("0.2.0")
        self.publish_launcher("0.2.3")
        root = self.root()
        with open(os.path.join(self.site, MANIFEST)) as f:
            self.assertIn("<!-- hand-made -->", f.read())
        self.assertEqual([e.tag for e in root if isinstance(e.tag, str)],
                         ["launcher0.2", "other", "vantorium", "vantorium", "notes",
                          "launcher0.1"])
        self.assertEqual(root.find("notes").get("text"), "keep me")
        self.assertEqual(root.find("launcher0.1").get("version"), "0.1.9")
        self.assertEqual(self.releases("other"), [(1, 0, 0)])

    def test_launcher_entry_is_replaced_where_it_stands(self):
        self.publish_software("0.2.4")
        self.publish_launcher("0.2.3", "--delete", "old.dll")
        self.publish_software("0.3.0")
        self.publish_launcher("0.2.4-beta+1")
        root = self.root()
        self.assertEqual([e.tag for e in root], ["launcher0.2", "vantorium", "vantorium"])
        launcher = root.find("launcher0.2")
        self.assertEqual(dict(launcher.attrib), {
            "version": "0.2.4-beta+1",
            "url": BASE + "launcher0.2-0.2.4-beta%2B1.zip",
            **self.archive_facts("launcher0.2-0.2.4-beta+1.zip")})
        self.assertEqual(list(launcher), [])
        self.assertTrue(os.path.isfile(os.path.join(self.site, "launcher0.2-0.2.4-beta+1.zip")))

    def test_base_url_comes_from_the_manifest_when_not_given(self):
        self.publish_software("0.2.4", base="https://cdn.example.com/vantorium/releases")
        self.publish_software("0.2.5", base=None)
        self.publish_launcher("0.2.3", base=None)
        self.publish_software("0.3.0", base="https://mirror.example.com/")
        urls = {e.get("url") for e in self.root()}
        self.assertEqual(urls, {
            "https://cdn.example.com/vantorium/releases/vantorium-0.2.5.zip",
            "https://cdn.example.com/vantorium/releases/launcher0.2-0.2.3.zip",
            "https://mirror.example.com/vantorium-0.3.0.zip"})

    def test_files_are_readable_by_a_web_server_of_another_user(self):
        previous = os.umask(0o022)
        try:
            self.publish_software("0.2.4")
        finally:
            os.umask(previous)
        for name in (MANIFEST, "vantorium-0.2.4.zip", "vantorium-0.2.4.files"):
            mode = stat.S_IMODE(os.stat(os.path.join(self.site, name)).st_mode)
            self.assertEqual(mode, 0o644, name)


class ZipTest(SiteTestCase):
    def test_zip_holds_the_folder_with_unix_modes(self):
        os.makedirs(os.path.join(self.build, "data", "empty"))
        with open(os.path.join(self.build, "data", "table.bin"), "wb") as f:
            f.write(bytes(range(256)) * 40)
        os.chmod(os.path.join(self.build, "data", "table.bin"), 0o600)
        self.publish_software("0.2.4")
        with zipfile.ZipFile(os.path.join(self.site, "vantorium-0.2.4.zip")) as archive:
            infos = {i.filename: i for i in archive.infolist()}
            self.assertEqual(set(infos), {"vantorium", "data/", "data/empty/", "data/table.bin"})
            self.assertEqual(archive.read("data/table.bin"), bytes(range(256)) * 40)
            self.assertEqual(archive.read("vantorium"), b"#!/bin/sh\necho started\n")
            self.assertIsNone(archive.testzip())
        modes = {name: (info.create_system, info.external_attr >> 16)
                 for name, info in infos.items()}
        self.assertEqual(modes["vantorium"], (3, stat.S_IFREG | 0o755))
        self.assertEqual(modes["data/table.bin"], (3, stat.S_IFREG | 0o600))
        self.assertEqual(modes["data/empty/"][1] & stat.S_IFMT(0o170000), stat.S_IFDIR)
        self.assertTrue(infos["data/"].external_attr & 0x10)

    def test_launcher_zip_has_the_launcher_and_its_resources_at_the_top(self):
        self.publish_launcher("0.2.3")
        with zipfile.ZipFile(os.path.join(self.site, "launcher0.2-0.2.3.zip")) as archive:
            names = archive.namelist()
            self.assertIn("launcher", names)
            self.assertIn("resources/fonts/msyh.ttf", names)
            self.assertEqual(archive.getinfo("launcher").external_attr >> 16,
                             stat.S_IFREG | 0o755)


class RefusalTest(SiteTestCase):
    """Each refusal exits with 1, says why and leaves the site byte for byte."""

    def setUp(self):
        super().setUp()
        self.publish_software("0.2.4")
        self.publish_launcher("0.2.2")

    def assertRefused(self, args, message):
        before = snapshot(self.site)
        result = self.run_publish(*args)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn(message, result.stderr)
        self.assertIn("nothing written", result.stderr)
        self.assertEqual(snapshot(self.site), before)

    def software(self, version="0.3.0", key="vantorium", build=None, extra=()):
        return ["software", "--site", self.site, "--key=" + key, "--version=" + version,
                "--from", build or self.build, *extra]

    def launcher(self, version="0.2.3", key="launcher0.2", extra=()):
        return ["launcher", "--site", self.site, "--key=" + key, "--version=" + version,
                "--from", self.install, *extra]

    def test_software_version_outside_0_to_255(self):
        for version in ("0.2.256", "0.256.0", "256.0.0", "-1.0.0", "0.2", "0.2.4.1", "0.2.x",
                        "0.2.05", " 0.2.5", "0.2.5 ", "", "1e2.0.0"):
            with self.subTest(version=version):
                self.assertRefused(self.software(version), "from 0 to 255")

    def test_key_that_is_no_xml_name(self):
        for key in ("1vantorium", "van torium", "van/torium", "", "-v", "<v>", "v&w", "a:b"):
            with self.subTest(key=key):
                self.assertRefused(self.software(key=key), "is not an XML element name")
                self.assertRefused(self.launcher(key=key), "is not an XML element name")

    def test_key_that_no_launcher_serves(self):
        myapp = self.make_build("myapp", folder=os.path.join(self.dir, "myapp"))
        for key, extra in (("myapp", ()), ("Vantorium", ()), ("vantorium2", ()),
                           ("vantorium", ("--known-keys", "tavrik,myapp"))):
            with self.subTest(key=key, extra=extra):
                build = myapp if key == "myapp" else None
                args = self.software(key=key, build=build, extra=extra)
                known = "tavrik, myapp" if extra else "vantorium"
                self.assertRefused(args, f"no launcher serves the key '{key}'; "
                                   f"the launchers know: {known}")

    def test_known_keys_name_the_keys_of_a_launcher_built_elsewhere(self):
        myapp = self.make_build("myapp", folder=os.path.join(self.dir, "myapp"))
        self.publish_software("0.1.0", "--known-keys", "vantorium,myapp", key="myapp",
                              build=myapp)
        self.assertIn("myapp", [e.tag for e in self.root()])

    def test_build_folder_without_the_executable(self):
        empty = os.path.join(self.dir, "empty")
        os.makedirs(empty)
        wrong_name = self.make_build("vantorium-bin", folder=os.path.join(self.dir, "wrong"))
        not_executable = self.make_build("vantorium", mode=0o644,
                                         folder=os.path.join(self.dir, "noexec"))
        folder_named = os.path.join(self.dir, "dirnamed")
        os.makedirs(os.path.join(folder_named, "vantorium"))
        cases = [(empty, "has no executable 'vantorium'"),
                 (wrong_name, "has no executable 'vantorium'"),
                 (folder_named, "has no executable 'vantorium'"),
                 (not_executable, "is not executable"),
                 (os.path.join(self.dir, "missing"), "does not exist")]
        for build, message in cases:
            with self.subTest(build=build):
                self.assertRefused(self.software(build=build), message)
        self.install = self.build  # holds "vantorium", no "launcher"
        self.assertRefused(self.launcher(), "has no executable 'launcher'")

    def test_delete_path_that_leads_outside_or_nowhere(self):
        cases = [("/etc/passwd", "is absolute"), ("//server/share", "is absolute"),
                 ("../launcher", "'..' segment"), ("a/../../b", "'..' segment"),
                 ("a/..", "'..' segment"), ("a\\b", "backslash"), ("..\\up", "backslash"),
                 ("C:/Windows", "drive letter"), ("c:boot.ini", "drive letter"),
                 ("", "is empty"), (".", "install folder itself"),
                 ("./", "install folder itself"), ("a\nb", "control character")]
        for path, message in cases:
            with self.subTest(path=path):
                self.assertRefused(self.software(extra=["--delete", "ok.txt", "--delete=" + path]),
                                   message)
                self.assertRefused(self.launcher(extra=["--delete=" + path]), message)

    def test_launcher_version_that_cannot_name_a_zip(self):
        for version in ("", "0.2 3", "0.2/3", "../0.2.3", ".hidden", "0.2.3\n"):
            with self.subTest(version=version):
                self.assertRefused(self.launcher(version), "launcher version")

    def test_base_url_that_is_no_web_folder(self):
        for url in ("ftp://127.0.0.1/", "127.0.0.1/site", "https:///x", "https://h/a?b=1",
                    "https://h/a#top"):
            with self.subTest(url=url):
                self.assertRefused(self.software(extra=["--base-url=" + url]), "base URL")

    def test_key_used_for_the_other_kind_of_entry(self):
        launcher_build = self.make_build("launcher0.2", folder=os.path.join(self.dir, "clash"))
        self.assertRefused(self.software(key="launcher0.2", build=launcher_build,
                                         extra=["--known-keys=launcher0.2"]),
                           "already uses <launcher0.2> for a launcher entry")
        self.assertRefused(self.launcher(key="vantorium"),
                           "already uses <vantorium> for a software entry")

    def test_existing_manifest_that_cannot_be_kept(self):
        path = os.path.join(self.site, MANIFEST)
        for content, message in (("<root><vantorium major='0'", "cannot be read"),
                                 ("<manifest/>", "has the root <manifest>"),
                                 ("<root><vantorium major='x' minor='2' patch='1' url='https://x/v.zip'/>"
                                  "</root>", "unreadable version")):
            with self.subTest(content=content):
                with open(path, "w") as f:
                    f.write(content)
                self.assertRefused(self.software("0.2.5"), message)

    def test_first_publish_without_base_url_writes_no_site(self):
        self.site = os.path.join(self.dir, "fresh-site")
        self.assertRefused(self.software(), "--base-url is needed")
        self.assertFalse(os.path.exists(self.site))


class AtomicWriteTest(SiteTestCase):
    def test_a_failed_manifest_write_leaves_the_old_manifest_whole(self):
        self.publish_software("0.2.4")
        path = os.path.join(self.site, MANIFEST)
        with open(path, "rb") as f:
            before = f.read()
        publish = load_publish_module()
        real_fsync = os.fsync
        calls = []

        def failing_fsync(fd):  # the zip and its file list go through; the manifest's disk fills up
            if stat.S_ISREG(os.fstat(fd).st_mode):
                calls.append(fd)
                if len(calls) == 3:
                    raise OSError(28, "No space left on device")
            real_fsync(fd)

        with mock.patch.object(publish.os, "fsync", failing_fsync):
            with self.assertRaises(OSError):
                publish.main(["software", "--site", self.site, "--key", "vantorium",
                              "--version", "0.2.5", "--from", self.build])
        self.assertEqual(len(calls), 3)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)
        leftovers = [n for n in os.listdir(self.site) if n.startswith(".")]
        self.assertEqual(leftovers, [])


class DebugSectionsTest(SiteTestCase):
    """A launcher program that still carries debug sections is refused; stripped, it goes.
    The programs are compiled here: for Linux with cc, for Windows with Debian's mingw-w64."""

    COMPILERS = (("launcher", "cc", "strip"),
                 ("launcher.exe", "i686-w64-mingw32-gcc-posix", "i686-w64-mingw32-strip"))

    def compiled(self, name, compiler, strip, debug):
        folder = os.path.join(self.dir, f"{name}-{'debug' if debug else 'stripped'}")
        shutil.copytree(self.install, folder)
        os.remove(os.path.join(folder, "launcher"))
        source = os.path.join(self.dir, "main.c")
        with open(source, "w") as f:
            f.write("int main(void) { return 0; }\n")
        program = os.path.join(folder, name)
        subprocess.run([compiler, *(["-g"] if debug else []), source, "-o", program],
                       check=True)
        if not debug:
            subprocess.run([strip, "--strip-all", program], check=True)
        return folder

    def publish_from(self, folder):
        return self.run_publish("launcher", "--site", self.site, "--key", "launcher0.2",
                                "--version", "0.2.3", "--from", folder, "--base-url", BASE)

    def test_debug_sections_are_refused_and_a_stripped_program_published(self):
        for name, compiler, strip in self.COMPILERS:
            with self.subTest(program=name):
                if shutil.which(compiler) is None:
                    self.skipTest(f"{compiler} is not installed (scripts/install-deps --windows)")
                before = snapshot(self.site)
                refused = self.publish_from(self.compiled(name, compiler, strip, True))
                self.assertEqual(refused.returncode, 1, refused.stdout)
                self.assertIn(f"{name}' carries debug sections (.debug_", refused.stderr)
                self.assertIn("cmake --install", refused.stderr)
                self.assertIn("nothing written", refused.stderr)
                self.assertEqual(snapshot(self.site), before)
                published = self.publish_from(self.compiled(name, compiler, strip, False))
                self.assertEqual(published.returncode, 0, published.stderr)

    def test_a_section_table_that_cannot_be_read_is_refused(self):
        folder = os.path.join(self.dir, "cut")
        shutil.copytree(self.install, folder)
        with open(os.path.join(folder, "launcher"), "wb") as f:
            f.write(b"\x7fELF\x02\x01\x01" + b"\0" * 9)
        refused = self.publish_from(folder)
        self.assertEqual(refused.returncode, 1, refused.stdout)
        self.assertIn("section table cannot be read", refused.stderr)


class LauncherRunTimeFilesTest(SiteTestCase):
    """A launcher folder that a launcher has run in is refused, naming what it holds."""

    def setUp(self):
        super().setUp()
        self.publish_launcher("0.2.2")

    def used_folder(self, entries):
        """A copy of the clean install folder with `entries` added: names ending in '/' are
        folders (with a file inside), the others files."""
        folder = os.path.join(self.dir, "used-%d" % len(os.listdir(self.dir)))
        shutil.copytree(self.install, folder)
        for entry in entries:
            path = os.path.join(folder, entry)
            if entry.endswith("/"):
                os.makedirs(path)
                path = os.path.join(path, "inside")
            with open(path, "w") as f:
                f.write("left by a run")
        return folder

    def publish_from(self, folder):
        return self.run_publish("launcher", "--site", self.site, "--key", "launcher0.2",
                                "--version", "0.2.3", "--from", folder)

    def test_each_run_time_file_is_refused_and_named(self):
        for entry in (".temp/", "unziper/", "vantorium-0.2.x/", "tavrik-10.255.x/",
                      "vantorium.version", "vantorium.version.a1B2c3D4.tmp", "launcher.log",
                      "launcher.log.1", "launcher.lock", "manifest.serial", "install.id",
                      "imgui.ini"):
            with self.subTest(entry=entry):
                before = snapshot(self.site)
                result = self.publish_from(self.used_folder([entry]))
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn("writes when it runs: %s; " % entry, result.stderr)
                self.assertIn("nothing written", result.stderr)
                self.assertEqual(snapshot(self.site), before)

    def test_every_run_time_file_found_is_named(self):
        folder = self.used_folder(["imgui.ini", ".temp/", "vantorium.version", "vantorium-0.2.x/"])
        result = self.publish_from(folder)
        self.assertEqual(result.returncode, 1)
        self.assertIn("'%s' holds what a launcher writes when it runs: .temp/, imgui.ini, "
                      "vantorium-0.2.x/, vantorium.version; " % folder, result.stderr)

    def test_names_that_only_look_alike_are_published(self):
        alike = ["temp/", "version.txt", "notes.version.txt", "vantorium-0.2.5/",
                 "vantorium-0.2.x.txt", "launcher.logo", "imgui.ini.example"]
        folder = self.used_folder(alike)
        os.makedirs(os.path.join(folder, "resources", ".temp"))
        with open(os.path.join(folder, "resources", "imgui.ini"), "w") as f:
            f.write("a resource of the same name")
        result = self.publish_from(folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        with zipfile.ZipFile(os.path.join(self.site, "launcher0.2-0.2.3.zip")) as archive:
            names = archive.namelist()
        for entry in alike + ["resources/.temp/", "resources/imgui.ini"]:
            self.assertIn(entry, names)


if __name__ == "__main__":
    unittest.main()
