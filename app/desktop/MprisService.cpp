/*
 * Publishes the TV's media on the session bus as an MPRIS player. The constructor requests the bus
 * name; once the bus is acquired, the root and player interfaces from the embedded XML are
 * registered at one object path and served by one vtable. Property reads are answered from the
 * last NowPlaying stored by `update`, which also diffs the old and new player properties and emits
 * PropertiesChanged for the ones that differ. Incoming method calls become RemoteCommands calls,
 * and player methods act only while media is reported loaded. Times on the bus are microseconds,
 * converted from the seconds NowPlaying holds.
 */
#include "app/desktop/MprisService.h"

#include "app/base/AppLog.h"
#include "app/base/MediaTimes.h"
#include "app/desktop/RemoteCommands.h"

#include <giomm/dbusownname.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orbelle::app {

namespace {

constexpr char kLogTag[] = "app";
constexpr char kObjectPath[] = "/org/mpris/MediaPlayer2";
constexpr char kRootInterface[] = "org.mpris.MediaPlayer2";
constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
constexpr char kNoTrack[] = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
constexpr char kTrackPrefix[] = "/org/orbelle/Orbelle/track/";
constexpr char kTitle[] = "Orbelle (Razu TV)";

// Every property is read-only, so the vtable needs no setter. The XML is parsed once in the
// constructor, and each interface is looked up by name at registration.
constexpr char kIntrospection[] = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

Glib::VariantBase boolean(bool value) { return Glib::Variant<bool>::create(value); }
Glib::VariantBase text(const std::string& value) { return Glib::Variant<Glib::ustring>::create(value); }
Glib::VariantBase number(double value) { return Glib::Variant<double>::create(value); }
// An empty string array, used for the supported URI schemes and MIME types and as the invalidated
// list of PropertiesChanged.
Glib::VariantBase texts() { return Glib::Variant<std::vector<Glib::ustring>>::create({}); }

// At most the longest media shown: a TV's 2^63-1 ms is no overflow here.
std::int64_t microseconds(double seconds) {
    // Non-finite, zero or negative seconds (including the -1 of no value) give 0. Otherwise the
    // value is clamped and rounded, e.g. 1.5 s gives 1500000 µs.
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    return static_cast<std::int64_t>(std::llround(std::min(seconds, kLongestMediaSeconds) * 1e6));
}

std::string playbackStatus(const NowPlaying& nowPlaying) {
    if (!nowPlaying.loaded)
        return "Stopped";
    // State 3 (playing) and 5 (buffering) both report Playing, and 4 reports Paused. Any other
    // state, or nothing loaded, reports Stopped.
    switch (nowPlaying.mediaState) {
    case 3:
    case 5:
        return "Playing";
    case 4:
        return "Paused";
    default:
        return "Stopped";
    }
}

} // namespace

MprisService::MprisService(RemoteCommands& commands, Options options)
    : commands_(commands), options_(std::move(options)),
      introspection_(Gio::DBus::NodeInfo::create_for_xml(kIntrospection)),
      vtable_(sigc::mem_fun(*this, &MprisService::onMethodCall), sigc::mem_fun(*this, &MprisService::onGetProperty)) {
    // The name is requested asynchronously: `onBusAcquired` registers the objects, the second
    // callback sets `owned_`, and losing the name clears it. `ownerId_` is kept so the destructor
    // can release the name.
    ownerId_ = Gio::DBus::own_name(
        Gio::DBus::BusType::SESSION, options_.busName, sigc::mem_fun(*this, &MprisService::onBusAcquired),
        [this](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&) { owned_ = true; },
        [this](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring& name) {
            owned_ = false;
            APPLOGW("media controls: the bus name %s is not ours", name.c_str());
        });
}

// Registration ids of 0 mean nothing was registered, so only real registrations are undone before
// the name is released.
MprisService::~MprisService() {
    if (connection_) {
        if (playerRegistration_)
            connection_->unregister_object(playerRegistration_);
        if (rootRegistration_)
            connection_->unregister_object(rootRegistration_);
    }
    Gio::DBus::unown_name(ownerId_);
}

std::string MprisService::trackId(const NowPlaying& nowPlaying) {
    if (!nowPlaying.loaded)
        return kNoTrack;
    // Each cast gets its own object path, e.g. castNumber 7 gives ".../track/7". SetPosition
    // compares against this path.
    return kTrackPrefix + std::to_string(nowPlaying.castNumber);
}

void MprisService::onBusAcquired(const Glib::RefPtr<Gio::DBus::Connection>& connection, const Glib::ustring&) {
    // The connection is stored before registering, so signals go out even if registration throws.
    // A throw leaves the unassigned ids at 0, and a failing root registration skips the player
    // one.
    connection_ = connection;
    try {
        rootRegistration_ = connection->register_object(kObjectPath, introspection_->lookup_interface(kRootInterface), vtable_);
        playerRegistration_ =
            connection->register_object(kObjectPath, introspection_->lookup_interface(kPlayerInterface), vtable_);
    } catch (const Glib::Error& error) {
        APPLOGW("media controls: cannot register %s: %s", kObjectPath, error.what());
    }
}

MprisService::Properties MprisService::rootProperties() const {
    return {
        {"CanQuit", boolean(true)},
        {"CanRaise", boolean(true)},
        {"HasTrackList", boolean(false)},
        {"Identity", text("Orbelle")},
        {"DesktopEntry", text(options_.desktopEntry)},
        {"SupportedUriSchemes", texts()},
        {"SupportedMimeTypes", texts()},
    };
}

MprisService::Properties MprisService::playerProperties(const NowPlaying& nowPlaying) const {
    // The track id is always present. Title, album and art appear only while loaded. Length
    // appears only for a positive duration, so unknown (-1) and live (0) omit it.
    Properties metadata{
        {"mpris:trackid", Glib::Variant<Glib::DBusObjectPathString>::create(trackId(nowPlaying))},
    };
    if (nowPlaying.loaded) {
        metadata["xesam:title"] = text(kTitle);
        metadata["xesam:album"] = text(nowPlaying.album);
        if (nowPlaying.duration > 0)
            metadata["mpris:length"] = Glib::Variant<gint64>::create(microseconds(nowPlaying.duration));
        if (!options_.artUrl.empty())
            metadata["mpris:artUrl"] = text(options_.artUrl);
    }
    const bool registered = nowPlaying.commandsRegistered;
    // A duration of -1 (not known yet) counts as seekable; 0 is live.
    const bool seekable = registered && nowPlaying.duration != 0;
    // Position is not in this map: `onGetProperty` computes it on each read, so it never appears
    // in PropertiesChanged.
    return {
        {"PlaybackStatus", text(playbackStatus(nowPlaying))},
        {"Rate", number(1.0)},
        {"MinimumRate", number(1.0)},
        {"MaximumRate", number(1.0)},
        {"Volume", number(1.0)},
        {"Metadata", Glib::Variant<Properties>::create(metadata)},
        {"CanControl", boolean(registered)},
        {"CanPlay", boolean(registered)},
        {"CanPause", boolean(registered)},
        {"CanSeek", boolean(seekable)},
        {"CanGoNext", boolean(seekable)},
        {"CanGoPrevious", boolean(seekable)},
    };
}

void MprisService::update(const NowPlaying& nowPlaying) {
    // `before` comes from the stored value before it is overwritten. The new value is stored even
    // without a connection, so property reads and the next diff use it.
    const Properties before = playerProperties(nowPlaying_);
    nowPlaying_ = nowPlaying;
    if (!connection_)
        return;
    const Properties after = playerProperties(nowPlaying_);
    Properties changed;
    // Variants are compared by value. A new album changes the nested Metadata map, so Metadata is
    // sent again as a whole.
    for (const auto& [name, value] : after) {
        const auto old = before.find(name);
        if (old == before.end() || !old->second.equal(value))
            changed.emplace(name, value);
    }
    if (changed.empty())
        return;
    // The signal body is the tuple (interface name, changed map, empty invalidated list), emitted
    // on the standard Properties interface with no destination.
    const auto body = Glib::VariantContainerBase::create_tuple(
        {text(kPlayerInterface), Glib::Variant<Properties>::create(changed), texts()});
    connection_->emit_signal(kObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged", {}, body);
}

void MprisService::seeked(double positionSeconds) {
    if (!connection_)
        return;
    const auto body = Glib::VariantContainerBase::create_tuple(Glib::Variant<gint64>::create(microseconds(positionSeconds)));
    connection_->emit_signal(kObjectPath, kPlayerInterface, "Seeked", {}, body);
}

void MprisService::onGetProperty(Glib::VariantBase& property, const Glib::RefPtr<Gio::DBus::Connection>&,
                                 const Glib::ustring&, const Glib::ustring&, const Glib::ustring& interfaceName,
                                 const Glib::ustring& propertyName) {
    // Position is read live through `shownPosition`; it is 0 when nothing is loaded.
    if (interfaceName == kPlayerInterface && propertyName == "Position") {
        property = Glib::Variant<gint64>::create(
            nowPlaying_.loaded ? microseconds(shownPosition(nowPlaying_.position, nowPlaying_.duration)) : 0);
        return;
    }
    // The full map is rebuilt on each read. An unknown name leaves `property` untouched.
    const Properties all = interfaceName == kRootInterface ? rootProperties() : playerProperties(nowPlaying_);
    const auto found = all.find(propertyName);
    if (found != all.end())
        property = found->second;
}

void MprisService::onMethodCall(const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&,
                                const Glib::ustring&, const Glib::ustring& interfaceName,
                                const Glib::ustring& methodName, const Glib::VariantContainerBase& parameters,
                                const Glib::RefPtr<Gio::DBus::MethodInvocation>& invocation) {
    // Any interface other than the root one is handled as the player interface.
    if (interfaceName == kRootInterface) {
        if (methodName == "Raise")
            commands_.raise();
        else if (methodName == "Quit")
            commands_.quit();
    } else {
        runPlayerMethod(methodName, parameters);
    }
    // Every method answers success, whether it acted or not.
    invocation->return_value(Glib::VariantContainerBase());
}

void MprisService::runPlayerMethod(const Glib::ustring& method, const Glib::VariantContainerBase& parameters) {
    // With nothing loaded the call is ignored, yet `onMethodCall` still answers success.
    if (!commands_.isMediaLoaded())
        return;
    if (method == "Play") {
        commands_.play();
    } else if (method == "Pause") {
        commands_.pause();
    } else if (method == "PlayPause") {
        // Whether to play or pause is decided from `commands_`, not from the stored `nowPlaying_`
        // state.
        if (commands_.isPlayingMedia())
            commands_.pause();
        else
            commands_.play();
    } else if (method == "Next") {
        commands_.fastForward();
    } else if (method == "Previous") {
        commands_.rewind();
    } else if (method == "Seek") {
        Glib::Variant<gint64> offset;
        parameters.get_child(offset, 0);
        // Microseconds become milliseconds by integer division, truncating toward zero: -2500000
        // gives -2500, and 1500 gives 1.
        commands_.seekBy(offset.get() / 1000);
    } else if (method == "SetPosition") {
        Glib::Variant<Glib::DBusObjectPathString> track;
        Glib::Variant<gint64> position;
        parameters.get_child(track, 0);
        parameters.get_child(position, 1);
        // A position for any other track path, such as one from an earlier cast, is dropped.
        // Microseconds are truncated to whole seconds: 90500000 gives 90.
        if (std::string(track.get()) == trackId(nowPlaying_))
            commands_.seekTo(position.get() / 1000000);
    }
    // Stop and OpenUri do nothing: the TV is stopped from the application.
}

} // namespace orbelle::app
