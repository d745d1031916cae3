// Lists the videos of a frame: video and source addresses, the playing
// address of each video (never a blob: address) and the page's og:video.
// Posts "videoReferer" (this frame's address) and then
// "didFetchTableOfContents", again whenever the list changes.
(function () {
    'use strict';
    var quennet = window.__quennet;
    if (!quennet || !quennet.claim('videos'))
        return;

    var dataPlaylist = /^data:application\/vnd\.apple\.mpegurl;base64,/i;

    function entry(address) {
        if (typeof address !== 'string')
            return '';
        address = address.trim();
        if (address === '' || /^blob:/i.test(address))
            return '';
        if (dataPlaylist.test(address))
            return address;
        if (/^data:/i.test(address))
            return '';
        return quennet.absolute(address);
    }

    function scan() {
        var list = [];
        function add(address) {
            var value = entry(address);
            if (value && list.indexOf(value) < 0)
                list.push(value);
        }
        document.querySelectorAll('video[src]').forEach(function (video) {
            add(video.getAttribute('src'));
        });
        document.querySelectorAll('source[src]').forEach(function (source) {
            add(source.getAttribute('src'));
        });
        document.querySelectorAll('video').forEach(function (video) {
            add(video.currentSrc);
        });
        document.querySelectorAll('meta[property="og:video"], meta[property="og:video:url"], ' +
                                  'meta[property="og:video:secure_url"]').forEach(function (meta) {
            add(meta.getAttribute('content'));
        });
        if (list.length === 0)
            return;
        quennet.post('videoReferer', window.location.href);
        quennet.post('didFetchTableOfContents', list);
    }

    var scanSoon = quennet.rescanOnChange(scan, ['src', 'content']);
    quennet.listen(document, 'loadedmetadata', scanSoon);
    quennet.onMedia(scanSoon);
    scan();
})();
