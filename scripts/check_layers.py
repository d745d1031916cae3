#!/usr/bin/python3
"""Checks that the layers of the tree point one way.

Fails when
  - a file includes a header of a higher layer, or a bare generated header
    ("core_types.h" instead of "interfaces/core/core_types.h");
  - a file below the application includes GLib, GTK, gtkmm or WebKit, or a
    library below it links something that brings their headers;
  - a library links a library of a higher layer;
  - a library's files include a header of another component whose library
    it does not link (directly or through what it links): layers separated
    by include path while everything links everything are no layers;
  - a folder with an only-list includes anything outside it;
  - a folder includes a header its never-list names;
  - a file includes a header of another folder that is not one of that
    folder's public headers.

Test code (tests/ and bench/) is no layer: a library defined under tests/
may build sources of the layers on their own (the fuzz entries build pure
rules of app/ and ui/ without the GLib their folders' libraries bring). But
each test program, benchmark and test library names in its own links a
library of every component whose headers it includes, so that a change to
another library's link interface cannot break it.

usage: check_layers.py --source <repository> --graph <build>/link-graph.tsv
(the graph is written by cmake/LinkGraph.cmake at configure time)
"""

import argparse
import os
import re
import sys

# Lowest first; folders in one row are one layer. A folder that does not
# exist yet keeps its place, so the order holds when it arrives.
LAYERS = [
    ["interfaces"],  # generated Thrift code, by interface: interfaces/<name>/
    ["sdk/cpp/base"],
    ["sdk/thrift/core"],
    ["sdk/cpp/core"],
    # The stack's core, by feature: the message threads, then who offers
    # which service (and the optional activity group beside it), then
    # discovery and the LAN servers, then device authentication.
    ["core/messaging"],
    ["core/registry", "core/activity"],
    ["core/discovery", "core/servers"],
    ["core/auth"],
    ["dac"],
    ["tideplay/core"],
    ["platform/linux"],
    ["tideplay/client"],
    ["streaming", "localmedia", "AdBlocker", "bookmarks"],
    # The application core, by feature: its foundation, the features, the shell.
    ["app/base"],
    ["app/network"],
    ["app/cast", "app/desktop", "app/bookmarks", "app/adblock", "app/channels"],
    # The local cast casts through the cast session's port.
    ["app/localmedia"],
    ["app/shell"],
    # Screen controllers, by feature: the shared view interfaces first, the
    # browser screen (which shows the cast controls) last, in parts: what
    # its parts share, its navigation and found videos, the screen over
    # them; the composition root, which builds them all, above them.
    ["ui/base"],
    ["ui/cast", "ui/localmedia", "ui/bookmarks", "ui/settings", "ui/intro"],
    ["ui/browser/base"],
    ["ui/browser/navigation", "ui/browser/found"],
    ["ui/browser/screen"],
    ["ui/shell"],
    ["browser"],
    ["ui/gtk"],
    ["main"],
    ["tools"],  # drivers of the player client: nothing includes them
]

# The lowest layer that may use GLib, GTK, gtkmm, libadwaita or WebKit.
TOOLKIT_LOWEST = "app/base"
# First component of an include path (".h" dropped) that names them.
TOOLKIT_HEADERS = {
    "glib", "glib-object", "gio", "gobject", "gmodule", "glibmm", "giomm",
    "gtk", "gtkmm", "gdk", "gdkmm", "webkit", "webkit2", "jsc", "adwaita",
}
# Include folders and library names that bring them into a build.
TOOLKIT_BUILD_NAMES = re.compile(r"(^|/|-l)(glib|gio|gobject|gtk|gdk|webkit|javascriptcore|adwaita)[-a-z]*[-0-9.]*(/|$)",
                                 re.IGNORECASE)

# Folders that may include only these headers of other folders (a prefix
# ending in "/" is a whole folder).
ONLY_FROM = {
    "tools": ["tideplay/client/", "sdk/cpp/base/Logger.h", "streaming/", "platform/linux/NetworkInterfaces.h",
              "AdBlocker/"],
}

# Folders that must not include these headers of lower folders, though
# the layers would let them (a prefix ending in "/" is a whole folder): the
# player client reaches the machine only through the stack platform seam
# (sdk/cpp/core/StackPlatform.h); the screens get what they use from the
# root, never from the shell.
NEVER_FROM = {
    "tideplay/client": ["platform/"],
    **{folder: ["app/shell/"] for folder in ["ui/base", "ui/cast", "ui/localmedia", "ui/bookmarks", "ui/settings",
                                             "ui/intro", "ui/browser/base", "ui/browser/navigation",
                                             "ui/browser/found", "ui/browser/screen"]},
}

# A folder's public headers: other folders may include only these (a prefix
# ending in "/" is a whole subfolder). A folder without an entry has not
# named its public headers yet, and every header of it counts as public.
PUBLIC_HEADERS = {
    "core/messaging": ["core/messaging/MessageableThread.h", "core/messaging/SystemMessage.h",
                       "core/messaging/ExtensibleMessage.h"],
    "core/registry": ["core/registry/ServiceRouter.h", "core/registry/RegistrarService.h",
                      "core/registry/DeviceManagerService.h", "core/registry/DeviceServicesFetch.h",
                      "core/registry/ConnectionPeer.h", "core/registry/DiscoveryManagerIf.h",
                      "core/registry/ExplorerIf.h", "core/registry/ExplorerMessage.h"],
    "core/activity": ["core/activity/ActivityManager.h", "core/activity/TimerManagerExpiryTimer.h"],
    "core/discovery": ["core/discovery/DiscoveryManager.h", "core/discovery/BonjourExplorerPlatform.h",
                       "core/discovery/BonjourExplorerHelperIf.h"],
    "core/servers": ["core/servers/SocketForwardEngine.h", "core/servers/AuthService_server.h",
                     "core/servers/TTidelinkAuthenticatedTransport.h"],
    "core/auth": ["core/auth/AuthServers.h", "core/auth/SharedAuthValues.h"],
    # The application core. Its foundation (log, settings, paths, the
    # notification centre, the navigator, the product addresses) serves
    # every feature above it.
    # The interfaces the shell and the screens implement (the navigator, the
    # browser screen and support-mail slots, the idle inhibitor, the slots that
    # hold them) and the two
    # recording stand-ins (analytics, the silent player) are here too, so
    # the screens need nothing of the shell.
    "app/base": ["app/base/AppLog.h", "app/base/AppPaths.h", "app/base/AppSettings.h", "app/base/DeviceInfo.h",
                 "app/base/GlibMainQueue.h", "app/base/Localization.h", "app/base/MediaTimes.h",
                 "app/base/Navigator.h", "app/base/NotificationCenter.h", "app/base/ProductAddresses.h",
                 "app/base/Resources.h", "app/base/BrowserScreen.h", "app/base/FeedbackHook.h",
                 "app/base/IdleInhibitor.h", "app/base/Analytics.h", "app/base/SilentPlayer.h",
                 "app/base/ScreenSlots.h"],
    "app/network": ["app/network/HttpFetch.h", "app/network/QueuedHttpFetch.h", "app/network/HostResolver.h",
                    "app/network/CheckNetworkPolicy.h", "app/network/NetworkConditions.h",
                    "app/network/NeighbourProbe.h", "app/network/NetInfo.h", "app/network/LanAddress.h"],
    # The cast session and what it takes and sends (the lease that keeps
    # what the TV was handed served); the hand-off's rules for the cast
    # screens; the player client.
    "app/cast": ["app/cast/CastSession.h", "app/cast/CastState.h", "app/cast/FoundVideo.h",
                 "app/cast/VideoAddress.h", "app/cast/HandoffPlan.h", "app/cast/HandoffRequests.h",
                 "app/cast/HlsMasterPlaylist.h", "app/cast/LocalMediaCastPort.h", "app/cast/PlayerClient.h",
                 "app/cast/ServingLease.h", "app/cast/KnownTvAddresses.h", "app/cast/HandOverUnderWay.h",
                 "app/cast/CastTurns.h"],
    "app/desktop": ["app/desktop/MprisService.h", "app/desktop/NowPlaying.h", "app/desktop/RemoteCommands.h",
                    "app/desktop/MailComposer.h", "app/desktop/XdgEmailComposer.h", "app/desktop/DeviceReport.h"],
    "app/bookmarks": ["app/bookmarks/FirstBookmarks.h", "app/bookmarks/SyncFolder.h"],
    "app/localmedia": ["app/localmedia/PixbufImageConverter.h", "app/localmedia/LocalCast.h"],
    "app/adblock": ["app/adblock/AdBlockLaunch.h"],
    "app/channels": ["app/channels/ChannelParserOperation.h"],
    # The delegate and what the composition root builds beside it.
    "app/shell": ["app/shell/AppDelegate.h", "app/shell/Lifecycle.h", "app/shell/AppCastEnvironment.h",
                  "app/shell/UserAgent.h", "app/shell/MachineLanAddress.h", "app/shell/CrashReports.h",
                  "app/shell/Homepage.h", "app/shell/UrlOpener.h"],
    # Screen controllers: each feature's controllers and view interfaces.
    # ui/base holds the view interfaces every screen shares.
    "ui/base": ["ui/base/ActivityOverlay.h", "ui/base/AlertPresenter.h", "ui/base/ClockTime.h",
                "ui/base/ScriptValue.h", "ui/base/Toast.h", "ui/base/WebView.h", "ui/base/WebsiteData.h"],
    "ui/cast": ["ui/cast/CastPicker.h", "ui/cast/VideoHandoff.h", "ui/cast/MediaControls.h", "ui/cast/PlaybackBar.h",
                "ui/cast/HandoffServices.h", "ui/cast/TvReport.h"],
    "ui/localmedia": ["ui/localmedia/LocalMediaController.h", "ui/localmedia/LocalMediaView.h"],
    "ui/bookmarks": ["ui/bookmarks/BookmarksController.h", "ui/bookmarks/BookmarksView.h"],
    "ui/settings": ["ui/settings/SettingsController.h", "ui/settings/SettingsView.h", "ui/settings/MenuController.h",
                    "ui/settings/AdBlockerLists.h"],
    # The desktop's About window takes only the version line from its
    # controller.
    "ui/intro": ["ui/intro/IntroController.h", "ui/intro/IntroView.h", "ui/intro/AboutController.h",
                 "ui/intro/RelatedAppsController.h", "ui/intro/RelatedAppsView.h"],
    # The browser screen's parts. What they share: the screen's page as the
    # navigation and the found videos see it, the cast link, the address
    # rules.
    "ui/browser/base": ["ui/browser/base/ScreenPage.h", "ui/browser/base/BrowserCastLink.h",
                        "ui/browser/base/AddressRules.h"],
    # The navigation the root makes, the network warnings, and the content
    # rules (with the store browser/ implements).
    "ui/browser/navigation": ["ui/browser/navigation/BrowserNavigation.h", "ui/browser/navigation/NetworkWarnings.h",
                              "ui/browser/navigation/ContentRules.h"],
    # The found videos' owner (with the row ui/gtk draws), the page
    # messages browser/ registers, the share texts, the playlist capture
    # the root makes over its web server (and whose files the launch and
    # the shutdown remove).
    "ui/browser/found": ["ui/browser/found/FoundVideosController.h", "ui/browser/found/PageMessage.h",
                         "ui/browser/found/ItemSources.h", "ui/browser/found/PlaylistCapture.h"],
    # The screen the root makes and the GTK page drives, its view, the cast
    # events' routes.
    "ui/browser/screen": ["ui/browser/screen/BrowserController.h", "ui/browser/screen/BrowserView.h",
                          "ui/browser/screen/CastEventRouter.h"],
    # The root and each screen's wiring, and the window's plain rules the toolkit's window follows.
    "ui/shell": ["ui/shell/CompositionRoot.h", "ui/shell/BrowserWiring.h", "ui/shell/CastWiring.h",
                 "ui/shell/LocalMediaWiring.h", "ui/shell/MenuWiring.h", "ui/shell/AppActionTable.h",
                 "ui/shell/WindowTitle.h", "ui/shell/SpaceKey.h", "ui/shell/WindowGeometry.h",
                 "ui/shell/ThemeChoice.h"],
}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
GENERATED_PREFIX = "interfaces/"
LIBRARY_TYPES = {"STATIC_LIBRARY", "SHARED_LIBRARY", "OBJECT_LIBRARY", "MODULE_LIBRARY", "INTERFACE_LIBRARY"}

RANK = {folder: rank for rank, row in enumerate(LAYERS) for folder in row}

TEST_FOLDERS = ("tests", "bench")
# Where test code's includes are found besides the top ("support/TempFolder.h").
TEST_INCLUDE_FOLDER = "tests"


def folder_of(path):
    """The layer folder a repository path belongs to (the longest match), or None."""
    best = None
    for folder in RANK:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def component_of(path):
    """What an included path belongs to: its layer folder, or interfaces/<name>."""
    if path.startswith(GENERATED_PREFIX):
        parts = path.split("/")
        return "/".join(parts[:2]) if len(parts) > 2 else "interfaces"
    return folder_of(path)


def generated_headers(root):
    """Header names the Thrift generator makes for the interfaces/*.thrift."""
    names = set()
    folder = os.path.join(root, "interfaces")
    for entry in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        if not entry.endswith(".thrift"):
            continue
        stem = entry[:-len(".thrift")]
        names.update({stem + "_types.h", stem + "_constants.h"})
        with open(os.path.join(folder, entry), encoding="utf-8") as idl:
            names.update(name + ".h" for name in re.findall(r"^\s*service\s+(\w+)", idl.read(), re.MULTILINE))
    return names


class Tree:
    """The repository's layered files and what each includes."""

    def __init__(self, root):
        self.root = root
        self.generated = generated_headers(root)
        self.includes = {}  # path -> [(line number, text, resolved path or None)]
        for top in sorted({folder.split("/")[0] for folder in RANK} | set(TEST_FOLDERS)):
            for directory, _, files in os.walk(os.path.join(root, top)):
                for name in sorted(files):
                    if name.endswith(SOURCE_SUFFIXES):
                        path = os.path.relpath(os.path.join(directory, name), root)
                        if folder_of(path) or is_test_code(path):
                            self.includes[path] = self._read(path)

    def _read(self, path):
        found = []
        with open(os.path.join(self.root, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if match:
                    text = match.group(2)
                    found.append((number, text, self._resolve(path, text)))
        return found

    def _resolve(self, path, text):
        if text.startswith(GENERATED_PREFIX):
            return text
        if os.path.isfile(os.path.join(self.root, text)):
            return os.path.normpath(text)
        beside = os.path.normpath(os.path.join(os.path.dirname(path), text))
        if os.path.isfile(os.path.join(self.root, beside)):
            return beside
        if is_test_code(path):
            shared = os.path.join(TEST_INCLUDE_FOLDER, text)
            if os.path.isfile(os.path.join(self.root, shared)):
                return os.path.normpath(shared)
        return None


class Graph:
    """The build's targets as cmake/LinkGraph.cmake wrote them."""

    def __init__(self, graph_file, root):
        self.targets = {}
        with open(graph_file, encoding="utf-8") as lines:
            for line in lines:
                fields = line.rstrip("\n").split("\t")
                if len(fields) != 6:
                    continue
                name, kind, folder, links, sources, includes = fields
                folder = os.path.relpath(folder, root)
                sources = [os.path.relpath(s if os.path.isabs(s) else os.path.join(root, folder, s), root)
                           for s in sources.split(";") if s]
                self.targets[name] = {
                    "type": kind,
                    "folder": folder,
                    "links": [clean for clean in map(clean_link, links.split(";")) if clean],
                    "sources": sources,
                    "includes": [i for i in includes.split(";") if i],
                }

    def closure(self, name):
        seen, todo = set(), [name]
        while todo:
            current = todo.pop()
            if current in seen:
                continue
            seen.add(current)
            todo.extend(self.targets.get(current, {}).get("links", []))
        seen.discard(name)
        return seen

    def layer_of(self, name):
        """The highest layer folder among a target's sources, else its folder's."""
        target = self.targets[name]
        folders = [folder_of(s) for s in target["sources"]] + [folder_of(target["folder"])]
        folders = [f for f in folders if f]
        return max(folders, key=RANK.get) if folders else None

    def libraries_of(self, component):
        """The library targets that export a component's headers."""
        found = []
        for name, target in self.targets.items():
            if target["type"] not in LIBRARY_TYPES or name.count("::"):
                continue
            if component.startswith(GENERATED_PREFIX):
                marker = "/gen/" + component + "/"
                if any(marker in "/" + s for s in target["sources"]):
                    found.append(name)
            elif target["folder"] == component:
                found.append(name)
        return found


def is_test_code(path):
    return any(path == top or path.startswith(top + "/") for top in TEST_FOLDERS)


def clean_link(item):
    item = item.strip()
    match = re.fullmatch(r"\$<LINK_ONLY:([^<>]+)>", item)
    if match:
        return match.group(1)
    return "" if not item or item.startswith("$<") else item


def listed(path, entries):
    """Whether a path is one of the entries or lies under one ending in "/"."""
    return any(path == entry or (entry.endswith("/") and path.startswith(entry)) for entry in entries)


def check(root, graph):
    tree = Tree(root)
    problems = []

    def report(path, line, message):
        problems.append(f"{path}:{line}: {message}" if line else f"{path}: {message}")

    toolkit_rank = RANK[TOOLKIT_LOWEST]
    for path, includes in tree.includes.items():
        folder = folder_of(path)
        if folder is None:
            continue
        for line, text, resolved in includes:
            if resolved is None:
                first = text.split("/")[0]
                if first.endswith(".h"):
                    first = first[:-2]
                if first in TOOLKIT_HEADERS and RANK[folder] < toolkit_rank:
                    report(path, line, f"{folder}/ is below {TOOLKIT_LOWEST}/ and includes <{text}>")
                if os.path.basename(text) in tree.generated:
                    report(path, line, f'bare generated header "{text}": include it as '
                                       f'"{GENERATED_PREFIX}<interface>/{os.path.basename(text)}"')
                continue
            other = component_of(resolved)
            if other is None or folder_of(resolved) == folder:
                continue
            if RANK[folder_of(resolved)] > RANK[folder]:
                report(path, line, f"{folder}/ includes {resolved} of the higher layer {folder_of(resolved)}/")
            allowed = ONLY_FROM.get(folder)
            if allowed is not None and not listed(resolved, allowed):
                report(path, line, f"{folder}/ may include only {', '.join(allowed)}; not {resolved}")
            denied = NEVER_FROM.get(folder)
            if denied is not None and listed(resolved, denied):
                report(path, line, f"{folder}/ may not include {resolved} ({', '.join(denied)} only through a seam)")
            public = PUBLIC_HEADERS.get(folder_of(resolved))
            if public is not None and not listed(resolved, public):
                report(path, line, f"{resolved} is not a public header of {folder_of(resolved)}/ "
                                   f"(those are {', '.join(public)})")

    for name in sorted(graph.targets):
        target = graph.targets[name]
        folder = graph.layer_of(name)
        if folder is None or "::" in name or is_test_code(target["folder"]):
            continue
        closure = graph.closure(name)
        for linked in sorted(l for l in target["links"] if l in graph.targets):
            other = graph.layer_of(linked)
            if other and other != folder and RANK[other] > RANK[folder]:
                report(target["folder"], 0, f"library {name} ({folder}/) links {linked} of the higher layer {other}/")
        if RANK[folder] < toolkit_rank:
            for reached in sorted(closure | {name}):
                names = [reached] + graph.targets.get(reached, {}).get("includes", [])
                if any(TOOLKIT_BUILD_NAMES.search(n) for n in names):
                    report(target["folder"], 0, f"{name} ({folder}/ is below {TOOLKIT_LOWEST}/) reaches {reached}, "
                                                f"which brings GLib, GTK or WebKit")
        for path, line, resolved in files_of(tree, target, folder):
            other = component_of(resolved)
            if other is None or other == folder:
                continue
            libraries = graph.libraries_of(other)
            if not libraries:
                report(path, line, f"{resolved} belongs to {other}/, which has no library to link")
            elif not closure.intersection(libraries):
                report(path, line, f"{name} includes {resolved} but does not link {' or '.join(libraries)}")

    for name in sorted(graph.targets):
        target = graph.targets[name]
        if "::" in name or not is_test_code(target["folder"]):
            continue
        own_links = set(target["links"])
        # Components whose sources the target, or a test library it links,
        # compiles itself need no library of their own.
        built = {component_of(s) for linked in [name] + sorted(own_links & set(graph.targets))
                 if linked == name or is_test_code(graph.targets[linked]["folder"])
                 for s in graph.targets[linked]["sources"]}
        for path, line, resolved in test_files_of(tree, graph, name):
            other = test_component_of(graph, resolved)
            if other is None or other in built or other == target["folder"] or resolved.endswith(COMPILED_SUFFIXES):
                continue
            libraries = [library for library in graph.libraries_of(other) if library != name]
            if not libraries:
                report(path, line, f"{resolved} belongs to {other}/, which has no library to link")
            elif not own_links.intersection(libraries):
                report(path, line, f"{name} includes {resolved} but does not name {' or '.join(libraries)} "
                                   f"among its own links")
    return problems


COMPILED_SUFFIXES = (".cpp", ".cc", ".c")


def test_component_of(graph, path):
    """What a header included by test code belongs to: a layer component, or
    the test folder whose library compiles its source (tests/support); a
    test helper that is a header alone belongs to none."""
    component = component_of(path)
    if component is not None or not is_test_code(path):
        return component
    stem = os.path.splitext(path)[0]
    compiled = any(os.path.splitext(source)[0] == stem
                   for target in graph.targets.values() if target["type"] in LIBRARY_TYPES
                   for source in target["sources"])
    return os.path.dirname(path) if compiled else None


def test_files_of(tree, graph, name):
    """Includes of a test target's sources, and of the test headers they reach
    that no other library of the tests exports."""
    library_folders = {t["folder"] for n, t in graph.targets.items()
                       if n != name and t["type"] in LIBRARY_TYPES and is_test_code(t["folder"])}
    return reached_includes(tree, graph.targets[name]["sources"],
                            lambda path: is_test_code(path) and os.path.dirname(path) not in library_folders)


def files_of(tree, target, folder):
    """Includes of a target's sources and of its own folder's headers they reach."""
    return reached_includes(tree, target["sources"], lambda path: folder_of(path) == folder)


def reached_includes(tree, sources, enters):
    """Includes of the sources, and of the files they include that the walk
    enters (those for which `enters` is true) in their place."""
    todo = [s for s in sources if s in tree.includes]
    seen = set()
    while todo:
        path = todo.pop()
        if path in seen:
            continue
        seen.add(path)
        for line, _, resolved in tree.includes[path]:
            if resolved is None:
                continue
            if resolved in tree.includes and enters(resolved):
                todo.append(resolved)
            else:
                yield path, line, resolved


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--graph", required=True)
    args = parser.parse_args()
    root = os.path.realpath(args.source)
    problems = check(root, Graph(args.graph, root))
    for problem in problems:
        print(problem)
    print(f"layers: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
