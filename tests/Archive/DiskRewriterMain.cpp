// Helper of the safe-rewrite kill test: rewrites one disk file through the
// front end with the safe flag, content k after content k-1, until killed.
//   disk_rewriter FILE    prints "wrote K" once rewrite K has returned
#include <cstdio>
#include <string>

#include "Archive/ExeFile.h"
#include "Base/os/ExeIo.h"
#include "Base/os/File.h"
#include "Base/os/OsStr.h"

namespace {

// Sizes alternate between shrinking and growing; kept in step with the script.
std::string Content(u32 k) {
    std::string s((k * 7919u) % 20000u + 1u, '\0');
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = char((k * 31u + i) % 251u);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    ExeIoInit();
    FileSetLayer(ExeFileLayerGet());
    const std::u16string path = OsUtf8ToWide(argv[1]);
    HFile f = FileOpen(path.c_str(), FILE_WRITE | FILE_SAFE, nullptr);
    if (!f)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    for (u32 k = 1;; ++k) {
        const std::string c = Content(k);
        FileWrite(f, c.data(), u32(c.size()));
        std::printf("wrote %u\n", k);
        std::fflush(stdout);
    }
}
