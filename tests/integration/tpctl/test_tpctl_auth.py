#!/usr/bin/python3
"""tpctl against simulated TVs whose player asks for device authentication,
run inside the harness's phone namespace: the phone pairs once, presents a
token on every connection, pairs again after the TV forgets it, and never
logs a secret."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from test_tpctl import GRACE, TpctlTest as Base  # noqa: E402
from harnesslib import wait_until  # noqa: E402
from tidelink.authrecords.constants import GUEST_KEY  # noqa: E402

SECONDS = 10


class TpctlAuthTest(Base):
    def run_steps(self, tv, *steps, seconds=SECONDS):
        return self.tpctl("run", "--uuid", tv.ready["uuid"], "--seconds", str(seconds), "--log-level", "7", *steps)

    def stack_log(self):
        with open(os.path.join(self.workdir, "tpctl.err"), encoding="utf-8", errors="replace") as f:
            return f.read()

    @staticmethod
    def exchanges(tv):
        return [e for e in tv.log() if e["event"] == "call" and e["method"] == "authDevice"]

    def assert_no_secret_logged(self, tv):
        """Every secret the TV saw or made, every token and the guest key are
        absent from the phone's log at its most verbose level."""
        log = self.stack_log()
        secrets = [GUEST_KEY]
        for call in self.exchanges(tv):
            secrets += list(call["args"]["params"]["levels"].values())
        for reply in (e for e in tv.log() if e["event"] == "reply" and e["method"] == "authDevice"):
            result = reply.get("result", {}).get("success", {})
            secrets += [result.get("secret", "")] + list(result.get("levels", {}).values())
        secrets += [e["token"] for e in tv.log() if e["event"] == "token"]
        secrets = [s for s in secrets if s]
        self.assertTrue(secrets)
        for secret in secrets:
            self.assertNotIn(secret, log)

    def test_guest_tv_pairs_once_for_many_operations(self):
        tv = self.start_tv("--auth", "guest")
        run = self.run_steps(tv, "@0 getVolume", "@500 setVolume 0.25", "@1000 getVolume", "@1500 getStatus")
        self.assertEqual(0, run.wait(SECONDS + GRACE), run.lines())
        self.assertTrue(all(s["ok"] for s in self.steps(run).values()), run.lines())
        self.assertEqual(1, len(self.exchanges(tv)))
        verdicts = [e["verdict"] for e in tv.log() if e["event"] == "token"]
        self.assertGreaterEqual(len(verdicts), 4)
        self.assertTrue(all(v == [200, "Accepted"] for v in verdicts), verdicts)
        self.assert_no_secret_logged(tv)

    def test_household_tv_refuses_a_phone_without_an_account(self):
        tv = self.start_tv("--auth", "household")
        run = self.run_steps(tv, "@0 getVolume", seconds=4)
        self.assertEqual(1, run.wait(4 + GRACE), run.lines())
        self.assertFalse(self.steps(run)[0]["ok"])
        self.assertIn("Not authorized at requested level", self.stack_log())
        self.assertEqual({}, {k: v for k, v in tv.control("auths")["auths"].items() if v > 100})

    def test_a_forgotten_pairing_fails_one_operation_then_pairs_again(self):
        tv = self.start_tv("--auth", "guest")
        run = self.run_steps(tv, "@0 getVolume", "@6000 getVolume", "@8000 getVolume")
        self.assertTrue(wait_until(lambda: 0 in self.steps(run), timeout=60), run.lines())
        tv.control("forget")
        self.assertEqual(1, run.wait(SECONDS + GRACE), run.lines())
        steps = self.steps(run)
        self.assertEqual([True, False, True], [steps[at]["ok"] for at in (0, 6000, 8000)], steps)
        self.assertEqual(2, len(self.exchanges(tv)))
        self.assert_no_secret_logged(tv)

    def test_exchange_faults_fail_with_their_texts(self):
        tv = self.start_tv("--auth", "guest")
        for fault, text in (("bad-secret@authDevice", "Illegal returned secret"),
                            ("bad-fingerprint@authDevice", "secret fingerprint check failed")):
            with self.subTest(fault):
                tv.control("faults", faults=[fault])
                run = self.run_steps(tv, "@0 getVolume", seconds=4)
                self.assertEqual(1, run.wait(4 + GRACE), run.lines())
                self.assertIn(text, self.stack_log())
                run.stop()

    def write_settings(self, values):
        """The program's settings file as a user edits it, in tpctl's own
        configuration folder."""
        folder = os.path.join(self.workdir, "config", "orbelle")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "settings.ini"), "w", encoding="utf-8") as f:
            f.write("[Settings]\n" + "".join("%s=%s\n" % item for item in values.items()))

    def test_a_tv_with_other_shared_values_pairs_once_they_are_set(self):
        # Each value the TVs of a network share, set to another one on the
        # TV: the phone pairs only once its settings hold the same value.
        other_text = ("Other text that this network's devices encrypt under each TLS key, binding the secrets "
                      "of an exchange to its connection.")
        cases = (("guest-key", "other-key-1", ("--auth", "guest", "--guest-key", "other-key-1")),
                 ("pad-text", other_text, ("--auth", "guest", "--pad-text", other_text)),
                 ("default-account-id", "other-acct1", ("--auth", "household", "--account-id", "other-acct1")))
        for setting, value, tv_args in cases:
            with self.subTest(setting):
                tv = self.start_tv(*tv_args)
                for settings, expected in (({}, 1), ({setting: value}, 0)):
                    self.write_settings(settings)
                    run = self.run_steps(tv, "@0 getVolume", seconds=4)
                    self.assertEqual(expected, run.wait(4 + GRACE), (settings, run.lines()))
                    run.stop()
                self.assertEqual(2, len(self.exchanges(tv)))
                self.assertNotIn(value, self.stack_log())


del Base

if __name__ == "__main__":
    unittest.main()
