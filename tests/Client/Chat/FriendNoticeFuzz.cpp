// Any run of login-server notification records, with any codes, sizes and
// data, reaches the friend table's handler without a fault and leaves the
// table's invariants whole after each record.
//   input: records {u32 code, u32 extra, u32 size, data}; a record whose
//   size passes the input's end is delivered cut, once as it is and once
//   with its size word made to agree.
// Seeds: tools/chat/chat_seeds.py notices.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/Client/Chat/ChatTestKit.h"

namespace {

void Check() {
    const std::string breach = chattest::FriendBreach();
    if (!breach.empty()) {
        std::fprintf(stderr, "friend table: %s\n", breach.c_str());
        std::abort();
    }
}

void Deliver(std::vector<u8> record) {
    FriendHandleNotice(record.data(), u32(record.size()));
    Check();
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::ifstream in(FRIEND_FUZZ_SEEDS, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string every;
    for (size_t at = 0; at + 4 <= all.size();) {
        u32 n;
        std::memcpy(&n, all.data() + at, 4);
        at += 4;
        if (n > all.size() - at)
            break;
        seeds->push_back(all.substr(at, n));
        every += all.substr(at, n);
        at += n;
    }
    seeds->push_back(every);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Live for the whole run; the world only has to exist. The volatile
    // keeps an optimised build from dropping the pointer that roots it.
    static chattest::World* volatile world = new chattest::World;
    static chattest::Events* events = new chattest::Events;
    (void)world;
    size_t at = 0;
    while (size - at >= 12) {
        u32 declared;
        std::memcpy(&declared, data + at + 8, 4);
        const size_t n = std::min<size_t>(declared, size - at - 12);
        std::vector<u8> record(data + at, data + at + 12 + n);
        at += 12 + n;
        if (n != declared) {
            Deliver(record);
            const u32 agreed = u32(n);
            std::memcpy(record.data() + 8, &agreed, 4);
        }
        Deliver(record);
    }
    events->Take();
    FriendTableClear();
    Check();
    TextBuffersRecycle();
    return 0;
}
