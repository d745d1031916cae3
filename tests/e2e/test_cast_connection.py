#!/usr/bin/python3
"""Inside a harness with a simulated TV: the program connects to the TV on
its own, shows its splash picture there and remembers the TV; with
automatic connect off a restart rejoins the remembered TV; disconnecting
stops the TV, lets its status go and forgets it; the cast button's list
connects to it again, and the web server then serves that TV first while
64 other hosts on its side hold every worker they share."""

import configparser
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "netns")))
import harness  # noqa: E402
from busy_hosts import served_beside_busy_hosts  # noqa: E402
from orbelle_session import OrbelleSession, wait_until  # noqa: E402
from simtv_log import TvLog  # noqa: E402

SPLASH_METADATA = '{"title":"Orbelle"}'
CONNECT_TIMEOUT = 60


def source_args(record):
    return list(record.get("args", {}).values())


def is_splash(record):
    values = source_args(record)
    return SPLASH_METADATA in values and any(str(v).endswith("/splash.jpg") for v in values)


class CastConnectionTest(unittest.TestCase):
    def set_setting(self, session, key, value):
        parser = configparser.RawConfigParser(strict=False, interpolation=None)
        parser.optionxform = str
        parser.read(session.settings_path, encoding="utf-8")
        parser["Settings"][key] = value
        with open(session.settings_path, "w", encoding="utf-8") as out:
            parser.write(out, space_around_delimiters=False)

    def test_connect_rejoin_and_disconnect(self):
        device = os.environ["ORBELLE_SIMTV_UUID"]
        tv = TvLog()
        session = OrbelleSession()
        self.addCleanup(session.close)

        # First launch: automatic connect is on.
        session.start()
        tv.wait_call("addStatusCallback", timeout=CONNECT_TIMEOUT)
        splash = tv.wait_call("setMediaSource", where=is_splash)
        splash_address = next(str(v) for v in source_args(splash) if str(v).endswith("/splash.jpg"))
        fetched = tv.wait_fetch(splash_address)
        self.assertEqual(fetched.get("status"), 200, fetched)
        wait_until(lambda: session.settings().get("lastPlayerId") == device)
        self.assertEqual(session.quit(), 0)

        # Automatic connect off: the remembered TV is still rejoined.
        self.set_setting(session, "autoconnect", "false")
        mark = tv.mark()
        session.start()
        tv.wait_call("addStatusCallback", after=mark, timeout=CONNECT_TIMEOUT)

        # Disconnecting stops the TV and forgets it.
        mark = tv.mark()
        session.activate("disconnect")
        tv.wait_call("removeStatusCallback", after=mark)
        tv.wait_call("stop", after=mark)
        wait_until(lambda: "lastPlayerId" not in session.settings())

        # The cast button lists the TV; choosing it connects again.
        mark = tv.mark()
        shown = len(session.lines())
        session.activate("connect-device")
        sheet = session.wait_for_alert(after=shown)
        self.assertEqual(sheet["tag"], 1, sheet)
        session.answer_alert(0)
        tv.wait_call("addStatusCallback", after=mark)
        wait_until(lambda: session.settings().get("lastPlayerId") == device)

        # The TV chosen there is the one the web server serves first.
        state = harness.load_state(os.environ["ORBELLE_HARNESS_STATE"])
        session.wait_for_line(r"webserver serves first: %s$" % re.escape(state["sides"]["tv"]["address"]),
                              after=shown)
        splash = tv.wait_call("setMediaSource", after=mark, where=is_splash)
        served_beside_busy_hosts(self, state, next(str(v) for v in source_args(splash)
                                                  if str(v).endswith("/splash.jpg")))
        self.assertEqual(session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
