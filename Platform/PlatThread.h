#pragma once
// Thread services the C++ library does not offer.

// Blocks the calling thread for good (used when another thread is already
// ending the process).
[[noreturn]] void PlatThreadParkForever();
