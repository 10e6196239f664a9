/*
 * Reads the /proc/self/exe link, doubling the buffer until the result is shorter than it, since
 * readlink cuts long paths without an error.
 */
#include "Platform/PlatPath.h"

#include <limits.h>
#include <unistd.h>

std::string PlatGetExePath() {
    std::string buf(PATH_MAX, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return {};
        if (size_t(n) < buf.size()) {
            buf.resize(size_t(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}
