#pragma once
// The input-method layer's calls that the controls make.

// A Page Down or Page Up press and its release, queued for the game window
// as the input method's paging keys.
void ImeKeyPageDown();
void ImeKeyPageUp();
