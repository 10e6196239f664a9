/*
 * Writes a whole buffer to an owner-only file in place, setting the mode before the first byte. A
 * failure part way leaves a shortened file, because the old content is dropped at open.
 */
#include "Platform/PlatPrivateFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool PlatWritePrivateFile(const char* utf8Path, const void* data, size_t size) {
    int fd = open(utf8Path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // An existing file keeps its old mode through O_CREAT.
    bool ok = fchmod(fd, 0600) == 0;
    const char* p = static_cast<const char*>(data);
    while (ok && size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        size -= size_t(n);
    }
    if (close(fd) != 0)
        ok = false;
    return ok;
}
