// Reports the video that plays in a frame ("playReferer", then
// "playVideo": its address, or for a video fed through Media Source
// Extensions the playlist captured for it), and ad breaks: one
// "showAdtoast" per break with this frame's token, and a skip handler that
// quennetSkipAd runs (at once when the page set myYtAdblockerEnabled).
(function () {
    'use strict';
    var quennet = window.__quennet;
    if (!quennet || !quennet.claim('player'))
        return;

    var adContainer = '.ad-showing, .ad-interrupting, .ad-playing, [data-ad-break]';
    var skipButtons = '.ytp-ad-skip-button, .ytp-ad-skip-button-modern, .ytp-skip-ad-button, ' +
                      '.skip-ad, .ad-skip, [class*="skip-ad"], [class*="ad-skip"], [data-skip-ad]';
    var inBreak = new WeakSet();

    function isAd(element) {
        return !!(element.closest && element.closest(adContainer));
    }

    function visible(element) {
        if (!element.isConnected || element.getClientRects().length === 0)
            return false;
        var style = window.getComputedStyle(element);
        return style.visibility !== 'hidden' && style.display !== 'none';
    }

    function skip(video) {
        var buttons = document.querySelectorAll(skipButtons);
        for (var i = 0; i < buttons.length; i++) {
            if (visible(buttons[i])) {
                buttons[i].click();
                return;
            }
        }
        try {
            video.muted = true;
            if (isFinite(video.duration) && video.duration > 0)
                video.currentTime = video.duration;
        } catch (e) {
        }
    }

    // The app sets it in the main frame; a cross-origin top throws.
    function adblockerOn() {
        if (window.myYtAdblockerEnabled === true)
            return true;
        try {
            return window.top.myYtAdblockerEnabled === true;
        } catch (e) {
            return false;
        }
    }

    function adBreak(video) {
        if (inBreak.has(video))
            return;
        inBreak.add(video);
        if (adblockerOn()) {
            skip(video);
            return;
        }
        quennet.addSkipHandler(function () {
            skip(video);
        });
        quennet.post('showAdtoast', { frame: quennet.token }, { repeat: true });
    }

    function played(event) {
        var video = event.target;
        if (!(video instanceof HTMLMediaElement))
            return;
        quennet.remember(video);
        if (isAd(video)) {
            adBreak(video);
            return;
        }
        inBreak.delete(video);
        var address = video.currentSrc || video.getAttribute('src') || '';
        if (/^blob:/i.test(address)) {
            // Fed through Media Source Extensions: the playlist its player
            // loaded stands for it, also when it plays again after another.
            var playlist = quennet.playlistFor(address);
            if (playlist === undefined)
                return;
            quennet.post('playReferer', window.location.href);
            quennet.post('playVideo', playlist);
            return;
        }
        if (!/^https?:/i.test(address))
            address = quennet.absolute(address);
        if (!/^https?:/i.test(address))
            return;
        quennet.post('playReferer', window.location.href);
        quennet.post('playVideo', address);
    }

    quennet.listen(document, 'play', played);
    quennet.listen(document, 'playing', played);
})();
