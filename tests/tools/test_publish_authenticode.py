"""Tests of tools/publish launcher signing launcher.exe with Authenticode.

The certificates are made at test time: a test CA, a code-signing certificate it
issued, and a second CA that issued nothing. launcher.exe is the Windows build's
(LAUNCHER_WINDOWS_BUILD) when there is one, else a small PE made with mingw.
"""

import os
import shutil
import subprocess
import unittest
import zipfile

from test_publish import SiteTestCase

LEAF_EXTENSIONS = """[leaf]
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
"""


def run(*args, cwd=None):
    return subprocess.run(list(args), cwd=cwd, capture_output=True, text=True)


def make_ca(folder, name):
    key, cert = os.path.join(folder, name + ".key"), os.path.join(folder, name + ".pem")
    result = run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                 "-out", cert, "-days", "2", "-subj", "/CN=" + name,
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    assert result.returncode == 0, result.stderr
    return key, cert


def make_code_signing_cert(folder, ca_key, ca_cert):
    key, csr = os.path.join(folder, "vendor.key"), os.path.join(folder, "vendor.csr")
    cert, extensions = os.path.join(folder, "vendor.pem"), os.path.join(folder, "leaf.cnf")
    with open(extensions, "w") as f:
        f.write(LEAF_EXTENSIONS)
    for args in (("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                  "-subj", "/CN=Test Vendor"),
                 ("openssl", "x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key,
                  "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", extensions,
                  "-extensions", "leaf")):
        result = run(*args)
        assert result.returncode == 0, result.stderr
    return key, cert


def windows_program(folder):
    """A launcher.exe to sign, or None when neither the build nor mingw is there."""
    build = os.environ.get("LAUNCHER_WINDOWS_BUILD")
    built = os.path.join(build, "source", "app", "launcher.exe") if build else None
    target = os.path.join(folder, "launcher.exe")
    if built and os.path.isfile(built):
        shutil.copyfile(built, target)
        return target
    compiler = shutil.which("i686-w64-mingw32-gcc")
    if compiler is None:
        return None
    source = os.path.join(folder, "stub.c")
    with open(source, "w") as f:
        f.write("int main(void) { return 0; }\n")
    result = run(compiler, source, "-o", target)
    return target if result.returncode == 0 else None


def verify(exe, ca_cert):
    return run("osslsigncode", "verify", "-in", exe, "-CAfile", ca_cert)


@unittest.skipIf(shutil.which("osslsigncode") is None, "osslsigncode is not installed")
class AuthenticodeTest(SiteTestCase):
    def setUp(self):
        super().setUp()
        self.exe = windows_program(self.install)
        if self.exe is None:
            self.skipTest("no Windows build and no mingw compiler")
        with open(self.exe, "rb") as f:
            self.exe_bytes = f.read()
        self.ca_key, self.ca_cert = make_ca(self.dir, "Test CA")
        _, self.other_ca = make_ca(self.dir, "Other CA")
        self.key, self.cert = make_code_signing_cert(self.dir, self.ca_key, self.ca_cert)

    def published_exe(self, version):
        out = os.path.join(self.dir, "published-" + version + ".exe")
        with zipfile.ZipFile(os.path.join(self.site, f"launcher0.2-{version}.zip")) as z:
            with open(out, "wb") as f:
                f.write(z.read("launcher.exe"))
        return out

    def test_a_signed_launcher_verifies_against_its_ca_only(self):
        self.publish_launcher("0.2.3", "--code-sign-cert", self.cert, "--code-sign-key", self.key)
        exe = self.published_exe("0.2.3")
        result = verify(exe, self.ca_cert)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Signature verification: ok", result.stdout)
        self.assertNotEqual(verify(exe, self.other_ca).returncode, 0)
        # The install folder given stays as it was.
        with open(self.exe, "rb") as f:
            self.assertEqual(f.read(), self.exe_bytes)

    def test_without_a_certificate_the_launcher_is_published_unsigned(self):
        self.publish_launcher("0.2.3")
        exe = self.published_exe("0.2.3")
        with open(exe, "rb") as f:
            self.assertEqual(f.read(), self.exe_bytes)
        self.assertNotEqual(verify(exe, self.ca_cert).returncode, 0)

    def test_refusals_write_nothing(self):
        make_ca(self.dir, "Unrelated")  # its key does not match the vendor certificate
        cases = {
            "cert without key": ("--code-sign-cert", self.cert),
            "key without cert": ("--code-sign-key", self.key),
            "missing cert file": ("--code-sign-cert", os.path.join(self.dir, "none.pem"),
                                  "--code-sign-key", self.key),
            "key of another certificate": ("--code-sign-cert", self.cert,
                                           "--code-sign-key", os.path.join(self.dir,
                                                                           "Unrelated.key")),
        }
        for name, extra in cases.items():
            with self.subTest(name):
                result = self.run_publish("launcher", "--site", self.site, "--key", "launcher0.2",
                                          "--version", "0.2.3", "--from", self.install,
                                          "--base-url", "https://updates.example.com/v/", *extra)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("nothing written", result.stderr)
                self.assertFalse(os.path.exists(self.site) and os.listdir(self.site),
                                 os.listdir(self.site) if os.path.exists(self.site) else None)


if __name__ == "__main__":
    unittest.main()
