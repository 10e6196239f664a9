#include "Client/Char/ChCliPlayer.h"

namespace {

ChCliPlayerNameFn s_lookup = nullptr;

}  // namespace

const TextWord* ChCliGetPlayerName(u32 player) {
    return s_lookup ? s_lookup(player) : nullptr;
}

void ChCliSetPlayerNameLookup(ChCliPlayerNameFn fn) {
    s_lookup = fn;
}
