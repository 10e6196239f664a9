/*
 * Keeps the one table of calls the widgets reach through UiSvc; it starts as a copy of the
 * defaults, and UiSetServices replaces it whole.
 */
#include "Ui/Controls/UiServices.h"

#include <cstring>

#include "Base/os/OsUrl.h"
#include "Base/rtl/Assert.h"
#include "Text/ConstTables.h"

namespace {

void OpenDirect(const char* address) {
    ASSERT_MSG(address && address[0], "empty web address");
    OsShellOpen(address);
}

u32 IsWiki(const char* address) {
    ASSERT_MSG(address, "web address");
    return std::strstr(address, "wiki.") ? 1 : 0;
}

u32 SkillIcon(u32 skill) {
    return ConstSkillGet(skill)->icon;
}

void NoItem(u32, UiItemIconRecord*) {
    ASSERT_MSG(false, "no such item");
}

HGrTexture NoTexture(u32, u32, u32, u32) {
    return nullptr;
}

constexpr UiServices kDefaults{OpenDirect, IsWiki, SkillIcon, NoItem, NoTexture, ConstMissionGet};
UiServices s_services = kDefaults;

}  // namespace

const UiServices* UiDefaultServices() {
    return &kDefaults;
}

// A null member is not filled in from the defaults, so a caller changing one call starts from a
// copy of UiDefaultServices.
void UiSetServices(const UiServices* services) {
    s_services = services ? *services : kDefaults;
}

const UiServices& UiSvc() {
    return s_services;
}
