/*
 * Holds the GLSL sources of the photo, crop-frame and easter-egg programs and exposes each as a
 * pointer and length through Stored(). A program pairs one vertex text with one fragment text,
 * linked by varyings of the same name and type; the two crop-frame fragment variants share one
 * vertex text. Fragment texts start with the precision block, joined by literal concatenation.
 * Each source line must keep its \n, because preprocessor directives and // comments run to the
 * end of the line and would otherwise swallow the code after them.
 */
#include "editor/core/gl_shader_sources.h"

namespace orrimo_editing_mobile {
namespace {

// Fragment shaders ask for high precision where the platform offers it; old
// platforms (compatibility mode) get the marked block cut out.
#define PREVIEW_FRAGMENT_PRECISION       \
  "precision mediump float;\n"           \
  "// COMPATIBILITY MODE REMOVE START\n" \
  "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"  \
  "precision highp float;\n"             \
  "#endif\n"                             \
  "// COMPATIBILITY MODE REMOVE END\n"

// The photo quad. Positions: the picture's own quad (width : height is
// u_VertexAspectRatioX * u_VertexAspectRatioY in both modes), turned by
// u_VertexTransform, scaled to the fitted rectangle and the crop zoom, zoomed
// about u_ZoomCenter of the displayed rectangle (or panned to it at zoom 1),
// corrected for the surface aspect and moved by the margins. Units before the
// aspect correction are half the surface width on both axes.
constexpr char kPhotoVertex[] =
    "attribute vec4 a_Position;\n"
    "attribute vec2 a_TextureCoordinates;\n"
    "uniform mat2 u_VertexTransform;\n"
    "uniform float u_VertexScale;\n"
    "uniform float u_CropZoomScale;\n"
    "uniform vec2 u_SurfaceOffset;\n"
    "uniform mat2 u_TextureTransform;\n"
    "uniform mat2 u_TexturePrerotation;\n"
    "uniform float u_SurfaceAspectRatio;\n"
    "uniform mediump float u_TextureAspectRatio;\n"
    "uniform float u_VertexAspectRatioX;\n"
    "uniform float u_VertexAspectRatioY;\n"
    "uniform float u_ZoomScale;\n"
    "uniform vec2 u_ZoomCenter;\n"
    "varying vec2 v_TextureCoordinates;\n"
    "void main() {\n"
    "  vec2 rect = u_VertexScale / vec2(u_VertexAspectRatioX, u_VertexAspectRatioY);\n"
    "  vec2 quad = a_Position.xy / vec2(1.0, u_VertexAspectRatioX * u_VertexAspectRatioY);\n"
    "  vec2 p = (u_VertexTransform * quad) * (u_VertexScale * u_CropZoomScale);\n"
    "  vec2 fixedPoint = vec2(2.0 * u_ZoomCenter.x - 1.0, 1.0 - 2.0 * u_ZoomCenter.y) * rect;\n"
    "  if (u_ZoomScale == 1.0) {\n"
    "    p -= fixedPoint;\n"
    "  } else {\n"
    "    p = fixedPoint + u_ZoomScale * (p - fixedPoint);\n"
    "  }\n"
    "  p.y *= u_SurfaceAspectRatio;\n"
    "  gl_Position = vec4(p + u_SurfaceOffset, 0.0, 1.0);\n"
    "  // View coordinates to texture coordinates: undo the quarter turns, then\n"
    "  // the straightening and its zoom in square pixels.\n"
    "  vec2 t = u_TexturePrerotation * (a_TextureCoordinates - 0.5);\n"
    "  t.x *= u_TextureAspectRatio;\n"
    "  t = u_TextureTransform * t;\n"
    "  t.x /= u_TextureAspectRatio;\n"
    "  v_TextureCoordinates = t + 0.5;\n"
    "}\n";

// The photo: colour-and-light table, pop blend, look and vignette, in the
// order of the full-resolution render.
constexpr char kPhotoFragment[] = PREVIEW_FRAGMENT_PRECISION
    "uniform sampler2D u_TextureUnit;\n"
    "uniform sampler2D u_ColorLightTextureUnit;\n"
    "uniform sampler2D u_PopTextureUnit;\n"
    "uniform sampler2D u_TextureLookupTable;\n"
    "uniform float u_MaxFacePopBlendStrength;\n"
    "uniform float u_PopStrength;\n"
    "uniform float u_LooksCount;\n"
    "uniform float u_LookIndex;\n"
    "uniform float u_LookIntensity;\n"
    "uniform mediump float u_TextureAspectRatio;\n"
    "uniform float u_VignetteBlend;\n"
    "uniform float u_VignetteScale;\n"
    "uniform float u_VignetteCenterX;\n"
    "uniform float u_VignetteCenterY;\n"
    "uniform float u_VignetteSliderStrengthZero;\n"
    "varying vec2 v_TextureCoordinates;\n"
    "\n"
    "// Trilinear lookup in a 17-node colour cube stored 17 texels wide and 289\n"
    "// high (x = red node, y = 17 * blue node + green node; node k stands for\n"
    "// 16 k), starting at texel column x0 of a table |columns| texels wide.\n"
    "vec3 Lookup(sampler2D table, vec3 color, float x0, float columns) {\n"
    "  vec3 node = color * (255.0 / 16.0);\n"
    "  float blue = min(floor(node.b), 15.0);\n"
    "  float u = (x0 + node.r + 0.5) / columns;\n"
    "  float v = (17.0 * blue + node.g + 0.5) / 289.0;\n"
    "  vec3 low = texture2D(table, vec2(u, v)).rgb;\n"
    "  vec3 high = texture2D(table, vec2(u, v + 17.0 / 289.0)).rgb;\n"
    "  return mix(low, high, node.b - blue);\n"
    "}\n"
    "\n"
    "void main() {\n"
    "  vec2 tc = v_TextureCoordinates;\n"
    "  vec3 color = Lookup(u_ColorLightTextureUnit, texture2D(u_TextureUnit, tc).rgb, 0.0, 17.0);\n"
    "  if (u_PopStrength != 0.0) {\n"
    "    // Pop detail biased by 128 in rgb, the face protection mask in alpha.\n"
    "    vec4 pop = texture2D(u_PopTextureUnit, tc);\n"
    "    float full = clamp(u_PopStrength, 0.0, 2.0);\n"
    "    float face = clamp(u_MaxFacePopBlendStrength, 0.0, 2.0);\n"
    "    float s = min(face + (full - face) * pop.a, full);\n"
    "    color = clamp(color + s * (pop.rgb - 128.0 / 255.0), 0.0, 1.0);\n"
    "  }\n"
    "  if (u_LookIndex >= 0.5) {\n"
    "    // Each look is 34 texels wide: its moderate table, then its strong one.\n"
    "    float x0 = floor(u_LookIndex + 0.5) * 34.0;\n"
    "    float columns = u_LooksCount * 34.0;\n"
    "    vec3 moderate = Lookup(u_TextureLookupTable, color, x0, columns);\n"
    "    vec3 strong = Lookup(u_TextureLookupTable, color, x0 + 17.0, columns);\n"
    "    vec3 neutral = u_LookIndex >= 12.5 ? vec3(dot(color, vec3(0.3, 0.59, 0.11))) : color;\n"
    "    float k = clamp(u_LookIntensity, 0.0, 1.0);\n"
    "    color = k < 0.5 ? mix(neutral, moderate, 2.0 * k) : mix(moderate, strong, 2.0 * k - "
    "1.0);\n"
    "  }\n"
    "  if (u_VignetteSliderStrengthZero < 0.5) {\n"
    "    // Distance to the centre in units of the picture's width.\n"
    "    vec2 d = (tc - vec2(u_VignetteCenterX, u_VignetteCenterY)) *\n"
    "             vec2(1.0, 1.0 / u_TextureAspectRatio);\n"
    "    float t = clamp((u_VignetteBlend + 1.0 - length(d) / u_VignetteScale) / u_VignetteBlend,\n"
    "                    0.0, 1.0);\n"
    "    float s = t * t * (3.0 - 2.0 * t);\n"
    "    float mask = s * s;\n"
    "    float y = dot(color, vec3(0.299, 0.587, 0.114)) * mask;\n"
    "    float chroma = 0.3 + 0.7 * mask;\n"
    "    float cb = dot(color, vec3(-0.168736, -0.331264, 0.5)) * chroma;\n"
    "    float cr = dot(color, vec3(0.5, -0.418688, -0.081312)) * chroma;\n"
    "    color = clamp(vec3(y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb),\n"
    "                  0.0, 1.0);\n"
    "  }\n"
    "  gl_FragColor = vec4(color, 1.0);\n"
    "}\n";

// The crop frame: a full-surface quad whose second pair is the surface pixel
// (origin bottom-left, times the pixel scale).
constexpr char kCropFrameVertex[] =
    "attribute vec4 a_Position;\n"
    "attribute vec2 a_ScreenCoordinates;\n"
    "varying vec2 v_ScreenCoordinates;\n"
    "void main() {\n"
    "  v_ScreenCoordinates = a_ScreenCoordinates;\n"
    "  gl_Position = vec4(a_Position.xy, 0.0, 1.0);\n"
    "}\n";

// Shared by both crop-frame variants: everything outside the frame is dimmed;
// inside it the border, the corner marks and the rule-of-thirds lines are
// drawn. Output is premultiplied. FrameColor() is the variant's line colour.
#define CROP_FRAME_COMMON                                                                    \
  PREVIEW_FRAGMENT_PRECISION                                                                 \
  "uniform sampler2D u_BannerTextureUnit;\n"                                                 \
  "uniform vec2 u_ScreenCenter;\n"                                                           \
  "uniform mat2 u_ScreenRotation;\n"                                                         \
  "uniform float u_BorderWidth;\n"                                                           \
  "uniform float u_CornerSize;\n"                                                            \
  "uniform float u_CornerWidth;\n"                                                           \
  "uniform float u_RuleOfThirdsWidth;\n"                                                     \
  "uniform float u_RuleOfThirdsOpacity;\n"                                                   \
  "uniform int u_RuleOfThirdsCount;\n"                                                       \
  "uniform int u_FixedAspectRatio;\n"                                                        \
  "uniform vec2 u_LeftTopCorner;\n"                                                          \
  "uniform vec2 u_RightBottomCorner;\n"                                                      \
  "uniform vec4 u_FixedAspectRatioColor;\n"                                                  \
  "uniform vec2 u_BannerSize;\n"                                                             \
  "uniform float u_BannerOpacity;\n"                                                         \
  "varying vec2 v_ScreenCoordinates;\n"                                                      \
  "\n"                                                                                       \
  "vec4 FrameColor();\n"                                                                     \
  "vec4 OutsideColor(vec2 p);\n"                                                             \
  "\n"                                                                                       \
  "void main() {\n"                                                                          \
  "  vec2 p = u_ScreenRotation * (v_ScreenCoordinates - u_ScreenCenter) + u_ScreenCenter;\n" \
  "  float left = u_LeftTopCorner.x;\n"                                                      \
  "  float top = u_LeftTopCorner.y;\n"                                                       \
  "  float right = u_RightBottomCorner.x;\n"                                                 \
  "  float bottom = u_RightBottomCorner.y;\n"                                                \
  "  if (p.x < left || p.x > right || p.y < bottom || p.y > top) {\n"                        \
  "    gl_FragColor = OutsideColor(p);\n"                                                    \
  "    return;\n"                                                                            \
  "  }\n"                                                                                    \
  "  float dx = min(p.x - left, right - p.x);\n"                                             \
  "  float dy = min(p.y - bottom, top - p.y);\n"                                             \
  "  float edge = min(dx, dy);\n"                                                            \
  "  bool corner = dx < u_CornerSize && dy < u_CornerSize &&\n"                              \
  "                edge < u_BorderWidth + u_CornerWidth;\n"                                  \
  "  if (edge < u_BorderWidth || corner) {\n"                                                \
  "    gl_FragColor = FrameColor();\n"                                                       \
  "    return;\n"                                                                            \
  "  }\n"                                                                                    \
  "  float n = float(u_RuleOfThirdsCount) + 1.0;\n"                                          \
  "  for (int i = 1; i <= 8; ++i) {\n"                                                       \
  "    if (i > u_RuleOfThirdsCount) break;\n"                                                \
  "    float x = left + (right - left) * float(i) / n;\n"                                    \
  "    float y = bottom + (top - bottom) * float(i) / n;\n"                                  \
  "    if (abs(p.x - x) < 0.5 * u_RuleOfThirdsWidth ||\n"                                    \
  "        abs(p.y - y) < 0.5 * u_RuleOfThirdsWidth) {\n"                                    \
  "      gl_FragColor = vec4(u_RuleOfThirdsOpacity);\n"                                      \
  "      return;\n"                                                                          \
  "    }\n"                                                                                  \
  "  }\n"                                                                                    \
  "  gl_FragColor = vec4(0.0);\n"                                                            \
  "}\n"

// CROP_FRAME_COMMON declares FrameColor() and OutsideColor() before its main(), so each variant
// only has to append their definitions with the same signatures. Here a non-zero
// u_FixedAspectRatio recolours the border and corner marks, which are white otherwise; the
// rule-of-thirds lines do not change. The outside is black at half alpha. This variant never reads
// the banner uniforms, so a GLSL compiler may drop them and their location may come back as -1,
// which callers must tolerate.
constexpr char kCropFrameFragmentAspectRatio[] = CROP_FRAME_COMMON
    "vec4 FrameColor() {\n"
    "  return u_FixedAspectRatio != 0 ? u_FixedAspectRatioColor : vec4(1.0);\n"
    "}\n"
    "vec4 OutsideColor(vec2 p) { return vec4(0.0, 0.0, 0.0, 0.5); }\n";

// Without aspect-ratio support the flag means a square crop: the banner is
// shown centred above the frame at u_BannerOpacity.
constexpr char kCropFrameFragmentNoAspectRatio[] = CROP_FRAME_COMMON
    "vec4 FrameColor() { return vec4(1.0); }\n"
    "vec4 OutsideColor(vec2 p) {\n"
    "  vec4 dim = vec4(0.0, 0.0, 0.0, 0.5);\n"
    "  if (u_FixedAspectRatio == 0 || u_BannerOpacity <= 0.0) return dim;\n"
    "  vec2 origin = vec2(0.5 * (u_LeftTopCorner.x + u_RightBottomCorner.x - u_BannerSize.x),\n"
    "                     u_LeftTopCorner.y + u_BorderWidth);\n"
    "  vec2 uv = (p - origin) / max(u_BannerSize, vec2(1.0));\n"
    "  if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) return dim;\n"
    "  vec4 banner = texture2D(u_BannerTextureUnit, vec2(uv.x, 1.0 - uv.y));\n"
    "  float a = banner.a * u_BannerOpacity;\n"
    "  return vec4(banner.rgb * a, a) + dim * (1.0 - a);\n"
    "}\n";

// The easter-egg sprite: frame u_EasterEggFrameIndex of the sheet, drawn with
// its straight alpha premultiplied.
constexpr char kEasterEggVertex[] =
    "attribute vec4 a_Position;\n"
    "attribute vec2 a_EasterEggTextureCoordinates;\n"
    "varying vec2 v_TextureCoordinates;\n"
    "void main() {\n"
    "  v_TextureCoordinates = a_EasterEggTextureCoordinates;\n"
    "  gl_Position = vec4(a_Position.xy, 0.0, 1.0);\n"
    "}\n";

// The sheet is one row of eight equal frames. Adding 0.5 before floor() rounds the float index to
// the nearest whole frame, so 2.9999 does not fall back to 2, and mod() wraps it, so 9 shows frame
// 1. For frame 3 and a quad coordinate of 0.25, x becomes (3 + 0.25) / 8 = 0.40625. Changing the
// number of frames in the sheet means changing kFrames with it.
constexpr char kEasterEggFragment[] = PREVIEW_FRAGMENT_PRECISION
    "uniform sampler2D u_EasterEggTextureUnit;\n"
    "uniform float u_EasterEggFrameIndex;\n"
    "varying vec2 v_TextureCoordinates;\n"
    "const float kFrames = 8.0;\n"
    "void main() {\n"
    "  float frame = mod(floor(u_EasterEggFrameIndex + 0.5), kFrames);\n"
    "  vec2 uv = vec2((frame + v_TextureCoordinates.x) / kFrames, v_TextureCoordinates.y);\n"
    "  vec4 c = texture2D(u_EasterEggTextureUnit, uv);\n"
    "  gl_FragColor = vec4(c.rgb * c.a, c.a);\n"
    "}\n";

// Taking the array by reference lets the compiler deduce N, so a length cannot drift from its
// text. A plain const char* does not match this parameter, so the sources must stay declared as
// arrays.
template <size_t N>
StoredShaderSource Stored(const char (&text)[N]) {
  // N counts the terminating null, which N - 1 leaves out of the length. The pointer refers to an
  // array of static storage duration, so it stays valid for the whole run and nobody may free it.
  // The reinterpret_cast is not allowed in a constant expression, so the objects below may be
  // initialised at run time; static initialisers in other files must not rely on them being ready.
  return {reinterpret_cast<const uint8_t*>(text), N - 1};
}

}  // namespace

// The zoom formula would leave p unchanged at zoom 1, so that case has its own branch, which
// shifts the picture by the fixed point instead. A centre of (0.5, 0.5) makes the fixed point zero
// and moves nothing; its y is flipped because u_ZoomCenter.y grows downward. The surface aspect
// must come after the rotation, which would otherwise shear the picture, and u_SurfaceOffset after
// both, so it is in clip units. Texture x is likewise multiplied by the aspect ratio before
// u_TextureTransform and divided afterwards, so that rotation happens in square pixels.
const StoredShaderSource kPhotoVertexShader = Stored(kPhotoVertex);
// Lookup() blends blue itself and leaves red and green to linear texture filtering. Full blue
// gives 255 / 16 = 15.94, so slice 15 is the last lower one and slice 16 still exists above it.
// Pop strength runs from the face value at alpha 0 to full at alpha 1, never above full. Look 2
// reads its moderate table from column 68 and its strong one from 85; intensity 0.25 is halfway
// from neutral to moderate, 0.75 halfway from moderate to strong. The vignette divides by its
// blend and scale, so both must be non-zero; blend 0.5 at 1.25 scales gives t = 0.5 and mask 0.25.
const StoredShaderSource kPhotoFragmentShader = Stored(kPhotoFragment);
// Passes surface pixels through so that the fragment stage can compare them directly with the
// frame corners. y grows upward, so u_LeftTopCorner.y must be larger than u_RightBottomCorner.y;
// otherwise every pixel counts as outside. The fragment stage turns each pixel about
// u_ScreenCenter and tests it against an upright rectangle, which draws a rotated frame without
// rotating any geometry.
const StoredShaderSource kCropFrameVertexShader = Stored(kCropFrameVertex);
// The shared main() returns at the first match, so border and corners cover the rule-of-thirds
// lines. With border 2, corner size 40 and corner width 4, a corner mark covers pixels less than
// 40 from both sides and less than 6 from the nearer one. A count of 2 puts lines at 1/3 and 2/3.
// The loop limit is a constant because GLSL ES 1.00 does not guarantee loops bounded by a uniform;
// a count above 8 still draws only eight lines, spaced for the full count.
const StoredShaderSource kCropFrameFragmentShaderAspectRatio =
    Stored(kCropFrameFragmentAspectRatio);
// For a frame from x 100 to 500 and a banner 200 wide, the banner starts at 0.5 * (600 - 200) =
// 200. Its v is flipped because p.y grows upward. The banner's rgb is multiplied by its alpha and
// laid over the dimming: a = 0.5 gives a total alpha of 0.5 + 0.5 * 0.5 = 0.75. The max() keeps an
// unset banner size from dividing by zero. The position uses the rotated pixel, so the banner
// turns together with the frame.
const StoredShaderSource kCropFrameFragmentShaderNoAspectRatio =
    Stored(kCropFrameFragmentNoAspectRatio);
// The quad arrives already in clip coordinates, so placing and sizing the sprite is up to the
// caller's vertex data.
const StoredShaderSource kEasterEggVertexShader = Stored(kEasterEggVertex);
// The output is premultiplied, so blending has to use ONE and ONE_MINUS_SRC_ALPHA; SRC_ALPHA would
// apply the alpha twice and darken soft edges.
const StoredShaderSource kEasterEggFragmentShader = Stored(kEasterEggFragment);

}  // namespace orrimo_editing_mobile
