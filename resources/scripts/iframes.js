// Lists the main page's frame addresses (absolute, none empty, none
// about:) and posts "iframes" now and whenever the list changes.
(function () {
    'use strict';
    var quennet = window.__quennet;
    if (!quennet || !quennet.claim('iframes') || window.top !== window)
        return;

    function scan() {
        var list = [];
        document.querySelectorAll('iframe').forEach(function (frame) {
            var address = frame.getAttribute('src');
            if (!address || !address.trim())
                return;
            address = quennet.absolute(address.trim());
            if (!address || /^(about|javascript|data|blob):/i.test(address))
                return;
            if (list.indexOf(address) < 0)
                list.push(address);
        });
        quennet.post('iframes', list);
    }

    quennet.rescanOnChange(scan, ['src']);
    scan();
})();
