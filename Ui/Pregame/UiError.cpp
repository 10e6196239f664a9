// Error texts and the error boxes.
#include "Ui/Pregame/UiError.h"

#include <cstdio>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Engine/Controls/DlgMsg.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiState.h"

namespace {

// Fetched at each use and not cached, so a replaced table is picked up by the next call.
const UiStateNeighbours& N() {
    return *UiStateNeighboursInUse();
}

struct CodeRow {
    u32 code, text;
};
// These codes share one text and are tested before kGeneral, so a row added there for one of them
// would have no effect.
constexpr u32 kCommonCodes[] = {3, 4, 10, 13, 15, 16, 19, 20, 24, 40, 42, 46, 48, 50, 56, 57, 72, 109, 127, 241};
constexpr u32 kCommonText = 1262;
constexpr CodeRow kGeneral[] = {
    {5, 1258},    {6, 1255},    {7, 1257},    {9, 1283},    {11, 1265},   {12, 1256},   {17, 1279},
    {26, 1264},   {34, 1302},   {35, 1282},   {41, 1266},   {43, 1267},   {44, 1268},   {45, 1271},
    {47, 1281},   {49, 1263},   {58, 1253},   {93, 1284},   {94, 1299},   {95, 1300},   {102, 1244},
    {103, 1243},  {104, 1246},  {105, 1247},  {107, 1254},  {116, 1288},  {119, 1250},  {120, 1248},
    {121, 1249},  {122, 1251},  {125, 1297},  {126, 1298},  {133, 1245},  {140, 1306},  {141, 1305},
    {164, 1259},  {165, 1260},  {180, 61773}, {181, 41983}, {186, 47358}, {207, 59815}, {223, 81475},
};

// Sub-codes of the account service: a range maps one to one in order.
struct SubRange {
    u32 first, last, text;
};
// The text id is the range's first text plus the distance from its first code: 1010 lies in 1009
// to 1021, so it gives 39388 + 1 = 39389. Ranges do not overlap, and gaps such as 1033 to 1035
// have no text of their own.
constexpr SubRange kSubCodes[] = {
    {1001, 1008, 39379}, {1009, 1021, 39388}, {1022, 1022, 38529}, {1023, 1032, 39401}, {1036, 1049, 39411},
    {1051, 1071, 39425}, {1072, 1072, 40463}, {1073, 1078, 39446}, {1079, 1080, 38534}, {1081, 1082, 39452},
    {1083, 1087, 39372}, {1088, 1089, 39454}, {1090, 1090, 39377}, {1091, 1092, 39456}, {1093, 1093, 39378},
    {1094, 1110, 39458}, {1111, 1111, 39387}, {1112, 1125, 39475}, {1126, 1126, 40833}, {1129, 1129, 78168},
    {1131, 1131, 38529}, {1132, 1132, 77601}, {1133, 1133, 77643}, {1175, 1175, 58887}, {1187, 1187, 68153},
    {1188, 1188, 77602}, {1189, 1189, 81086}, {1190, 1203, 81326}, {1204, 1204, 81088}, {1205, 1238, 81340},
    {1239, 1240, 81089}, {1241, 1252, 81374}, {1253, 1253, 81091}, {1254, 1255, 81386}, {1256, 1257, 81092},
    {1258, 1288, 81388}, {1289, 1289, 81094}, {1290, 1296, 81419}, {1297, 1297, 81095}, {1298, 1322, 81426},
    {1323, 1323, 81096}, {1324, 1338, 81451}, {1339, 1339, 81087}, {1340, 1346, 81466},
};

// Suspension texts by reason: permanent, and with the hours.
constexpr CodeRow kPermanent[] = {{4, 1315},   {5, 1309},   {6, 1308},   {7, 1307},   {16, 1311},
                                  {17, 1312},  {18, 1313},  {19, 1314},  {20, 81870}, {26, 81875},
                                  {27, 81874}, {29, 88053}, {30, 88053}};
constexpr u32 kPermanentOther = 1310;
constexpr CodeRow kTemporary[] = {{1, 1319},  {2, 1321},  {4, 1322},  {5, 1318},  {6, 1317},  {7, 1316},
                                  {10, 1320}, {12, 1324}, {13, 1325}, {14, 1326}, {15, 1327}, {16, 1328},
                                  {17, 1329}, {18, 1330}, {19, 1331}, {21, 1333}, {22, 1334}, {28, 85985},
                                  {29, 88053}, {30, 88053}};
constexpr u32 kTemporaryOther = 1323;
// One hour short of 365 days of 24 hours (8760). A suspension of more hours than this is worded as
// permanent.
constexpr u32 kPermanentHours = 8759;

// Help links 1..9 of the error box's text.
constexpr u32 kLinkPages[UI_ERROR_PAGE_LINKS] = {17, 8, 37, 13, 14, 16, 18, 11, 12};

// The first matching row wins. On a miss the output is left untouched, so callers must test the
// result before using it.
template <size_t Count>
bool Lookup(const CodeRow (&rows)[Count], u32 code, u32* text) {
    for (const CodeRow& r : rows)
        if (r.code == code) {
            *text = r.text;
            return true;
        }
    return false;
}

const TextWord* Id(u32 id) {
    return TextEncodeId(id);
}

// text{10: inner}
const TextWord* Nested(u32 id, u32 inner) {
    return TextEncodeIdArgs(id, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(inner))});
}

// text{7: the event's text}
const TextWord* Named(u32 id, const char16_t* name) {
    // An event without a name still gets its text, with an empty string in the name's place.
    return TextEncodeIdArgs(id, {TextArgStr(TEXT_ARG_STR_FIRST, name ? name : u"")});
}

// An address whose bytes are all zero counts as absent, just like a null pointer; the event's
// unused address fields then add nothing to the text.
bool Present(const ExeSockAddr* addr) {
    if (!addr)
        return false;
    static const ExeSockAddr kZero{};
    return std::memcmp(addr, &kZero, sizeof kZero) != 0;
}

const TextWord* AddressText(const ExeSockAddr* addr) {
    char16_t text[32];
    ExeAddrFormat(addr, text, 32, 1);
    return TextEncodeIdArgs(8, {TextArgStr(TEXT_ARG_STR_FIRST, text)});
}

// Without an address the shorter text is used, and text 17 moves from argument 12 to argument 11.
// Both forms already include what WithAddress would add, so the caller returns them directly.
const TextWord* RegionText(i32 region, const ExeSockAddr* addr) {
    const TextWord* name = TextEncodeId(UiRegionNameTextId(region));
    if (!Present(addr))
        return TextEncodeIdArgs(1295, {TextArgCoded(10, name), TextArgCoded(11, TextEncodeId(17))});
    return TextEncodeIdArgs(
        1296, {TextArgCoded(10, name), TextArgCoded(11, AddressText(addr)), TextArgCoded(12, TextEncodeId(17))});
}

// Picks the wording by length first, then by reason. No minutes at all gives 1271, the same text
// kGeneral has for code 45. Reasons not listed in the chosen table fall back to that table's
// general text.
const TextWord* SuspensionText(u32 minutes, u32 reason) {
    if (minutes == 0)
        return Id(1271);
    // Rounds up, so 61 minutes become 2 hours and a started hour is never shown as less. 525540
    // minutes are exactly 8759 hours and still temporary; one minute more makes 8760 and so
    // permanent. Adding the remainder afterwards also keeps large values from overflowing.
    const u32 hours = minutes / 60 + (minutes % 60 ? 1 : 0);
    u32 text = 0;
    if (hours > kPermanentHours)
        return Id(Lookup(kPermanent, reason, &text) ? text : kPermanentOther);
    const TextArg h = TextArgNum(TEXT_ARG_NUM_FIRST, hours);
    // This reason needs a nested text besides the hours, which a plain table row cannot express.
    // It applies to temporary suspensions only, as the permanent case has returned above.
    if (reason == 25)
        return TextEncodeIdArgs(79423, {TextArgCoded(10, TextEncodeId(81877)), h});
    return TextEncodeIdArgs(Lookup(kTemporary, reason, &text) ? text : kTemporaryOther, {h});
}

bool SubCodeText(u32 sub, u32* text) {
    for (const SubRange& r : kSubCodes)
        if (sub >= r.first && sub <= r.last) {
            *text = r.text + (sub - r.first);
            return true;
        }
    return false;
}

const TextWord* General(u32 code) {
    return UiErrorCodeText(code, nullptr);
}

// The text with the addresses that count appended.
const TextWord* WithAddress(const TextWord* text, const ExeSockAddr* given, u32 number) {
    // Collects up to two addresses, the given one first. The login address joins for number 7
    // alone, and not when it equals the given one, so the same address is not printed twice. With
    // none the text returns unchanged.
    const ExeSockAddr* list[2] = {};
    u32 count = 0;
    if (Present(given))
        list[count++] = given;
    ExeSockAddr login{};
    if (number == 7 && N().loginAddress(&login) && Present(&login) &&
        !(Present(given) && std::memcmp(&login, given, sizeof login) == 0))
        list[count++] = &login;
    if (count == 0)
        return text;
    if (count == 1)
        return TextEncodeIdArgs(1241, {TextArgCoded(10, text), TextArgCoded(11, AddressText(list[0]))});
    return TextEncodeIdArgs(38864, {TextArgCoded(10, text), TextArgCoded(11, AddressText(list[0])),
                                    TextArgCoded(12, AddressText(list[1]))});
}

// Null means that the code has no wording with a name; callers then use the general text.
const TextWord* RenameText(u32 code, const char16_t* name) {
    switch (code) {
    case 25: return Named(1273, name);
    case 29: return Named(1274, name);
    case 31: return Named(1275, name);
    default: return nullptr;
    }
}

FrHandle CreateBox(FrHandle parent, u32 childId, u32 style, FrMsgProc proc, const TextWord* text) {
    return FrFrameCreate(parent, style, childId, proc, reinterpret_cast<FrParam>(text), nullptr);
}

// Chooses the box by error number. The reauthentication box gets no text and a style of its own,
// the two-button box shows the text without a number, and other numbers are appended to the text.
FrHandle ShowStyled(FrHandle parent, u32 childId, const TextWord* text, u32 number, u32 style) {
    if (number == UI_ERROR_NUMBER_REAUTH)
        return CreateBox(parent, childId, UI_ERROR_STYLE_REAUTH, UiErrorReauthProc, nullptr);
    if (number == UI_ERROR_NUMBER_TWO_BUTTONS)
        return CreateBox(parent, childId, style, UiErrorBox2Proc, text);
    char digits[16];
    // At least three digits: 7 is shown as 007, while 1751010 keeps its seven. A 32-bit number has
    // at most ten digits, so the buffer is large enough.
    std::snprintf(digits, sizeof digits, "%03u", number);
    char16_t wide[16];
    for (u32 i = 0; i < sizeof digits; ++i)
        if (!(wide[i] = char16_t(digits[i])))
            break;
    const TextWord* shown = TextEncodeIdArgs(
        UI_ERROR_BOX_TEXT, {TextArgCoded(10, text), TextArgStr(8, wide)});
    return CreateBox(parent, childId, style, UiErrorBoxProc, shown);
}

const TextWord* CreationText(FrParam wparam) {
    // The creation parameter arrives behind a pointer, so it is read one level down. Boxes made
    // without a parameter record get null.
    return wparam ? reinterpret_cast<const TextWord*>(*reinterpret_cast<const FrParam*>(wparam)) : nullptr;
}

// Destroys the box unless its own handlers already did.
void End(FrHandle frame) {
    if (FrFrameIsValid(frame) && !FrFrameIsClosing(frame))
        FrFrameDestroy(frame);
}

const FrNotifyRecord* FromChild(u32 id, FrParam wparam) {
    const auto* note = reinterpret_cast<const FrNotifyRecord*>(wparam);
    // The dialog is created as child 0, so notes from other senders, such as frames further down
    // with another id, go on to the default procedure.
    return id == FR_MSG_CHILD_NOTIFY && note && note->senderId == 0 ? note : nullptr;
}

}  // namespace

// Tries the shared codes, then two codes with nested texts, then the table, and ends in the
// general text, so an unknown code still gets a message. The optional output is set to 0 on each
// path, as these texts contain no address.
const TextWord* UiErrorCodeText(u32 code, u32* addressIncluded) {
    if (addressIncluded)
        *addressIncluded = 0;
    for (u32 c : kCommonCodes)
        if (c == code)
            return Id(kCommonText);
    if (code == 128)
        return Nested(81872, 81862);
    if (code == 167)
        return Nested(31413, 31412);
    u32 text = 0;
    return Id(Lookup(kGeneral, code, &text) ? text : UI_ERROR_GENERAL_TEXT);
}

// Turns an event into a text and the number to print. The kind selects special wordings for some
// codes; a null text afterwards means none applied, and the general text for the code is used.
// Kinds that name an address get it appended at the end. Both pointers must be valid.
const TextWord* UiErrorEventText(u32 kind, const UiErrorEvent* e, u32* number) {
    ASSERT(e && number);
    const u32 code = e->code;
    *number = code;
    const TextWord* text = nullptr;
    const ExeSockAddr* addr = nullptr;
    bool names = false;  // the kind names an address
    switch (kind) {
    case 13:
        names = true, addr = &e->address[0];
        text = code == 22 ? Named(1270, e->text) : nullptr;
        break;
    case 14:
        names = true, addr = &e->address[0];
        switch (code) {
        // Returns at once, because the region text already carries the address and WithAddress
        // would repeat it.
        case 8: return RegionText(e->region, addr);
        case 18: text = Id(1280); break;
        case 21: text = Named(1277, e->text); break;
        case 32: text = Id(1261); break;
        case 45: text = SuspensionText(e->minutes, e->reason); break;
        case 128: text = Nested(81872, 81862); break;
        case 224: text = Id(81871); break;
        case 225: text = Nested(81873, 81864); break;
        case 226: text = Id(82873); break;
        case 227: text = Id(89055); break;
        default: break;
        }
        break;
    case 16:
        text = code == 22 ? Named(1270, e->text) : code == 70 ? Id(1252) : nullptr;
        break;
    case 18:
        text = code == 21 ? Named(1277, e->text) : code == 67 ? Named(1278, e->text) : code == 68 ? Id(1269) : nullptr;
        break;
    case 22: names = true, addr = &e->address[0]; break;
    // The one kind that takes the second address of the event; the others use the first.
    case 30: names = true, addr = &e->address[1]; break;
    case 29:
        names = true, addr = &e->address[0];
        // Code 19 is also among the shared codes, so without this case its two wordings, chosen by
        // the flags, would be lost in the common text.
        text = code == 19 ? Id(e->flags ? 1290 : 1289) : code == 33 ? Id(1291) : nullptr;
        break;
    case 35:
        names = true, addr = &e->address[0];
        // Here the region comes from the home region and not from the event, unlike the same code
        // under kind 14.
        if (code == 8)
            return RegionText(N().homeRegion(), addr);
        break;
    case 203:
        if (code == 232)
            text = Named(88054, e->text);
        else if (code == 235)
            text = Named(87738, e->text);
        else
            text = RenameText(code, e->text);
        break;
    case 37: text = RenameText(code, e->text); break;
    case 55:
    case 59:
    case 60:
        if (code == 173) {
            text = Id(40825);
        } else if (code == 174) {
            text = Id(41252);
        } else if (code == 175 || code == 179) {
            // Shown as code x 10000 + sub-code, wrapping as the 32-bit
            // number the box prints.
            *number = code * 10000 + e->subCode;
            // The number is set before the lookup: code 175 with sub-code 1010 shows 1751010. A
            // sub-code outside the ranges leaves the text general, yet the number still identifies
            // it.
            u32 id = 0;
            if (SubCodeText(e->subCode, &id))
                text = Id(id);
        }
        break;
    default: break;
    }
    if (!text)
        text = General(code);
    // The number is passed on, not just the text, because it decides whether the login address is
    // added.
    return names ? WithAddress(text, addr, *number) : text;
}

FrHandle UiErrorShowEvent(FrHandle parent, u32 childId, u32 kind, const UiErrorEvent* event) {
    u32 number = 0;
    const TextWord* text = UiErrorEventText(kind, event, &number);
    return UiErrorShowText(parent, childId, text, number);
}

FrHandle UiErrorShowCode(FrHandle parent, u32 childId, u32 code) {
    return UiErrorShowText(parent, childId, General(code), code);
}

FrHandle UiErrorShowText(FrHandle parent, u32 childId, const TextWord* text, u32 number) {
    return ShowStyled(parent, childId, text, number,
                      number == UI_ERROR_NUMBER_WIDE ? UI_ERROR_STYLE_WIDE : UI_ERROR_STYLE);
}

// Shows the text as given, with no number appended and none of the special boxes that ShowStyled
// selects.
FrHandle UiErrorDialogCreate(FrHandle parent, u32 childId, const TextWord* text, u32 modal, u32 extra) {
    u32 style = modal ? UI_ERROR_STYLE_MODAL : UI_ERROR_STYLE;
    // Read back in UiErrorBoxProc at attach, where this bit asks for the wide dialog.
    if (extra)
        style |= 0x800;
    return CreateBox(parent, childId, style, UiErrorBoxProc, text);
}

const TextWord* UiErrorNameText(u32 code, const char16_t* name) {
    const TextWord* text = RenameText(code, name);
    return text ? text : General(code);
}

// The named style applies to ordinary and two-button boxes, but the reauthentication number still
// overrides it with its own.
FrHandle UiErrorShowWithName(FrHandle parent, u32 childId, u32 code, const char16_t* name) {
    return ShowStyled(parent, childId, UiErrorNameText(code, name), code, UI_ERROR_STYLE_NAMED);
}

// Wraps a one-button dialog as child 0. A link click opens a help page and keeps the box; the
// button reports 6 to the parent and ends it.
u32 UiErrorBoxProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_ACTIVATE:
        // A box that is no window of its own would hand the activation
        // back up to this one.
        if (wparam)
            if (const FrHandle box = FrFrameGetChild(frame, 0); box && FrFrameTestStyle(box, FR_STYLE_WINDOW))
                FrFrameActivate(box);
        break;
    case FR_MSG_ATTACH: {
        u32 style = FrFrameTestStyle(frame, 0x400) ? 0x42000 : 0x62000;
        if (FrFrameTestStyle(frame, 0x800))
            style |= DLG_MSG_WIDE;
        const FrHandle box = N().messageBox(frame, 0, style, CreationText(wparam));
        FrFrameSend(box, DLG_MSG_MSG_LABEL_5, reinterpret_cast<FrParam>(TextEncodeId(23)), 0);
        return 0;
    }
    case FR_MSG_DETACH: return 0;
    case FR_MSG_CHILD_NOTIFY:
        if (const FrNotifyRecord* note = FromChild(msg->id, wparam)) {
            if (note->code == DLG_MSG_LINK) {
                const u32 link = u32(note->first);
                // Links count from 1 and the table from 0, so link 1 opens the first entry.
                // Numbers outside the table are ignored.
                if (link >= 1 && link <= UI_ERROR_PAGE_LINKS)
                    N().openPage(kLinkPages[link - 1]);
            } else if (note->code == DLG_MSG_CLICKED_5) {
                // The parent hears first, while the frame still exists. Its handler may destroy
                // the box, which is why End checks the frame before destroying it.
                FrFrameNotifyParent(frame, 6, 0, 0);
                End(frame);
            }
            return 0;
        }
        break;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 UiErrorBox2Proc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        const FrHandle box = N().messageBox(frame, 0, 0x12400, CreationText(wparam));
        FrFrameSend(box, DLG_MSG_MSG_LABEL_5, reinterpret_cast<FrParam>(TextEncodeId(23)), 0);
        FrFrameSend(box, DLG_MSG_MSG_LABEL_2, reinterpret_cast<FrParam>(TextEncodeId(24)), 0);
        return 0;
    }
    case FR_MSG_DETACH: return 0;
    case FR_MSG_CHILD_NOTIFY:
        if (const FrNotifyRecord* note = FromChild(msg->id, wparam)) {
            if (note->code == DLG_MSG_CLICKED_5 || note->code == DLG_MSG_CLICKED_2) {
                // Button 5 reports 7 here but 6 in the one-button box, so a parent has to know
                // which box it opened before reading the code.
                FrFrameNotifyParent(frame, note->code == DLG_MSG_CLICKED_5 ? 7 : 6, 0, 0);
                End(frame);
            }
            return 0;
        }
        break;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 UiErrorReauthProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: N().reauthDialog(frame, 0); return 0;
    case FR_MSG_DETACH: return 0;
    case FR_MSG_CHILD_NOTIFY:
        if (const FrNotifyRecord* note = FromChild(msg->id, wparam)) {
            if (note->code == 6 || note->code == 7) {
                // The dialog's codes 6 and 7 are swapped on the way to the parent; passing them
                // through unchanged would reverse the player's answer.
                FrFrameNotifyParent(frame, note->code == 6 ? 7 : 6, 0, 0);
                End(frame);
            }
            return 0;
        }
        break;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
