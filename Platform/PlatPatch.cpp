/*
 * Replaces files by writing the new content beside the old and renaming it into place, and
 * verifies detached signatures with libsodium. The file calls return 0 or an errno value, so the
 * first failure reaches the caller. The signature check is separate: no write here calls it, so
 * the caller has to verify the data before writing it.
 */
#include "Platform/PlatPatch.h"

#include <errno.h>
#include <fcntl.h>
#include <sodium.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {

// Loops because write may take fewer bytes than offered. A write of zero bytes becomes EIO, as it
// would otherwise loop forever.
int WriteAll(int fd, const uint8_t* p, size_t size) {
    while (size > 0) {
        const size_t piece = size < 65536 ? size : 65536;
        const ssize_t n = write(fd, p, piece);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// A rename lasts through a power cut only once its folder is synced. This is best effort: the
// rename has already happened, so a failure is not reported. Keeping the slash makes "/prog" give
// "/" rather than an empty name.
void SyncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

// Opens without O_TRUNC or O_CREAT, so probing changes nothing. A symbolic link as the last part
// gives ELOOP.
int PlatFileWriteBusy(const char* path) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        close(fd);
        return 0;
    }
    return errno == ENOENT ? 0 : errno;
}

int PlatFileWriteWhole(const char* path, const void* data, size_t size) {
    std::string temp = std::string(path) + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = WriteAll(fd, static_cast<const uint8_t*>(data), size);
    // mkostemp creates the file with mode 0600, which could not be run as a program.
    if (!error && fchmod(fd, 0755) != 0)
        error = errno;
    // Synced before the rename, or a crash could leave the final name on a file whose data never
    // reached the disk.
    if (!error && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && !error)
        error = errno;
    if (!error && rename(temp.c_str(), path) != 0)
        error = errno;
    if (error) {
        unlink(temp.c_str());
        return error;
    }
    SyncFolderOf(path);
    return 0;
}

// When the open fails, out is untouched; after a read error it holds the part read so far.
int PlatFileReadWhole(const char* path, std::vector<uint8_t>* out) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    out->clear();
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            close(fd);
            return error;
        }
        if (n == 0)
            break;
        out->insert(out->end(), buffer, buffer + n);
    }
    close(fd);
    return 0;
}

int PlatFileRename(const char* from, const char* to) {
    return rename(from, to) == 0 ? 0 : errno;
}

bool PlatSignatureVerify(const void* data, size_t size, const void* signature,
                         size_t signatureSize, const void* publicKey, size_t keySize) {
    if (signatureSize != crypto_sign_BYTES || keySize != crypto_sign_PUBLICKEYBYTES)
        return false;
    // sodium_init returns 1 when it has run before, so only a negative result is a failure.
    if (sodium_init() < 0)
        return false;
    return crypto_sign_verify_detached(static_cast<const unsigned char*>(signature),
                                       static_cast<const unsigned char*>(data), size,
                                       static_cast<const unsigned char*>(publicKey)) == 0;
}
