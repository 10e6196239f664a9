// The service window's frame: a page control with one page per offer.
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlPage.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"

namespace {

// Hosts a page control and adds one page to it for each service offer whose kind has a row in the
// service table. An offer travels from VnFrameAddService as a frame message to AddService, which
// looks up the tab text and page proc and passes the offer on as the page's parameter. Page ids
// count up from 0, which lets the selection handler visit them by number.
constexpr u32 kVnPagesStyle = 0xA80;

class VnFrame : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        FrFrameCreate(Frame(), kVnPagesStyle, VN_FRAME_PAGES, UiCtlPageProc, 0, nullptr);
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST)
            return;
        if (n->senderId != VN_FRAME_PAGES)
            AssertFatal("senderId == VN_FRAME_PAGES", "VnFrame", __LINE__);
        if (n->code == CTL_PAGE_SELECTED) {
            const FrHandle pages = FrFrameGetChild(Frame(), VN_FRAME_PAGES);
            // The page control is tested again on each turn, since the message sent to a page can
            // run code that destroys it.
            for (u32 id = 0; id < m_count && pages && FrFrameIsValid(pages); ++id)
                if (const FrHandle page = CtlPageGetPage(pages, i32(id)))
                    FrFrameSend(page, 64, 0, 0);
        } else if (n->code == CTL_PAGE_NOTICE) {
            const auto* notice = reinterpret_cast<const CtlPageNotice*>(n->first);
            // Notice code 6 closes the whole window, not just the page it came from.
            if (notice && notice->code == 6)
                FrFrameDestroy(Frame());
        }
    }

    void OnMeasure(FrParam w) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        const FrHandle pages = FrFrameGetChild(Frame(), VN_FRAME_PAGES);
        if (m && m->wanted && pages)
            FrFrameMeasure(m->wanted, pages, FrSize{m->offeredWidth, m->offeredHeight});
    }

    u32 AddService(FrParam w) {
        const auto* offer = reinterpret_cast<const VnServiceOffer*>(w);
        const VnServiceRow* row = offer ? VnServiceRowOf(offer->kind) : nullptr;
        if (!row) {
            // The kind comes from the server: one without a window adds no page.
            LogPrintfA(2, "VnFrame: service kind %u has no window", offer ? offer->kind : ~0u);
            // Without a page the window would be empty, so it closes; one that already has pages
            // stays open.
            if (m_count == 0)
                FrFrameDestroy(Frame());
            return 0;
        }
        const FrHandle pages = FrFrameGetChild(Frame(), VN_FRAME_PAGES);
        if (!pages)
            return 0;
        // The count before the increment is the new page's id. It is raised before the page is
        // added, so a selection notice arriving during the add already covers that page.
        const CtlPageRecord record{TextEncodeId(row->tab), 0, i32(m_count), row->proc,
                                   reinterpret_cast<FrParam>(offer)};
        ++m_count;
        CtlPageAddPage(pages, &record);
        if (FrFrameIsValid(Frame()))
            FrFrameUpdateLayout(Frame());
        return 0;
    }
    u32 Count(FrParam) { return m_count; }

    static constexpr UiCtlMsgEntry<VnFrame> kMessages[] = {
        UiCtlAnswer(VN_FRAME_ADD_SERVICE, &VnFrame::AddService),
        UiCtlAnswer(VN_FRAME_GET_COUNT, &VnFrame::Count),
    };

private:
    u32 m_count = 0;
};

}  // namespace

u32 VnFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<VnFrame>(msg, wparam, lparam);
}

void VnFrameAddService(FrHandle frame, const VnServiceOffer* offer) {
    FrFrameSend(frame, VN_FRAME_ADD_SERVICE, reinterpret_cast<FrParam>(offer), 0);
}
