"""Tests of tools/publish's mirrors: --mirror on a publish, status, and verify against a real
HTTPS server on 127.0.0.1 (the tests' vendor server, its certificates made at test time)."""

import os
import shutil
import subprocess
import sys
import time
import unittest

from test_publish import MANIFEST, SOURCE_DIR, SiteTestCase
from test_publish_signing import SigningSite

SERVER = os.path.join(SOURCE_DIR, "tests", "support", "vendor_server.py")
MIRRORS = ["https://m1.example.com/v/", "https://m2.example.com/"]


class MirrorPublishTest(SiteTestCase):
    def mirrors_of(self, key, tag="vantorium"):
        [entry] = [e for e in self.root() if e.tag == tag and
                   (e.get("minor"), e.get("version")) in ((key, None), (None, key))]
        return [dict(m.attrib) for m in entry.findall("mirror")]

    def test_each_mirror_names_the_zip_and_its_file_list_in_the_order_given(self):
        self.publish_software("0.2.4", "--delete", "old.txt",
                              "--mirror", MIRRORS[0], "--mirror", MIRRORS[1])
        self.assertEqual(self.mirrors_of("2"), [
            {"url": MIRRORS[0] + "vantorium-0.2.4.zip", "files": MIRRORS[0] + "vantorium-0.2.4.files"},
            {"url": MIRRORS[1] + "vantorium-0.2.4.zip", "files": MIRRORS[1] + "vantorium-0.2.4.files"}])
        # After the delete paths, which older launchers read as before.
        [entry] = [e for e in self.root() if e.tag == "vantorium"]
        self.assertEqual([c.tag for c in entry], ["delete_file", "mirror", "mirror"])

    def test_a_launcher_entry_names_its_zip_on_each_mirror(self):
        self.publish_launcher("0.2.3", "--mirror", MIRRORS[1])
        self.assertEqual(self.mirrors_of("0.2.3", "launcher0.2"),
                         [{"url": MIRRORS[1] + "launcher0.2-0.2.3.zip"}])

    def test_a_later_publish_keeps_the_mirrors_unless_told(self):
        self.publish_software("0.2.4", "--mirror", MIRRORS[0])
        self.publish_software("0.2.5")
        self.assertEqual([m["url"] for m in self.mirrors_of("2")],
                         [MIRRORS[0] + "vantorium-0.2.5.zip"])
        self.publish_software("0.2.6", "--mirror", MIRRORS[1])
        self.assertEqual([m["url"] for m in self.mirrors_of("2")],
                         [MIRRORS[1] + "vantorium-0.2.6.zip"])
        self.publish_software("0.2.7", "--no-mirrors")
        self.assertEqual(self.mirrors_of("2"), [])

    def test_a_mirror_that_is_no_web_address_is_refused(self):
        for bad in ("ftp://m.example.com/", "m.example.com/", "https://m.example.com/?x=1"):
            result = self.run_publish("software", "--site", self.site, "--key", "vantorium",
                                      "--version", "0.2.4", "--from", self.build,
                                      "--base-url", "https://h/", "--mirror", bad)
            self.assertEqual(result.returncode, 1, bad)
            self.assertIn("nothing written", result.stderr)
            self.assertFalse(os.path.exists(os.path.join(self.site, MANIFEST)))

    def test_status_shows_each_entrys_mirrors(self):
        self.publish_launcher("0.2.3", "--mirror", MIRRORS[0])
        self.publish_software("0.2.4", "--mirror", MIRRORS[0], "--mirror", MIRRORS[1])
        self.publish_software("0.3.0", "--no-mirrors")
        result = self.run_publish("status", "--site", self.site)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertIn(f"launcher0.2: launcher 0.2.3, mirrors {MIRRORS[0]}launcher0.2-0.2.3.zip",
                      lines)
        self.assertIn(f"vantorium-0.2: 0.2.4, every install, mirrors "
                      f"{MIRRORS[0]}vantorium-0.2.4.zip, {MIRRORS[1]}vantorium-0.2.4.zip", lines)
        self.assertIn("vantorium-0.3: 0.3.0, every install", lines)


class VerifyTest(SigningSite):
    """A site published signed, served with two copies of it (mirror-good, mirror-bad)."""

    def setUp(self):
        super().setUp()
        self.site = os.path.join(self.dir, "served", "site")
        self.key, _ = self.keygen("vendor.key")
        shown = self.run_publish("public-key", "--key", self.key)
        self.public_key = shown.stdout.strip()
        self.start_server()
        base = f"https://127.0.0.1:{self.port}/site/"
        self.publish_launcher("0.2.3", "--sign", self.key, base=base)
        self.publish_software("0.2.4", "--sign", self.key, base=base)
        self.publish_software("0.3.0", "--sign", self.key, base=base)

    def start_server(self):
        served = os.path.join(self.dir, "served")
        os.makedirs(served, exist_ok=True)
        port_file = os.path.join(self.dir, "port")
        self.certs = os.path.join(self.dir, "certs")
        self.server = subprocess.Popen(
            [sys.executable, "-B", SERVER, "--root", served, "--certs", self.certs,
             "--port-file", port_file], stdout=subprocess.DEVNULL)
        self.addCleanup(self.stop_server)
        deadline = time.monotonic() + 60
        while not os.path.exists(port_file):
            self.assertIsNone(self.server.poll(), "the vendor server ended")
            self.assertLess(time.monotonic(), deadline, "the vendor server did not start")
            time.sleep(0.05)
        with open(port_file) as f:
            self.port = int(f.read())

    def stop_server(self):
        self.server.terminate()
        self.server.wait(timeout=60)

    def mirror(self, name):
        """A copy of the site folder served as `name`/, and its base URL."""
        shutil.copytree(self.site, os.path.join(self.dir, "served", name))
        return os.path.join(self.dir, "served", name), f"https://127.0.0.1:{self.port}/{name}/"

    def verify(self, *extra):
        return self.run_publish("verify", "--site", self.site, "--cacert",
                                os.path.join(self.certs, "ca.pem"), *extra)

    def test_the_site_and_a_whole_copy_pass(self):
        for extra in ((), ("--mirror", self.mirror("mirror-good")[1])):
            result = self.verify("--public-key", self.public_key, *extra)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            # The manifest, three zips and two file lists.
            self.assertRegex(result.stdout, r"verify: 6 files checked at https://127\.0\.0\.1:"
                                            r"[0-9]+/(site|mirror-good)/, no problems\n\Z")

    def test_a_missing_and_a_wrong_file_on_a_mirror_are_named(self):
        folder, base = self.mirror("mirror-bad")
        os.remove(os.path.join(folder, "vantorium-0.3.0.zip"))
        with open(os.path.join(folder, "vantorium-0.2.4.files"), "ab") as f:
            f.write(b"x")
        result = self.verify("--mirror", base)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), 3, result.stdout)
        self.assertEqual(lines[0], f"verify: <{base}vantorium-0.2.4.files>: SHA-256 "
                                   f"{lines[0].split('SHA-256 ')[1].split(',')[0]}, the manifest "
                                   f"says {self.entry_attribute('files_sha256')}")
        self.assertEqual(lines[1], f"verify: <{base}vantorium-0.3.0.zip>: HTTP status 404")
        self.assertEqual(lines[2], f"verify: 6 files checked at {base}, 2 problems")

    def test_a_wrong_size_and_an_old_manifest_are_named(self):
        folder, base = self.mirror("mirror-old")
        with open(os.path.join(self.site, MANIFEST), "rb") as f:
            current = f.read()
        with open(os.path.join(folder, MANIFEST), "wb") as f:
            f.write(current.replace(b'serial="', b'serial="1', 1))
        with open(os.path.join(folder, "launcher0.2-0.2.3.zip"), "ab") as f:
            f.write(b"more")
        result = self.verify("--mirror", base)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn(f"verify: <{base}{MANIFEST}>: differs from the site's manifest",
                      result.stdout)
        self.assertRegex(result.stdout, rf"verify: <{base}launcher0\.2-0\.2\.3\.zip>: size "
                                        rf"[0-9]+, the manifest says [0-9]+\n")

    def test_a_manifest_signed_by_another_key_fails_the_signature_check(self):
        other, _ = self.keygen("other.key")
        other_public = self.run_publish("public-key", "--key", other).stdout.strip()
        result = self.verify("--public-key", other_public)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("no signature verifies under the public keys given", result.stdout)

    def test_an_untrusted_server_is_a_problem_not_a_crash(self):
        result = self.run_publish("verify", "--site", self.site)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("cannot be fetched", result.stdout)
        self.assertNotIn("Traceback", result.stderr)

    def entry_attribute(self, name):
        [entry] = [e for e in self.root() if e.tag == "vantorium" and e.get("minor") == "2"]
        return entry.get(name)


if __name__ == "__main__":
    unittest.main()
