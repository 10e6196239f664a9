#include "Ui/Pregame/UiControlServices.h"

#include "Ui/Controls/UiCtlWidget.h"
#include "Ui/Controls/UiServices.h"
#include "Ui/Pregame/UiApi.h"

void UiInstallControlServices() {
    UiServices s = *UiDefaultServices();
    s.openUrlString = UiOpenUrlText;
    s.urlIsWiki = UiUrlIsWiki;
    s.skillIconFileId = UiSkillIconFileId;
    UiSetServices(&s);
    UiCtlUrlSetOpener(UiOpenUrl);
}
