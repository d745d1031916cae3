// Notices HLS playlists that a page's own player loads (by fetch, by
// XMLHttpRequest, or as a Blob handed to URL.createObjectURL) and posts
// "playReferer" (this frame's address, which the player's requests carried)
// and "playVideo": the playlist's http(s) address, or, when it has none,
// [its text with every URI made absolute (the TV would resolve a relative
// line against the phone's web server), the frame and player it came from].
// Once the frame loaded a master playlist, an address goes as [address,
// master, master's text with absolute URIs], so that the app offers the
// master for the renditions it names. What it captured also stands for the
// MediaSource the page's player fed from it, for player.js to offer when
// that video plays again.
(function () {
    'use strict';
    var quennet = window.__quennet;
    if (!quennet || !quennet.claim('mediasource'))
        return;

    // Larger playlists are dropped by the app; they are not read.
    var largestPlaylist = 4 << 20;
    var playlistType = /mpegurl/i;
    var maybeTextType = /^(text\/plain|application\/octet-stream)?$/i;

    function isPlaylistAddress(address) {
        try {
            return /\.m3u8$/i.test(new URL(address, document.baseURI).pathname);
        } catch (e) {
            return false;
        }
    }

    function isWebAddress(address) {
        return /^https?:/i.test(address);
    }

    function absoluteUri(line, base) {
        try {
            return new URL(line, base).href;
        } catch (e) {
            return line;
        }
    }

    // Every URI line and every URI="..." attribute against the base.
    function absolutePlaylist(text, base) {
        // CR, LF and CRLF each end a line, as the most lenient player reads it.
        return text.split(/\r\n|\r|\n/).map(function (line) {
            var trimmed = line.trim();
            if (trimmed === '')
                return line;
            if (trimmed.charAt(0) !== '#')
                return absoluteUri(trimmed, base);
            return line.replace(/URI="([^"]*)"/g, function (whole, uri) {
                return 'URI="' + absoluteUri(uri, base) + '"';
            });
        }).join('\n');
    }

    var isMaster = /^#EXT-X-(STREAM-INF|MEDIA|I-FRAME-STREAM-INF):/m;
    var lastMaster = null;

    // Each MediaSource's object address and the playlist captured for it:
    // one that has none yet takes the next captured, the renditions and
    // reloads after it go to the one that took the last. Each is a player
    // of its own number.
    var MediaSourceType = window.MediaSource;
    var sources = Object.create(null);
    var players = 0;
    var waiting = [];
    var lastTaker = null;

    quennet.setPlaylistLookup(function (address) {
        var source = sources[address];
        return source ? source.playlist : undefined;
    });

    function nextTaker() {
        var taker = waiting.length ? waiting.shift() : lastTaker;
        if (taker)
            lastTaker = taker;
        return taker;
    }

    function offer(taker, playlist) {
        if (taker)
            taker.playlist = playlist;
        quennet.post('playReferer', window.location.href);
        quennet.post('playVideo', playlist);
    }

    function found(address, text) {
        if (address && isWebAddress(address)) {
            if (typeof text === 'string' && isMaster.test(text))
                lastMaster = [address, absolutePlaylist(text, address)];
            offer(nextTaker(), lastMaster ? [address, lastMaster[0], lastMaster[1]] : address);
            return;
        }
        if (typeof text === 'string' && text.length <= largestPlaylist && text.indexOf('#EXTM3U') === 0) {
            var taker = nextTaker();
            offer(taker, [absolutePlaylist(text, document.baseURI), quennet.captureSource(taker ? taker.player : 0)]);
        }
    }

    // A response is looked at when its address or type says playlist, or
    // when its type leaves it open and it is small; its text then decides.
    function inspect(address, type, length, readText) {
        var named = isPlaylistAddress(address) || playlistType.test(type || '');
        if (!named && !(maybeTextType.test((type || '').split(';')[0].trim()) && length !== null &&
                        Number(length) <= largestPlaylist))
            return;
        readText().then(function (text) {
            if (typeof text === 'string' && text.indexOf('#EXTM3U') === 0)
                found(address, text);
        }, function () {
        });
    }

    var originalFetch = window.fetch;
    if (typeof originalFetch === 'function') {
        window.fetch = function () {
            var result = originalFetch.apply(this, arguments);
            result.then(function (response) {
                try {
                    if (!response || !response.ok)
                        return;
                    var copy = response.clone();
                    inspect(response.url, response.headers.get('content-type'),
                            response.headers.get('content-length'), function () {
                        return copy.text();
                    });
                } catch (e) {
                }
            }, function () {
            });
            return result;
        };
    }

    var open = XMLHttpRequest.prototype.open;
    var send = XMLHttpRequest.prototype.send;
    var requested = new WeakMap();
    XMLHttpRequest.prototype.open = function (method, address) {
        requested.set(this, String(address));
        return open.apply(this, arguments);
    };
    XMLHttpRequest.prototype.send = function () {
        var request = this;
        quennet.listen(request, 'load', function () {
            try {
                if (request.status < 200 || request.status >= 300)
                    return;
                var address = request.responseURL || quennet.absolute(requested.get(request) || '');
                var kind = request.responseType;
                if (kind !== '' && kind !== 'text' && kind !== 'arraybuffer')
                    return;
                var size = kind === 'arraybuffer' ? request.response.byteLength : request.responseText.length;
                inspect(address, request.getResponseHeader('content-type'), size, function () {
                    if (kind === 'arraybuffer')
                        return Promise.resolve(new TextDecoder().decode(request.response));
                    return Promise.resolve(request.responseText);
                });
            } catch (e) {
            }
        });
        return send.apply(this, arguments);
    };

    var createObjectURL = URL.createObjectURL;
    URL.createObjectURL = function (object) {
        var address = createObjectURL.apply(this, arguments);
        try {
            if (MediaSourceType && object instanceof MediaSourceType) {
                var source = { playlist: undefined, player: ++players };
                sources[address] = source;
                waiting.push(source);
            } else if (object instanceof Blob && playlistType.test(object.type)) {
                object.text().then(function (text) {
                    found('', text);
                }, function () {
                });
            }
        } catch (e) {
        }
        return address;
    };
})();
