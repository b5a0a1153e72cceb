"""Tests of tools/publish signing: keys, signature lines, serial, archive facts."""

import base64
import datetime
import os
import re
import stat
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ed25519, x25519

from test_publish import MANIFEST, PUBLISH, SiteTestCase, snapshot

SIGNATURE_LINE = re.compile(rb"<!--ed25519:([A-Za-z0-9+/]{86}==)-->\n")


def named(extra):
    """A signed publish names its site: the test site is "linux"."""
    return ("--site-name", "linux") if "--sign" in extra else ()


class SigningSite(SiteTestCase):
    """Helpers of the signing tests."""

    def publish_software(self, version, *extra, **options):
        return super().publish_software(version, *extra, *named(extra), **options)

    def publish_launcher(self, version, *extra, **options):
        return super().publish_launcher(version, *extra, *named(extra), **options)

    def keygen(self, name):
        path = os.path.join(self.dir, name)
        result = self.run_publish("keygen", "--out", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        return path, result

    def manifest_bytes(self):
        with open(os.path.join(self.site, MANIFEST), "rb") as f:
            return f.read()

    def split(self):
        """(message, [signature bytes]) as the launcher splits the manifest."""
        data = self.manifest_bytes()
        first = data.find(b"<!--ed25519:")
        if first < 0:
            return data, []
        tail = data[first:]
        lines = SIGNATURE_LINE.findall(tail)
        self.assertEqual(b"".join(b"<!--ed25519:" + l + b"-->\n" for l in lines), tail)
        return data[:first], [base64.b64decode(l) for l in lines]

    def public_key(self, hex_text):
        return ed25519.Ed25519PublicKey.from_public_bytes(bytes.fromhex(hex_text))

    def assert_signed_by(self, public_hexes):
        message, signatures = self.split()
        self.assertEqual(len(signatures), len(public_hexes))
        for signature, public in zip(signatures, public_hexes):
            self.public_key(public).verify(signature, message)  # raises when it does not verify
        return message, signatures

    def serial(self):
        return self.root().get("serial")


class SigningTest(SigningSite):
    def test_keygen_writes_an_owner_only_key_and_prints_only_its_public_key(self):
        previous = os.umask(0)
        try:
            path, result = self.keygen("vendor.key")
        finally:
            os.umask(previous)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertRegex(result.stdout, r"\A[0-9a-f]{64}\n\Z")
        with open(path, "rb") as f:
            pem = f.read()
        key = serialization.load_pem_private_key(pem, password=None)
        self.assertIsInstance(key, ed25519.Ed25519PrivateKey)
        public = key.public_key().public_bytes(serialization.Encoding.Raw,
                                               serialization.PublicFormat.Raw)
        self.assertEqual(result.stdout.strip(), public.hex())
        secret = key.private_bytes(serialization.Encoding.Raw, serialization.PrivateFormat.Raw,
                                   serialization.NoEncryption())
        body = b"".join(pem.splitlines()[1:-1]).decode()
        for output in (result.stdout, result.stderr):
            self.assertNotIn(secret.hex(), output.lower())
            self.assertNotIn(body, output)
        shown = self.run_publish("public-key", "--key", path)
        self.assertEqual(shown.stdout, result.stdout)
        self.assertEqual(shown.stderr, "")
        os.chmod(path, 0o644)
        shown = self.run_publish("public-key", "--key", path)
        self.assertEqual(shown.stdout, result.stdout)
        self.assertIn("is readable by others", shown.stderr)

    def test_keygen_never_overwrites_a_key_file(self):
        path, _ = self.keygen("vendor.key")
        with open(path, "rb") as f:
            before = f.read()
        result = self.run_publish("keygen", "--out", path)
        self.assertEqual(result.returncode, 1)
        self.assertIn("never overwritten", result.stderr)
        self.assertEqual(result.stdout, "")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_signed_publishes_carry_one_fresh_signature_and_a_rising_serial(self):
        key, made = self.keygen("vendor.key")
        public = made.stdout.strip()
        self.publish_software("0.2.4", "--sign", key)
        first, _ = self.assert_signed_by([public])
        self.assertEqual(self.serial(), "1")
        self.assertTrue(first.endswith(b"</root>\n"))
        self.publish_launcher("0.2.3", "--sign", key)
        self.publish_software("0.2.5", "--sign", key, "--sign", key)  # one line per key
        self.assert_signed_by([public])  # the old lines are gone, the new one verifies
        self.assertEqual(self.serial(), "3")

    def test_entries_carry_the_size_and_sha256_of_their_zip_signed_or_not(self):
        key, _ = self.keygen("vendor.key")
        self.publish_software("0.2.4")
        self.publish_launcher("0.2.3", "--sign", key)
        entries = {e.tag: e for e in self.root()}
        for tag, zip_name in (("vantorium", "vantorium-0.2.4.zip"),
                              ("launcher0.2", "launcher0.2-0.2.3.zip")):
            facts = self.archive_facts(zip_name)
            self.assertEqual(entries[tag].get("size"), facts["size"], tag)
            self.assertEqual(entries[tag].get("sha256"), facts["sha256"], tag)
            self.assertRegex(facts["sha256"], r"\A[0-9a-f]{64}\Z")

    def test_two_keys_sign_for_rotation(self):
        old, old_made = self.keygen("old.key")
        new, new_made = self.keygen("new.key")
        self.publish_software("0.2.4", "--sign", old, "--sign", new)
        message, signatures = self.assert_signed_by(
            [old_made.stdout.strip(), new_made.stdout.strip()])
        with self.assertRaises(InvalidSignature):
            self.public_key(old_made.stdout.strip()).verify(signatures[1], message)
        with self.assertRaises(InvalidSignature):
            self.public_key(old_made.stdout.strip()).verify(signatures[0], message + b" ")

    def test_unsigned_publish_keeps_raising_the_serial(self):
        self.publish_software("0.2.4")
        self.publish_software("0.2.5")
        message, signatures = self.split()
        self.assertEqual(signatures, [])
        self.assertEqual(self.serial(), "2")

    def test_an_unsigned_manifest_never_silently_replaces_a_signed_one(self):
        key, _ = self.keygen("vendor.key")
        self.publish_software("0.2.4", "--sign", key)
        before = snapshot(self.site)
        for kind in ("software", "launcher"):
            with self.subTest(kind=kind):
                result = self.run_publish(
                    kind, "--site", self.site, "--key",
                    "vantorium" if kind == "software" else "launcher0.2", "--version", "0.2.5",
                    "--from", self.build if kind == "software" else self.install)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn("--allow-unsigned", result.stderr)
                self.assertIn("nothing written", result.stderr)
                self.assertEqual(snapshot(self.site), before)
        self.publish_software("0.2.5", "--allow-unsigned")
        self.assertEqual(self.split()[1], [])
        self.assertEqual(self.serial(), "2")

    def test_signature_comments_anywhere_are_replaced(self):
        key, made = self.keygen("vendor.key")
        stale = "<!--ed25519:" + "A" * 86 + "==-->"
        os.makedirs(self.site)
        with open(os.path.join(self.site, MANIFEST), "w") as f:
            f.write(f'<?xml version="1.0"?>\n<root serial="41">\n<!-- hand-made -->\n{stale}\n'
                    '<vantorium major="0" minor="1" patch="0" url="https://x/v.zip"/>\n'
                    f'</root>\n{stale}\n\n{stale}\n')
        self.publish_software("0.2.4", "--sign", key)
        message, _ = self.assert_signed_by([made.stdout.strip()])
        self.assertNotIn(b"ed25519", message)
        self.assertIn(b"<!-- hand-made -->", message)
        self.assertEqual(self.serial(), "42")

    def test_keys_and_serials_that_are_refused_leave_the_site_alone(self):
        self.publish_software("0.2.4")
        garbage = os.path.join(self.dir, "garbage.key")
        with open(garbage, "w") as f:
            f.write("not a key\n")
        other = os.path.join(self.dir, "x25519.key")
        with open(other, "wb") as f:
            f.write(x25519.X25519PrivateKey.generate().private_bytes(
                serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                serialization.NoEncryption()))
        cases = [(garbage, "holds no unencrypted PEM private key"),
                 (other, "holds no Ed25519 key"),
                 (os.path.join(self.dir, "missing.key"), "cannot be read")]
        for path, message in cases:
            with self.subTest(path=path):
                before = snapshot(self.site)
                result = self.run_publish("software", "--site", self.site, "--key", "vantorium",
                                          "--version", "0.2.5", "--from", self.build,
                                          "--sign", path)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertEqual(snapshot(self.site), before)
        path = os.path.join(self.site, MANIFEST)
        for serial in ("x", "-1", "", "1.5", "12345678901234567890"):
            with self.subTest(serial=serial):
                tree = ET.parse(path)
                tree.getroot().set("serial", serial)
                tree.write(path)
                before = snapshot(self.site)
                result = self.run_publish("software", "--site", self.site, "--key", "vantorium",
                                          "--version", "0.2.5", "--from", self.build)
                self.assertEqual(result.returncode, 1)
                self.assertIn("unreadable serial", result.stderr)
                self.assertEqual(snapshot(self.site), before)


class SiteAndExpiryTest(SigningSite):
    def refused(self, *args):
        before = snapshot(self.site) if os.path.isdir(self.site) else None
        result = self.run_publish(*args)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("nothing written", result.stderr)
        if before is not None:
            self.assertEqual(snapshot(self.site), before)
        return result.stderr

    def software(self, version, *extra):
        return ("software", "--site", self.site, "--key", "vantorium", "--version", version,
                "--from", self.build, "--base-url", "https://127.0.0.1:8443/", *extra)

    def test_a_signed_manifest_names_its_site_once_and_keeps_it(self):
        key, _ = self.keygen("vendor.key")
        self.assertIn("--site-name", self.refused(*self.software("0.2.4", "--sign", key)))
        self.publish_software("0.2.4", "--sign", key)
        self.assertEqual(self.root().get("site"), "linux")
        # Later publishes keep it without the option; another name is refused.
        result = self.run_publish(*self.software("0.2.5", "--sign", key))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.root().get("site"), "linux")
        self.assertIn("site 'linux', not 'windows'",
                      self.refused(*self.software("0.2.6", "--sign", key, "--site-name", "windows")))
        self.assertIn("site name", self.refused(*self.software("0.2.6", "--sign", key,
                                                               "--site-name", "a b")))

    def expiry(self):
        text = self.root().get("expires")
        self.assertRegex(text, r"\A\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\Z")
        return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ").replace(
            tzinfo=datetime.timezone.utc)

    def test_expires_is_days_from_now_and_never_dropped_silently(self):
        key, _ = self.keygen("vendor.key")
        before = datetime.datetime.now(datetime.timezone.utc)
        self.publish_software("0.2.4", "--sign", key, "--expires", "7")
        after = datetime.datetime.now(datetime.timezone.utc)
        expires = self.expiry()
        week = datetime.timedelta(days=7)
        self.assertGreaterEqual(expires, (before + week).replace(microsecond=0))
        self.assertLessEqual(expires, after + week)
        self.assertIn("--expires", self.refused(*self.software("0.2.5", "--sign", key,
                                                              "--site-name", "linux")))
        for days in ("0", "-1", "367"):
            with self.subTest(days=days):
                self.assertIn("1 to 366 days",
                              self.refused(*self.software("0.2.5", "--sign", key,
                                                          "--expires=" + days)))

    def test_refresh_re_signs_with_a_new_serial_and_expiry_and_nothing_else(self):
        key, made = self.keygen("vendor.key")
        self.publish_software("0.2.4", "--sign", key, "--expires", "1")
        first = self.expiry()
        entries = [ET.tostring(e) for e in self.root()]
        zips = {name for name in os.listdir(self.site) if name != MANIFEST}
        result = self.run_publish("refresh", "--site", self.site, "--sign", key, "--expires", "30")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_signed_by([made.stdout.strip()])
        self.assertEqual(self.serial(), "2")
        self.assertGreater(self.expiry() - first, datetime.timedelta(days=28))
        self.assertEqual([ET.tostring(e) for e in self.root()], entries)
        self.assertEqual({name for name in os.listdir(self.site) if name != MANIFEST}, zips)
        self.assertIn("--sign", self.refused("refresh", "--site", self.site, "--expires", "3"))
        self.assertIn("no manifest", self.refused(
            "refresh", "--site", os.path.join(self.dir, "empty"), "--sign", key, "--expires", "3"))

    def test_serial_prints_the_current_serial_and_stops_at_two_to_the_53(self):
        self.publish_software("0.2.4")
        self.publish_software("0.2.5")
        result = self.run_publish("serial", "--site", self.site)
        self.assertEqual((result.returncode, result.stdout), (0, "2\n"), result.stderr)
        path = os.path.join(self.site, MANIFEST)
        tree = ET.parse(path)
        tree.getroot().set("serial", str(2 ** 53 - 1))
        tree.write(path)
        self.publish_software("0.2.6")
        self.assertEqual(self.serial(), str(2 ** 53))
        self.assertIn("2^53", self.refused(*self.software("0.2.7")))


if __name__ == "__main__":
    unittest.main()
