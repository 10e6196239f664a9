/*
 * Wraps the system's dynamic loader: the opaque library pointer is the dlopen handle itself under
 * another type, so nothing is allocated here.
 */
#include "Platform/PlatLibrary.h"

#include <dlfcn.h>

PlatLibrary* PlatLibraryLoad(const char* path, std::string* error) {
    if (!path || path[0] != '/') {
        if (error)
            *error = "not an absolute path";
        return nullptr;
    }
    // Local binding keeps the library's symbols out of later lookups.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) {
        // dlerror forgets its message once read, so it is fetched once and tested for null.
        const char* text = dlerror();
        *error = text ? text : "unknown error";
    }
    return static_cast<PlatLibrary*>(handle);
}

void* PlatLibrarySymbol(PlatLibrary* library, const char* name) {
    return library ? dlsym(library, name) : nullptr;
}

void PlatLibraryUnload(PlatLibrary* library) {
    if (library)
        dlclose(library);
}
