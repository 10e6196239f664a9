// The selection screen's neighbours as linked: the login layer, the
// preferences and the controls; the selector, the information panel, the
// dialogs and the promotion panel are plain stand-ins until their screens
// exist.
#include <cstring>
#include <vector>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrSystem.h"
#include "Net/Login/GcReq.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiChModel.h"
#include "Ui/Pregame/UiChSelect.h"
#include "Ui/Pregame/UiError.h"

namespace {

constexpr u32 kNameChars = 20;
constexpr u32 kClickSound = 175328;
constexpr u32 kBackingFile = 296984;
constexpr u32 kCreateText = 447;

const char16_t* CreationName(FrParam wparam) {
    const auto* param = reinterpret_cast<const FrParam*>(wparam);
    return param ? reinterpret_cast<const char16_t*>(*param) : nullptr;
}

// Cards stand-in: one button a slot, named by its character.
class Cards : public UiCtlBase {
public:

    void OnDetach() override { OnClear(0); }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const u32 index = n->senderId - 1;
        if (n->code != CTL_BTN_CLICKED || index >= m_items.size())
            return;
        const bool activated = i32(index) == m_selected;
        UiChSelectorPick pick{m_items[index].name[0] ? m_items[index].name : nullptr, activated, i32(index)};
        FrFrameNotifyParent(Frame(), 7, reinterpret_cast<FrParam>(&pick), 0);
    }

    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        const float width = 150, gap = 12;
        const u32 count = u32(m_items.size());
        float x = (r->clientWidth - count * width - (count ? count - 1 : 0) * gap) * 0.5f;
        for (u32 i = 0; i < count; ++i, x += width + gap)
            if (const FrHandle b = FrFrameGetChild(Frame(), i + 1))
                FrFrameSetRect(b, FrPoint{x, 8}, FrSize{width, 36});
    }

private:
    struct Item {
        char16_t name[kNameChars];
        CUiChModel* model;
    };

    void Label(u32 index) {
        const FrHandle b = FrFrameGetChild(Frame(), index + 1);
        if (!b)
            return;
        if (m_items[index].name[0])
            CtlBtnSetLabel(b, m_items[index].name);
        else
            FrFrameSend(b, CTL_BTN_MSG_SET_TEXT, reinterpret_cast<FrParam>(TextEncodeId(kCreateText)), 0);
        FrFrameSetAlpha(b, i32(index) == m_selected ? 1.0f : 0.55f);
    }
    void Relabel() {
        for (u32 i = 0; i < m_items.size(); ++i)
            Label(i);
    }
    u32 OnAdd(FrParam wparam) {
        const auto* card = reinterpret_cast<const UiChSelectorCard*>(wparam);
        Item item{};
        if (card && card->record) {
            std::memcpy(item.name, card->record->name, sizeof item.name);
            item.name[kNameChars - 1] = 0;
            item.model = card->model;
            if (item.model)
                UiChModelAddRef(item.model);
        }
        m_items.push_back(item);
        const u32 index = u32(m_items.size() - 1);
        FrFrameCreate(Frame(), 0xc9000, index + 1, UiCtlBtnProc, 0, nullptr);
        Label(index);
        FrFrameQueueLayout(Frame());
        return 0;
    }
    u32 OnClear(FrParam) {
        for (u32 i = 0; i < m_items.size(); ++i) {
            if (const FrHandle b = FrFrameGetChild(Frame(), i + 1))
                FrFrameDestroy(b);
            if (m_items[i].model)
                UiChModelRelease(m_items[i].model);
        }
        m_items.clear();
        m_selected = -1;
        return 0;
    }
    i32 Find(const char16_t* name) const {
        for (u32 i = 0; name && i < m_items.size(); ++i)
            if (m_items[i].name[0] && StrCmpW(m_items[i].name, name) == 0)
                return i32(i);
        return -1;
    }
    u32 OnSelect(FrParam wparam) {
        const auto* name = reinterpret_cast<const char16_t*>(wparam);
        const i32 index = Find(name);
        if (name && index < 0)
            return 0;
        m_selected = index;
        Relabel();
        return 0;
    }
    u32 OnIndex(FrParam out) {
        *reinterpret_cast<i32*>(out) = m_selected;
        return 0;
    }
    u32 OnDrop(FrParam wparam) {
        const i32 index = Find(reinterpret_cast<const char16_t*>(wparam));
        if (index < 0)
            return 0;
        Item& item = m_items[u32(index)];
        item.name[0] = 0;
        if (item.model)
            UiChModelRelease(item.model);
        item.model = nullptr;
        Label(u32(index));
        return 0;
    }
    u32 OnRename(FrParam wparam) {
        const auto* pair = reinterpret_cast<const UiChRenamePair*>(wparam);
        const i32 index = Find(pair->oldName);
        if (index >= 0) {
            StrCopyW(m_items[u32(index)].name, pair->newName, kNameChars);
            Label(u32(index));
        }
        return 0;
    }
    u32 OnName(FrParam wparam) {
        auto* query = reinterpret_cast<UiChSelectorNameQuery*>(wparam);
        if (query->index >= m_items.size())
            return 0;
        StrCopyW(query->name, m_items[query->index].name, kNameChars);
        return 1;
    }

    std::vector<Item> m_items;
    i32 m_selected = -1;

public:
    static constexpr UiCtlMsgEntry<Cards> kMessages[] = {
        UiCtlAnswer(UI_CHSELECTOR_ADD, &Cards::OnAdd),
        UiCtlAnswer(UI_CHSELECTOR_CLEAR, &Cards::OnClear),
        UiCtlAnswer(UI_CHSELECTOR_SELECT, &Cards::OnSelect),
        UiCtlAnswer(UI_CHSELECTOR_INDEX, &Cards::OnIndex, UI_CTL_LPARAM),
        UiCtlAnswer(UI_CHSELECTOR_DROP, &Cards::OnDrop),
        UiCtlAnswer(UI_CHSELECTOR_RENAME, &Cards::OnRename),
        UiCtlAnswer(UI_CHSELECTOR_MSG_NAME, &Cards::OnName),
    };
};

// Information panel stand-in: the character's name.
class Info : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        FrFrameCreate(Frame(), 0x9000, 0, UiCtlTextProc, 0, nullptr);
        OnName(reinterpret_cast<FrParam>(CreationName(wparam)));
    }
    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (const FrHandle text = FrFrameGetChild(Frame(), 0))
            FrFrameSetRect(text, FrPoint{0, 0}, FrSize{r->clientWidth, r->clientHeight});
    }

private:
    u32 OnName(FrParam name) {
        if (const FrHandle text = FrFrameGetChild(Frame(), 0))
            FrFrameSend(text, CTL_TEXT_MSG_SET_PLAIN, name ? name : reinterpret_cast<FrParam>(u""), 0);
        return 0;
    }

public:
    static constexpr UiCtlMsgEntry<Info> kMessages[] = {
        UiCtlAnswer(UI_CHINFO_SET_NAME, &Info::OnName),
    };
};

// Delete and rename stand-in: type the character's name (delete) or the
// new name (rename) and confirm.
class NameDialog : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const FrHandle f = Frame();
        if (const char16_t* name = CreationName(wparam))
            StrCopyW(m_name, name, kNameChars);
        FrFrameCreate(f, 0x9000, 0, UiCtlTextProc, 0, nullptr);
        if (const FrHandle text = FrFrameGetChild(f, 0))
            FrFrameSend(text, CTL_TEXT_MSG_SET_PLAIN, reinterpret_cast<FrParam>(m_name), 0);
        FrFrameCreate(f, 0, 1, CtlEditProc, 0, nullptr);
        FrFrameCreate(f, 0xc9000, 2, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(kOkText)), nullptr);
        FrFrameCreate(f, 0xc9000, 3, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(kCancelText)), nullptr);
        FrFrameSetRect(f, FrPoint{312, 300}, FrSize{400, 160});
    }
    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        const float w = r->clientWidth;
        const FrRect rects[4] = {{10, 110, w - 10, 150}, {10, 60, w - 10, 96}, {10, 10, w / 2 - 5, 46},
                                 {w / 2 + 5, 10, w - 10, 46}};
        for (u32 i = 0; i < 4; ++i)
            if (const FrHandle c = FrFrameGetChild(Frame(), i))
                FrFrameSetRect(c, FrPoint{rects[i].left, rects[i].bottom},
                               FrSize{rects[i].right - rects[i].left, rects[i].top - rects[i].bottom});
    }
    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->code != CTL_BTN_CLICKED || (n->senderId != 2 && n->senderId != 3))
            return;
        const FrHandle f = Frame();
        if (n->senderId == 2) {
            char16_t typed[kNameChars] = {};
            if (const FrHandle edit = FrFrameGetChild(f, 1))
                CtlEditGetText(edit, kNameChars, typed);
            if (!typed[0])
                return;
            if (FrFrameGetId(f) == UI_CHSEL_DELETE_DIALOG) {
                if (StrCmpW(typed, m_name) != 0)
                    return;  // the name must be typed as it is
                FrFrameNotifyParent(f, 6, reinterpret_cast<FrParam>(m_name), 0);
            } else {
                UiChRenamePair pair{};
                StrCopyW(pair.oldName, m_name, kNameChars);
                StrCopyW(pair.newName, typed, kNameChars);
                FrFrameNotifyParent(f, 6, reinterpret_cast<FrParam>(&pair), 0);
            }
        }
        if (FrFrameIsValid(f))
            FrFrameDestroy(f);
    }

private:
    static constexpr u32 kOkText = 5, kCancelText = 6;
    char16_t m_name[kNameChars] = {};
};

u32 PlainProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

FrMsgProc ChildProc(u32 id) {
    switch (id) {
    case UI_CHSEL_TITLE:
    case UI_CHSEL_SLOT_COUNT:
        return UiCtlTextProc;
    case UI_CHSEL_STATUS:
        return CtlDropListProc;
    case UI_CHSEL_SORT:
        return UiCharSortProc;
    case UI_CHSEL_SELECTOR:
        return UiCtlInstanceProc<Cards>;
    case UI_CHSEL_INFO:
        return UiCtlInstanceProc<Info>;
    case UI_CHSEL_DELETE_DIALOG:
    case UI_CHSEL_RENAME_DIALOG:
    case UI_CHSEL_RENAME_REQUIRED:
        return UiCtlInstanceProc<NameDialog>;
    case UI_CHSEL_WAIT_DELETE:
    case UI_CHSEL_WAIT_SWITCH:
        return DlgNetCancelProc;
    case UI_CHSEL_PURCHASE:
        return PlainProc;
    default:
        return UiCtlBtnProc;
    }
}

u32 OrderGet(u8* out, u32 capacity) {
    const char16_t* text = PrGetString(1);
    u32 n = 0;
    for (; text && *text && n + 1 < capacity; ++text) {
        out[n++] = u8(*text);
        if (!(*text >> 8))
            break;
        out[n++] = u8(*text >> 8);
    }
    return n;
}

void OrderSet(const u8* bytes, u32 size) {
    std::vector<char16_t> text(size / 2 + 2, 0);
    for (u32 i = 0; i + 1 < size; i += 2)
        text[i / 2] = char16_t(bytes[i] | bytes[i + 1] << 8);
    PrSetString(1, text.data());
}

void PlayClick() {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(kClickSound, name);
    UiPlaySound(name, 0);
}

void ErrorForEvent(FrHandle parent, u32 childId, u32 event, const void* payload, u32 size) {
    UiErrorEvent e{};
    if (payload && size >= 4)
        std::memcpy(&e.code, payload, 4);
    UiErrorShowEvent(parent, childId, event, &e);
}

const UiChSelectOps s_defaults = {
    GcGetCharacter,
    GcFindCharacter,
    GcSelectCharacter,
    GcDeleteCharacter,
    GcCancelRequests,
    GcGetAccountServiceCount,
    [] { return 0u; },  // the login layer does not count paid renames yet
    GcGetHomeRegion,
    [] {},  // the promotion panel comes with its screen
    [] { return PrGetChoice(0); },
    [](i32 mode) { PrSetChoice(0, mode); },
    OrderGet,
    OrderSet,
    ChildProc,
    PlayClick,
    UiOpenUrl,
    [](FrHandle parent, u32 childId, u32 code) { UiErrorShowCode(parent, childId, code); },
    ErrorForEvent,
    FrMsgBroadcast,
    [] { return UiChModelCreate(); },
    [](CUiChModel* model) { UiChModelRelease(model); },
};

}  // namespace

const UiChSelectOps* UiChSelectDefaultOps() {
    return &s_defaults;
}

u32 UiCharInfoBackingProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_PAINT_REQUEST) {
        const auto* paint = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (paint->dirty & 1) {
            char16_t name[FILE_NAME_CHARS];
            FileIdToName(kBackingFile, name);
            const FrRect& r = paint->frame;
            FrFrameAddTexturedQuad(msg->frame, FrRect{r.left, r.bottom - 36, r.right, r.top}, name, 128, 128,
                                   FrTexelPoint{0, 0}, FrTexelPoint{128, 128}, 7, 0, UI_LAYER_ART, nullptr);
        }
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 UiChSelectorItemName(FrHandle selector, u32 index, char16_t out[20]) {
    UiChSelectorNameQuery query{index, {}};
    const u32 found = FrFrameSend(selector, UI_CHSELECTOR_MSG_NAME, reinterpret_cast<FrParam>(&query), 0);
    StrCopyW(out, query.name, kNameChars);
    return found;
}
