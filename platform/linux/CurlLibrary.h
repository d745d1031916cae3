#pragma once

// libcurl, opened on first use rather than by the loader at start: the
// library and the two dozen it brings (TLS, LDAP, SSH, ...) cost a start
// tens of milliseconds before main, and most starts make no transfer
// before the window shows. CurlLibrary.cpp defines the libcurl functions the
// program calls, each forwarding to the real one; callers include
// <curl/curl.h> and call libcurl as usual, and link this library in place
// of libcurl.

namespace orbelle::platform {

class CurlLibrary {
public:
    // Opens libcurl once (any thread); false when it cannot be opened, in
    // which case every call fails the way libcurl fails for lack of memory.
    static bool load();
    // A function of the opened library; null when it is missing.
    static void* function(const char* name);
};

} // namespace orbelle::platform
