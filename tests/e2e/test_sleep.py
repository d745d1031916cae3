#!/usr/bin/python3
"""logind on a private system bus (python-dbusmock): the program holds a
delay sleep inhibitor, leaves the front when the machine is about to sleep
(servers stopped, player search closed), lets the sleep go on, and comes
back to the front on waking with a new delay inhibitor."""

import unittest

import dbus
import dbusmock

from orbelle_session import OrbelleSession, wait_until

MANAGER = "org.freedesktop.login1.Manager"


class SleepTest(dbusmock.DBusTestCase):
    @classmethod
    def setUpClass(cls):
        cls.start_system_bus()
        cls.dbus_con = cls.get_dbus(system_bus=True)

    def setUp(self):
        self.logind, self.logind_object = self.spawn_server_template("logind", {})
        self.addCleanup(self.logind.wait)
        self.addCleanup(self.logind.terminate)

    def delay_inhibitors(self):
        return [i for i in self.logind_object.ListInhibitors(dbus_interface=MANAGER)
                if i[0] == "sleep" and i[1] == "Orbelle" and i[3] == "delay"]

    def prepare_for_sleep(self, sleeping):
        self.logind_object.EmitSignal(MANAGER, "PrepareForSleep", "b", [dbus.Boolean(sleeping)],
                                      dbus_interface=dbusmock.MOCK_IFACE)

    def test_sleep_and_wake(self):
        session = OrbelleSession()
        self.addCleanup(session.close)
        session.start()
        wait_until(lambda: len(self.delay_inhibitors()) == 1)

        mark = len(session.lines())
        self.prepare_for_sleep(True)
        session.wait_for_line(r"logind: prepare for sleep", after=mark)
        session.wait_for_line(r"app:proxy stopped", after=mark)
        session.wait_for_line(r"app:webserver stopped", after=mark)
        wait_until(lambda: not self.delay_inhibitors())

        mark = len(session.lines())
        self.prepare_for_sleep(False)
        session.wait_for_line(r"logind: woke up", after=mark)
        session.wait_for_line(r"app:proxy started on port [1-9]", after=mark)
        session.wait_for_line(r"app:webserver started on port [1-9]", after=mark)
        wait_until(lambda: len(self.delay_inhibitors()) == 1)
        self.assertEqual(session.quit(timeout=10), 0)


if __name__ == "__main__":
    unittest.main()
