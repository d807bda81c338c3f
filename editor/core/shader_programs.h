// The GL objects of the preview renderer: the photo, crop-frame and
// easter-egg programs with their attribute and uniform locations, the three
// quads' vertex buffers, the textures, and how the stored shader sources
// become GLSL. Process-wide like the rest of the renderer's state; everything
// here runs on the thread that holds the GL context.
#ifndef EDITOR_CORE_SHADER_PROGRAMS_H_
#define EDITOR_CORE_SHADER_PROGRAMS_H_

#include <GLES2/gl2.h>
#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string>

namespace orrimo_editing_mobile {

// The texture slots, each with the unit it is uploaded on.
enum PreviewTexture {
  kInputImageTexture,  // unit 0
  kBannerTexture,      // unit 0
  kLookTableTexture,   // unit 1
  kPopImageTexture,    // unit 2
  kColorLightTexture,  // unit 3
  kEasterEggTexture,   // unit 4
  kPreviewTextureCount,
};

// Locations of a program's attributes and uniforms, named as in the GLSL.
struct PhotoProgram {
  GLuint program = 0;
  GLint a_Position = -1;
  GLint a_TextureCoordinates = -1;
  GLint u_TextureUnit = -1;
  GLint u_MaxFacePopBlendStrength = -1;
  GLint u_ColorLightTextureUnit = -1;
  GLint u_PopTextureUnit = -1;
  GLint u_PopStrength = -1;
  GLint u_TextureLookupTable = -1;
  GLint u_LooksCount = -1;
  GLint u_LookIndex = -1;
  GLint u_LookIntensity = -1;
  GLint u_VertexTransform = -1;
  GLint u_VertexScale = -1;
  GLint u_CropZoomScale = -1;
  GLint u_SurfaceOffset = -1;
  GLint u_TextureTransform = -1;
  GLint u_TexturePrerotation = -1;
  GLint u_SurfaceAspectRatio = -1;
  GLint u_TextureAspectRatio = -1;
  GLint u_VertexAspectRatioX = -1;
  GLint u_VertexAspectRatioY = -1;
  GLint u_VignetteBlend = -1;
  GLint u_VignetteScale = -1;
  GLint u_VignetteCenterX = -1;
  GLint u_VignetteCenterY = -1;
  GLint u_VignetteSliderStrengthZero = -1;
  GLint u_ZoomScale = -1;
  GLint u_ZoomCenter = -1;
};

struct CropFrameProgram {
  GLuint program = 0;
  GLint a_Position = -1;
  GLint a_ScreenCoordinates = -1;
  GLint u_BannerTextureUnit = -1;
  GLint u_ScreenCenter = -1;
  GLint u_ScreenRotation = -1;
  GLint u_BorderWidth = -1;
  GLint u_CornerSize = -1;
  GLint u_CornerWidth = -1;
  GLint u_RuleOfThirdsWidth = -1;
  GLint u_RuleOfThirdsOpacity = -1;
  GLint u_RuleOfThirdsCount = -1;
  GLint u_FixedAspectRatio = -1;
  GLint u_LeftTopCorner = -1;
  GLint u_RightBottomCorner = -1;
  GLint u_FixedAspectRatioColor = -1;
  GLint u_BannerSize = -1;
  GLint u_BannerOpacity = -1;
};

struct EasterEggProgram {
  GLuint program = 0;
  GLint a_Position = -1;
  GLint a_EasterEggTextureCoordinates = -1;
  GLint u_EasterEggTextureUnit = -1;
  GLint u_EasterEggFrameIndex = -1;
};

// Four vertices {x, y, s, t}, drawn as a triangle strip.
using Quad = std::array<float, 16>;
constexpr size_t kQuadBytes = sizeof(Quad);

struct PreviewGlObjects {
  GLuint textures[kPreviewTextureCount] = {};
  PhotoProgram photo;
  CropFrameProgram crop_frame;
  EasterEggProgram easter_egg;
  GLuint photo_buffer = 0;
  GLuint crop_frame_buffer = 0;
  GLuint easter_egg_buffer = 0;
  Quad photo_quad = {-1, -1, 0, 1, -1, 1, 0, 0, 1, -1, 1, 1, 1, 1, 1, 0};
  Quad crop_frame_quad = {-1, -1, 0, 0, -1, 1, 0, 1, 1, -1, 1, 0, 1, 1, 1, 1};
  Quad easter_egg_quad = {-1, -1, 0, 1, -1, 1, 0, 0, 1, -1, 1, 1, 1, 1, 1, 0};
};

// The renderer's GL objects.
PreviewGlObjects& PreviewGl();

// On a fresh context: forgets the texture names, sets the GL state
// (unpack alignment 1, premultiplied blending, no culling, dithering,
// stencil, depth or scissor test), creates the three vertex buffers and builds
// the three programs (the crop-frame variant chosen by
// |aspect_ratio_support|). True when the photo and crop-frame programs were
// built; the easter egg's failure is only logged.
bool BuildPrograms(bool aspect_ratio_support, bool compatibility_mode);

// Compiles both shaders and links them into |*program|.
bool LinkProgram(const std::string& vertex_source, const std::string& fragment_source,
                 bool compatibility_mode, GLuint* program);

// Compiles |source| as a shader of |type| into |*shader|; in compatibility
// mode the marked blocks are cut out first.
bool CompileShader(GLenum type, const std::string& source, bool compatibility_mode, GLuint* shader);

// |source| without its "// COMPATIBILITY MODE REMOVE START" ..
// "// COMPATIBILITY MODE REMOVE END" blocks, markers included.
std::string RemoveCompatibilityBlocks(const std::string& source);

// The GLSL text of a stored block: empty for length 0; when the first byte is
// 1, the following length - 2 bytes each XORed with the key byte of its
// position mod 17 (the last byte is not text); when it is a space, the rest
// unchanged; otherwise the whole block.
std::string UnscrambleShaderSource(const uint8_t* block, size_t length);

// The key of scrambled blocks.
extern const uint8_t kShaderKey[17];

// Replaces |*texture| by a new RGBA texture of |pixels| (linear filtering,
// edges clamped) on the active unit. False when GL refuses the image.
bool UploadTexture(int width, int height, GLuint* texture, const uint8_t* pixels);

// UploadTexture on |unit|; fails while the photo program does not exist.
bool SetTextureOnUnit(const uint8_t* pixels, int width, int height, GLuint* texture, int unit);

// Rewrites the whole of |buffer| (a quad's vertex buffer) with |quad|; nothing
// while the buffer does not exist.
void WriteQuad(GLuint buffer, const Quad& quad);

}  // namespace orrimo_editing_mobile

#endif  // EDITOR_CORE_SHADER_PROGRAMS_H_
