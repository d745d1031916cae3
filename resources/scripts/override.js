// Runs first in every frame, in the page's own world. Keeps the frame's
// state on a non-writable window.__quennet, with the message functions
// captured before the page can replace them, so that a page can neither
// silence nor re-run the scripts. The UI process can evaluate script only in
// the main frame: stop and skip requests travel down the frame tree as
// window messages, accepted only from this frame's parent.
(function () {
    'use strict';
    if (Object.prototype.hasOwnProperty.call(window, '__quennet'))
        return;

    var handlers = (window.webkit && window.webkit.messageHandlers) || {};
    var names = ['playVideo', 'playReferer', 'videoReferer', 'didFetchTableOfContents', 'iframes', 'showAdtoast'];
    var senders = {};
    names.forEach(function (name) {
        var handler = handlers[name];
        if (handler && typeof handler.postMessage === 'function')
            senders[name] = handler.postMessage.bind(handler);
    });

    // The page's own code runs later and may replace these.
    var stringify = JSON.stringify;
    var setTimer = window.setTimeout.bind(window);
    var addListener = EventTarget.prototype.addEventListener;
    var Observer = window.MutationObserver;
    var now = Date.now;
    var minimumGap = 300;
    var lastSent = {};
    var lastTime = {};
    var pending = {};
    // What this frame last said of its videos, and when: a page restored
    // from the back-forward cache runs no script again, so it says it anew.
    var findings = ['videoReferer', 'didFetchTableOfContents', 'iframes', 'playReferer', 'playVideo'];
    var said = {};
    var saidCount = 0;

    function send(name, value, dedupe) {
        var text = stringify(value);
        if (dedupe && lastSent[name] === text)
            return;
        lastSent[name] = text;
        lastTime[name] = now();
        if (findings.indexOf(name) >= 0)
            said[name] = { value: value, order: ++saidCount };
        try {
            senders[name](value);
        } catch (e) {
        }
    }

    // In the order last said, so that the app ends where it was.
    function sayAgain() {
        var done = {};
        for (;;) {
            var next = null;
            for (var i = 0; i < findings.length; i++) {
                var entry = said[findings[i]];
                if (entry && !done[findings[i]] && (!next || entry.order < said[next].order))
                    next = findings[i];
            }
            if (!next)
                return;
            done[next] = true;
            send(next, said[next].value, false);
        }
    }

    // At most one post of a name per 300 ms in this frame; a value that
    // arrives meanwhile waits, and only the latest is sent.
    function post(name, value, options) {
        if (!senders[name])
            return;
        var dedupe = !(options && options.repeat);
        var wait = (lastTime[name] || 0) + minimumGap - now();
        if (wait <= 0 && !pending[name]) {
            send(name, value, dedupe);
            return;
        }
        var first = !pending[name];
        pending[name] = { value: value, dedupe: dedupe };
        if (first) {
            setTimer(function () {
                var next = pending[name];
                delete pending[name];
                send(name, next.value, next.dedupe);
            }, Math.max(wait, 0));
        }
    }

    function absolute(address) {
        try {
            return new URL(address, document.baseURI).href;
        } catch (e) {
            return '';
        }
    }

    function randomName() {
        var bytes = new Uint8Array(12);
        window.crypto.getRandomValues(bytes);
        return Array.prototype.map.call(bytes, function (b) {
            return ('0' + b.toString(16)).slice(-2);
        }).join('');
    }
    // This frame's token travels to every frame with a skip request; the
    // name of its captures never leaves the frame but to the app, so no
    // other frame can post a playlist as this frame's.
    var token = randomName();
    var captureName = randomName();

    // What a video fed through Media Source Extensions plays: the playlist
    // captured for its MediaSource, by the object address the element plays
    // (mediasource.js keeps them; player.js asks when such a video plays).
    var playlistLookup = null;

    var listeners = { media: [], play: [] };
    var media = new Set();
    var skipHandlers = [];
    var claimed = {};

    function notify(kind, element) {
        listeners[kind].forEach(function (listener) {
            try {
                listener(element);
            } catch (e) {
            }
        });
    }

    function remember(element) {
        if (element instanceof HTMLMediaElement)
            media.add(element);
    }

    function relay(message) {
        for (var i = 0; i < window.frames.length; i++) {
            try {
                window.frames[i].postMessage(message, '*');
            } catch (e) {
            }
        }
    }

    function stopVideo() {
        document.querySelectorAll('video, audio').forEach(remember);
        media.forEach(function (element) {
            try {
                element.pause();
            } catch (e) {
            }
        });
        relay({ __quennet: 'stop' });
    }

    function skipAd(frame) {
        if (frame === undefined || frame === null || frame === token) {
            var due = skipHandlers.splice(0, skipHandlers.length);
            due.forEach(function (handler) {
                try {
                    handler();
                } catch (e) {
                }
            });
        }
        relay({ __quennet: 'skip', frame: frame === undefined ? null : frame });
    }

    // Runs scan soon after the document's elements or the named attributes
    // change, at most once per 100 ms; returns the request itself.
    function rescanOnChange(scan, attributes) {
        var timer = 0;
        function scanSoon() {
            if (timer)
                return;
            timer = setTimer(function () {
                timer = 0;
                scan();
            }, 100);
        }
        new Observer(scanSoon).observe(document, {
            childList: true,
            subtree: true,
            attributes: true,
            attributeFilter: attributes
        });
        return scanSoon;
    }

    var state = Object.freeze({
        token: token,
        post: post,
        absolute: absolute,
        later: setTimer,
        listen: function (target, type, listener) { addListener.call(target, type, listener, true); },
        rescanOnChange: rescanOnChange,
        onMedia: function (listener) { listeners.media.push(listener); },
        onPlay: function (listener) { listeners.play.push(listener); },
        addSkipHandler: function (handler) { skipHandlers.push(handler); },
        remember: remember,
        // Where a captured playlist came from: this frame and its player
        // (0 for none), sent with it so that the TV follows only its own.
        captureSource: function (player) { return captureName + ':' + player; },
        playlistFor: function (address) {
            return playlistLookup ? playlistLookup(address) : undefined;
        },
        // Taken once, from mediasource.js, which runs before the page.
        setPlaylistLookup: function (lookup) {
            if (!playlistLookup)
                playlistLookup = lookup;
        },
        // True once per script and document: a second run does nothing.
        claim: function (script) {
            if (claimed[script])
                return false;
            claimed[script] = true;
            return true;
        }
    });
    Object.defineProperty(window, '__quennet', { value: state, writable: false, configurable: false, enumerable: false });
    Object.defineProperty(window, 'quennetStopVideo', { value: stopVideo, writable: false, configurable: false });
    Object.defineProperty(window, 'quennetSkipAd', { value: skipAd, writable: false, configurable: false });

    // The app forgot the page's videos when it was left.
    addListener.call(window, 'pageshow', function (event) {
        if (event.persisted)
            sayAgain();
    }, true);

    addListener.call(window, 'message', function (event) {
        if (event.source !== window.parent || window.parent === window)
            return;
        var data = event.data;
        if (!data || typeof data !== 'object')
            return;
        if (data.__quennet === 'stop')
            stopVideo();
        else if (data.__quennet === 'skip')
            skipAd(data.frame === null ? undefined : data.frame);
    }, true);

    // Media addresses set by script, before the page's own code runs.
    function wrapSetter(proto, property) {
        var descriptor = Object.getOwnPropertyDescriptor(proto, property);
        if (!descriptor || !descriptor.set)
            return;
        var setter = descriptor.set;
        descriptor.set = function (value) {
            setter.call(this, value);
            remember(this);
            notify('media', this);
        };
        Object.defineProperty(proto, property, descriptor);
    }
    wrapSetter(HTMLMediaElement.prototype, 'src');
    wrapSetter(HTMLSourceElement.prototype, 'src');

    var setAttribute = Element.prototype.setAttribute;
    Element.prototype.setAttribute = function (name, value) {
        var result = setAttribute.call(this, name, value);
        if ((this instanceof HTMLMediaElement || this instanceof HTMLSourceElement) &&
            String(name).toLowerCase() === 'src')
            notify('media', this);
        remember(this);
        return result;
    };

    var play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
        remember(this);
        notify('play', this);
        return play.apply(this, arguments);
    };
})();
