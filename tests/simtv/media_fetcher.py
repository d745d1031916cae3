"""What the simulated TV does with a media address: it fetches it like a TV
would. For an HLS playlist that is the master, one variant and the first
segments; for anything else the start of the file."""

import socket
import urllib.error
import urllib.parse
import urllib.request

from player_model import ERROR_CHANNEL, ERROR_CONTENT

MAX_PLAYLIST_BYTES = 1 << 20
MAX_MEDIA_BYTES = 1 << 20
MAX_SEGMENT_BYTES = 8 << 20


class FetchFailed(Exception):
    def __init__(self, condition, reason):
        super().__init__(reason)
        self.condition = condition
        self.reason = reason


def parse_playlist(text, base_url):
    """Variant and segment addresses (absolute) of an HLS playlist, the
    segment durations in ms and whether the list is complete."""
    variants, segments = [], []
    pending_variant, pending_duration = False, None
    ended = False
    for raw in text.splitlines():
        line = raw.strip()
        if not line:
            continue
        if line.startswith("#EXT-X-STREAM-INF"):
            pending_variant = True
        elif line.startswith("#EXTINF:"):
            value = line[len("#EXTINF:"):].split(",", 1)[0]
            try:
                pending_duration = int(float(value) * 1000)
            except ValueError:
                pending_duration = 0
        elif line.startswith("#EXT-X-ENDLIST"):
            ended = True
        elif line.startswith("#"):
            continue
        else:
            url = urllib.parse.urljoin(base_url, line)
            if pending_variant:
                variants.append(url)
            else:
                segments.append((url, pending_duration or 0))
            pending_variant, pending_duration = False, None
    return {"variants": variants, "segments": segments, "ended": ended}


def _opener():
    # No proxy handler: the TV talks to the origin itself, never to a proxy
    # named in the environment. No file or ftp handler: only web addresses.
    opener = urllib.request.OpenerDirector()
    for handler in (urllib.request.HTTPHandler(), urllib.request.HTTPSHandler(),
                    urllib.request.HTTPRedirectHandler(), urllib.request.HTTPDefaultErrorHandler(),
                    urllib.request.HTTPErrorProcessor()):
        opener.add_handler(handler)
    return opener


class MediaFetcher:
    def __init__(self, log, timeout=5.0, segments=2, default_duration_ms=120000,
                 user_agent="RazuTV-Sim/1.0"):
        self._log = log
        self._timeout = timeout
        self._segments = segments
        self._default_duration_ms = default_duration_ms
        self._user_agent = user_agent
        self._opener = _opener()

    def fetch(self, url):
        """Duration of the media in ms (0 for a live list), or FetchFailed."""
        scheme = urllib.parse.urlsplit(url).scheme.lower()
        if scheme not in ("http", "https"):
            self._log.write("fetch", url=url, role="source", error="unsupported scheme")
            raise FetchFailed(ERROR_CONTENT, "unsupported scheme %r" % scheme)
        body, final_url = self._get(url, "source", MAX_MEDIA_BYTES)
        if not body.lstrip().startswith(b"#EXTM3U"):
            return self._default_duration_ms
        playlist = parse_playlist(body.decode("utf-8", errors="replace"), final_url)
        if playlist["variants"]:
            variant_body, variant_url = self._get(playlist["variants"][0], "variant", MAX_PLAYLIST_BYTES)
            if not variant_body.lstrip().startswith(b"#EXTM3U"):
                raise FetchFailed(ERROR_CONTENT, "variant is not a playlist")
            playlist = parse_playlist(variant_body.decode("utf-8", errors="replace"), variant_url)
        if not playlist["segments"]:
            raise FetchFailed(ERROR_CONTENT, "playlist without segments")
        for segment_url, _ in playlist["segments"][:self._segments]:
            self._get(segment_url, "segment", MAX_SEGMENT_BYTES)
        if not playlist["ended"]:
            return 0
        return sum(duration for _, duration in playlist["segments"])

    def _get(self, url, role, limit):
        request = urllib.request.Request(url, headers={"User-Agent": self._user_agent})
        try:
            with self._opener.open(request, timeout=self._timeout) as response:
                body = response.read(limit)
                self._log.write("fetch", url=url, role=role, status=response.status, bytes=len(body),
                                content_type=response.headers.get("Content-Type", ""))
                return body, response.geturl()
        except urllib.error.HTTPError as e:
            self._log.write("fetch", url=url, role=role, status=e.code, error=str(e.reason))
            raise FetchFailed(ERROR_CONTENT, "HTTP %d from %s" % (e.code, url)) from None
        except (urllib.error.URLError, socket.timeout, OSError, ValueError) as e:
            self._log.write("fetch", url=url, role=role, error=str(e))
            raise FetchFailed(ERROR_CHANNEL, "cannot fetch %s: %s" % (url, e)) from None
