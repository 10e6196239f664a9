/*
 * Wraps POSIX file and folder calls so that each failure comes back as a PLAT_ERR code and times
 * are 100-ns counts from 1601. PlatFileOpen yields a descriptor that already holds an advisory
 * lock, and the read, write, size and time functions work on that descriptor. Reads and writes
 * carry their own offset, so they neither use nor move a shared file position. Path functions pass
 * their path to PlatErrorFromErrno, which may look at the disk to tell a missing file from a
 * missing folder.
 */
#include "Platform/PlatFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace {

// 100-ns units between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpoch = 116444736000000000ull;

uint64_t ToFileTime(const timespec& ts) {
    // Times before 1970 become 0, which also keeps the unsigned cast below from wrapping. One
    // second after 1970 gives 116444736010000000.
    if (ts.tv_sec < 0)
        return 0;
    return kUnixEpoch + uint64_t(ts.tv_sec) * 10000000ull + uint64_t(ts.tv_nsec) / 100;
}

bool ParentMissing(const char* path) {
    if (!path)
        return false;
    std::string s = path;
    // Trailing slashes go first, so "/a/b/" has the parent "/a"; a lone "/" is kept.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    size_t slash = s.rfind('/');
    // A bare name lies in the current folder, which is taken to exist.
    if (slash == std::string::npos)
        return false;
    std::string parent = slash == 0 ? "/" : s.substr(0, slash);
    struct stat st {};
    return stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

}  // namespace

uint32_t PlatErrorFromErrno(int error, const char* path) {
    switch (error) {
    case 0: return PLAT_ERR_NONE;
    // ENOENT covers both a missing file and a missing folder above it, so the parent is checked to
    // choose between them.
    case ENOENT: return ParentMissing(path) ? PLAT_ERR_PATH_NOT_FOUND : PLAT_ERR_FILE_NOT_FOUND;
    case ENOTDIR: return PLAT_ERR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return PLAT_ERR_ACCESS_DENIED;
    // This is what flock reports with LOCK_NB when another open holds a conflicting lock.
    case EWOULDBLOCK: return PLAT_ERR_SHARING;
    case EEXIST: return PLAT_ERR_ALREADY_EXISTS;
    case ENOTEMPTY: return PLAT_ERR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT: return PLAT_ERR_DISK_FULL;
    case ENAMETOOLONG:
    case EILSEQ: return PLAT_ERR_INVALID_NAME;
    // The errno is merged into the code so that the cause is not lost.
    default: return PLAT_ERR_OTHER | uint32_t(error);
    }
}

uint32_t PlatFileOpen(const char* path, uint32_t flags, int* fd) {
    *fd = -1;
    int mode = O_CLOEXEC;
    // PLAT_OPEN_CREATE counts only together with PLAT_OPEN_WRITE. Nothing is truncated, so an
    // existing file keeps its contents.
    if (flags & PLAT_OPEN_WRITE)
        mode |= O_RDWR | ((flags & PLAT_OPEN_CREATE) ? O_CREAT : 0);
    else
        mode |= O_RDONLY;
    // O_NONBLOCK keeps open from hanging on a FIFO with no writer; the regular-file check below
    // then turns it away.
    int f = open(path, mode | O_NONBLOCK, 0644);
    if (f < 0)
        return PlatErrorFromErrno(errno, path);
    struct stat st {};
    if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(f);
        return PLAT_ERR_FILE_NOT_FOUND;
    }
    // Readers share the lock and a writer excludes everyone else. flock is advisory, so it binds
    // only programs that also take it.
    int lock = (flags & PLAT_OPEN_WRITE) ? LOCK_EX : LOCK_SH;
    while (flock(f, lock | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        uint32_t err = PlatErrorFromErrno(errno, path);
        close(f);
        return err;
    }
    // Non-blocking mode was needed only for the open, so it is cleared before the caller gets the
    // descriptor.
    fcntl(f, F_SETFL, fcntl(f, F_GETFL) & ~O_NONBLOCK);
    *fd = f;
    return PLAT_ERR_NONE;
}

void PlatFileClose(int fd) {
    if (fd >= 0)
        close(fd);  // releases the lock with the last descriptor
}

uint32_t PlatFileSize(int fd, uint64_t* size) {
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return PlatErrorFromErrno(errno, nullptr);
    *size = uint64_t(st.st_size);
    return PLAT_ERR_NONE;
}

uint32_t PlatFileTime(int fd, uint64_t* fileTime) {
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return PlatErrorFromErrno(errno, nullptr);
    *fileTime = ToFileTime(st.st_mtim);
    return PLAT_ERR_NONE;
}

uint32_t PlatFileSetTime(int fd, uint64_t fileTime) {
    timespec ts[2];
    ts[0].tv_sec = 0;
    // Leaves the access time as it is; only the modification time is set.
    ts[0].tv_nsec = UTIME_OMIT;
    // Times at or before 1970 are clamped to 0, since the unsigned subtraction would wrap.
    uint64_t t = fileTime > kUnixEpoch ? fileTime - kUnixEpoch : 0;
    ts[1].tv_sec = time_t(t / 10000000ull);
    // The remainder is in 100-ns units: 25000000 gives 2 s and 500000000 ns.
    ts[1].tv_nsec = long(t % 10000000ull) * 100;
    return futimens(fd, ts) == 0 ? PLAT_ERR_NONE : PlatErrorFromErrno(errno, nullptr);
}

uint32_t PlatFileReadAt(int fd, void* buffer, uint32_t count, uint64_t offset, uint32_t* done) {
    *done = 0;
    // Keeps offset plus count within the signed 64-bit range, so the sums in the loop cannot
    // overflow.
    if (offset > uint64_t(LLONG_MAX) - count)
        return PlatErrorFromErrno(EINVAL, nullptr);
    auto* p = static_cast<char*>(buffer);
    // pread may return less than asked, so loop until the buffer is full or the file ends. On an
    // error *done still tells how much was read.
    while (*done < count) {
        ssize_t n = pread(fd, p + *done, count - *done, off_t(offset + *done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return PlatErrorFromErrno(errno, nullptr);
        }
        // End of file is not an error: the caller sees success with *done below count.
        if (n == 0)
            break;
        *done += uint32_t(n);
    }
    return PLAT_ERR_NONE;
}

uint32_t PlatFileWriteAt(int fd, const void* buffer, uint32_t count, uint64_t offset) {
    if (offset > uint64_t(LLONG_MAX) - count)
        return PlatErrorFromErrno(EFBIG, nullptr);
    auto* p = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = pwrite(fd, p + done, count - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return PlatErrorFromErrno(errno, nullptr);
        }
        // A write that makes no progress is reported as a full disk; retrying could loop for ever.
        if (n == 0)
            return PLAT_ERR_DISK_FULL;
        done += uint32_t(n);
    }
    return PLAT_ERR_NONE;
}

uint32_t PlatFileSetSize(int fd, uint64_t size) {
    if (size > uint64_t(LLONG_MAX))
        return PlatErrorFromErrno(EFBIG, nullptr);
    // Growing the file fills the new part with zeros; shrinking it drops the tail.
    return ftruncate(fd, off_t(size)) == 0 ? PLAT_ERR_NONE : PlatErrorFromErrno(errno, nullptr);
}

uint32_t PlatFileSync(int fd) {
    return fdatasync(fd) == 0 ? PLAT_ERR_NONE : PlatErrorFromErrno(errno, nullptr);
}

uint32_t PlatFileDelete(const char* path) {
    struct stat st {};
    // lstat looks at the link itself, so a symlink to a folder can still be deleted while a real
    // folder is refused.
    if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode))
        return PLAT_ERR_ACCESS_DENIED;
    return unlink(path) == 0 ? PLAT_ERR_NONE : PlatErrorFromErrno(errno, path);
}

uint32_t PlatFileReplace(const char* from, const char* to) {
    // rename swaps the target in one step, so other processes see either the old file or the new
    // one. Both paths must be on the same file system.
    if (rename(from, to) != 0)
        return PlatErrorFromErrno(errno, to);
    std::string dir(to);
    size_t slash = dir.rfind('/');
    // The folder part of the target: "a/b" gives "a", "/b" gives "/" and "b" gives ".".
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return PlatErrorFromErrno(errno, dir.c_str());
    // Syncing the folder makes the rename itself durable. An error from here on comes after the
    // replacement has already taken place.
    int rc = fsync(fd);
    // Saved first, because close may overwrite errno.
    int err = errno;
    close(fd);
    return rc == 0 ? PLAT_ERR_NONE : PlatErrorFromErrno(err, dir.c_str());
}

uint32_t PlatDirCreate(const char* path) {
    return mkdir(path, 0755) == 0 ? PLAT_ERR_NONE : PlatErrorFromErrno(errno, path);
}

uint32_t PlatDirRemove(const char* path) {
    return rmdir(path) == 0 ? PLAT_ERR_NONE : PlatErrorFromErrno(errno, path);
}

uint32_t PlatPathKind(const char* path) {
    struct stat st {};
    // stat follows links, so a dangling link gives 0, just like a missing path.
    if (stat(path, &st) != 0)
        return 0;
    uint32_t kind = S_ISDIR(st.st_mode) ? PLAT_KIND_DIR : PLAT_KIND_FILE;
    struct stat lst {};
    // The link flag is added to the kind of the target, so a link to a folder carries both.
    if (lstat(path, &lst) == 0 && S_ISLNK(lst.st_mode))
        kind |= PLAT_KIND_LINK;
    return kind;
}

uint32_t PlatDirList(const char* path, std::vector<PlatDirEntry>* out) {
    out->clear();
    DIR* dir = opendir(path);
    if (!dir)
        return PlatErrorFromErrno(errno, path);
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        // Flag 0 follows links, so size, time and kind describe the target.
        if (fstatat(dirfd(dir), e->d_name, &st, 0) != 0)
            continue;  // vanished or a dangling link
        PlatDirEntry entry;
        entry.name = name;
        entry.kind = S_ISDIR(st.st_mode) ? PLAT_KIND_DIR : PLAT_KIND_FILE;
        if (name[0] == '.')
            entry.kind |= PLAT_KIND_HIDDEN;
        entry.size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
        entry.fileTime = ToFileTime(st.st_mtim);
        out->push_back(std::move(entry));
    }
    closedir(dir);
    // readdir gives no fixed order; sorting by byte value makes the listing repeatable, with "B"
    // before "a".
    std::sort(out->begin(), out->end(),
              [](const PlatDirEntry& a, const PlatDirEntry& b) { return a.name < b.name; });
    return PLAT_ERR_NONE;
}

// On the stack: every full path asks for the folder, and a zero-filled heap
// buffer of PATH_MAX a call was most of that under the sanitisers.
uint32_t PlatGetCwd(std::string* out) {
    char buf[PATH_MAX];
    // getcwd fails rather than cutting the path short when it does not fit, and *out is then left
    // unchanged.
    if (!getcwd(buf, sizeof buf))
        return PlatErrorFromErrno(errno, nullptr);
    out->assign(buf);
    return PLAT_ERR_NONE;
}

uint32_t PlatSetCwd(const char* path) {
    // The current folder belongs to the whole process, so this changes how relative paths resolve
    // in every thread.
    return chdir(path) == 0 ? PLAT_ERR_NONE : PlatErrorFromErrno(errno, path);
}
