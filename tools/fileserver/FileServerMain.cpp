// Serves files on loopback until its input ends:
//   test_file_server [--addr 127.0.0.N] --port P [--port P]... [--folder DIR | --generate N]
//                    [--fault NAME] [--info-delay MS] [--program-id HEX] [--dependency-id HEX]
//                    [--delay-ids HEX[,HEX]...] [--delay-ms MS]
// Files in DIR are named by hexadecimal file id; DIR/old holds old versions.
// Generated files come with a dependency list (file 0x1001) naming them.
// The dependency list announced is file 0x1001 unless --dependency-id names
// another (a new id makes a client fetch the list again).
// Files named by --delay-ids are answered --delay-ms (3000) after they were
// first asked for, as from a slow server; other files go ahead of them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tools/fileserver/TestFileServer.h"

namespace {

bool ParseAddr(const char* text, uint32_t* out) {
    unsigned a, b, c, d;
    if (std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) != 4 || a > 255 || b > 255 || c > 255 || d > 255)
        return false;
    *out = a | b << 8 | c << 16 | d << 24;
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: test_file_server [--addr A] [--port P]... [--folder DIR | --generate N]\n"
                 "                        [--fault NAME] [--info-delay MS] [--program-id HEX]\n"
                 "                        [--dependency-id HEX] [--delay-ids HEX[,HEX]...] [--delay-ms MS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    testfs::TestFileServer server;
    testfs::HostConfig host;
    ParseAddr("127.0.0.1", &host.addr);
    bool delaySet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value)
            return Usage();
        ++i;
        if (arg == "--addr") {
            if (!ParseAddr(value, &host.addr))
                return Usage();
        } else if (arg == "--port") {
            host.ports.push_back(uint16_t(std::atoi(value)));
        } else if (arg == "--folder") {
            if (server.AddFolder(value) == 0) {
                std::fprintf(stderr, "no files in %s\n", value);
                return 1;
            }
        } else if (arg == "--generate") {
            const uint32_t count = uint32_t(std::atoi(value));
            server.AddGenerated(0x2000, count, 1);
            // A dependency list naming them, each its own base.
            std::vector<uint8_t> list(4, 0);
            for (uint32_t i = 0; i < count; ++i)
                for (uint32_t word : {0x2000 + i, 0x2000 + i, 0u})
                    for (int b = 0; b < 32; b += 8)
                        list.push_back(uint8_t(word >> b));
            server.AddFile(0x1001, std::move(list));
        } else if (arg == "--program-id") {
            host.programId = uint32_t(std::strtoul(value, nullptr, 16));
        } else if (arg == "--dependency-id") {
            host.dependencyId = uint32_t(std::strtoul(value, nullptr, 16));
        } else if (arg == "--delay-ids") {
            for (const char* p = value; *p;) {
                char* end = nullptr;
                const unsigned long id = std::strtoul(p, &end, 16);
                if (end == p || id > 0xFFFFFFFFul || (*end && *end != ','))
                    return Usage();
                host.delayedIds.insert(uint32_t(id));
                p = *end ? end + 1 : end;
            }
        } else if (arg == "--delay-ms") {
            host.delayMs = std::atoi(value);
            delaySet = true;
        } else if (arg == "--info-delay") {
            host.infoDelayMs = std::atoi(value);
        } else if (arg == "--fault") {
            bool found = false;
            for (int f = 0; f <= int(testfs::Fault::kLast); ++f)
                if (std::strcmp(value, testfs::FaultName(testfs::Fault(f))) == 0) {
                    host.fault = testfs::Fault(f);
                    found = true;
                }
            if (!found)
                return Usage();
        } else {
            return Usage();
        }
    }
    if (host.ports.empty() || host.delayMs < 0)
        return Usage();
    if (!delaySet)
        host.delayMs = 3000;
    if (server.AddHost(host) < 0) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    server.Start();
    std::printf("listening\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    server.Stop();
    return 0;
}
