#pragma once
// The interface's own calls, installed into the common widgets at start-up:
// web pages and addresses go through the root frame, skill icons follow
// the account's region.
void UiInstallControlServices();
