/*
 * Turns stored shader sources into linked GL programs and manages the textures and quad buffers
 * used with them. BuildPrograms is the entry point on a fresh context: it resets the state shared
 * through PreviewGl(), then passes pairs of sources through UnscrambleShaderSource to LinkProgram,
 * which compiles both halves with CompileShader. Locations are looked up only after a successful
 * link. SetTextureOnUnit refuses to work until the photo program exists, so BuildPrograms has to
 * come first.
 */
#include "editor/core/shader_programs.h"

#include <vector>

#include "editor/base/logging.h"
#include "editor/core/gl_shader_sources.h"

namespace orrimo_editing_mobile {
namespace {

// The markers are matched as exact text, so a change of case or spacing in a shader source leaves
// its block in place.
constexpr char kRemoveStart[] = "// COMPATIBILITY MODE REMOVE START";
constexpr char kRemoveEnd[] = "// COMPATIBILITY MODE REMOVE END";

std::string Unscramble(const StoredShaderSource& stored) {
  return UnscrambleShaderSource(stored.bytes, stored.length);
}

// The info log of a shader or program, read through the matching getters.
template <typename GetIv, typename GetLog>
std::string InfoLog(GLuint object, GetIv get_iv, GetLog get_log) {
  // The reported length counts the terminating zero and is 0 when there is no log.
  GLint length = 0;
  get_iv(object, GL_INFO_LOG_LENGTH, &length);
  if (length <= 0) return std::string();
  // The zero-filled extra byte guarantees a terminator even if the getter writes nothing. The
  // string built below stops at the first zero.
  std::vector<char> text(length + 1, '\0');
  get_log(object, length, nullptr, text.data());
  return std::string(text.data());
}

// Allocates exactly kQuadBytes, the size WriteQuad later overwrites in place, and leaves no array
// buffer bound.
GLuint MakeBuffer(const Quad& quad) {
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, kQuadBytes, quad.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return buffer;
}

// The field name is also the string looked up in the GLSL, so a field and its shader variable must
// be renamed together. GL answers -1 for a name that is not active in the linked program.
#define PREVIEW_ATTRIBUTE(object, name) (object).name = glGetAttribLocation((object).program, #name)
#define PREVIEW_UNIFORM(object, name) (object).name = glGetUniformLocation((object).program, #name)

// The program must already be linked. GL ignores a uniform set at location -1, but -1 is not a
// valid index for an attribute array.
void LookUpPhotoLocations(PhotoProgram* p) {
  PREVIEW_ATTRIBUTE(*p, a_Position);
  PREVIEW_ATTRIBUTE(*p, a_TextureCoordinates);
  PREVIEW_UNIFORM(*p, u_TextureUnit);
  PREVIEW_UNIFORM(*p, u_MaxFacePopBlendStrength);
  PREVIEW_UNIFORM(*p, u_ColorLightTextureUnit);
  PREVIEW_UNIFORM(*p, u_PopTextureUnit);
  PREVIEW_UNIFORM(*p, u_PopStrength);
  PREVIEW_UNIFORM(*p, u_TextureLookupTable);
  PREVIEW_UNIFORM(*p, u_LooksCount);
  PREVIEW_UNIFORM(*p, u_LookIndex);
  PREVIEW_UNIFORM(*p, u_LookIntensity);
  PREVIEW_UNIFORM(*p, u_VertexTransform);
  PREVIEW_UNIFORM(*p, u_VertexScale);
  PREVIEW_UNIFORM(*p, u_CropZoomScale);
  PREVIEW_UNIFORM(*p, u_SurfaceOffset);
  PREVIEW_UNIFORM(*p, u_TextureTransform);
  PREVIEW_UNIFORM(*p, u_TexturePrerotation);
  PREVIEW_UNIFORM(*p, u_SurfaceAspectRatio);
  PREVIEW_UNIFORM(*p, u_TextureAspectRatio);
  PREVIEW_UNIFORM(*p, u_VertexAspectRatioX);
  PREVIEW_UNIFORM(*p, u_VertexAspectRatioY);
  PREVIEW_UNIFORM(*p, u_VignetteBlend);
  PREVIEW_UNIFORM(*p, u_VignetteScale);
  PREVIEW_UNIFORM(*p, u_VignetteCenterX);
  PREVIEW_UNIFORM(*p, u_VignetteCenterY);
  PREVIEW_UNIFORM(*p, u_VignetteSliderStrengthZero);
  PREVIEW_UNIFORM(*p, u_ZoomScale);
  PREVIEW_UNIFORM(*p, u_ZoomCenter);
}

// Both fragment variants share this lookup, so a uniform used by only one of them gets -1 with the
// other.
void LookUpCropFrameLocations(CropFrameProgram* p) {
  PREVIEW_ATTRIBUTE(*p, a_Position);
  PREVIEW_ATTRIBUTE(*p, a_ScreenCoordinates);
  PREVIEW_UNIFORM(*p, u_BannerTextureUnit);
  PREVIEW_UNIFORM(*p, u_ScreenCenter);
  PREVIEW_UNIFORM(*p, u_ScreenRotation);
  PREVIEW_UNIFORM(*p, u_BorderWidth);
  PREVIEW_UNIFORM(*p, u_CornerSize);
  PREVIEW_UNIFORM(*p, u_CornerWidth);
  PREVIEW_UNIFORM(*p, u_RuleOfThirdsWidth);
  PREVIEW_UNIFORM(*p, u_RuleOfThirdsOpacity);
  PREVIEW_UNIFORM(*p, u_RuleOfThirdsCount);
  PREVIEW_UNIFORM(*p, u_FixedAspectRatio);
  PREVIEW_UNIFORM(*p, u_LeftTopCorner);
  PREVIEW_UNIFORM(*p, u_RightBottomCorner);
  PREVIEW_UNIFORM(*p, u_FixedAspectRatioColor);
  PREVIEW_UNIFORM(*p, u_BannerSize);
  PREVIEW_UNIFORM(*p, u_BannerOpacity);
}

void LookUpEasterEggLocations(EasterEggProgram* p) {
  PREVIEW_ATTRIBUTE(*p, a_Position);
  PREVIEW_ATTRIBUTE(*p, a_EasterEggTextureCoordinates);
  PREVIEW_UNIFORM(*p, u_EasterEggTextureUnit);
  PREVIEW_UNIFORM(*p, u_EasterEggFrameIndex);
}

#undef PREVIEW_ATTRIBUTE
#undef PREVIEW_UNIFORM

}  // namespace

// Only an obfuscation of stored text; it protects nothing.
const uint8_t kShaderKey[17] = {0x5c, 0x21, 0x9e, 0x03, 0x77, 0xb4, 0x48, 0xe9, 0x12,
                                0x6d, 0xc3, 0x3a, 0x85, 0xf0, 0x2b, 0x96, 0x4f};

// The object is created on first use and never deleted, so references stay valid until the process
// ends and no destructor runs at exit. Access to its fields takes no lock.
PreviewGlObjects& PreviewGl() {
  static PreviewGlObjects* objects = new PreviewGlObjects;
  return *objects;
}

// The first byte selects the stored form. For example, {1, 'a' ^ kShaderKey[0], 0} has length 3
// and gives the one-character text "a".
std::string UnscrambleShaderSource(const uint8_t* block, size_t length) {
  if (length == 0) return std::string();
  if (block[0] == 1) {
    // Lengths 1 and 2 hold no text. Returning here also keeps length - 2 from wrapping around to a
    // huge size when length is 1.
    if (length <= 2) return std::string();
    std::string text(length - 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
      // The key is indexed by the position in the text, not in the block: block[1] uses key byte
      // 0, and block[18] uses key byte 0 again.
      text[i] = static_cast<char>(block[i + 1] ^ kShaderKey[i % 17]);
    }
    return text;
  }
  if (block[0] == ' ') return std::string(reinterpret_cast<const char*>(block) + 1, length - 1);
  // Plain text is recognized only by not starting with byte 1 or a space. A plain source that
  // began with a space would lose that character above.
  return std::string(reinterpret_cast<const char*>(block), length);
}

// Copies the stretches between blocks and skips the blocks. The line breaks around a block stay:
// "a\n", a marked block and "\nc" become "a\n\nc".
std::string RemoveCompatibilityBlocks(const std::string& source) {
  std::string result;
  size_t position = 0;
  while (true) {
    const size_t start = source.find(kRemoveStart, position);
    if (start == std::string::npos) break;
    // The search begins at the start marker, so a stray end marker before it is ignored. A start
    // marker without an end stops the loop, and the rest is kept, marker included.
    const size_t end = source.find(kRemoveEnd, start);
    if (end == std::string::npos) break;
    result.append(source, position, start - position);
    // sizeof counts the string's terminating zero, hence the - 1 to land just past the marker.
    position = end + sizeof(kRemoveEnd) - 1;
  }
  result.append(source, position, std::string::npos);
  return result;
}

// |*shader| is written only on success; on failure the caller's value stays as it was.
bool CompileShader(GLenum type, const std::string& source, bool compatibility_mode,
                   GLuint* shader) {
  const std::string text = compatibility_mode ? RemoveCompatibilityBlocks(source) : source;
  const GLuint name = glCreateShader(type);
  if (name == 0) {
    LOG(ERROR) << "GPURenderer: glCreateShader failed";
    return false;
  }
  const GLchar* string = text.data();
  // Passing the length means GL does not look for a terminator. GL copies the text during
  // glShaderSource, so the local string may go away afterwards.
  const GLint length = static_cast<GLint>(text.size());
  glShaderSource(name, 1, &string, &length);
  glCompileShader(name);
  GLint status = 0;
  glGetShaderiv(name, GL_COMPILE_STATUS, &status);
  if (status == 0) {
    LOG(ERROR) << InfoLog(name, glGetShaderiv, glGetShaderInfoLog);
    LOG(ERROR) << "GPURenderer: GLSL Compilation Failed.";
    return false;
  }
  *shader = name;
  return true;
}

// |*program| is written only on success, which lets callers read a 0 left in place as "not built".
// A vertex failure returns at once, while later failures also reach the common link message.
bool LinkProgram(const std::string& vertex_source, const std::string& fragment_source,
                 bool compatibility_mode, GLuint* program) {
  GLuint vertex = 0, fragment = 0;
  if (!CompileShader(GL_VERTEX_SHADER, vertex_source, compatibility_mode, &vertex)) {
    LOG(ERROR) << "GPURenderer: Failed to compile vertex shader";
    return false;
  }
  bool ok = false;
  GLuint name = 0;
  if (!CompileShader(GL_FRAGMENT_SHADER, fragment_source, compatibility_mode, &fragment)) {
    LOG(ERROR) << "GPURenderer: Failed to compile fragment shader";
  } else if ((name = glCreateProgram()) == 0) {
    LOG(ERROR) << "GPURenderer: glCreateProgram failed";
  } else {
    // Attaching and linking need both shaders compiled, which the conditions above ensure.
    glAttachShader(name, vertex);
    glAttachShader(name, fragment);
    glLinkProgram(name);
    GLint status = 0;
    glGetProgramiv(name, GL_LINK_STATUS, &status);
    if (status != 1) {
      LOG(ERROR) << InfoLog(name, glGetProgramiv, glGetProgramInfoLog);
      LOG(ERROR) << "GPURenderer: GLSL program linking Failed.";
    } else {
      ok = true;
    }
  }
  if (!ok) {
    LOG(ERROR) << "GPURenderer: Failed to link program";
    return false;
  }
  *program = name;
  return true;
}

bool BuildPrograms(bool aspect_ratio_support, bool compatibility_mode) {
  PreviewGlObjects& gl = PreviewGl();
  // The old names belong to a former context and are dropped without deletion. If one were kept,
  // UploadTexture would pass it to glDeleteTextures, where it could hit an unrelated texture of
  // the new context.
  for (GLuint& texture : gl.textures) texture = 0;

  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // This expects shader output with color already multiplied by alpha: white at alpha 0.5 is
  // written as 0.5 and keeps half of what lies beneath.
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DITHER);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_FALSE);

  // The buffers start with whatever the quads hold now, so quad changes made before a context is
  // recreated carry over.
  gl.photo_buffer = MakeBuffer(gl.photo_quad);
  gl.crop_frame_buffer = MakeBuffer(gl.crop_frame_quad);
  gl.easter_egg_buffer = MakeBuffer(gl.easter_egg_quad);

  // A new context has none of the old programs.
  gl.photo = PhotoProgram();
  gl.crop_frame = CropFrameProgram();
  gl.easter_egg = EasterEggProgram();

  // A failure here leaves photo.program at 0, so SetTextureOnUnit keeps refusing.
  if (!LinkProgram(Unscramble(kPhotoVertexShader), Unscramble(kPhotoFragmentShader),
                   compatibility_mode, &gl.photo.program)) {
    LOG(ERROR) << "GPURenderer: Failed to build photo program";
    return false;
  }
  LookUpPhotoLocations(&gl.photo);

  const StoredShaderSource& crop_fragment = aspect_ratio_support
                                                ? kCropFrameFragmentShaderAspectRatio
                                                : kCropFrameFragmentShaderNoAspectRatio;
  if (!LinkProgram(Unscramble(kCropFrameVertexShader), Unscramble(crop_fragment),
                   compatibility_mode, &gl.crop_frame.program)) {
    LOG(ERROR) << "GPURenderer: Failed to build crop frame program";
    return false;
  }
  LookUpCropFrameLocations(&gl.crop_frame);

  // The result does not depend on this program. When it fails, its name stays 0 and its locations
  // stay -1.
  if (LinkProgram(Unscramble(kEasterEggVertexShader), Unscramble(kEasterEggFragmentShader),
                  compatibility_mode, &gl.easter_egg.program)) {
    LookUpEasterEggLocations(&gl.easter_egg);
  }
  return true;
}

bool UploadTexture(int width, int height, GLuint* texture, const uint8_t* pixels) {
  // Clears errors left by earlier calls, so that the check at the end reports only this upload.
  while (glGetError() != GL_NO_ERROR) {
  }
  if (*texture != 0) glDeleteTextures(1, texture);
  *texture = 0;
  glGenTextures(1, texture);
  glBindTexture(GL_TEXTURE_2D, *texture);
  // The default minifying filter reads mipmaps. Only level 0 is uploaded, so the texture would be
  // incomplete without this. In OpenGL ES 2, sizes that are not powers of two also need the edge
  // clamping below.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Null |pixels| allocates the image without defined contents. Even when GL refuses the image,
  // |*texture| already holds the new name and the former texture is gone.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  return glGetError() == GL_NO_ERROR;
}

// The check comes before any GL call, so a refusal leaves |*texture| and the active unit
// unchanged. After an upload |unit| stays active, and the new texture stays bound to it.
bool SetTextureOnUnit(const uint8_t* pixels, int width, int height, GLuint* texture, int unit) {
  if (PreviewGl().photo.program == 0) {
    LOG(ERROR) << "GPURenderer: Surface was not initialized yet.";
    return false;
  }
  glActiveTexture(GL_TEXTURE0 + unit);
  return UploadTexture(width, height, texture, pixels);
}

void WriteQuad(GLuint buffer, const Quad& quad) {
  // Name 0 means no buffer, and writing with none bound is a GL error.
  if (buffer == 0) return;
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferSubData(GL_ARRAY_BUFFER, 0, kQuadBytes, quad.data());
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace orrimo_editing_mobile
