#pragma once
// The skill icon on the recording graphics back end: scripted skill records
// and agents in place of the game tables and the client modules, icon
// textures opened through the recorder, material records logged by size.
#include <map>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/SkillsItems/Skills/GmCtlTextureCache.h"
#include "tests/Engine/Frame/FrGrRecorder.h"

namespace skkit {

struct World {
    std::map<u32, ConstSkillRecord> skills;
    std::map<u32, u32> iconFiles;  // skill -> file; absent: 9000 + skill
    std::vector<u32> arrived;      // files the archive holds
    AgentId player = 0, target = 0;
    bool targetLive = true;
    u32 allegiance = 3, status = 0, state = 0, observing = 0;
    std::map<AgentId, u32> inventories;
    std::map<u32, u32> weapons;    // inventory -> item in slot 0
    std::map<u32, u32> itemTypes;  // item -> type
    std::vector<u32> materialSizes;  // each material record asked for
    u32 opens = 0, conversions = 0;
};

inline World& W() {
    static World w;
    return w;
}

inline ConstSkillRecord Skill(u32 id, u32 type, u32 flags = 0, u8 profession = 0, u32 conditions = 0,
                              u32 weapons = 0, u8 special = 0) {
    ConstSkillRecord r{};
    r.id = id;
    r.type = type;
    r.flags = flags;
    r.profession = profession;
    r.targetFlags = conditions;
    r.useFlags = weapons;
    r.positionClass = special;
    return r;
}

inline HGrTexture OpenIcon(u32 file, u32 flags) {
    ++W().opens;
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    return FrGr().textureOpenFile(name, flags);
}

inline const GmCtlTextureOps kTextureOps = {
    OpenIcon,
    [](ImgPixelFormat format, const ImgSize& size, u32 flags) {
        ++W().conversions;
        return FrGr().textureCreateEmpty(u32(format), size.width, size.height, 1, flags);
    },
    [](HGrTexture, HGrTexture) {},
};

inline const GmCtlSkImageNeighbours kNeighbours = {
    [](u32 skill) -> const ConstSkillRecord* {
        const auto it = W().skills.find(skill);
        return it == W().skills.end() ? nullptr : &it->second;
    },
    [](u32 skill) -> u32 {
        const auto it = W().iconFiles.find(skill);
        return it == W().iconFiles.end() ? 9000 + skill : it->second;
    },
    [](u32 file) -> u32 {
        for (u32 f : W().arrived)
            if (f == file)
                return 1;
        return 0;
    },
    [] { return W().player; },
    [] { return W().target; },
    [](AgentId a) { return a == W().target && W().targetLive; },
    [](AgentId) { return W().allegiance; },
    [](AgentId) { return W().status; },
    [](AgentId) { return W().state; },
    [] { return W().observing; },
    [](AgentId a) -> u32 {
        const auto it = W().inventories.find(a);
        return it == W().inventories.end() ? 0 : it->second;
    },
    [](u32 inventory, u32 slot) -> u32 {
        const auto it = W().weapons.find(inventory);
        return slot == 0 && it != W().weapons.end() ? it->second : 0;
    },
    [](u32 item) -> u32 {
        const auto it = W().itemTypes.find(item);
        return it == W().itemTypes.end() ? 0 : it->second;
    },
    [](u32 size, const void*, u32 count, const HGrTexture* textures, u32 flags) {
        W().materialSizes.push_back(size);
        const u32 ops[3] = {7, 7, 7}, stages[3] = {0x12, 0x12, 0x12};
        return FrGr().materialCreate(count, textures, ops, stages, nullptr, nullptr, flags, 0);
    },
};

// Installs the scripted world over a fresh start; the recorder must be in.
inline void Install() {
    W() = World{};
    GmCtlTextureSetOps(&kTextureOps);
    GmCtlSkImageSetNeighbours(&kNeighbours);
}

inline void Remove() {
    GmCtlSkImageSetNeighbours(nullptr);
    GmCtlTextureSetOps(nullptr);
}

}  // namespace skkit
