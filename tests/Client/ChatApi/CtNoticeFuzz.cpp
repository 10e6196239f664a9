// Any run of login-server notification records, with any codes, sizes and
// data, goes through the chat edit state's and the chat log's handlers
// without a fault; the completion list is rebuilt with friends and party
// players present, and lines from the data are offered to the log and
// dumped (to no folder).
//   input: records {u32 code, u32 extra, u32 size, data}; a code above 51
//   with its top bit clear is taken as 38 + code % 14, so that most hit the
//   handled ones; extra & 3: 1 offers the data as a coded chat line too (on
//   channel extra >> 2), 2 dumps the log after the record. A record whose
//   size passes the input's end is delivered cut, once as it is and once
//   with its size word made to agree.
// Seeds: tools/chat/chat_seeds.py chatlog.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/Client/ChatApi/CtTestKit.h"

namespace {

void Deliver(const std::vector<u8>& record) {
    CtChatEditHandleNotice(record.data(), u32(record.size()));
    CtChatLogHandleNotice(record.data(), u32(record.size()));
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::ifstream in(CT_FUZZ_SEEDS, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 0; at + 4 <= all.size();) {
        u32 n;
        std::memcpy(&n, all.data() + at, 4);
        at += 4;
        if (n > all.size() - at)
            break;
        seeds->push_back(all.substr(at, n));
        at += n;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Both go at exit, the stand-ins before the context.
    static chattest::World world;
    static cttest::Fake fakeObject;
    cttest::Fake* fake = &fakeObject;
    if (!fake->haveOwn) {
        fake->haveOwn = true;
        fake->own = u"Me";
        fake->party = {{1, 0, 1}, {2, 0, 1}};
        fake->playerNames = {{2, u"Bob (away)"}};
        fake->Member(u"Fay Long", u"Fay", 1);
    }
    CtChatStart();
    CtChatEditEnableNames();
    FriendTableAdd(FRIEND_KIND_FRIEND, 1, u"Ann Lee", u"Ann");
    size_t at = 0;
    while (size - at >= 12) {
        u32 head[3];
        std::memcpy(head, data + at, 12);
        const size_t n = std::min<size_t>(head[2], size - at - 12);
        std::vector<u8> record(data + at, data + at + 12 + n);
        at += 12 + n;
        const u32 code = head[0] <= 51 || (head[0] & 0x80000000u) ? head[0] : 38 + head[0] % 14;
        std::memcpy(record.data(), &code, 4);
        if (n != head[2]) {
            Deliver(record);
            const u32 agreed = u32(n);
            std::memcpy(record.data() + 8, &agreed, 4);
        }
        Deliver(record);
        if ((head[1] & 3) == 1) {
            std::vector<TextWord> words(n / 2 + 1, 0);
            std::memcpy(words.data(), record.data() + 12, n / 2 * 2);
            CtChatLogAddLine(words.data(), head[1] >> 2);
        } else if ((head[1] & 3) == 2) {
            CtChatLogDump();
        }
    }
    fake->posts.clear();
    fake->sounds.clear();
    fake->logins.clear();
    fake->handlers.clear();
    fake->decoded.clear();
    CtChatEditDisableNames();
    CtChatStop();
    FriendTableClear();
    TextBuffersRecycle();
    return 0;
}
