#pragma once
// What the store window tests ask of a live store: its state, its session
// and notifications from its children.
#include <gtest/gtest.h>

#include "App/PrApi.h"
#include "Ui/StoreVendorTemplates/Store/StoreSession.h"
#include "Ui/StoreVendorTemplates/Store/StoreWindow.h"

namespace storewindowkit {

// The details panes of the shop page sit on dialog skins that read the
// preferences; their timers stay with the test.
inline void LoadPreferences() {
    static PrNeighbours pr = *PrDefaultNeighbours();
    pr.setTimer = [](EvtTimerFn, u32, float) {};
    pr.killTimer = [](EvtTimerFn, u32) {};
    PrSetNeighbours(&pr);
    PrTestReset();
    PrLoad();
}
inline void UnloadPreferences() {
    PrSetNeighbours(nullptr);
    PrTestReset();
}

inline StoreWindowInfo Info(FrHandle store) {
    StoreWindowInfo i{-9, -9, -9, 9, 9, 9, 9};
    EXPECT_TRUE(StoreWindowGetInfo(store, &i));
    return i;
}

inline StoreSession* Session() {
    StoreSession* s = nullptr;
    FrMsgBroadcast(STORE_BC_GET_SESSION, 0, reinterpret_cast<FrParam>(&s));
    return s;
}

// Child `id` of the store notifies it.
inline void Note(FrHandle store, u32 id, u32 code, FrParam first = 0, FrParam second = 0) {
    const FrHandle c = FrFrameGetChild(store, id);
    ASSERT_TRUE(c) << "child " << id;
    FrFrameNotifyParent(c, code, first, second);
}

// From a shop without a linked account: checkout, create a new account,
// valid personal details, complete login details.
inline void ToCompleteLoginDetails(FrHandle store) {
    Note(store, STORE_PAGE_NAVBAR, 64);
    Note(store, STORE_PAGE_LINK_EXISTING, 7, 0);
    Note(store, STORE_PAGE_BTN_NEXT, 6);
    Note(store, STORE_PAGE_CREATE_NEW, 6, 1);
    Note(store, STORE_PAGE_BTN_NEXT, 6);
    Note(store, STORE_PAGE_CREATE_LOGIN, 6, 1);
}

}  // namespace storewindowkit
