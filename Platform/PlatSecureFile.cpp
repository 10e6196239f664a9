/*
 * Wraps POSIX file calls so that failures come back as errno values, and hashes through libsodium.
 * A private folder is made or checked first, then files are created inside it. No state is kept
 * between calls.
 */
#include "Platform/PlatSecureFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

int PlatPrivateDirEnsure(const char* path) {
    if (mkdir(path, 0700) != 0 && errno != EEXIST)
        return errno;
    struct stat st {};
    // lstat, since stat would follow a link and pass its target as the folder. A mode of 0750
    // fails below: 0750 & 077 is 050.
    if (lstat(path, &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
        return EPERM;
    return 0;
}

int PlatPrivateDirCreateUnique(const char* parent, const char* prefix, std::string* path) {
    std::string name = std::string(parent);
    if (name.empty() || name.back() != '/')
        name += '/';
    name += std::string(prefix) + "XXXXXX";
    if (!mkdtemp(name.data()))
        return errno;
    *path = name;
    return 0;
}

int PlatFileCreateExclusive(const char* path, const void* data, size_t size) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        return errno;
    int error = 0;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 sets no errno, so EIO stands in and the loop cannot spin.
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        p += n;
        size -= size_t(n);
    }
    // close can report a late write error; an earlier one takes precedence.
    if (close(fd) != 0 && !error)
        error = errno;
    if (error)
        unlink(path);
    return error;
}

int PlatFileRemove(const char* path) {
    return unlink(path) == 0 ? 0 : errno;
}

uint32_t PlatUserId() {
    return uint32_t(getuid());
}

void PlatSha256(const void* data, size_t size, uint8_t out[PLAT_SHA256_BYTES]) {
    crypto_hash_sha256(out, static_cast<const unsigned char*>(data), size);
}
