/*
 * Examines a program file's type, owner and write permissions, and tests a folder by really
 * creating a file in it; both functions return 0 or an errno value.
 */
#include "Platform/PlatInstall.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

int PlatFileCheckTrusted(const char* path) {
    if (!path || path[0] != '/')
        return EINVAL;
    struct stat st {};
    if (stat(path, &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return ENOENT;
    if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return EPERM;
    return 0;
}

int PlatFolderProbeWrite(const char* folder, const char* prefix) {
    std::string name = std::string(folder);
    if (name.empty() || name.back() != '/')
        name += '/';
    name += prefix;
    name += "XXXXXX";
    // mkstemp replaces the six X in place, so name then holds the created file's path for unlink.
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return errno;
    close(fd);
    unlink(name.c_str());
    return 0;
}
