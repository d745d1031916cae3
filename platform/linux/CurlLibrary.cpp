/*
 * Defines the libcurl C functions the program calls, each forwarding to libcurl's own, found with
 * dlsym in libcurl.so.4, which dlopen opens on the first call of any of them. Each wrapper looks
 * its function up once into a function-local static pointer. When the library or the symbol is
 * missing, that pointer is null and the wrapper returns a fixed failure value (CURLE_FAILED_INIT,
 * CURLM_BAD_HANDLE, CURLUE_OUT_OF_MEMORY, null or 0) or does nothing. The variadic setopt calls
 * read their single argument by the option's number range and pass it on with that type.
 */
#include "platform/linux/CurlLibrary.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace orbelle::platform {

namespace {

// The soname the headers were written for: one ABI since 7.16.
constexpr const char* kSoname = "libcurl.so.4";

void* library() {
    // A function-local static runs its initialiser once, even under concurrent first calls. A
    // failed open is printed once and never retried, so every later lookup gets null.
    static void* handle = [] {
        void* opened = dlopen(kSoname, RTLD_LAZY | RTLD_LOCAL);
        if (!opened) {
            std::fprintf(stderr, "orbelle: cannot open %s: %s\n", kSoname, dlerror());
        }
        return opened;
    }();
    return handle;
}

// One lookup per function, kept: the names are fixed and the library
// stays open for the life of the process.
template <typename Function>
Function* resolve(const char* name) {
    // decltype gives the exact prototype from <curl/curl.h>, so calls through the pointer are
    // checked like direct libcurl calls.
    return reinterpret_cast<Function*>(CurlLibrary::function(name));
}

// Each wrapper gets its own static `real`, looked up on its first call, so opening and lookup
// happen then and not at start.
#define ORBELLE_CURL_FUNCTION(name) \
    static auto* const real = resolve<decltype(::name)>(#name)

// What a variadic option carries, by the number range libcurl gives each
// option type (CURLOPTTYPE_*, the same for multi options).
enum class OptionKind { Long, Pointer, Function, Offset };

OptionKind kindOf(int option) {
    // libcurl numbers an option as a type base plus an index, with bases 0, 10000, 20000, 30000
    // and 40000. Example: CURLOPT_TIMEOUT (13) is Long, CURLOPT_URL (10002) is Pointer and
    // CURLOPT_WRITEFUNCTION (20011) is Function.
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        return OptionKind::Long;
    }
    if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        return OptionKind::Pointer;
    }
    if (option < CURLOPTTYPE_OFF_T) {
        return OptionKind::Function;
    }
    if (option < CURLOPTTYPE_BLOB) {
        return OptionKind::Offset;
    }
    // Blob options take a pointer to a struct curl_blob.
    return OptionKind::Pointer;
}

template <typename Result, typename Handle, typename Option, typename Setter>
Result setOption(Setter* real, Result missing, Handle* handle, Option option, va_list arguments) {
    // With nothing to call, the argument is left unread; the caller's va_end still closes the
    // list.
    if (!real) {
        return missing;
    }
    // va_arg must name the type the caller passed, or the read is undefined: a long, a function
    // pointer, a curl_off_t or an object pointer.
    switch (kindOf(static_cast<int>(option))) {
    case OptionKind::Long:
        return real(handle, option, va_arg(arguments, long));
    case OptionKind::Function:
        // A function pointer travels as a generic one, and libcurl reads it back by its own
        // prototype.
        return real(handle, option, va_arg(arguments, void (*)()));
    case OptionKind::Offset:
        return real(handle, option, va_arg(arguments, curl_off_t));
    case OptionKind::Pointer:
        break;
    }
    return real(handle, option, va_arg(arguments, void*));
}

} // namespace

bool CurlLibrary::load() { return library() != nullptr; }

void* CurlLibrary::function(const char* name) {
    void* handle = library();
    // dlsym on this handle searches libcurl and its dependencies, so it finds libcurl's own
    // function and not the same-named wrapper below.
    return handle ? dlsym(handle, name) : nullptr;
}

} // namespace orbelle::platform

using orbelle::platform::resolve;

// The declarations are libcurl's, with an enum before the "...": its
// underlying type is int, which no promotion changes.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

// Without libcurl, initialisation reports CURLE_FAILED_INIT, and the calls that make handles
// return null.
CURLcode curl_global_init(long flags) {
    ORBELLE_CURL_FUNCTION(curl_global_init);
    return real ? real(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
    ORBELLE_CURL_FUNCTION(curl_easy_init);
    return real ? real() : nullptr;
}

// Without libcurl there is nothing to free, and the call does nothing.
void curl_easy_cleanup(CURL* handle) {
    ORBELLE_CURL_FUNCTION(curl_easy_cleanup);
    if (real) {
        real(handle);
    }
}

void curl_easy_reset(CURL* handle) {
    ORBELLE_CURL_FUNCTION(curl_easy_reset);
    if (real) {
        real(handle);
    }
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    ORBELLE_CURL_FUNCTION(curl_easy_setopt);
    va_list arguments;
    // Only the variadic function itself may start its va_list; it is handed to setOption and
    // closed here on every path.
    va_start(arguments, option);
    CURLcode result = orbelle::platform::setOption(real, CURLE_FAILED_INIT, handle, option, arguments);
    va_end(arguments);
    return result;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    ORBELLE_CURL_FUNCTION(curl_easy_getinfo);
    va_list arguments;
    va_start(arguments, info);
    // Every CURLINFO takes one pointer to where the answer goes.
    void* answer = va_arg(arguments, void*);
    va_end(arguments);
    // The argument was read even when libcurl is missing, and is then dropped.
    return real ? real(handle, info, answer) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_perform(CURL* handle) {
    ORBELLE_CURL_FUNCTION(curl_easy_perform);
    return real ? real(handle) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_pause(CURL* handle, int bitmask) {
    ORBELLE_CURL_FUNCTION(curl_easy_pause);
    return real ? real(handle, bitmask) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
    ORBELLE_CURL_FUNCTION(curl_easy_strerror);
    // A string literal lives for the whole program, so callers may keep the pointer as they would
    // libcurl's.
    return real ? real(code) : "libcurl could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    ORBELLE_CURL_FUNCTION(curl_slist_append);
    return real ? real(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    ORBELLE_CURL_FUNCTION(curl_slist_free_all);
    if (real) {
        real(list);
    }
}

int curl_strnequal(const char* first, const char* second, size_t length) {
    ORBELLE_CURL_FUNCTION(curl_strnequal);
    // 0 is also the answer for unequal strings.
    return real ? real(first, second, length) : 0;
}

void curl_free(void* pointer) {
    ORBELLE_CURL_FUNCTION(curl_free);
    if (real) {
        real(pointer);
    }
}

CURLU* curl_url(void) {
    ORBELLE_CURL_FUNCTION(curl_url);
    return real ? real() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
    ORBELLE_CURL_FUNCTION(curl_url_cleanup);
    if (real) {
        real(url);
    }
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
    ORBELLE_CURL_FUNCTION(curl_url_set);
    // Both URL calls report CURLUE_OUT_OF_MEMORY when libcurl is missing.
    return real ? real(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
    ORBELLE_CURL_FUNCTION(curl_url_get);
    return real ? real(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLM* curl_multi_init(void) {
    ORBELLE_CURL_FUNCTION(curl_multi_init);
    return real ? real() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    ORBELLE_CURL_FUNCTION(curl_multi_cleanup);
    // Every multi call answers CURLM_BAD_HANDLE when libcurl is missing.
    return real ? real(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
    ORBELLE_CURL_FUNCTION(curl_multi_setopt);
    va_list arguments;
    va_start(arguments, option);
    CURLMcode result = orbelle::platform::setOption(real, CURLM_BAD_HANDLE, multi, option, arguments);
    va_end(arguments);
    return result;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    ORBELLE_CURL_FUNCTION(curl_multi_add_handle);
    return real ? real(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    ORBELLE_CURL_FUNCTION(curl_multi_remove_handle);
    return real ? real(multi, handle) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_socket_action(CURLM* multi, curl_socket_t socket, int events, int* running) {
    ORBELLE_CURL_FUNCTION(curl_multi_socket_action);
    return real ? real(multi, socket, events, running) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
    ORBELLE_CURL_FUNCTION(curl_multi_info_read);
    // Null is also the answer for an empty message queue; *queued is left untouched.
    return real ? real(multi, queued) : nullptr;
}

} // extern "C"
