#pragma once
// Recorders of the sound front end, the overhead bars' graphics calls and
// the presentation's clients, installed with AvFakeScope.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Engine/AgentView/AvMannequin.h"
#include "Engine/AgentView/AvMusic.h"
#include "Engine/AgentView/AvPresent.h"
#include "Engine/AgentView/AvSound.h"

struct FakeSoundPlay {
    std::u16string name;
    u32 flags;
    float position[3];
    float scale;
    std::vector<std::pair<u32, i32>> values;
    u32 detached = 0;
    u32 closed = 0;
};

struct FakeSoundWorld {
    std::vector<FakeSoundPlay> plays;
    u32 quality = 2;
    i32 musicState = 0;
    std::map<u32, i32> vars;
    // "var <id> <value>", "state <a> <b>", "register <id>", "unregister <id>".
    std::vector<std::string> music;
    AvSoundCallback callback = nullptr;
};
FakeSoundWorld& FakeSnd();

struct FakeBarWorld {
    std::vector<std::string> calls;  // creation, colour and transform calls
    std::map<HandleRecord*, std::vector<AvBarVertex>> vertices;  // last fill
    std::map<HandleRecord*, std::vector<u16>> indices;
    std::map<HandleRecord*, u32> colours;
    u32 locks = 0;
    u32 failTextures = 0;
};
FakeBarWorld& FakeBar();
// Handles of the bar graphics still open.
u32 FakeBarAlive();
std::string FakeBarName(HandleRecord* handle);

struct FakePresentWorld {
    u32 named = 0;  // agents have names (needs a text context)
    std::map<u32, std::u16string> guildTags;
    u32 ownGuild = 0;
    std::map<u32, u32> allied;  // guild -> alliance kind
    std::map<u32, std::vector<u32>> capes;
    std::map<u32, u32> playerInfo;  // player -> second word
    std::map<u32, u32> titles;
    u32 teamCount = 0;
    u32 nameOverride = 0;
    std::vector<std::string> composite;  // cape and team calls
};
FakePresentWorld& FakePresent();
// The map record's flag word the presentation reads.
u32& FakeMapFlags();

void AvSoundFakesInstall();
void AvSoundFakesRemove();
