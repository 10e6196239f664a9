#pragma once
// One start-up for the engine's registries and back-end callbacks, in a
// fixed order: image converters first (textures and glyphs convert through
// them), then vertex paths, glyph converters, and the modules that fill
// callback slots and device hooks. Safe to call again.
void GrStartup();
