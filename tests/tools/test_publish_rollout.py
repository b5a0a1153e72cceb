"""Tests of tools/publish's staged rollout: --rollout, the rollout command and status."""

import datetime
import os
import re
import unittest

from test_publish import SiteTestCase, snapshot
from test_publish_signing import SigningTest

TIME = re.compile(r"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\Z")


def days_ago(days):
    moment = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(days=days)
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


class RolloutTest(SiteTestCase):
    def entry(self, version, key="vantorium"):
        for element in self.root():
            if element.tag == key and element.get("patch") == str(version[2]) and \
                    (element.get("major"), element.get("minor")) == tuple(map(str, version[:2])):
                return element
        self.fail(f"no entry {version}")

    def rollout_of(self, version):
        e = self.entry(version)
        return {n: e.get(n) for n in ("rollout", "rollout_since", "rollout_per_day")
                if e.get(n) is not None}

    def status(self):
        result = self.run_publish("status", "--site", self.site)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_software_writes_the_rollout_and_a_later_publish_of_the_line_drops_it(self):
        self.publish_software("0.2.4")
        self.assertEqual(self.rollout_of((0, 2, 4)), {})
        self.publish_software("0.2.5", "--rollout", "10", "--per-day", "20",
                              "--since", "2026-03-01T12:00:00Z")
        self.assertEqual(self.rollout_of((0, 2, 5)),
                         {"rollout": "10", "rollout_since": "2026-03-01T12:00:00Z",
                          "rollout_per_day": "20"})
        self.publish_software("0.3.0", "--rollout", "0")
        rollout = self.rollout_of((0, 3, 0))
        self.assertEqual(rollout["rollout"], "0")
        self.assertRegex(rollout["rollout_since"], TIME)
        self.assertNotIn("rollout_per_day", rollout)
        self.publish_software("0.2.6")
        self.assertEqual(self.rollout_of((0, 2, 6)), {})

    def test_rollout_changes_one_release_in_place_and_raises_the_serial(self):
        self.publish_software("0.2.5", "--rollout", "10", "--per-day", "20")
        self.publish_software("0.3.0", "--rollout", "30")
        other = dict(self.entry((0, 3, 0)).attrib)
        facts = {n: self.entry((0, 2, 5)).get(n) for n in ("url", "size", "sha256", "files")}
        zips = {name: data for name, data in snapshot(self.site).items()
                if name.endswith(".zip")}
        serial = int(self.root().get("serial"))

        result = self.run_publish("rollout", "vantorium-0.2", "--site", self.site, "--to", "0")

        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("publish: vantorium 0.2.5 rollout 0%", result.stdout)
        self.assertEqual(int(self.root().get("serial")), serial + 1)
        rollout = self.rollout_of((0, 2, 5))
        # Stopped for good: the growth of the earlier rollout does not carry over.
        self.assertEqual(rollout["rollout"], "0")
        self.assertNotIn("rollout_per_day", rollout)
        self.assertRegex(rollout["rollout_since"], TIME)
        self.assertEqual({n: self.entry((0, 2, 5)).get(n) for n in facts}, facts)
        self.assertEqual(dict(self.entry((0, 3, 0)).attrib), other)
        self.assertEqual({name: data for name, data in snapshot(self.site).items()
                          if name.endswith(".zip")}, zips)

        result = self.run_publish("rollout", "vantorium-0.2", "--site", self.site, "--to", "40",
                                  "--per-day", "15", "--since", "2026-01-02T03:04:05Z")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.rollout_of((0, 2, 5)),
                         {"rollout": "40", "rollout_since": "2026-01-02T03:04:05Z",
                          "rollout_per_day": "15"})

    def test_refusals_leave_the_site_alone(self):
        self.publish_software("0.2.5", "--rollout", "10")
        self.publish_launcher("0.2.2")
        for args in (["rollout", "vantorium-0.2", "--to", "101"],
                     ["rollout", "vantorium-0.2", "--to", "-1"],
                     ["rollout", "vantorium-0.2", "--to", "5.5"],
                     ["rollout", "vantorium-0.2", "--to", ""],
                     ["rollout", "vantorium-0.2", "--to", "5", "--per-day", "200"],
                     ["rollout", "vantorium-0.2", "--to", "5", "--since", "2026-02-30T00:00:00Z"],
                     ["rollout", "vantorium-0.2", "--to", "5", "--since", "2026-03-01"],
                     ["rollout", "vantorium-0.4", "--to", "5"],
                     ["rollout", "tavrik-0.2", "--to", "5"],
                     ["rollout", "launcher0.2-0.2", "--to", "5"],
                     ["rollout", "vantorium", "--to", "5"],
                     ["rollout", "vantorium-0.256", "--to", "5"],
                     ["software", "--key", "vantorium", "--version", "0.2.6", "--from",
                      self.build, "--rollout", "1000"],
                     ["software", "--key", "vantorium", "--version", "0.2.6", "--from",
                      self.build, "--per-day", "5"]):
            with self.subTest(args=args):
                before = snapshot(self.site)
                result = self.run_publish(*args[:1], "--site", self.site, *args[1:])
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn("nothing written", result.stderr)
                self.assertEqual(snapshot(self.site), before)

    def test_status_prints_each_line_its_release_its_current_rollout_and_the_serial(self):
        self.publish_launcher("0.2.2")
        self.publish_software("0.1.4")
        # From 10 % three days and a bit ago, 20 % a day: 70 % now.
        self.publish_software("0.2.5", "--rollout", "10", "--per-day", "20",
                              "--since", days_ago(3.1))
        self.publish_software("0.3.0", "--rollout", "0", "--since", "2026-03-01T12:00:00Z")
        out = self.status()
        self.assertEqual(out.splitlines()[0], "serial 4, unsigned")
        self.assertIn("launcher0.2: launcher 0.2.2\n", out)
        self.assertIn("vantorium-0.1: 0.1.4, every install\n", out)
        self.assertRegex(out, r"vantorium-0\.2: 0\.2\.5, rollout 70% \(from 10% on \S+Z, "
                              r"\+20% a day\)\n")
        self.assertIn("vantorium-0.3: 0.3.0, rollout 0% (since 2026-03-01T12:00:00Z)\n", out)

        # Growth ends at 100 %; an attribute the launcher would refuse is named as such.
        self.run_publish("rollout", "vantorium-0.2", "--site", self.site, "--to", "90",
                         "--per-day", "50", "--since", days_ago(2.5))
        path = os.path.join(self.site, "version_update_info.xml")
        with open(path) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write(text.replace('rollout="0"', 'rollout="0%"'))
        out = self.status()
        self.assertEqual(out.splitlines()[0], "serial 5, unsigned")
        self.assertIn("vantorium-0.2: 0.2.5, rollout 100% (from 90%", out)
        self.assertIn('vantorium-0.3: 0.3.0, malformed rollout (rollout="0%" rollout_since='
                      '"2026-03-01T12:00:00Z"): launchers refuse this release\n', out)

    def test_status_of_a_site_without_manifest_is_refused(self):
        result = self.run_publish("status", "--site", self.site)
        self.assertEqual(result.returncode, 1)
        self.assertIn("has no manifest", result.stderr)


class SignedRolloutTest(SigningTest):
    """Takes SigningTest's helpers; its own tests run in their own suite (load_tests)."""

    def test_rollout_re_signs_and_keeps_signing_required(self):
        key, _ = self.keygen("vendor.key")
        public = self.run_publish("public-key", "--key", key).stdout.strip()
        self.publish_software("0.2.5", "--sign", key, "--rollout", "20")
        serial = int(self.serial())

        before = snapshot(self.site)
        refused = self.run_publish("rollout", "vantorium-0.2", "--site", self.site, "--to", "0")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("the site's manifest is signed", refused.stderr)
        self.assertEqual(snapshot(self.site), before)

        result = self.run_publish("rollout", "vantorium-0.2", "--site", self.site, "--to", "0",
                                  "--sign", key)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_signed_by([public])
        self.assertEqual(int(self.serial()), serial + 1)
        self.assertIn(b' rollout="0" ', self.manifest_bytes())


def load_tests(loader, tests, pattern):
    suite = loader.loadTestsFromTestCase(RolloutTest)
    suite.addTest(SignedRolloutTest("test_rollout_re_signs_and_keeps_signing_required"))
    return suite


if __name__ == "__main__":
    unittest.main()
