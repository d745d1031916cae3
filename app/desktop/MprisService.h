#pragma once

// The TV's media as the desktop's media controls see it: the shell, its
// lock screen, media keys and headsets drive players through MPRIS on the
// session bus. This class knows D-Bus only: it reads NowPlaying values and
// calls RemoteCommands. Main thread (the GLib main context) only.

#include "app/desktop/NowPlaying.h"

#include <giomm/dbusconnection.h>
#include <giomm/dbusintrospection.h>

#include <string>

namespace orbelle::app {

class RemoteCommands;

class MprisService {
public:
    struct Options {
        std::string busName = "org.mpris.MediaPlayer2.orbelle";
        std::string desktopEntry = "org.orbelle.Orbelle";
        // The now-playing picture as a file URI; left out when empty.
        std::string artUrl;
    };

    // Owns the name on the session bus for the object's life.
    MprisService(RemoteCommands& commands, Options options);
    ~MprisService();
    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;

    // Tells the bus the properties that changed, and only those.
    void update(const NowPlaying& nowPlaying);
    // After a seek completed, at this position in seconds.
    void seeked(double positionSeconds);

    // The name is ours on the bus (tests wait for it).
    bool owned() const { return owned_; }

    // The object path of the track the value describes.
    static std::string trackId(const NowPlaying& nowPlaying);

private:
    using Properties = std::map<Glib::ustring, Glib::VariantBase>;

    void onBusAcquired(const Glib::RefPtr<Gio::DBus::Connection>& connection, const Glib::ustring& name);
    void onMethodCall(const Glib::RefPtr<Gio::DBus::Connection>& connection, const Glib::ustring& sender,
                      const Glib::ustring& objectPath, const Glib::ustring& interfaceName,
                      const Glib::ustring& methodName, const Glib::VariantContainerBase& parameters,
                      const Glib::RefPtr<Gio::DBus::MethodInvocation>& invocation);
    void onGetProperty(Glib::VariantBase& property, const Glib::RefPtr<Gio::DBus::Connection>& connection,
                       const Glib::ustring& sender, const Glib::ustring& objectPath,
                       const Glib::ustring& interfaceName, const Glib::ustring& propertyName);
    Properties rootProperties() const;
    Properties playerProperties(const NowPlaying& nowPlaying) const;
    void runPlayerMethod(const Glib::ustring& method, const Glib::VariantContainerBase& parameters);

    RemoteCommands& commands_;
    Options options_;
    NowPlaying nowPlaying_;
    Glib::RefPtr<Gio::DBus::NodeInfo> introspection_;
    Gio::DBus::InterfaceVTable vtable_;
    Glib::RefPtr<Gio::DBus::Connection> connection_;
    guint ownerId_ = 0;
    guint rootRegistration_ = 0;
    guint playerRegistration_ = 0;
    bool owned_ = false;
};

} // namespace orbelle::app
