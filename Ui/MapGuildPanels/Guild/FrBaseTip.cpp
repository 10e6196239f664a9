/*
 * Answers a class query with UiCtlTipProc as base, parameter zero.
 */
#include "Ui/MapGuildPanels/Guild/FrBaseTip.h"

#include "Ui/Controls/UiCtlTip.h"

void FrBaseIsUiCtlTip(FrClassQuery* query) {
    query->base = UiCtlTipProc;
    query->baseParam = 0;
}
