#!/usr/bin/python3
"""The program's accessibility tree as a screen reader reads it.

AccessibilityBus starts the accessibility bus (at-spi-bus-launcher) on the
test's private session bus; a program started after it (with GTK_A11Y not
"none") registers there. tree(env, pid) reads the tree of that process
in a fresh reader (no cached tree): the controls a user can operate, each
with its role, name, where it is and the stack page it is in, and every
object with what a reader says for it.

Reader(env, pid, folder) is a screen reader at work: a process of its own
that reads the whole tree again and again. press(env, pid, window, name)
presses a button through its accessible action, as a reader's user does.
menu_opened_by(env, pid, act) is what a reader meets in the menu that the
keyboard goes into when act() runs: a popover's menu is no child of what
it opens from in the tree, a reader finds it by the focus.

windows(env, pid) is what a reader's window list finds: each of the
application's children with its role, name and whether it is showing and
active.

Run as a script (`a11y_tree.py PID`) it prints the tree as JSON: tree() runs
it with the system's python3-gi; `--loop`, `--press`, `--menu` and
`--windows` are the reader's, the press's, the menu's and the window list's."""

import json
import os
import re
import subprocess
import sys
import time

LAUNCHER_PLACES = ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher")
BUS_NAME = "org.a11y.Bus"
# Bounds of one reading: a tree deeper or larger than this is a fault of its own.
MAX_DEPTH = 60
MAX_NODES = 20000

# Roles a user operates, by their AT-SPI names; a text field is a text that
# can be edited. List items and cells count when they can take focus or a
# selection (an activatable row or cell).
OPERABLE = {"PUSH_BUTTON", "TOGGLE_BUTTON", "CHECK_BOX", "RADIO_BUTTON", "ENTRY", "PASSWORD_TEXT",
            "SPIN_BUTTON", "SLIDER", "COMBO_BOX", "MENU_ITEM", "CHECK_MENU_ITEM", "RADIO_MENU_ITEM", "LINK",
            "SWITCH"}
ITEMS = {"LIST_ITEM", "TABLE_CELL", "TREE_ITEM"}
# What a reader falls back to when a control has no name: its class.
TYPE_NAME = re.compile(r"(gtkmm__)?(Gtk|Adw|Gdk|WebKit|Orbelle)[A-Za-z0-9_]*")
# The name GTK 4.8 gives whatever has none: its type's.
TOOLKIT_TYPE = re.compile(r"^(Gtk|Gdk|Adw|WebKit)[A-Z]\w*$")


def find_launcher():
    return next((path for path in LAUNCHER_PLACES if os.access(path, os.X_OK)), None)


def says_a_type(name):
    """Whether a reader saying `name` says a toolkit type's name."""
    return TOOLKIT_TYPE.match(name) is not None or "gtkmm__" in name


def is_unnamed(control):
    """No name, a class name, or only the name of its role."""
    name = control["name"].strip()
    return not name or TYPE_NAME.fullmatch(name) is not None or \
        name.lower().replace(" ", "_") == control["role"].lower()


class AccessibilityBus:
    """at-spi-bus-launcher, owned by the test and ended by its pid."""

    def __init__(self, env, timeout=30.0):
        launcher = find_launcher()
        if launcher is None:
            raise AssertionError("at-spi-bus-launcher is needed (package at-spi2-core)")
        self.env = env
        self.process = subprocess.Popen([launcher, "--launch-immediately"], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + timeout
        while not self._owned():
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise AssertionError("the accessibility bus did not start")
            time.sleep(0.1)

    def _owned(self):
        result = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                 "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", BUS_NAME],
                                env=self.env, capture_output=True, text=True, timeout=30)
        return "true" in result.stdout

    def close(self):
        # The launcher ends the bus it started when it ends.
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Reader:
    """Reads the whole tree of process pid in a loop, as a screen reader
    does (read_again_and_again); reads() is how many whole readings it
    finished."""

    def __init__(self, env, pid, folder):
        self.counter = os.path.join(folder, "reader-%d.count" % pid)
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.abspath(__file__), "--loop", str(pid),
                                         self.counter], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def reads(self):
        try:
            with open(self.counter, encoding="utf-8") as counter:
                return int(counter.read() or 0)
        except FileNotFoundError:
            return 0

    def wait_reads(self, count, process, timeout=60.0):
        """Waits until `count` whole readings are done or `process` (the
        program read) ended."""
        deadline = time.monotonic() + timeout
        while self.reads() < count and process.poll() is None:
            if self.process.poll() is not None:
                raise AssertionError("the reader ended (%s)" % self.process.returncode)
            if time.monotonic() > deadline:
                raise AssertionError("the reader did not read the tree %d times in %g s" % (count, timeout))
            time.sleep(0.05)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def press(env, pid, window, name, timeout=30):
    """Presses the shown button `name` through its accessible action, in
    the window titled `window` (any window: None)."""
    result = subprocess.run(["/usr/bin/python3", os.path.abspath(__file__), "--press", str(pid), window or "",
                             name], env=env, capture_output=True, text=True, timeout=timeout)
    if result.returncode != 0:
        raise AssertionError("pressing %r in %r failed: %s" % (name, window, result.stderr.strip()))


def menu_opened_by(env, pid, act, timeout=30):
    """act() (keys that open a menu) with a reader listening: the menu the
    keyboard went into, {"name": its name, "every": each object in it and
    on the way from the focused one to it, with its role, name, the names
    of what labels it and its description}."""
    watcher = subprocess.Popen(["/usr/bin/python3", os.path.abspath(__file__), "--menu", str(pid), str(timeout)],
                               env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    try:
        if watcher.stdout.readline().strip() != "listening":
            raise AssertionError("the menu watcher did not start: %s" % watcher.stderr.read().strip())
        act()
        out, err = watcher.communicate(timeout=timeout + 30)
    finally:
        if watcher.poll() is None:
            watcher.kill()
            watcher.wait()
    if watcher.returncode != 0:
        raise AssertionError("no menu took the keyboard: %s" % err.strip())
    return json.loads(out)


def tree(env, pid, timeout=60):
    """What a fresh reader finds in process pid: {"controls": the visible
    operable controls, "pages": the names inside each outermost stack
    page, "named": every visible object with a name (and whether it is
    sensitive), "every": every object
    with its name, the names of what labels it, its description and a
    label's text}; a
    control's "page"
    is the stack page it is in (None: outside every one), its "window" the
    title of its window, "focused" whether the keyboard is on it."""
    result = subprocess.run(["/usr/bin/python3", os.path.abspath(__file__), str(pid)], env=env,
                            capture_output=True, text=True, timeout=timeout)
    if result.returncode != 0:
        raise AssertionError("reading the accessibility tree failed: %s" % result.stderr.strip())
    return json.loads(result.stdout)


def windows(env, pid, timeout=60):
    """The application's children as a fresh reader finds them: [{"role",
    "name", "showing", "active"}]."""
    result = subprocess.run(["/usr/bin/python3", os.path.abspath(__file__), "--windows", str(pid)], env=env,
                            capture_output=True, text=True, timeout=timeout)
    if result.returncode != 0:
        raise AssertionError("reading the application's windows failed: %s" % result.stderr.strip())
    return json.loads(result.stdout)


def application_of(desktop, pid, timeout=30.0):
    deadline = time.monotonic() + timeout
    while True:
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        if time.monotonic() > deadline:
            return None
        time.sleep(0.2)


def extents(node):
    """x, y, width and height on the screen, or None."""
    from gi.repository import Atspi
    try:
        rect = node.get_extents(Atspi.CoordType.SCREEN)
    except Exception:
        return None
    return [rect.x, rect.y, rect.width, rect.height]


def atspi_application(pid):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    app = application_of(Atspi.get_desktop(0), pid)
    if app is None:
        raise SystemExit("process %d is not on the accessibility bus" % pid)
    return Atspi, app


def read(pid):
    Atspi, app = atspi_application(pid)
    from gi.repository import GLib
    found = []
    named = []
    every = []
    pages = {}
    seen = [0]

    def walk(node, path, depth, page, window):
        seen[0] += 1
        if depth > MAX_DEPTH or seen[0] > MAX_NODES:
            raise SystemExit("the tree is deeper or larger than a reader walks")
        try:
            role = Atspi.Role(node.get_role()).value_nick
            states = node.get_state_set()
            name = node.get_name() or ""
            count = node.get_child_count()
        except GLib.Error:
            # It went while the tree was read (a slide, a closed window).
            return
        key = role.upper().replace("-", "_")
        here = path + ["%s %r" % (role, name)]
        if depth == 1:
            window = name
        # The toolkit keeps every page of a stack in the tree, shown or
        # not: a control belongs to the outermost stack page around it, the
        # first panel with a name (its title) below a window.
        if page is None and depth > 1 and key == "PANEL" and name:
            page = "/".join(here)
        if page is not None:
            pages.setdefault(page, []).append(name)
        operable = key in OPERABLE or (key == "TEXT" and states.contains(Atspi.StateType.EDITABLE)) or \
            (key in ITEMS and (states.contains(Atspi.StateType.FOCUSABLE) or
                               states.contains(Atspi.StateType.SELECTABLE)))
        if name and states.contains(Atspi.StateType.VISIBLE):
            named.append({"role": key, "name": name, "window": window, "box": extents(node),
                          "sensitive": states.contains(Atspi.StateType.SENSITIVE)})
        # A reader says what labels an object too.
        labels = []
        try:
            for relation in node.get_relation_set():
                if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
                    labels += [relation.get_target(i).get_name() or "" for i in range(relation.get_n_targets())]
            description = node.get_description() or ""
            # A label's name is the text it shows.
            shown = Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node)) if key == "LABEL" else None
        except GLib.Error:
            return
        every.append({"role": key, "name": name, "labels": labels, "description": description, "window": window,
                      "where": " > ".join(here[-4:]), "text": shown})
        if operable and states.contains(Atspi.StateType.VISIBLE):
            found.append({"role": key, "name": name, "where": " > ".join(here[-4:]), "page": page,
                          "window": window,
                          "selected": states.contains(Atspi.StateType.SELECTED),
                          "focused": states.contains(Atspi.StateType.FOCUSED), "box": extents(node),
                          "description": description})
        for index in range(count):
            try:
                child = node.get_child_at_index(index)
            except GLib.Error:
                continue
            if child is not None:
                walk(child, here + ["#%d" % index], depth + 1, page, window)

    walk(app, [], 0, None, None)
    return {"controls": found, "pages": pages, "named": named, "every": every}


def said_for(Atspi, node):
    """What a reader says for node: role, name, the names of what labels it,
    its description."""
    labels = []
    for relation in node.get_relation_set():
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            labels += [relation.get_target(i).get_name() or "" for i in range(relation.get_n_targets())]
    return {"role": Atspi.Role(node.get_role()).value_nick.upper().replace("-", "_"), "name": node.get_name() or "",
            "labels": labels, "description": node.get_description() or ""}


def watch_menu(pid, timeout):
    """Prints "listening", then, once the keyboard goes into a menu of
    process pid, what a reader meets there as JSON; exits 1 if none did
    within timeout seconds."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
    met = {}

    def in_menu(node):
        # The outermost menu around node (node itself included).
        menu = None
        for _ in range(MAX_DEPTH):
            if node is None or node.get_role() == Atspi.Role.APPLICATION:
                break
            if node.get_role() == Atspi.Role.MENU:
                menu = node
            node = node.get_parent()
        return menu

    def focused(event):
        try:
            if not event.detail1 or event.source.get_process_id() != pid:
                return
            menu = in_menu(event.source)
            if menu is None:
                return
            every = []
            node = event.source
            while node is not None and node != menu:
                every.append(said_for(Atspi, node))
                node = node.get_parent()

            def walk(node, depth):
                every.append(said_for(Atspi, node))
                for index in range(node.get_child_count() if depth < MAX_DEPTH else 0):
                    child = node.get_child_at_index(index)
                    if child is not None:
                        walk(child, depth + 1)
            walk(menu, 0)
        except GLib.Error:
            return
        met.update({"name": menu.get_name() or "", "every": every})
        Atspi.event_quit()

    listener = Atspi.EventListener.new(focused)
    listener.register("object:state-changed:focused")
    print("listening", flush=True)
    GLib.timeout_add_seconds(timeout, lambda: Atspi.event_quit() or False)
    Atspi.event_main()
    if not met:
        raise SystemExit("no menu of process %d took the keyboard within %d s" % (pid, timeout))
    print(json.dumps(met))


def read_again_and_again(pid, counter):
    """A reader's loop. Each reading finds the program among the desktop's
    applications and walks its tree from its windows, asking each object
    what a reader asks. A reader counts the windows it is told of: the
    toolkit tells when one comes, not when one goes, so it asks for as
    many as it ever counted. An object may go at any time: its questions
    fail, the reading goes on."""
    Atspi, _ = atspi_application(pid)

    def look(node):
        for question in (node.get_role, node.get_name, node.get_state_set):
            try:
                question()
            except Exception:
                pass

    def children(node, at_least=0):
        try:
            count = max(node.get_child_count(), at_least)
        except Exception:
            return
        for index in range(count):
            try:
                child = node.get_child_at_index(index)
            except Exception:
                continue
            if child is not None:
                yield child

    def walk(node, depth, met):
        look(node)
        met.append(node)
        if depth > MAX_DEPTH or len(met) > MAX_NODES:
            return
        for child in children(node):
            walk(child, depth + 1, met)

    windows = 0
    reads = 0
    while True:
        app = application_of(Atspi.get_desktop(0), pid, timeout=0)
        if app is None:
            time.sleep(0.1)
            continue
        # Every question goes to the program, none to what was read before.
        app.clear_cache()
        met = [app]
        look(app)
        for window in children(app, windows):
            walk(window, 1, met)
        try:
            windows = max(windows, app.get_child_count())
        except Exception:
            pass
        reads += 1
        with open(counter + ".new", "w", encoding="utf-8") as out:
            out.write(str(reads))
        os.replace(counter + ".new", counter)


def read_windows(pid):
    Atspi, app = atspi_application(pid)
    found = []
    for index in range(app.get_child_count()):
        window = app.get_child_at_index(index)
        if window is None:
            continue
        states = window.get_state_set()
        found.append({"role": Atspi.Role(window.get_role()).value_nick, "name": window.get_name() or "",
                      "showing": states.contains(Atspi.StateType.SHOWING),
                      "active": states.contains(Atspi.StateType.ACTIVE)})
    return found


def press_button(pid, window, name, timeout=30.0):
    Atspi, app = atspi_application(pid)

    def find(node, depth):
        if depth > MAX_DEPTH:
            return None
        if Atspi.Role(node.get_role()).value_nick in ("push-button", "toggle-button") and \
                node.get_name() == name and node.get_state_set().contains(Atspi.StateType.VISIBLE):
            return node
        for index in range(node.get_child_count()):
            child = node.get_child_at_index(index)
            found = find(child, depth + 1) if child is not None else None
            if found is not None:
                return found
        return None

    from gi.repository import GLib

    # The tree follows what is shown a little later, and an object met may
    # go while it is read: the walk starts again.
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            for index in range(app.get_child_count()):
                top = app.get_child_at_index(index)
                if top is not None and (not window or top.get_name() == window):
                    button = find(top, 0)
                    if button is not None:
                        button.do_action(0)
                        return
        except GLib.GError:
            pass
        time.sleep(0.2)
    raise SystemExit("no button %r shown in a window %r" % (name, window))


if __name__ == "__main__":
    if sys.argv[1] == "--loop":
        read_again_and_again(int(sys.argv[2]), sys.argv[3])
    elif sys.argv[1] == "--menu":
        watch_menu(int(sys.argv[2]), int(sys.argv[3]))
    elif sys.argv[1] == "--press":
        press_button(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "--windows":
        print(json.dumps(read_windows(int(sys.argv[2]))))
    else:
        print(json.dumps(read(int(sys.argv[1]))))
