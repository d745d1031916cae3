// The TV's media player "zove.thin.pl" and the status callback the phone
// hosts for it. Method names, field ids and types are wire format; field
// names never travel. Enumeration values travel as plain i32 so a value the
// TV adds later stays readable as a number.

include "core.thrift"

namespace py tvservices.player

enum SimplePlayerState {
  NO_MEDIA = 0,
  PREPARING_MEDIA = 1,
  READY_TO_PLAY = 2,
  PLAYING = 3,
  PAUSED = 4,
  SEEKING = 5,
  DONE = 6,
  ERROR = 7
}

// On the wire WARN_BANDWIDTH is 1 and WARN_CONTENT is 2.
enum SimplePlayerCondition {
  GOOD = 0,
  WARN_BANDWIDTH = 1,
  WARN_CONTENT = 2,
  ERROR_CONTENT = 3,
  ERROR_CHANNEL = 4,
  ERROR_UNKNOWN = 5
}

enum SimplePlayerSeekMode {
  ABSOLUTE = 0,
  RELATIVE = 1
}

enum SimplePlayerError {
  ILLEGAL_ARGUMENT = 0,
  ILLEGAL_STATE = 1,
  UNKNOWN = 2
}

struct SimplePlayerStatus {
  1: i32 state,
  2: i32 condition,
  3: bool mute,
  4: double volume
}

struct SimplePlayerMediaInfo {
  1: string source,
  2: string metadata,
  3: string extra
}

exception SimplePlayerException {
  1: i32 code,
  2: string message
}

service SimplePlayer {
  double getVolume() throws (1: SimplePlayerException exc),
  void setVolume(1: double volume) throws (1: SimplePlayerException exc),
  bool isMute() throws (1: SimplePlayerException exc),
  void setMute(1: bool mute) throws (1: SimplePlayerException exc),
  i64 getPosition() throws (1: SimplePlayerException exc),
  i64 getDuration() throws (1: SimplePlayerException exc),
  SimplePlayerStatus getStatus() throws (1: SimplePlayerException exc),
  bool isMimeTypeSupported(1: string mimeType) throws (1: SimplePlayerException exc),
  void pause() throws (1: SimplePlayerException exc),
  void play() throws (1: SimplePlayerException exc),
  void stop() throws (1: SimplePlayerException exc),
  void seek(1: i32 seekMode, 2: i64 positionMilliseconds) throws (1: SimplePlayerException exc),
  void setMediaSource(1: string source, 2: string metadataJson, 3: bool autoPlay, 4: bool playInBg,
                      5: string info) throws (1: SimplePlayerException exc),
  void setPlayerStyle(1: string styleJson) throws (1: SimplePlayerException exc),
  void addStatusCallback(1: core.DeviceCallback cb),
  void removeStatusCallback(1: core.DeviceCallback cb),
  void setPositionUpdateInterval(1: i64 freqMs) throws (1: SimplePlayerException exc),
  void sendCommand(1: string command) throws (1: SimplePlayerException exc),
  SimplePlayerMediaInfo getMediaInfo() throws (1: SimplePlayerException exc)
}

service SimplePlayerStatusCb {
  oneway void onStatusChanged(1: string deviceUuid, 2: SimplePlayerStatus status, 3: i64 position)
}
