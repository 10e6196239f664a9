// Random form-file text through the profile reader, applied to a small tree
// and placed: nothing may crash, end the process or leak.
#include <string>
#include <vector>

#include "Engine/Frame/FrRecord.h"

namespace {

// Turns the input bytes into a profile, loads it as forms, applies each section to a parent with
// named children and lays the tree out, then takes everything down in the same call so that no
// forms carry over to the next input.
u32 Proc(const FrMessage* msg, FrParam w, FrParam l) {
    return FrFrameDefProc(msg, w, l);
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    seeds->push_back("[Main]\r\nDefSize=400,300\r\na=10,20,50,30,R\r\nb=1,2,3,4,LRTB,5,6\r\n");
    // Out-of-range, negative and empty fields, and two section names that differ only in case.
    seeds->push_back("[X]\r\nc=-40000,70000,99999,0,S\r\n[x]\r\nDefSize=0,-1\r\na=,,,,tlrbs\r\n");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        FrScreenSetSize(1024, 768);
        return true;
    }();
    (void)once;
    std::u16string text(1, u'\xFEFF');
    // Each byte becomes one unit from 0 to 255. Zero bytes are kept, so the parser gets the length
    // explicitly.
    for (size_t i = 0; i < size; ++i)
        text += char16_t(data[i]);
    HProfile profile = ProfileCreate();
    ProfileParse(profile, text.c_str(), u32(text.size()));
    FrFormLoadProfile(profile);

    FrFrameRecord* root = FrFrameRecordCreate(nullptr, 0, 0, Proc, 0, nullptr);
    FrHandle parent = FrFrameCreate(0, 0, 1, Proc, 0, nullptr);
    FrFrameSetRect(parent, FrPoint{10, 10}, FrSize{600, 500});
    for (const char16_t* name : {u"a", u"b", u"c", u"main"})
        FrFrameCreate(parent, 0, 2, Proc, 0, name);
    // Takes section names from the profile itself, so random names still reach FrFrameApplyForm.
    HProfSectionEnum e = ProfileEnumSections(profile);
    while (const char16_t* section = ProfileSectionEnumNext(e))
        FrFrameApplyForm(parent, section);
    ProfileClose(e);
    FrRectRelayoutPass();

    FrFrameRecordDestroy(root);
    FrHandleReleaseDeferred();
    FrMsgShutdown();
    FrFormShutdown();
    ProfileClose(profile);
    return 0;
}
