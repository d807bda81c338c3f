// The stored GLSL sources of the preview's three programs (GLSL ES 1.00).
// Each is a block of bytes with its length, turned into GLSL text by
// UnscrambleShaderSource (shader_programs.h). They are stored as plain text,
// which that routine passes through unchanged.
#ifndef EDITOR_CORE_GL_SHADER_SOURCES_H_
#define EDITOR_CORE_GL_SHADER_SOURCES_H_

#include <stddef.h>
#include <stdint.h>

namespace orrimo_editing_mobile {

struct StoredShaderSource {
  const uint8_t* bytes;
  size_t length;
};

extern const StoredShaderSource kPhotoVertexShader;
extern const StoredShaderSource kPhotoFragmentShader;
extern const StoredShaderSource kCropFrameVertexShader;
// Crop-frame fragment variants: with aspect-ratio support the fixed-aspect
// flag colours the frame; without it the flag (a square crop) also shows the
// banner above the frame.
extern const StoredShaderSource kCropFrameFragmentShaderAspectRatio;
extern const StoredShaderSource kCropFrameFragmentShaderNoAspectRatio;
extern const StoredShaderSource kEasterEggVertexShader;
extern const StoredShaderSource kEasterEggFragmentShader;

// Frames of the easter-egg sprite sheet: square cells side by side in one row.
constexpr int kEasterEggFrameCount = 8;

}  // namespace orrimo_editing_mobile

#endif  // EDITOR_CORE_GL_SHADER_SOURCES_H_
