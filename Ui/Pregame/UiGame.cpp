// The interface controller: its children are its state; broadcasts of the
// client modules and its children's notifications move it from screen to
// screen.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/DlgMsg.h"
#include "Net/Login/Gc.h"
#include "Text/TextLang.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiCharCreate.h"
#include "Ui/Pregame/UiChSelect.h"
#include "Ui/Pregame/UiError.h"
#include "Ui/Pregame/UiGameIntern.h"
#include "Ui/Pregame/UiLoading.h"
#include "Ui/Pregame/UiReconnect.h"
#include "Ui/Pregame/UiState.h"

namespace {

// The one record shared by the functions here: the controller's frame, its flags, the map flags
// and the last travel request. Create fills it on attach and Destroy clears it on detach. In
// between, UiGameFrameProc routes broadcasts to the screen functions and child notifications to
// OnChild, and both replace children through UiGameMakeChild.
UiGameState s;

// Separate number spaces in one enum: kPref values index prSetValue and prGetFlag, kStatus values
// go to friendStatus, kPage values to openPage, and kErrorMapEnded is an error kind for
// UiErrorShowEvent.
enum : u32 {
    kPrefShowSkillOffer = 37,
    kPrefDistrictLanguage = 3,
    kPrefDistrictRegion = 4,
    kPrefLanguage = 5,
    kPrefRegion = 6,
    kPrefHomeRegion = 21,
    kErrorMapEnded = 31,
    kMaxDistrictLanguage = 17,
    kStatusOnline = 1,
    kStatusOffline = 0,
    kPageAccountHelp = 48,
    kPageAccountCreate = 26,
};

// Create subscribes the frame to each of these. A broadcast handled in UiGameFrameProc needs its
// id here as well as its case there.
constexpr u32 kBroadcasts[] = {
    UI_MSG_AGENTS_REPORT, UI_MSG_GAME_VIEW_SHOW, UI_MSG_LOADING_READY, UI_MSG_MISSION_STEP,
    UI_MSG_CHAR_CREATE_MAP, UI_MSG_MAP_LOAD, UI_MSG_CHAR_SUMMARY, UI_MSG_LEAVE,
    UI_MSG_NOTICE, UI_MSG_MAP_ENDED, UI_MSG_MAP_STARTING, UI_MSG_MAP_FAILED,
    UI_MSG_SKILL_PRELOAD, UI_MSG_TRAVEL_BOX, UI_MSG_OBSERVE, UI_BROADCAST_SCREEN_MODE,
    UI_MSG_TRAVEL_HOME, UI_MSG_TRAVEL_KEY, UI_MSG_TRAVEL_LAST, UI_MSG_TRAVEL_DEFAULT,
    UI_MSG_TRAVEL_MAP,
};

// The character creation frame's.
struct CreateRecord {
    // 1 when UI_GAME_CREATING_ARG is set, otherwise 0.
    u32 argument;
    FrHandle pregame;
};
// Payload of a failed map connection.
struct MapFailed {
    // 0 means there is no failure to show; OnConnectFailed then only removes the travel wait box.
    u32 code;
    u32 words[6];
    u32 last;
};

// Regions from -2 to 6 are accepted by ShowGameView; UI_REGION_NONE, -3, falls outside.
constexpr i32 kMaxRegion = 6, kRegionInternational = -2;

// Null selects the default table. Only the pointer is kept, so an installed table must outlive its
// use.
const UiGameNeighbours* s_n = nullptr;

// The two words live on this function's stack, so a receiver may read them only during the
// broadcast.
void Broadcast(u32 id, u32 a, u32 b) {
    const u32 payload[2] = {a, b};
    UiGameN().broadcast(id, reinterpret_cast<FrParam>(payload), 0);
}

// A child that is being destroyed no longer counts.
FrHandle Live(u32 id) {
    const FrHandle child = UiGameChild(id);
    return child && !FrFrameIsClosing(child) ? child : 0;
}

void DestroyChild(u32 id) {
    if (const FrHandle child = UiGameChild(id))
        FrFrameDestroy(child);
}

// Undoes UiGameHide356, for the same three children (3, 5 and 6). Those that don't exist are
// passed over.
void ShowChildren356() {
    for (u32 id : {UI_GAME_CHAR_CREATE, UI_GAME_PREGAME, UI_GAME_VIEW})
        if (const FrHandle child = UiGameChild(id))
            FrFrameShow(child, 1);
}

// Without a pre-game scene the message is dropped, so callers needn't check which screen is up.
void SendPregame(u32 message, FrParam wparam, FrParam lparam = 0) {
    if (const FrHandle pregame = UiGameChild(UI_GAME_PREGAME))
        FrFrameSend(pregame, message, wparam, lparam);
}

// Replaces a box already up under the same id. The notice gets a single label, any other box gets
// two, for a choice that comes back through OnChild.
void MessageBoxChild(u32 id, u32 style, const TextWord* text) {
    DestroyChild(id);
    const FrHandle box = UiStateNeighboursInUse()->messageBox(s.frame, id, style, text);
    if (id == UI_GAME_NOTICE) {
        FrFrameSend(box, DLG_MSG_MSG_LABEL_5, reinterpret_cast<FrParam>(TextEncodeId(23)), 0);
    } else {
        FrFrameSend(box, DLG_MSG_MSG_LABEL_4, reinterpret_cast<FrParam>(TextEncodeId(26)), 0);
        FrFrameSend(box, DLG_MSG_MSG_LABEL_6, reinterpret_cast<FrParam>(TextEncodeId(25)), 0);
    }
}

// A window of its own, centred: as a plain child it lay under the loading
// screen, which covers the whole screen.
void ReconnectChild(u32 id, u32 kind, u32 text) {
    // The record is gone once this function returns, so the child has to take what it needs while
    // it is being created.
    const UiReconnectParams record{i32(kind), TextEncodeId(text)};
    UiGameMakeChild(id, FR_STYLE_WINDOW | FR_STYLE_MODAL, reinterpret_cast<FrParam>(&record));
}

// Starts again from the login screen. Every child is destroyed, including the one whose
// notification may have led here, so a caller must not use the sender afterwards.
void ShowPregame() {
    const UiGameNeighbours& n = UiGameN();
    s.flags = 0;
    UiGameSetDownloadStage(1);
    FrFrameDestroyChildren(s.frame);
    char16_t account[64] = {};
    n.missionGetAccountName(account);
    // Keeps the name terminated even when all 64 characters were filled.
    account[63] = 0;
    const FrHandle pregame =
        UiGameMakeChild(UI_GAME_PREGAME, FR_STYLE_FILL_PARENT, reinterpret_cast<FrParam>(account));
    const char16_t* password = n.startPassword();
    const char16_t* character = n.startCharacter();
    // The scene is told to log in by itself only when account, password and character are all
    // non-empty; otherwise it just shows the account name.
    if (account[0] && password && password[0] && character && character[0]) {
        const UiPregameLogin login{account, password, character};
        FrFrameSend(pregame, UI_PREGAME_LOGIN, reinterpret_cast<FrParam>(&login), 0);
    }
    n.broadcast(UI_MSG_RATING_STOP, 0, 0);
}

// Unlike Logout, this keeps the login: it doesn't call logout, and it creates the pre-game scene
// with a null parameter instead of an account name.
void ToCharacterSelect() {
    UiGameN().friendStatus(kStatusOffline);
    Broadcast(UI_MSG_FRIEND_STATE, 0, 0);
    s.flags = 0;
    UiGameSetDownloadStage(1);
    FrFrameDestroyChildren(s.frame);
    UiGameMakeChild(UI_GAME_PREGAME, FR_STYLE_FILL_PARENT, 0);
}

void Logout() {
    const UiGameNeighbours& n = UiGameN();
    n.friendStatus(kStatusOffline);
    n.logout();
    Broadcast(UI_MSG_FRIEND_STATE, 0, 0);
    ShowPregame();
}

// The broadcast's three words are the loading screen's creation record.
void ShowLoading(const LdLoadingParams* starting) {
    // Clearing the flags would also lose UI_GAME_CREATING, which ShowCharCreate and OnMapEnded
    // test; UiGameFrameProc therefore doesn't call this during character creation.
    s.flags = 0;
    UiGameN().connectionIndicator(0);
    FrFrameDestroyChildren(s.frame);
    // A null payload gives a zeroed record. The copy only has to last until the child has been
    // created.
    const LdLoadingParams record = starting ? *starting : LdLoadingParams{};
    // It covers the whole screen: its layout is laid out from the frame's size.
    const FrHandle loading = UiGameMakeChild(UI_GAME_LOADING, FR_STYLE_FILL_PARENT, reinterpret_cast<FrParam>(&record));
    FrFrameSetLayer(loading, 0);
    UiGameSetDownloadStage(3);
}

bool CompetitiveWithTeams(u32 type) {
    return type == 2 || type == 14 || type == 18;
}

// Callers check first that no view exists, since a second one trips the assertion.
void ShowGameView() {
    const UiGameNeighbours& n = UiGameN();
    ASSERT_MSG(!UiGameChild(UI_GAME_VIEW), "one game view");
    // Starts at 1 so that the loading screen, child 0, stays up while the view is created; it is
    // told below that the agents have reported.
    for (u32 id = 1; id < UI_GAME_CHILDREN; ++id)
        DestroyChild(id);
    const FrHandle view = UiGameMakeChild(UI_GAME_VIEW, FR_STYLE_FILL_PARENT, s.mapFlags);
    FrFrameSetLayer(view, -1);
    // With bit 0 of the map flags set, the loading screen isn't told here but later, when
    // UI_MSG_LOADING_READY arrives.
    if (!(s.mapFlags & 1)) {
        // The agents report on the server's word: a missing loading screen
        // is logged and the view goes on without it.
        if (const FrHandle loading = UiGameChild(UI_GAME_LOADING))
            FrFrameSend(loading, UI_GAME_AGENTS_REPORTED, 0, 0);
        else
            UiGameLog(2,
                      "UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen. "
                      "(s_flags = %u) (s_missionConnectFlags = %u)",
                      s.flags, s.mapFlags);
    }
    n.connectionIndicator(1);
    // Map types 2, 4, 14, 18 and 19 leave the language and region preferences as they were.
    const u32 type = n.mapType(n.missionMap());
    if (CompetitiveWithTeams(type) || type == 4 || type == 19)
        return;
    const u32 language = n.districtLanguage();
    const i32 region = n.currentRegion();
    // Both values must be in range before any preference is written: language 18 or region 7 or -3
    // stops here, while region -2 goes on.
    if (language > kMaxDistrictLanguage || (region > kMaxRegion && region != kRegionInternational) ||
        region < kRegionInternational) {
        UiGameLog(2, "District language %u or region %d out of range: preferences left alone", language, region);
        return;
    }
    n.prSetValue(kPrefDistrictLanguage, language);
    n.prSetValue(kPrefDistrictRegion, u32(region));
    // The international region updates only the district pair of preferences. The general language
    // and region keep their last values, so -2 never gets into kPrefRegion.
    if (region != kRegionInternational) {
        n.prSetValue(kPrefLanguage, language);
        n.prSetValue(kPrefRegion, u32(region));
    }
}

// Runs when the creation map is ready. The wait box goes in any case, but the screen is made only
// while UI_GAME_CREATING is set.
void ShowCharCreate() {
    DestroyChild(UI_GAME_CREATE_WAIT);
    if (!(s.flags & UI_GAME_CREATING))
        return;
    UiGameSetDownloadStage(2);
    SendPregame(UI_PREGAME_CREATION_STARTED, 0);
    ASSERT_MSG(!UiGameChild(UI_GAME_CHAR_CREATE), "one character creation");
    // With no other screen live, ScreenMode passes the question to the pre-game scene, which must
    // therefore still exist and answer with the play-type dialog.
    ASSERT_MSG(UiGetScreenMode() == UI_SCREEN_PLAY_TYPE, "character creation from the play-type dialog");
    const CreateRecord record{(s.flags & UI_GAME_CREATING_ARG) ? 1u : 0u, UiGameChild(UI_GAME_PREGAME)};
    const FrHandle create =
        UiGameMakeChild(UI_GAME_CHAR_CREATE, FR_STYLE_FILL_PARENT, reinterpret_cast<FrParam>(&record));
    FrFrameSetLayer(create, 1);
}

// Cleans up after the map, then picks the next screen, first match first: stay put if QUERY2 is
// answered or a reconnection is running, return from creation to the pre-game scene, offer to
// reconnect (code 7), log out, or go to character select. The order matters, as several conditions
// can hold at once.
void OnMapEnded(u32 code) {
    const UiGameNeighbours& n = UiGameN();
    DestroyChild(UI_GAME_VIEW);
    n.skillTrim(100);
    UiDistrictCountsExpire();
    UiGameLeaveMap();
    if (UiGameAsk(UI_MSG_MAP_END_QUERY2) || (n.missionState() & 0x220))
        return;
    // A non-zero answer means that the pre-game scene still lies behind the creation screen, so
    // only the latter is destroyed.
    if (UiGameAsk(UI_MSG_MAP_END_QUERY)) {
        const FrHandle create = UiGameChild(UI_GAME_CHAR_CREATE);
        const FrHandle pregame = UiGameChild(UI_GAME_PREGAME);
        ASSERT_MSG(create && pregame, "creation left with its screens");
        FrFrameDestroy(create);
        FrFrameSend(pregame, UI_PREGAME_CREATION_READY, 0, 0);
        UiGameSetDownloadStage(1);
    } else if (code == 7 && n.missionCanReconnect()) {
        ReconnectChild(UI_GAME_RECONNECT, 0, 47342);
        return;
    } else if (s.flags & (UI_GAME_CREATING | UI_GAME_TO_LOGIN)) {
        s.flags &= ~(UI_GAME_CREATING | UI_GAME_TO_LOGIN);
        Logout();
    } else {
        ToCharacterSelect();
    }
    // The error box comes last because Logout and ToCharacterSelect destroy all children and would
    // take it with them. Codes 0 and 1 show no box.
    if (code != 0 && code != 1) {
        UiErrorEvent event{};
        event.code = code;
        UiErrorShowEvent(s.frame, UI_GAME_ERROR_MAP, kErrorMapEnded, &event);
    }
}

// A null payload counts as code 0. For other codes, both wait boxes go first, and then the code
// decides between an offer to reconnect, a logout, the account frame and a general error box.
void OnConnectFailed(const MapFailed* failed) {
    const UiGameNeighbours& n = UiGameN();
    DestroyChild(UI_GAME_TRAVEL_WAIT);
    const MapFailed f = failed ? *failed : MapFailed{};
    if (f.code == 0)
        return;
    DestroyChild(UI_GAME_CREATE_WAIT);
    if ((f.code == 5 || f.code == 187) && n.missionCanReconnect()) {
        ReconnectChild(UI_GAME_RECONNECT, 1, 47343);
        return;
    }
    // From here on no reconnection is offered, so a pending one is declined before the failure is
    // handled.
    n.missionDeclineReconnect();
    // Code 1 shows no error: it logs out, or does nothing while a character is being created.
    if (f.code == 1) {
        if (!(s.flags & UI_GAME_CREATING))
            Logout();
    } else if (f.code == 106 || f.code == 116) {
        UiGameMakeChild(UI_GAME_ACCOUNT_EDIT, 4096, 0);
        UiErrorShowText(s.frame, UI_GAME_ERROR_ACCOUNT, TextEncodeId(1260), 0);
    } else {
        UiErrorEvent event{};
        event.code = f.code;
        event.subCode = f.last;
        static_assert(sizeof event.address[0] == sizeof f.words);
        // The six words, 24 bytes, fill the event's first address; the assertion above stops the
        // build if the two sizes ever differ.
        std::memcpy(&event.address[0], f.words, sizeof f.words);
        UiErrorShowEvent(s.frame, UI_GAME_ERROR_TRAVEL, UI_ERROR_KIND_TRAVEL, &event);
    }
}

void GiveAccountName(const char16_t* name) {
    UiGameN().missionSetAccountName(name);
    UiGameN().crashAccount(name);
}

// Takes over a finished login. The account context and name are set before the account's
// preferences are loaded, and the boxes that depend on the result are made at the end.
void OnLogin(const GcLoginResult* result) {
    const UiGameNeighbours& n = UiGameN();
    if (!result) {
        UiGameLog(2, "Login notification without its result");
        return;
    }
    u32 key[4];
    std::memcpy(key, result->accountId, sizeof key);
    UiContextSetAccount(key);
    n.guildReset();
    n.broadcast(UI_MSG_GUILD_RESET, 0, 0);
    char16_t name[64];
    StrCopyW(name, result->accountName, 64);
    GiveAccountName(name);
    n.loadAccountPreferences();
    SendPregame(UI_PREGAME_LOGIN_RESULT, reinterpret_cast<FrParam>(result));
    // The OR is zero only when all four words are zero. The account frame opens only if the region
    // is -1 as well.
    if (result->region == -1 && !(key[0] | key[1] | key[2] | key[3]))
        UiGameMakeChild(UI_GAME_ACCOUNT_EDIT, 4096, 0);
    n.setTerritory(result->region);
    n.prSetValue(kPrefHomeRegion, u32(result->region));
    // A negative selection skips the check. The number is read before the reset so that the
    // message can still name the refused language.
    const i32 selected = UiLanguageGetSelection(UI_LANGUAGE_TEXT);
    u32 reason = 0;
    if (selected >= 0 && !UiLanguageIsAllowed(u32(selected), UI_LANGUAGE_TEXT, &reason)) {
        UiLanguageResetToDefaults();
        if (reason == UI_LANGUAGE_REASON_REGION_CODE) {
            const TextWord* text =
                TextEncodeIdArgs(1382, {TextArgCoded(10, TextEncodeId(LangNameTextId(u32(selected))))});
            // Hung on the controller's parent, so FrFrameDestroyChildren on the controller's own
            // frame doesn't remove it.
            UiErrorShowText(FrFrameGetParent(s.frame), 0, text, 0);
        }
    }
    char16_t character[20];
    if (n.reconnectCharacter(character))
        ReconnectChild(UI_GAME_RECONNECT_LOGIN, 0, 47344);
    if (n.prGetFlag(kPrefShowSkillOffer))
        UiGameMakeChild(UI_GAME_SKILL_OFFER, 0, 0);
}

// The selection's play record: key, name, summary and starting status.
void EnterWithCharacter(const UiChPlayRecord* play) {
    if (!play) {
        UiGameLog(2, "Character chosen without its record");
        return;
    }
    // A copy, so that the name can be terminated without writing to the sender's record. The enter
    // record points into it, which holds until UiGameEnterWorld returns.
    UiChPlayRecord r = *play;
    r.name[19] = 0;
    UiGameN().missionSetCharacterName(r.name);
    UiEnterRecord record{};
    std::memcpy(record.key, r.key, sizeof record.key);
    record.status = r.status;
    record.name = r.name;
    record.appearance = r.summary;
    // A size larger than the buffer becomes 0, not a clipped size, so a damaged summary isn't
    // passed on in part.
    record.appearanceSize = r.summarySize <= sizeof r.summary ? r.summarySize : 0;
    UiGameEnterWorld(UI_MAP_NONE, &record);
}

void FromPregame(const FrNotifyRecord* note) {
    const UiGameNeighbours& n = UiGameN();
    switch (note->code) {
    case 6:
    case 8:
        SendPregame(UI_PREGAME_ENABLE, 0);
        // For text language 7 in territory 5 or 6 a page is opened instead of the frame. Otherwise
        // code 6 passes on its parameter with style 0, and code 8 uses style 8192 without one.
        if (UiLanguageGetEffective(UI_LANGUAGE_TEXT) == 7 && (n.territory() == 5 || n.territory() == 6))
            n.openPage(kPageAccountCreate);
        else
            UiGameMakeChild(UI_GAME_ACCOUNT_CREATE, note->code == 6 ? 0 : 8192, note->code == 6 ? note->first : 0);
        break;
    case 7:
        // The scene stays disabled while the account frame is up; OnChild enables it again when
        // that frame notifies with code 6.
        SendPregame(UI_PREGAME_ENABLE, 0);
        UiGameMakeChild(UI_GAME_ACCOUNT_EDIT, 0, 0);
        break;
    case 9:
        UiGameMakeChild(UI_GAME_ACCOUNT_EDIT, 2048, 0);
        break;
    case 10:
        UiGameSetDownloadStage(2);
        // Drawing is switched off but the scene is kept; OnChild switches it back on when the
        // store notifies with code 6.
        if (const FrHandle pregame = UiGameChild(UI_GAME_PREGAME))
            FrFrameEnableDraw(pregame, 0);
        SendPregame(UI_PREGAME_ENABLE, 0);
        UiGameMakeChild(UI_GAME_STORE, 64, note->first);
        break;
    case 11:
        OnLogin(reinterpret_cast<const GcLoginResult*>(note->first));
        break;
    case 12:
        EnterWithCharacter(reinterpret_cast<const UiChPlayRecord*>(note->first));
        break;
    case 13:
        if (const char16_t* name = reinterpret_cast<const char16_t*>(note->first))
            GiveAccountName(name);
        break;
    case 14:
        UiGameMakeChild(UI_GAME_CREATE_WAIT, 0, 0);
        UiGameHide356();
        // Set before the mission client is called, because the flag is what lets ShowCharCreate go
        // on and keeps UI_MSG_MAP_STARTING from bringing up a loading screen.
        s.flags |= UI_GAME_CREATING;
        if (note->first)
            s.flags |= UI_GAME_CREATING_ARG;
        n.missionBeginCharCreate(u32(note->first));
        break;
    default:
        break;
    }
}

// Codes have meaning only together with the sender: 6 enables the pre-game scene again when an
// account frame sends it, but logs out when the creation screen does.
void OnChild(const FrNotifyRecord* note) {
    const UiGameNeighbours& n = UiGameN();
    const u32 code = note->code;
    switch (note->senderId) {
    case UI_GAME_ACCOUNT_CREATE:
    case UI_GAME_ACCOUNT_EDIT:
        if (code == 6)
            SendPregame(UI_PREGAME_ENABLE, 1);
        else if (code == 7 && note->senderId == UI_GAME_ACCOUNT_EDIT)
            n.openPage(kPageAccountHelp);
        break;
    case UI_GAME_CHAR_CREATE:
        if (code == 6) {
            Logout();
        } else if (code == 7) {
            s.flags &= ~UI_GAME_CREATING;
            // The first word is 0, so this controller's own UI_MSG_LEAVE case leaves its flags
            // alone.
            Broadcast(UI_MSG_LEAVE, 0, 0);
        } else if (code == 8) {
            // With the flag cleared, the next UI_MSG_MAP_STARTING shows the loading screen again.
            s.flags &= ~UI_GAME_CREATING;
            const auto* created = reinterpret_cast<const CharCreateResult*>(note->first);
            char16_t name[CR_NAME_CHARS] = {};
            UiEnterRecord record{};
            if (created) {
                StrCopyW(name, created->name, CR_NAME_CHARS);
                record.appearance = created->summary;
                // A summary that is too long is clipped here, whereas EnterWithCharacter drops it.
                record.appearanceSize = created->summarySize < CR_SUMMARY_MAX ? created->summarySize : CR_SUMMARY_MAX;
            }
            record.name = name;
            record.status = 4;
            UiGameEnterWorld(UI_MAP_NONE, &record);
        }
        break;
    case UI_GAME_STORE:
        if (code == 6) {
            if (const FrHandle pregame = UiGameChild(UI_GAME_PREGAME))
                FrFrameEnableDraw(pregame, 1);
            SendPregame(UI_PREGAME_ENABLE, 1);
            SendPregame(UI_PREGAME_SELECT, 0);
        }
        break;
    case UI_GAME_PREGAME:
        FromPregame(note);
        break;
    case UI_GAME_CREATE_WAIT:
    case UI_GAME_TRAVEL_WAIT:
        // Code 7 cancels the connection and brings the hidden screens back. The destroyed
        // notification does so too, so they return however the box goes away.
        if (code == 7) {
            n.missionCancel();
            ShowChildren356();
            FrFrameDestroy(note->sender);
            if (note->senderId == UI_GAME_TRAVEL_WAIT)
                n.broadcast(UI_MSG_TRAVEL_CANCELLED, 0, 0);
        } else if (code == FR_NOTIFY_DESTROYED) {
            ShowChildren356();
        }
        break;
    case UI_GAME_RECONNECT:
        if (code == 6) {
            FrFrameDestroy(note->sender);
            // On failure the logout comes first, as it destroys all children; the error text made
            // afterwards survives it.
            if (!n.missionReconnect()) {
                Logout();
                UiErrorShowText(s.frame, UI_GAME_ERROR_MAP, TextEncodeId(47358), 0);
            }
        } else if (code == 7) {
            n.missionDeclineReconnect();
            Logout();
        }
        break;
    case UI_GAME_RECONNECT_LOGIN:
        if (code == 6) {
            FrFrameDestroy(note->sender);
            char16_t character[20] = {};
            n.reconnectCharacter(character);
            character[19] = 0;
            // The mission client gets the character's name before it is asked to reconnect. A
            // failure here only shows the text, without a logout.
            n.missionSetCharacterName(character);
            Broadcast(UI_MSG_FRIEND_STATE, 1, 0);
            n.friendStatus(kStatusOnline);
            if (!n.missionReconnect())
                UiErrorShowText(s.frame, UI_GAME_ERROR_MAP, TextEncodeId(47358), 0);
        } else if (code == 7) {
            FrFrameDestroy(note->sender);
            n.missionDeclineReconnect();
        }
        break;
    case UI_GAME_TRAVEL_BOX:
        if (code == 11) {
            // A copy, so that a change to s.last during the call can't alter the request being
            // read.
            const UiTravelRequest request = s.last;
            UiGameTravel(&request, 0);
        } else if (code == 9) {
            n.broadcast(UI_MSG_TRAVEL_CANCELLED, 0, 0);
        }
        break;
    case UI_GAME_LEAVE_BOX:
        if (code == 6)
            Logout();
        else if (code == 7)
            ToCharacterSelect();
        break;
    case UI_GAME_ERROR_TRAVEL:
        if (code == 6) {
            Logout();
            n.broadcast(UI_MSG_TRAVEL_CANCELLED, 0, 0);
        } else if (code == 7) {
            UiGameMakeChild(UI_GAME_TRAVEL_WAIT, 0, 0);
            UiGameHide356();
            n.missionRetry();
        }
        break;
    default:
        break;
    }
}

// The order of the tests is the priority. Creation and the store come before the pre-game scene,
// which stays alive behind them, and the view comes before the loading screen, as both can exist
// at once.
u32 ScreenMode() {
    if (Live(UI_GAME_CHAR_CREATE))
        return UI_SCREEN_CHAR_CREATE;
    if (Live(UI_GAME_STORE))
        return UI_SCREEN_STORE;
    if (Live(UI_GAME_VIEW))
        return (s.flags & UI_GAME_LEAVING) ? UI_SCREEN_LEAVING : UI_SCREEN_GAME;
    if (Live(UI_GAME_LOADING))
        return UI_SCREEN_LOADING;
    if (Live(UI_GAME_ACCOUNT_EDIT))
        return UI_SCREEN_ACCOUNT_EDIT;
    if (const FrHandle pregame = Live(UI_GAME_PREGAME)) {
        // Stays UI_SCREEN_NONE if the scene writes no answer.
        u32 mode = UI_SCREEN_NONE;
        FrFrameSend(pregame, UI_PREGAME_SCREEN_MODE, 0, reinterpret_cast<FrParam>(&mode));
        return mode;
    }
    return UI_SCREEN_NONE;
}

void Create(FrHandle frame) {
    const UiGameNeighbours& n = UiGameN();
    ASSERT_MSG(s.attached == 0, "one interface controller");
    // State left from an earlier run is dropped, and the frame is set before anything below can
    // look up or make a child.
    s = UiGameState{};
    s.attached = 1;
    s.frame = frame;
    s.last = UiTravelNone();
    UiGameSummaryReset();
    n.friendStart();
    n.missionStart();
    ASSERT_MSG(!n.mapLoaded(), "no map before the interface controller");
    for (u32 id : kBroadcasts)
        n.subscribe(frame, id);
    // Must come before ShowPregame, which reads the account name back from the mission client.
    if (const char16_t* account = n.startAccount())
        GiveAccountName(account);
    n.skillArtCreate();
    ShowPregame();
}

// The map is left while the mission client still runs and the state is still filled. Clearing the
// state last also resets attached, so that a new controller can be created.
void Destroy() {
    const UiGameNeighbours& n = UiGameN();
    UiGameLeaveMap();
    n.missionStop();
    n.friendStop();
    n.skillClear();
    UiGameSummaryReset();
    s = UiGameState{};
}

// Turns each travel broadcast into a request. Key and map travel without a payload, and last-map
// travel without a last map, do nothing. Only last-map travel is marked as not coming from the
// game.
void Travel(u32 id, FrParam wparam) {
    const UiGameNeighbours& n = UiGameN();
    UiTravelRequest request = UiTravelNone();
    u32 fromGame = 1;
    switch (id) {
    case UI_MSG_TRAVEL_HOME:
        request = UiTravelToMap(549);
        break;
    case UI_MSG_TRAVEL_KEY:
        if (!wparam)
            return;
        request = UiTravelByKey(reinterpret_cast<const u32*>(wparam));
        break;
    case UI_MSG_TRAVEL_LAST: {
        const u32 map = n.missionLastMap();
        if (map == UI_MAP_NONE)
            return;
        request = UiTravelToMap(map);
        fromGame = 0;
        break;
    }
    case UI_MSG_TRAVEL_DEFAULT:
        request = UiTravelDefault();
        break;
    case UI_MSG_TRAVEL_MAP: {
        if (!wparam)
            return;
        const u32* p = reinterpret_cast<const u32*>(wparam);  // map, region, language, district
        // The payload's order differs from the parameters': {100, 2, 0, 5} is map 100, district 5,
        // language 0, region 2.
        request = UiTravelToDistrict(p[0], p[3], i32(p[2]), i32(p[1]));
        break;
    }
    default:
        return;
    }
    UiGameTravel(&request, fromGame);
}

// Enters without a chosen character: the start account's name serves as the character name too,
// and both are empty without a start account.
void Observe() {
    const UiGameNeighbours& n = UiGameN();
    char16_t name[64] = {};
    if (const char16_t* account = n.startAccount())
        StrCopyW(name, account, 64);
    n.missionSetAccountName(name);
    char16_t character[20];
    StrCopyW(character, name, 20);
    n.missionSetCharacterName(character);
    UiEnterRecord record{};
    record.status = 4;
    UiGameEnterWorld(UI_MAP_NONE, &record);
}

}  // namespace

UiGameState& UiGameS() {
    return s;
}

// Looked up at each call. A function that took the reference at its start keeps that table until
// it returns, even if another is installed meanwhile.
const UiGameNeighbours& UiGameN() {
    return s_n ? *s_n : *UiGameDefaultNeighbours();
}

void UiSetGameNeighbours(const UiGameNeighbours* neighbours) {
    s_n = neighbours;
}

const UiGameNeighbours* UiGameNeighboursInUse() {
    return &UiGameN();
}

// Answers 0 before Create and after Destroy too, since the frame is 0 then.
FrHandle UiGameChild(u32 id) {
    return s.frame ? FrFrameGetChild(s.frame, id) : 0;
}

// Keeps at most one child per id by destroying the old one first, so anything still needed from it
// must be read before the call.
FrHandle UiGameMakeChild(u32 id, u32 style, FrParam param) {
    ASSERT(id < UI_GAME_CHILDREN);
    DestroyChild(id);
    return FrFrameCreate(s.frame, style, id, UiGameN().childProc(id), param, nullptr);
}

// Hides the screens without destroying them, so that a cancelled wait can show them again through
// ShowChildren356.
void UiGameHide356() {
    for (u32 id : {UI_GAME_CHAR_CREATE, UI_GAME_PREGAME, UI_GAME_VIEW})
        if (const FrHandle child = UiGameChild(id))
            FrFrameShow(child, 0);
}

// Asks by broadcasting the address of a zeroed word. If no receiver writes to it, the answer is 0,
// which callers take as no.
u32 UiGameAsk(u32 id) {
    u32 answer = 0;
    UiGameN().broadcast(id, reinterpret_cast<FrParam>(&answer), 0);
    return answer;
}

void UiGameLog(u32 level, const char* format, ...) {
    // Longer messages are cut to 511 characters and the terminator.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    UiGameN().log(level, line);
}

u32 UiGameGetFlags() {
    return s.flags;
}

// Points at the live state, so its contents change with later requests; copy it to keep it.
const UiTravelRequest* UiGameLastRequest() {
    return &s.last;
}

// Handled messages return 0 and the rest go to the frame default. What wparam points to depends on
// the message, and the cases that read a payload directly test it for null first.
u32 UiGameFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const UiGameNeighbours& n = UiGameN();
    switch (msg->id) {
    case FR_MSG_ATTACH:
        Create(msg->frame);
        return 0;
    case FR_MSG_DETACH:
        Destroy();
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        OnChild(reinterpret_cast<const FrNotifyRecord*>(wparam));
        return 0;
    case FR_MSG_TICK:
        UiGameDownloadStep();
        return 0;
    case UI_MSG_AGENTS_REPORT:
        // The server decides when the agents report, and other clients send
        // the same broadcast: the view already up stays.
        if (UiGameChild(UI_GAME_VIEW)) {
            UiGameLog(2, "Agents report while the game view is up: ignored");
            return 0;
        }
        ShowGameView();
        return 0;
    case UI_MSG_GAME_VIEW_SHOW:
        if (!UiGameChild(UI_GAME_VIEW))
            ShowGameView();
        return 0;
    case UI_MSG_LOADING_READY:
        // The other half of ShowGameView's test of bit 0: for such maps the loading screen gets
        // its word here.
        if (s.mapFlags & 1)
            if (const FrHandle loading = UiGameChild(UI_GAME_LOADING))
                FrFrameSend(loading, UI_GAME_AGENTS_REPORTED, 0, 0);
        return 0;
    case UI_MSG_MISSION_STEP:
        n.missionStep();
        return 0;
    case UI_MSG_CHAR_CREATE_MAP:
        ShowCharCreate();
        return 0;
    case UI_MSG_MAP_LOAD:
        UiGameLoadMap(reinterpret_cast<const UiMapLoad*>(wparam));
        return 0;
    case UI_MSG_CHAR_SUMMARY:
        if (const u32* p = reinterpret_cast<const u32*>(wparam))
            UiGameSendCharacterSummary(p[0], p[1], p[2]);
        return 0;
    case UI_MSG_LEAVE:
        // {1, 0} sets both flags, so the end of the map leads to the login screen; {1, 1} sets
        // only UI_GAME_LEAVING and leads to character select; a first word of 0 changes nothing.
        if (const u32* p = reinterpret_cast<const u32*>(wparam); p && p[0]) {
            s.flags |= UI_GAME_LEAVING;
            if (p[1] == 0)
                s.flags |= UI_GAME_TO_LOGIN;
            else
                s.flags &= ~UI_GAME_TO_LOGIN;
        }
        return 0;
    case UI_MSG_NOTICE:
        if (wparam)
            MessageBoxChild(UI_GAME_NOTICE, 0, reinterpret_cast<const TextWord*>(wparam));
        return 0;
    case UI_MSG_TRAVEL_BOX:
        // The text comes in lparam here, unlike the notice's, which comes in wparam.
        if (lparam)
            MessageBoxChild(UI_GAME_TRAVEL_BOX, 0, reinterpret_cast<const TextWord*>(lparam));
        return 0;
    case UI_MSG_MAP_ENDED:
        // Without a payload the code is 0, an ending that shows no error box.
        OnMapEnded(wparam ? *reinterpret_cast<const u32*>(wparam) : 0);
        return 0;
    case UI_MSG_MAP_STARTING:
        if (!(s.flags & UI_GAME_CREATING))
            ShowLoading(reinterpret_cast<const LdLoadingParams*>(wparam));
        return 0;
    case UI_MSG_MAP_FAILED:
        OnConnectFailed(reinterpret_cast<const MapFailed*>(wparam));
        return 0;
    case UI_MSG_SKILL_PRELOAD:
        // The loop stops at 65536 entries, whatever count the event gives.
        if (const auto* icons = reinterpret_cast<const MsCliSkillIconsEvent*>(wparam); icons && icons->files)
            for (u32 i = 0; i < icons->count && i < 0x10000; ++i)
                n.skillPreload(icons->files[i]);
        return 0;
    case UI_MSG_OBSERVE:
        Observe();
        return 0;
    case UI_BROADCAST_SCREEN_MODE:
        if (wparam)
            *reinterpret_cast<u32*>(wparam) = ScreenMode();
        return 0;
    case UI_MSG_TRAVEL_HOME:
    case UI_MSG_TRAVEL_KEY:
    case UI_MSG_TRAVEL_LAST:
    case UI_MSG_TRAVEL_DEFAULT:
    case UI_MSG_TRAVEL_MAP:
        Travel(msg->id, wparam);
        return 0;
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}
