/*
 * Resolves library functions at run time. Symbol asks Handle for the library, which comes from a
 * process-wide map filled by dlopen under a lock. A failure at either step prints a reason and
 * ends the process, so callers never receive null.
 */
#include "media/late_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace tarnwic::media {

namespace {

// Handles by soname: one per library for the whole process, never closed
// (forwarders keep its addresses for good).
std::mutex gLock;
std::map<std::string, void*>& Handles() {
    // Built on first use, so a call made during another file's static initialisation still finds
    // the map ready.
    static std::map<std::string, void*> handles;
    return handles;
}

void* Open(const char* soname) {
    std::lock_guard lock(gLock);
    void*& handle = Handles()[soname];
    if (handle == nullptr) handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "tarnwic: %s\n", what);
    std::_Exit(127);
}

}  // namespace

void* LateLibrary::Handle() const {
    void* handle = Open(soname_);
    if (handle == nullptr) {
        const char* reason = dlerror();
        Fail(reason != nullptr ? reason : soname_);
    }
    return handle;
}

void* LateLibrary::Symbol(const char* name) const {
    void* handle = Handle();
    dlerror();
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        const std::string what = std::string(soname_) + ": no symbol " + name;
        Fail(what.c_str());
    }
    return symbol;
}

}  // namespace tarnwic::media
