#pragma once
// The real display's windows for the rest of Platform (a drawing device
// builds its context on them). Not for callers outside Platform.
#include <cstdint>

#include "Platform/PlatWindow.h"

struct SDL_Window;

// The display's window of a display window; null headless or when gone.
SDL_Window* PlatWindowSdl(PlatWnd wnd);
// Windows of the class made from now on can carry an OpenGL context.
void PlatWindowSdlUseGl(const char* className);
// An OpenGL context made on the window holds it: destroying the window only
// hides it until the context's owner lets go (after deleting the context).
void PlatWindowSdlHoldGl(SDL_Window* window);
void PlatWindowSdlReleaseGl(SDL_Window* window);

// X errors about windows already gone, counted instead of ending the process.
uint32_t PlatRealGoneWindowErrors();
// For tests: one request naming a window that does not exist, on a
// connection of its own; false without an X display.
bool PlatRealTestRequestOnMissingWindow();
