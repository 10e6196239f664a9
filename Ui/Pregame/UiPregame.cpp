/*
 * Runs the 3D scene behind the login, the character selection and the new-character dialog. The
 * frame procedure makes one scene on attach and deletes it on detach; in between, child
 * notifications and class messages change the character entries, the selection and the camera. An
 * update message steps camera and characters and stores its seconds, which the next draw uses.
 * Entries are addressed by index, and the selection, the new-character slot and the queued
 * equipment loads all hold such indices, so they must change together with the list. Models,
 * lights, sound and files are reached through a replaceable table of functions.
 */
#include "Ui/Pregame/UiPregame.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrMouse.h"
#include "Net/Login/Gc.h"
#include "Ui/Pregame/UiGame.h"

namespace {

constexpr u32 kModelCount = 9;
constexpr u32 kSky = 6;
// The code addresses these by position: 0 gives the characters' centre, 1 is the stand placed per
// character, 2 and 3 are alternatives chosen by device settings, 4 takes the environment, 5 lies
// at the centre and scales with the new character, 6 is the sky. Reordering the list means
// changing those uses.
constexpr u32 kModelFiles[kModelCount] = {301007, 301072, 300852, 300851, 229360, 164377, 301069, 301016, 301026};
constexpr u32 kModelFlags = 34, kSkyFlags = 162;
constexpr u32 kListScene = 0, kListSecond = 1;
constexpr u32 kTimerLoads = 1, kTimerMusic = 2;
constexpr u32 kFogColour = 0xFF231511;  // (35, 21, 17, 255)
constexpr u32 kArrowKeys[4] = {28, 29, 30, 31};
constexpr u32 kMsgShowSelection = 0x10000140, kMsgShowLogin = 0x10000141;
constexpr u32 kStyleChild = 128;

// One character slot. A null model marks an empty slot; otherwise the entry owns one reference,
// given back by ReleaseEntry. The name can outlive the model, so test the model and not the name
// to see whether a slot is taken.
struct Entry {
    HUiChModel model;
    char16_t name[UI_PREGAME_NAME_CHARS];
};

// Equipment waiting for its files. The entry is an index, not a pointer, so RemoveEntry has to
// renumber it. The summary is a full copy because AddCharacter parses it into a local.
struct PendingLoad {
    u32 entry;
    UiPregameSummary summary;
};

}  // namespace

struct UiPregameScene {
    FrHandle frame = 0;
    HGrLight mainLight = nullptr;
    HGrLightZone zone = nullptr;
    HGrLight zoneLights[2] = {};
    void* environment = nullptr;
    HModel models[kModelCount] = {};
    UiPregameCamera camera{};
    // Where characters stand and look. CreateScene derives both from model 0 before a child that
    // may load characters exists.
    float centre[3] = {}, facing[3] = {};
    // Indices into entries, -1 for none. selected is the character drawn and framed, newSlot holds
    // the character being made, remembered is the selection saved while the selection screen is
    // disabled, and chosen is the slot picked for a new character.
    i32 selected = -1, newSlot = -1, remembered = -1, chosen = -1;
    std::vector<Entry> entries;
    std::vector<PendingLoad> pending;
    float step = 0.0f;  // the last update's seconds, also the draw's
    FrSize size{};
};

namespace {

UiPregameScene* s_scene = nullptr;
const UiPregameOps* s_ops = nullptr;

// The table is looked up at each call, so one set by UiSetPregameOps takes effect from the next
// call on; with none set the defaults serve.
const UiPregameOps& N() {
    return s_ops ? *s_ops : *UiPregameDefaultOps();
}

UiPregameScene& S() {
    ASSERT_MSG(s_scene, "no pre-game scene");
    return *s_scene;
}

// A child that is closing counts as absent, so it is neither messaged nor destroyed twice, and
// ScreenMode moves on to the next screen at once.
FrHandle Child(u32 id) {
    const FrHandle c = FrFrameGetChild(S().frame, id);
    return c && !FrFrameIsClosing(c) ? c : 0;
}

FrHandle MakeChild(u32 id, u32 style, FrParam param) {
    return FrFrameCreate(S().frame, style, id, N().childProc(id), param, nullptr);
}

void DestroyChild(u32 id) {
    if (const FrHandle c = Child(id))
        FrFrameDestroy(c);
}

// The order of the tests matters because screens overlap: the selection stays alive but hidden
// under the new-character dialog, and the login may still be fading when the selection is created.
// The topmost one has to be asked for first.
u32 ScreenMode() {
    if (Child(UI_PREGAME_CHILD_PLAY_TYPE))
        return UI_SCREEN_PLAY_TYPE;
    if (Child(UI_PREGAME_CHILD_SELECT))
        return UI_SCREEN_CHAR_SELECT;
    if (Child(UI_PREGAME_CHILD_LOGIN))
        return UI_SCREEN_LOGIN;
    return UI_SCREEN_PREGAME;
}

// Width over height, for example 1600 by 900 gives about 1.78. A frame without an area gives 1
// instead of a division by zero.
float Aspect() {
    FrPoint pos{};
    FrSize size{}, parent{};
    u32 flags = 0;
    FrFrameGetGeometry(S().frame, &pos, &size, &parent, &flags);
    return size.width > 0 && size.height > 0 ? size.width / size.height : 1.0f;
}

// Gives null for -1, for an index past the end and for an empty slot, so callers can pass any
// stored index unchecked.
HUiChModel EntryModel(i32 index) {
    UiPregameScene& s = S();
    return index >= 0 && u32(index) < s.entries.size() ? s.entries[u32(index)].model : nullptr;
}

// The character the camera frames: the selected one, else the new one.
HUiChModel FramedModel() {
    if (HUiChModel m = EntryModel(S().selected))
        return m;
    return EntryModel(S().newSlot);
}

// Refits the camera to the framed character and the frame's shape. In login mode no character
// framing is passed and the perspective is left alone. A nonzero flag runs a composite step of
// zero seconds before the framing is read; Update passes 0 because it runs its own step right
// after.
float Reframe(u32 flag) {
    UiPregameScene& s = S();
    if (s.camera.mode != UI_CAMERA_LOGIN)
        N().perspective(s.frame, s.camera.fieldOfView.target, UI_CAMERA_FAR);
    UiCameraFraming framing{{0, 0}, 0};
    const UiCameraFraming* given = nullptr;
    if (s.camera.mode != UI_CAMERA_LOGIN) {
        if (HUiChModel m = FramedModel()) {
            if (flag)
                N().compositeStep(0.0f);
            // A failed query may have written part of the result, so the framing goes back to
            // zeros before it is handed on.
            if (!N().charFraming(m, &framing))
                framing = UiCameraFraming{{0, 0}, 0};
            given = &framing;
        }
    }
    return UiPregameCameraReframe(&s.camera, s.centre, Aspect(), given);
}

// Modes above the selection mode are ignored, which matters because a class message passes its
// wparam straight here. The reframing comes second since Reframe branches on the camera's mode.
void SetCameraMode(u32 mode) {
    if (mode > UI_CAMERA_SELECT)
        return;
    UiPregameCameraSetModeTargets(&S().camera, mode);
    Reframe(1);
}

// Moves the stand, model 1, to the character's attach point. Without one it goes to (0, -60, 0)
// facing +x; the values are written again because the failed call may have altered them.
void PlaceStand(HUiChModel model) {
    float position[3] = {0, -60, 0}, direction[3] = {1, 0, 0};
    if (!N().charAttachPoint(model, UI_PREGAME_STAND_KEY, position, direction)) {
        const float p[3] = {0, -60, 0}, d[3] = {1, 0, 0};
        std::memcpy(position, p, sizeof p);
        std::memcpy(direction, d, sizeof d);
    }
    N().modelPlace(S().models[1], position, direction);
}

// Makes an entry the one drawn and framed; -1 clears the selection and leaves the camera as it is.
// An unchanged index returns early, so neither the stand nor the camera is touched then. With
// notify set, the selection child receives a pointer to the name inside the entry, valid until the
// entries change.
void Select(i32 index, u32 notify) {
    UiPregameScene& s = S();
    ASSERT_MSG(index == -1 || (index >= 0 && u32(index) < s.entries.size()), "character index out of range");
    if (index == s.selected)
        return;
    s.selected = index;
    if (HUiChModel m = EntryModel(index)) {
        PlaceStand(m);
        Reframe(1);
        if (notify)
            if (const FrHandle select = Child(UI_PREGAME_CHILD_SELECT))
                FrFrameSend(select, UI_SELECT_MSG_BY_NAME, reinterpret_cast<FrParam>(s.entries[u32(index)].name), 0);
    }
}

// The position advances only when nothing was erased, because erasing slides the next load into
// the current place.
void DropPendingOf(u32 entry) {
    auto& p = S().pending;
    for (size_t i = 0; i < p.size();)
        if (p[i].entry == entry)
            p.erase(p.begin() + i);
        else
            ++i;
}

// Drops the model's reference but keeps the entry as an empty slot, so other indices stay valid.
// Calling it on an empty slot does nothing.
void ReleaseEntry(Entry& e) {
    if (e.model) {
        // The scene list may still hold the models its last step drew.
        N().listEmpty(kListScene);
        N().charRelease(e.model);
    }
    e.model = nullptr;
}

// The queued loads go first, as their indices mean nothing once the entries are gone. chosen and
// remembered keep their values, so their readers must compare them with the entry count.
void ReleaseAll() {
    UiPregameScene& s = S();
    s.pending.clear();
    for (Entry& e : s.entries)
        ReleaseEntry(e);
    s.entries.clear();
    s.selected = -1;
    s.newSlot = -1;
}

// Erases the slot and renumbers what points behind it. Removing entry 2 turns a pending load for 3
// into 2 and a selection of 4 into 3, while a newSlot of 2 becomes -1. The index must be below the
// entry count.
void RemoveEntry(u32 index) {
    UiPregameScene& s = S();
    // This has to come before the renumbering: a load for the following entry takes over this
    // index below and would be dropped as well.
    DropPendingOf(index);
    ReleaseEntry(s.entries[index]);
    s.entries.erase(s.entries.begin() + index);
    for (PendingLoad& p : s.pending)
        if (p.entry > index)
            --p.entry;
    auto shift = [index](i32* slot) {
        if (*slot == i32(index))
            *slot = -1;
        else if (*slot > i32(index))
            --*slot;
    };
    shift(&s.newSlot);
    shift(&s.chosen);
    shift(&s.remembered);
    if (s.selected == i32(index))
        s.selected = -1;
    else if (s.selected > i32(index))
        --s.selected;
}

// Returns the first match or -1. Slots without a model are skipped, since they may still carry the
// name of a released character.
i32 FindByName(const char16_t* name) {
    const UiPregameScene& s = S();
    if (!name)
        return -1;
    for (u32 i = 0; i < s.entries.size(); ++i)
        if (s.entries[i].model && StrCmpW(s.entries[i].name, name) == 0)
            return i32(i);
    return -1;
}

// The count is capped at the array's 32 places. A summary without files counts as present, so its
// items are added at once.
bool FilesPresent(const UiPregameSummary& summary) {
    for (u32 i = 0; i < summary.fileCount && i < std::size(summary.files); ++i)
        if (!N().fileHas(summary.files[i]))
            return false;
    return true;
}

// The items the composite layer knows are added; the others only when they
// match the profession (asked for kind 17); a retry adds known ones only.
void AddItems(HUiChModel model, const UiPregameSummary& summary, bool knownOnly) {
    for (u32 i = 0; i < summary.itemCount && i < UI_PREGAME_ITEMS; ++i) {
        const UiPregameItem& item = summary.items[i];
        if ((item.kind == 17 || item.kind == 19) && !summary.flag)
            continue;
        if (N().compositeKnows(item.item))
            N().charAddComposite(model, item.item, item.values[0], item.values[1]);
        else if (!knownOnly && N().itemMatchesProfession(item.item, summary.profession))
            N().charAddProfessionItem(model, item.item);
    }
}

// Requests all files of a character first and then adds its items in one go, or queues the whole
// summary if a file is still absent. No item is added while part of the files is outstanding.
void LoadEquipment(u32 entry, const UiPregameSummary& summary) {
    UiPregameScene& s = S();
    for (u32 i = 0; i < summary.fileCount && i < std::size(summary.files); ++i)
        N().fileRequest(summary.files[i], 16);
    if (FilesPresent(summary)) {
        AddItems(s.entries[entry].model, summary, false);
        return;
    }
    // A queue that already holds something has its timer running; setting it again here would push
    // back the check for the earlier loads. The test must therefore come before the new load is
    // appended.
    if (s.pending.empty())
        FrFrameSetTimer(s.frame, kTimerLoads, 1.0f);
    s.pending.push_back(PendingLoad{entry, summary});
}

// Timer handler for the queue. A load leaves it once its files are present and its slot has a
// model; the others wait for the next second.
void RetryLoads() {
    UiPregameScene& s = S();
    for (size_t i = 0; i < s.pending.size();) {
        const PendingLoad& p = s.pending[i];
        if (FilesPresent(p.summary) && p.entry < s.entries.size() && s.entries[p.entry].model) {
            AddItems(s.entries[p.entry].model, p.summary, true);
            // The reference p dies with this erase, so the items are added before it. The index
            // stays put because the next load moves into this place.
            s.pending.erase(s.pending.begin() + i);
        } else {
            ++i;
        }
    }
    // The timer is set again while loads remain, so an empty queue ends the polling.
    if (!s.pending.empty())
        FrFrameSetTimer(s.frame, kTimerLoads, 1.0f);
}

// Appends one entry per call, even without a character or model, so that entry indices keep
// matching the selection's slots. A character with both is placed at the centre, then dressed from
// its summary.
void AddCharacter(const GcCharacter* character, HUiChModel model) {
    UiPregameScene& s = S();
    Entry e{};
    UiPregameCharRecord own{};
    const UiPregameCharRecord* record = nullptr;
    if (character) {
        std::memcpy(own.name, character->name, sizeof own.name);
        // Only the pointer is taken over; the record and the data behind it are used within this
        // call and not kept.
        own.summary = character->data;
        own.summarySize = character->dataSize;
        record = &own;
    }
    if (!model || !record) {
        s.entries.push_back(e);
        return;
    }
    // The entry takes its own reference, apart from whatever the caller holds, and ReleaseEntry
    // gives it back.
    N().charAddRef(model);
    e.model = model;
    std::memcpy(e.name, record->name, sizeof e.name);
    // The copy takes all 20 characters as they come, so a name that fills the array would
    // otherwise have no terminator.
    e.name[UI_PREGAME_NAME_CHARS - 1] = 0;
    s.entries.push_back(e);
    const u32 index = u32(s.entries.size() - 1);
    N().charPlace(model, s.centre, s.facing);
    UiPregameSummary summary{};
    // An unreadable summary is not fatal: the entry keeps its model and name, but gets no
    // appearance or equipment.
    if (!N().summaryParse(record, &summary)) {
        // A UTF-16 unit takes at most three bytes in UTF-8, so 20 units need 60 bytes and the
        // terminator makes 61.
        char name[3 * UI_PREGAME_NAME_CHARS + 1];
        StrWideToUtf8(name, e.name, sizeof name);
        char text[192];
        snprintf(text, sizeof text,
                 "Character summary invalid for '%s'.  Please log in with this character to correct the problem.",
                 name);
        N().log(2, text);
        return;
    }
    // A larger value skips just the appearance; the equipment is loaded either way.
    if (summary.value4 <= 2)
        N().charApplyAppearance(model, &summary);
    LoadEquipment(index, summary);
}

// Used both at scene creation without an account and after a login. The camera mode is set last
// and frames around the centre, so the centre must be known by then.
void ShowSelection() {
    UiPregameScene& s = S();
    N().broadcast(kMsgShowSelection, 0, 0);
    for (u32 key : kArrowKeys)
        N().addHotkey(s.frame, key, 4);
    MakeChild(UI_PREGAME_CHILD_SELECT, kStyleChild, 0);
    SetCameraMode(UI_CAMERA_SELECT);
}

// Returns to the login from the selection. The load timer and the characters go before the logout,
// and a new login child is made without an account name. A nonzero flag adds style bit 1, giving
// 129 instead of 128.
void ShowLogin(u32 flag) {
    UiPregameScene& s = S();
    FrFrameKillTimer(s.frame, kTimerLoads);
    s.pending.clear();
    N().removeHotkeys(s.frame);
    DestroyChild(UI_PREGAME_CHILD_SELECT);
    s.selected = -1;
    ReleaseAll();
    N().logout();
    MakeChild(UI_PREGAME_CHILD_LOGIN, kStyleChild | (flag ? 1u : 0u), 0);
    SetCameraMode(UI_CAMERA_LOGIN);
    N().broadcast(kMsgShowLogin, 0, 0);
}

// Closes the dialog and brings back the hidden selection, which is asked for its current index
// because the scene cleared its own when the dialog opened.
void CancelPlayType() {
    UiPregameScene& s = S();
    DestroyChild(UI_PREGAME_CHILD_PLAY_TYPE);
    for (u32 key : kArrowKeys)
        N().addHotkey(s.frame, key, 4);
    i32 index = -1;
    const FrHandle select = Child(UI_PREGAME_CHILD_SELECT);
    // The selection writes its answer through the pointer during the send. Without that child the
    // index stays -1.
    if (select)
        FrFrameSend(select, UI_SELECT_MSG_INDEX, 0, reinterpret_cast<FrParam>(&index));
    // The answer comes from another frame and may not fit the entries; with 3 entries, an answer
    // of 3 becomes -1 instead of tripping the assertion in Select.
    if (index < -1 || index >= i32(s.entries.size()))
        index = -1;
    // Selecting precedes the camera mode below, whose reframing looks at the selected character.
    Select(index, 0);
    if (select) {
        FrFrameEnable(select, 1);
        FrFrameShow(select, 1);
    }
    SetCameraMode(UI_CAMERA_SELECT);
}

// Opens the dialog for an empty slot. The selection is hidden and disabled rather than destroyed,
// since CancelPlayType later asks it for its index and shows it again.
void NewCharacterSlot(i32 slot) {
    UiPregameScene& s = S();
    ASSERT_MSG(slot >= 0 && u32(slot) < s.entries.size(), "new-character slot out of range");
    if (const FrHandle select = Child(UI_PREGAME_CHILD_SELECT)) {
        FrFrameShow(select, 0);
        FrFrameEnable(select, 0);
    }
    s.chosen = slot;
    MakeChild(UI_PREGAME_CHILD_PLAY_TYPE, kStyleChild, 0);
    SetCameraMode(UI_CAMERA_LOGIN);
    Select(-1, 0);
}

// Puts a new character into a slot once creation starts. If newSlot is already set, its model is
// kept and no second one is made. Without a chosen slot nothing happens.
void BeginNewCharacter() {
    UiPregameScene& s = S();
    if (s.chosen < 0)
        return;
    for (u32 id : {UI_PREGAME_CHILD_PLAY_TYPE, UI_PREGAME_CHILD_SELECT})
        if (const FrHandle c = Child(id)) {
            FrFrameShow(c, 0);
            FrFrameEnable(c, 0);
        }
    if (s.newSlot < 0) {
        i32 slot = s.chosen;
        // The chosen slot may have been filled or removed since it was picked. If slot 2 now has a
        // model and slot 4 is the first empty one, the character goes to 4.
        if (u32(slot) >= s.entries.size() || s.entries[u32(slot)].model) {
            slot = -1;
            for (u32 i = 0; i < s.entries.size(); ++i)
                if (!s.entries[i].model) {
                    slot = i32(i);
                    break;
                }
        }
        ASSERT_MSG(slot >= 0, "no free character slot");
        HUiChModel model = N().charCreateNew();
        if (model) {
            N().charPlace(model, s.centre, s.facing);
            // A created model comes with one reference, which the entry takes over, so unlike
            // AddCharacter no further one is added.
            s.entries[u32(slot)].model = model;
        }
        // A slot whose model was released may still hold the old name.
        s.entries[u32(slot)].name[0] = 0;
        s.newSlot = slot;
    }
    // The new character stays undrawn until a highlight message selects newSlot, because Update
    // and Render show the selected entry alone.
    Select(-1, 0);
}

// Leaves character creation. If the dialog still exists it is shown again and the unfinished
// character is released; otherwise the dialog's cancel path runs.
void BackToSelection() {
    UiPregameScene& s = S();
    if (const FrHandle play = Child(UI_PREGAME_CHILD_PLAY_TYPE)) {
        FrFrameEnable(play, 1);
        FrFrameShow(play, 1);
        if (s.newSlot >= 0) {
            // Loads queued for this slot must go with the model, or they could dress a later
            // character in the same slot. The entry itself stays, which keeps the other indices
            // right.
            DropPendingOf(u32(s.newSlot));
            ReleaseEntry(s.entries[u32(s.newSlot)]);
            s.newSlot = -1;
        }
    } else {
        CancelPlayType();
    }
    // The highlight may have selected the slot that was just emptied, so the selection is cleared
    // here.
    Select(-1, 0);
}

void Notify(u32 code, FrParam first = 0, FrParam second = 0) {
    FrFrameNotifyParent(S().frame, code, first, second);
}

// Codes overlap between children: 6 means a finished login, an account edit or a cancelled dialog
// depending on the sender, so the sender is tested before the code. Most codes are passed to the
// parent under its own numbers; the rest change the entries or the screen.
void FromChild(const FrNotifyRecord* note) {
    UiPregameScene& s = S();
    switch (note->senderId) {
    case UI_PREGAME_CHILD_LOGIN:
        if (note->code == UI_LOGIN_CREATE_ACCOUNT)
            Notify(6, note->first);
        else if (note->code == UI_LOGIN_FORGOT)
            Notify(9);
        else if (note->code == UI_LOGIN_DONE)
            Notify(11, note->first);
        break;
    case UI_PREGAME_CHILD_SELECT:
        switch (note->code) {
        case UI_SELECT_EDIT_ACCOUNT: Notify(7); break;
        case UI_SELECT_STORE: Notify(10, note->first); break;
        case UI_SELECT_PLAY: Notify(12, note->first); break;
        case UI_SELECT_CODE_16: Notify(13, note->first); break;
        case UI_SELECT_ADD:
            AddCharacter(reinterpret_cast<const GcCharacter*>(note->first),
                         reinterpret_cast<HUiChModel>(note->second));
            break;
        case UI_SELECT_NEW_SLOT: NewCharacterSlot(i32(note->first)); break;
        case UI_SELECT_CLEAR: ReleaseAll(); break;
        case UI_SELECT_REMOVE:
            if (const i32 i = FindByName(reinterpret_cast<const char16_t*>(note->first)); i >= 0)
                RemoveEntry(u32(i));
            break;
        case UI_SELECT_TO_LOGIN: ShowLogin(0); break;
        case UI_SELECT_RENAME:
            // An unknown old name or a null new one leaves the entries unchanged. The copy is
            // limited to the name's 20 places.
            if (const i32 i = FindByName(reinterpret_cast<const char16_t*>(note->first)); i >= 0 && note->second)
                StrCopyW(s.entries[u32(i)].name, reinterpret_cast<const char16_t*>(note->second),
                         UI_PREGAME_NAME_CHARS);
            break;
        // An unknown name yields -1 and so clears the selection.
        case UI_SELECT_BY_NAME: Select(FindByName(reinterpret_cast<const char16_t*>(note->first)), 0); break;
        default: break;
        }
        break;
    case UI_PREGAME_CHILD_PLAY_TYPE:
        if (note->code == UI_PLAY_TYPE_CREATE)
            Notify(14, note->first);
        else if (note->code == UI_PLAY_TYPE_CANCEL)
            CancelPlayType();
        break;
    default: break;
    }
}

// Builds lights, models and the first child. The scene pointer and its frame must be set
// beforehand, since the helpers read both. With an account name the login opens; with null the
// selection opens directly.
void CreateScene(const char16_t* account) {
    UiPregameScene& s = S();
    const UiPregameOps& n = N();
    n.soundStopAll(500);
    FrFrameSetUiLayer(s.frame, 0);
    n.subscribe(s.frame, FR_MSG_UPDATE);
    FrFrameSetMouseMask(s.frame, 38, 0);
    FrFrameEnableDraw(s.frame, 1);
    n.modelSetSceneFlag(1);
    const float origin[3] = {0, 0, 0}, ahead[3] = {0, 1, 0};
    n.viewBegin();
    n.cameraViewAt(origin, ahead);
    n.viewEnd();
    for (u32 i = 0; i < kModelCount; ++i)
        s.models[i] = n.modelCreate(kModelFiles[i], i == kSky ? kSkyFlags : kModelFlags);
    const u8 mainRgb[3] = {70, 73, 80}, mainRgb2[3] = {99, 77, 52};
    s.mainLight = n.lightCreate(0, mainRgb, 0.8f);
    n.lightSetColor2(s.mainLight, mainRgb2, 0.35f);
    // The direction is built from an elevation of 0.278309 and a turn of 1 radian, giving about
    // (0.520, 0.809, 0.275). It has unit length by construction.
    const float elevation = 0.278309f;
    const float mainDir[3] = {std::cos(elevation) * std::cos(1.0f), std::cos(elevation) * std::sin(1.0f),
                              std::sin(elevation)};
    n.lightSetDirection(s.mainLight, mainDir);
    s.zone = n.lightZoneCreate(1);
    const u8 aRgb[3] = {87, 146, 183}, aRgb2[3] = {139, 85, 43};
    s.zoneLights[0] = n.lightCreateInZone(s.zone, aRgb, 0.553554f);
    n.lightSetColor2(s.zoneLights[0], aRgb2, 0.503504f);
    const float aDir[3] = {-0.263263f, -0.801802f, -0.177177f};
    n.lightSetDirection(s.zoneLights[0], aDir);
    s.zoneLights[1] = n.lightCreateInZone(s.zone, mainRgb, 0.6182184f);
    n.lightSetDirection(s.zoneLights[1], mainDir);
    n.postReset();
    n.postSet(1.0f, 0.5f);
    // The update also appends the model to the scene list, so the list is emptied right after and
    // nothing is left in it before the first frame.
    n.modelUpdate(s.models[0], kListScene, 0.0f);
    n.listEmpty(kListScene);
    float position[3] = {}, direction[3] = {};
    if (!n.modelAttachPoint(s.models[0], UI_PREGAME_CENTRE_KEY, position, direction)) {
        std::memset(position, 0, sizeof position);
        std::memset(direction, 0, sizeof direction);
    }
    std::memcpy(s.centre, position, sizeof position);
    // The facing is flattened by dropping z and then scaled to length 1: (3, 4, 12) becomes (0.6,
    // 0.8, 0). A direction along z alone has no length left and falls back to (0, 1, 0).
    direction[2] = 0;
    const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1]);
    // Without the attach point the characters face the camera's start (a
    // zero facing places no model).
    s.facing[0] = length > 0 ? direction[0] / length : 0.0f;
    s.facing[1] = length > 0 ? direction[1] / length : 1.0f;
    s.facing[2] = 0;
    n.modelPlace(s.models[5], s.centre, s.facing);
    if (account)
        MakeChild(UI_PREGAME_CHILD_LOGIN, kStyleChild, reinterpret_cast<FrParam>(account));
    else
        ShowSelection();
    const FrHandle dnstat = FrFrameCreate(s.frame, 0, UI_PREGAME_CHILD_DNSTAT, n.childProc(UI_PREGAME_CHILD_DNSTAT),
                                          0, u"DnStat");
    if (dnstat)
        FrFrameSetLayer(dnstat, 1);
    FrFrameApplyForm(s.frame, u"UiPregame");
    n.fileRequest(UI_PREGAME_MUSIC_FILE, 17);
    n.soundPlayFile(96693, 65);
    // The music file may not have arrived yet. The zero delay asks for a first check soon, and the
    // handler tries again after a second until the file is there.
    FrFrameSetTimer(s.frame, kTimerMusic, 0.0f);
    n.setFog(kFogColour, 1190.0f, 13503.0f);
    n.setHaze(4999.0f, 5000.0f);
    n.subscribe(s.frame, UI_MSG_TRAVEL_CANCELLED);
    n.subscribe(s.frame, UI_MSG_LEAVE);
}

// Must run while the scene pointer is still set, because ReleaseAll goes through it. The zone's
// lights are closed before the zone, and handles are nulled once closed.
void DestroyScene() {
    UiPregameScene& s = S();
    const UiPregameOps& n = N();
    n.modelSetSceneFlag(0);
    s.pending.clear();
    for (HModel& m : s.models) {
        if (m)
            n.modelClose(m);
        m = nullptr;
    }
    for (HGrLight& l : s.zoneLights) {
        if (l)
            n.close(l);
        l = nullptr;
    }
    if (s.zone)
        n.close(s.zone);
    s.zone = nullptr;
    ReleaseAll();
    if (s.mainLight)
        n.close(s.mainLight);
    s.mainLight = nullptr;
}

// Runs on each update with the same values as CreateScene. A change made to the light there alone
// would last only until the first update, so keep both in step.
void ApplyMainLight() {
    UiPregameScene& s = S();
    const u8 rgb[3] = {70, 73, 80}, rgb2[3] = {99, 77, 52};
    const float elevation = 0.278309f;
    const float dir[3] = {std::cos(elevation) * std::cos(1.0f), std::cos(elevation) * std::sin(1.0f),
                          std::sin(elevation)};
    N().lightSetDirection(s.mainLight, dir);
    N().lightSetColor(s.mainLight, rgb, 0.8f);
    N().lightSetColor2(s.mainLight, rgb2, 0.35f);
}

// Advances the scene by the given seconds without drawing it. All characters are stepped, so one
// selected later has kept moving in time with the rest.
void Update(float seconds) {
    UiPregameScene& s = S();
    const UiPregameOps& n = N();
    s.step = seconds;
    if (HUiChModel m = EntryModel(s.selected)) {
        UiCameraFraming f{};
        // A character's framing can change after it was selected, for example when late equipment
        // arrives. Differences up to 1 are ignored: a stored 70 and a new 70.6 do nothing, while
        // 71.5 moves the stand and refits the camera.
        if (n.charFraming(m, &f) && std::fabs(f.reference - s.camera.framing[0]) > 1.0f) {
            PlaceStand(m);
            Reframe(0);
        }
    }
    ApplyMainLight();
    UiPregameCameraStep(&s.camera, seconds);
    n.compositeStep(seconds);
    n.modelTimeStep(seconds);
    n.environmentStep(seconds);
    n.postSet(1.0f, 0.5f);
    // A second update before the render: each step closes the models the
    // last one added, so they must not stay in the list.
    n.listEmpty(kListScene);
    // Every character stands at the centre: only the selected one is drawn
    // there, the others step unseen.
    const HUiChModel shown = EntryModel(s.selected);
    for (Entry& e : s.entries)
        if (e.model) {
            n.charStep(e.model, seconds);
            if (e.model == shown)
                n.charAddModels(e.model, kListScene);
        }
    n.listsAttachZone(kListScene, s.zone);
}

// Draws one frame with the seconds of the last update. The pose is worked out first since the
// sound listener, the view and the sky all use it, and the lists are filled between the start and
// end of the view.
void Render() {
    UiPregameScene& s = S();
    const UiPregameOps& n = N();
    const float seconds = s.step;
    float wind[3];
    UiPregameWindStep(&s.camera, seconds, wind);
    n.modelSetWind(wind);
    float eye[3], target[3];
    UiPregameCameraPose(&s.camera, s.centre, 0, eye, target);
    s.camera.eye[0] = eye[0], s.camera.eye[1] = eye[1], s.camera.eye[2] = eye[2];
    s.camera.target[0] = target[0], s.camera.target[1] = target[1], s.camera.target[2] = target[2];
    float dir[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    // If eye and target coincide the direction becomes zero instead of dividing by zero.
    for (float& d : dir)
        d = length > 0 ? d / length : 0.0f;
    n.soundListener(eye, dir);
    n.deviceFlush();
    n.viewBegin();
    // The perspective takes the current field of view, which may still be moving towards the
    // target value that Reframe uses.
    n.perspective(s.frame, s.camera.fieldOfView.current, UI_CAMERA_FAR);
    void* environment = n.environmentGet(0);
    // The model is told about the environment only when the pointer changes, and is drawn below
    // only while there is one.
    if (environment != s.environment) {
        s.environment = environment;
        n.modelSetEnvironment(s.models[4], environment);
    }
    n.cameraViewAt(eye, target);
    n.modelViewChanged(eye, dir);
    n.modelUpdate(s.models[0], kListScene, seconds);
    if (s.environment)
        n.modelUpdate(s.models[4], kListSecond, seconds);
    n.modelUpdate(s.models[7], kListScene, seconds);
    n.modelUpdate(s.models[8], kListScene, seconds);
    // Both conditions are needed for model 3: bit 0x2000 of setting 18 and a value of at least 2
    // in setting 9. With setting 9 at 1, model 2 is drawn whatever the bit says.
    const bool fine = (n.deviceSetting(18) & 0x2000) && n.deviceSetting(9) >= 2;
    n.modelUpdate(s.models[fine ? 3 : 2], kListScene, seconds);
    // The stand and model 5 belong to a character, so without a selection neither is drawn.
    if (HUiChModel m = EntryModel(s.selected)) {
        n.modelUpdate(s.models[5], kListScene, seconds);
        n.modelUpdate(s.models[1], kListScene, seconds);
        n.charAddModels(m, kListScene);
    }
    n.listsSetView(kListScene);
    n.listsSetView(kListSecond);
    n.skyDraw(s.models[kSky], eye, target);
    n.postDraw(kFogColour);
    // Both lists are emptied after drawing, so the next frame does not start with this one's
    // models.
    n.listEmpty(kListScene);
    n.listEmpty(kListSecond);
    n.viewEnd();
}

// Acts on the topmost screen alone. Disabling the selection saves the selected index, and enabling
// restores it; RemoveEntry renumbers the saved index in the meantime.
void EnableSubScreen(u32 enable) {
    UiPregameScene& s = S();
    switch (ScreenMode()) {
    case UI_SCREEN_LOGIN: FrFrameEnable(Child(UI_PREGAME_CHILD_LOGIN), enable); break;
    case UI_SCREEN_CHAR_SELECT:
        if (!enable)
            s.remembered = s.selected;
        FrFrameEnable(Child(UI_PREGAME_CHILD_SELECT), enable);
        // The comparison is signed, so a remembered -1 passes and clears the selection, while an
        // index past the end is ignored.
        if (enable && s.remembered < i32(s.entries.size()))
            Select(s.remembered, 0);
        break;
    case UI_SCREEN_PLAY_TYPE: FrFrameEnable(Child(UI_PREGAME_CHILD_PLAY_TYPE), enable); break;
    default: break;
    }
}

// Answers requests about the new character and the screens. Results are written through lparam and
// the return value is 0; a null lparam is accepted by the queries that write a number.
u32 ClassMessage(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    UiPregameScene& s = S();
    switch (msg->id) {
    case UI_PREGAME_CREATION_READY:
        BackToSelection();
        return 0;
    case UI_PREGAME_CREATION_STARTED:
        BeginNewCharacter();
        return 0;
    case UI_PREGAME_NEW_FRAMING: {
        float value = 0;
        UiCameraFraming f{};
        // A framing whose two heights are both zero counts as none and reports 0, the same as
        // having no new character.
        if (HUiChModel m = EntryModel(s.newSlot); m && N().charFraming(m, &f) && (f.heights[0] || f.heights[1]))
            value = f.reference;
        if (lparam)
            *reinterpret_cast<float*>(lparam) = value;
        return 0;
    }
    case UI_PREGAME_NEW_HEIGHTS: {
        float out[2] = {0, 0};
        UiCameraFraming f{};
        if (HUiChModel m = EntryModel(s.newSlot); m && N().charFraming(m, &f)) {
            out[0] = f.heights[0];
            out[1] = f.heights[1];
        }
        if (lparam)
            std::memcpy(reinterpret_cast<float*>(lparam), out, sizeof out);
        return 0;
    }
    case UI_PREGAME_APPEARANCE:
        if (HUiChModel m = EntryModel(s.newSlot)) {
            N().charSetAppearance(m, wparam);
            // In the orbit and create modes the camera is left where it is when the appearance
            // changes; in the other modes it is fitted again.
            if (s.camera.mode != UI_CAMERA_ORBIT && s.camera.mode != UI_CAMERA_CREATE)
                Reframe(1);
            N().modelSetScale(s.models[5], N().charScale(m));
        }
        return 0;
    case UI_PREGAME_MODEL_WORDS:
        if (HUiChModel m = EntryModel(s.newSlot))
            N().charWords(m, wparam, lparam);
        return 0;
    case UI_PREGAME_HIGHLIGHT:
        // Without a new character newSlot is -1, so highlighting then just clears the selection.
        Select(wparam ? s.newSlot : -1, 0);
        return 0;
    case UI_PREGAME_NEW_SLOT:
        if (lparam)
            *reinterpret_cast<i32*>(lparam) = s.newSlot;
        return 0;
    case UI_PREGAME_SCREEN_MODE:
        if (lparam)
            *reinterpret_cast<u32*>(lparam) = ScreenMode();
        return 0;
    case UI_PREGAME_LOGIN:
        ASSERT_MSG(!Child(UI_PREGAME_CHILD_SELECT), "automatic login while the selection is up");
        if (const FrHandle login = Child(UI_PREGAME_CHILD_LOGIN))
            FrFrameSend(login, UI_PREGAME_LOGIN, wparam, lparam);
        return 0;
    case UI_PREGAME_LOGIN_RESULT:
        // An existing selection is destroyed first, so ShowSelection builds a fresh one. The login
        // fades out meanwhile and no longer counts as the current screen once the selection
        // exists.
        DestroyChild(UI_PREGAME_CHILD_SELECT);
        if (const FrHandle login = Child(UI_PREGAME_CHILD_LOGIN)) {
            FrFrameShow(login, 0);
            FrFrameFade(login, 4, 1.0f, 0.0f, 0.25f);
        }
        ShowSelection();
        return 0;
    case UI_PREGAME_CAMERA_MODE:
        SetCameraMode(u32(wparam));
        return 0;
    case UI_PREGAME_SELECT:
        if (const FrHandle select = Child(UI_PREGAME_CHILD_SELECT))
            FrFrameSend(select, UI_SELECT_MSG_REFRESH, 0, 0);
        return 0;
    case UI_PREGAME_ENABLE:
        EnableSubScreen(u32(wparam));
        return 0;
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

}  // namespace

// The first switch handles messages that arrive before or at the end of the scene's life. Past it
// the scene must exist and belong to this frame; otherwise the default procedure answers. In the
// second switch, break also leads to the default procedure, while return ends the handling.
u32 UiPregameFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        *reinterpret_cast<FrClassQuery*>(wparam)->style |= FR_STYLE_CUSTOM_DRAW;
        return 0;
    case FR_MSG_ATTACH: {
        ASSERT_MSG(!s_scene, "a second pre-game scene");
        s_scene = new UiPregameScene;
        // The frame has to be stored before CreateScene, which creates children and timers on it.
        s_scene->frame = msg->frame;
        UiPregameCameraInit(&s_scene->camera);
        // wparam may point to the creation parameter, which holds the account name's address; if
        // either is null the scene starts at the selection.
        const FrParam* param = reinterpret_cast<const FrParam*>(wparam);
        CreateScene(param ? reinterpret_cast<const char16_t*>(*param) : nullptr);
        return 0;
    }
    case FR_MSG_DETACH:
        if (s_scene && s_scene->frame == msg->frame) {
            DestroyScene();
            delete s_scene;
            s_scene = nullptr;
        }
        return 0;
    default:
        break;
    }
    if (!s_scene || s_scene->frame != msg->frame)
        return FrFrameDefProc(msg, wparam, lparam);
    UiPregameScene& s = *s_scene;
    switch (msg->id) {
    case FR_MSG_SHOW:
        for (u32 id = 0; id < UI_PREGAME_CHILDREN; ++id)
            if (const FrHandle c = Child(id))
                FrFrameShow(c, u32(wparam));
        break;
    case FR_MSG_MOUSE_DOWN: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        // Button 1 asks for pointer lock 1 unless modifier bit 4 is set, button 2 for lock 2
        // unless bit 2 is set. A press of button 1 with modifiers 4 therefore takes no lock.
        if (m && N().screenMode() != UI_SCREEN_STORE) {
            if (m->button == 1 && !(m->modifiers & 4))
                N().pointerLock(1);
            else if (m->button == 2 && !(m->modifiers & 2))
                N().pointerLock(2);
        }
        break;
    }
    case FR_MSG_LOCKED_MOVE:
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam))
            UiPregameCameraDrag(&s.camera, m->held, m->x, m->y);
        return 0;
    case FR_MSG_WHEEL:
        if (const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
            m && N().screenMode() != UI_SCREEN_STORE && s.camera.mode != UI_CAMERA_LOGIN)
            UiPregameCameraZoom(&s.camera, float(i32(m->button)) * -0.114583336f);
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        FromChild(reinterpret_cast<const FrNotifyRecord*>(wparam));
        return 0;
    case FR_MSG_CUSTOM_DRAW:
        Render();
        return 0;
    case FR_MSG_RESIZED:
        // A new size changes the aspect ratio, on which the camera's fit depends.
        Reframe(0);
        break;
    case FR_MSG_TIMER: {
        // A missing timer record gives an id that matches neither timer, so the message is
        // ignored.
        const u32 id = wparam ? reinterpret_cast<const FrTimerMessage*>(wparam)->id : ~0u;
        if (id == kTimerLoads) {
            RetryLoads();
        } else if (id == kTimerMusic) {
            if (N().fileHas(UI_PREGAME_MUSIC_FILE))
                N().soundPlayFile(UI_PREGAME_MUSIC_FILE, 67);
            else
                FrFrameSetTimer(s.frame, kTimerMusic, 1.0f);
        }
        return 0;
    }
    case FR_MSG_UPDATE:
        if (const float* seconds = reinterpret_cast<const float*>(wparam))
            Update(*seconds);
        return 0;
    case UI_MSG_LEAVE:
        // Only a payload whose first word is nonzero leads back to the login. The zero payload
        // broadcast for a cancelled travel below is therefore ignored by this scene.
        if (const u32* leave = reinterpret_cast<const u32*>(wparam); leave && *leave) {
            if (Child(UI_PREGAME_CHILD_PLAY_TYPE))
                BackToSelection();
            ShowLogin(0);
        }
        return 0;
    case UI_MSG_TRAVEL_CANCELLED: {
        const u32 payload[2] = {0, 0};
        N().broadcast(UI_MSG_LEAVE, reinterpret_cast<FrParam>(payload), 0);
        return 0;
    }
    default:
        // The upper bound keeps system-wide messages such as 0x10000140 away from the class
        // handler, which would otherwise see ids that are not its own.
        if (msg->id >= FR_MSG_CLASS_FIRST && msg->id < 0x10000000)
            return ClassMessage(msg, wparam, lparam);
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Like the queries after it, this can be called without a scene and then gives the value for
// nothing: -1, 0 or null.
i32 UiPregameSelected() {
    return s_scene ? s_scene->selected : -1;
}
i32 UiPregameNewSlot() {
    return s_scene ? s_scene->newSlot : -1;
}
u32 UiPregameEntryCount() {
    return s_scene ? u32(s_scene->entries.size()) : 0;
}
// The pointer leads into the entry list and becomes invalid when entries are added or removed. An
// empty slot gives its stored name, not null.
const char16_t* UiPregameEntryName(u32 index) {
    return s_scene && index < s_scene->entries.size() ? s_scene->entries[index].name : nullptr;
}
u32 UiPregameEntryHasModel(u32 index) {
    return s_scene && index < s_scene->entries.size() && s_scene->entries[index].model ? 1 : 0;
}
u32 UiPregamePendingLoads() {
    return s_scene ? u32(s_scene->pending.size()) : 0;
}
// Points into the scene itself, so it must not be kept beyond the frame's detach.
const UiPregameCamera* UiPregameCameraState() {
    return s_scene ? &s_scene->camera : nullptr;
}

// The pointer is kept and the table is not copied, so the table must outlive its use or be
// replaced with null first.
void UiSetPregameOps(const UiPregameOps* ops) {
    s_ops = ops;
}

const UiPregameOps& UiPregameOpsInUse() {
    return s_ops ? *s_ops : *UiPregameDefaultOps();
}
