/*
 * Draws the editor's preview with OpenGL ES 2: the photo, the crop frame while the crop is being
 * edited, and an optional animated overlay. Setters store params, pictures and sizes in one
 * process-wide state. UpdateShaderTransforms then turns these into uniforms, vertex buffers and
 * the colour table, and DrawFrame only reads the results. A changed param, surface or photo
 * therefore reaches the screen only after a successful update followed by a draw. GL calls need
 * the current context, while the size and rectangle getters work from a locked copy of the
 * geometry.
 */
#include "editor/core/gpu_renderer.h"

#include <GLES2/gl2.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "editor/base/logging.h"
#include "editor/base/mutex.h"
#include "editor/core/crop_geometry.h"
#include "editor/core/face_utils.h"
#include "editor/core/shader_programs.h"

namespace orrimo_editing_mobile {
namespace {

// The sizes that the crop entries read from other threads. The GL thread
// writes them under |lock|; readers take a copy under it, so a reader never
// sees half of an update.
struct Geometry {
  // The screen starts at 1 x 1 rather than 0 x 0 because the transforms divide by both sides.
  int32_t screen_width = 1;
  int32_t screen_height = 1;
  // Zero means no picture has been set; ScreenRect and DrawFrame refuse to work until both sides
  // are filled in.
  int32_t image_width = 0;
  int32_t image_height = 0;
  // Zero or more replaces all four margins of the params, so the default 0 means no margins; a
  // negative value lets the params' own margins through.
  int32_t margin_override = 0;
};

// Keeps the pixels in main memory after the setter returns, so they can be uploaded later, and
// again when needed.
struct OwnedImage {
  std::vector<uint8_t> pixels;
  int width = 0;
  int height = 0;
};

// Values derived from the params by UpdateShaderTransforms and read by
// DrawFrame.
struct Uniforms {
  float vertex_scale = 1.0f;
  float crop_zoom_scale = 1.0f;
  float vertex_transform[4] = {1, 0, 0, 1};
  float texture_transform[4] = {1, 0, 0, 1};
  float texture_prerotation[4] = {1, 0, 0, 1};
  float screen_rotation[4] = {1, 0, 0, 1};
  float vertex_aspect_x = 1.0f;
  float vertex_aspect_y = 1.0f;
  float vignette_blend = 1.0f;
  float vignette_scale = 1.0f;
  float vignette_center_x = 0.5f;
  float vignette_center_y = 0.5f;
  // The corners and the centre are in screen units times pixel_scale, with y counted upwards from
  // the bottom edge.
  float left_top[2] = {0, 0};
  float right_bottom[2] = {0, 0};
  float screen_center[2] = {0, 0};
  bool fixed_aspect = false;
  float banner_opacity = 0.0f;
};

// Only |geometry| is covered by |lock|. The other fields are read and written with no lock held,
// so they must stay on one thread.
struct RendererState {
  Mutex lock;
  Geometry geometry;  // written under |lock|

  float surface_aspect = 1.0f;
  float texture_aspect = 1.0f;
  PipelineParams params;
  // The params that the colour table on the GPU was made from, recorded only after its upload
  // succeeded.
  PipelineParams last_lut_params;
  bool processor_initialized = true;
  // Zero means that no ratio is forced.
  float forced_aspect_ratio = 0.0f;
  FrameStyle style;
  int banner_width = 0;
  int banner_height = 0;
  // The banner size after shrinking to the crop's width, which is what the shader receives; the
  // pair above keeps the picture's own size.
  int displayed_banner_width = 0;
  int displayed_banner_height = 0;
  OwnedImage look_table;
  int look_count = 0;
  OwnedImage easter_egg;
  // Null makes the next UpdateColorLightTable fetch a table even when the params have not changed.
  std::unique_ptr<PixelBytes> color_light_table;
  Uniforms uniforms;
};

// Built on first use and never destroyed, so it stays valid for threads still running while the
// process exits.
RendererState& State() {
  static RendererState* state = new RendererState;
  return *state;
}

// Holds the lock only for the copy. Callers that need several sizes should take one snapshot and
// pass it on, so that all their values belong to the same update.
Geometry GeometrySnapshot() {
  RendererState& s = State();
  MutexLock hold(&s.lock);
  return s.geometry;
}

// With an override of 0 a margin of 40 becomes 0, with 25 it becomes 25, and with -1 it stays 40.
float EffectiveMargin(const Geometry& g, float margin) {
  return g.margin_override >= 0 ? static_cast<float>(g.margin_override) : margin;
}

// Width over height of the area inside the margins. A 1000 x 2000 screen with 100 at top and
// bottom gives 1000 / 1800, about 0.56. The height is held at 1 or more so that large margins
// cannot lead to a division by zero.
float AvailableAspectRatio(const Geometry& g, const PipelineParams& p) {
  const float width =
      g.screen_width - (EffectiveMargin(g, p.marginLeft) + EffectiveMargin(g, p.marginRight));
  const float height =
      g.screen_height - (EffectiveMargin(g, p.marginTop) + EffectiveMargin(g, p.marginBottom));
  return width / std::max(height, 1.0f);
}

// While the crop is being edited the whole picture is shown, so layout uses the full unit
// rectangle and not the pending crop.
CropRect EffectiveCrop(const PipelineParams& p) {
  if (!p.applyCrop) return {0.0f, 0.0f, 1.0f, 1.0f};
  return {p.cropLeft, p.cropTop, p.cropRight, p.cropBottom};
}

// Fits the visible part of the picture inside the margins, then applies zoom and margin offsets.
// Results are in screen units with y downwards, and may lie partly off screen. It reads nothing
// but its arguments, so it can serve threads other than the GL thread.
bool ScreenRect(const Geometry& g, const PipelineParams& p, float* x, float* y, float* width,
                float* height) {
  if (g.image_width == 0 || g.image_height == 0) {
    *x = *y = *width = *height = 0.0f;
    LOG(ERROR) << "GPURenderer: Cannot get image screen rect for null texture.";
    return false;
  }
  float dw = static_cast<float>(g.image_width);
  float dh = static_cast<float>(g.image_height);
  if (RotationSwapsSides(p.rotateAngle)) std::swap(dw, dh);
  const CropRect c = EffectiveCrop(p);
  const float cw = dw * (c.right - c.left);
  const float ch = dh * (c.bottom - c.top);
  const float margin_left = EffectiveMargin(g, p.marginLeft);
  const float margin_right = EffectiveMargin(g, p.marginRight);
  const float margin_top = EffectiveMargin(g, p.marginTop);
  const float margin_bottom = EffectiveMargin(g, p.marginBottom);
  float w, h;
  // A wider area than the picture means height is the limit; otherwise width is. A 400 x 300
  // picture on a 1000 x 2000 screen without margins takes the second branch: w = 1000, h = 300 *
  // 1000 / 400 = 750, and top = (2000 - 750) / 2 = 625.
  if (AvailableAspectRatio(g, p) >= cw / ch) {
    h = g.screen_height - (margin_top + margin_bottom);
    w = cw * h / ch;
  } else {
    w = g.screen_width - (margin_left + margin_right);
    h = ch * w / cw;
  }
  const float z = p.zoomScale;
  // Zooming keeps the point at the zoom centre in place. With w = 1000, zoom 2 and centre 0.5,
  // left moves to -500 and the width becomes 2000, so the middle stays at 500.
  float left = (1.0f - z) * w * p.zoomCenterX + (g.screen_width - w) / 2.0f;
  float top = (1.0f - z) * h * p.zoomCenterY + (g.screen_height - h) / 2.0f;
  // At zoom 1 the term above vanishes, so here the zoom centre acts as a pan: 0.6 moves the
  // picture left by a tenth of its width.
  if (z == 1.0f) {
    left -= w * (p.zoomCenterX - 0.5f);
    top -= h * (p.zoomCenterY - 0.5f);
  }
  // Unequal margins shift the picture by half their difference, which centres it in the area that
  // remains.
  left += (margin_left - margin_right) / 2.0f;
  top += (margin_top - margin_bottom) / 2.0f;
  *x = left;
  *y = top;
  *width = w * z;
  *height = h * z;
  return true;
}

// Column-major 2 x 2 matrices as glUniformMatrix2fv takes them.
void SetMatrix(float m[4], float a, float b, float c, float d) {
  m[0] = a;
  m[1] = b;
  m[2] = c;
  m[3] = d;
}

// Counter-clockwise for positive angles when y points up, with the matrix multiplying a column
// vector.
void SetRotation(float m[4], float angle) {
  SetMatrix(m, cosf(angle), sinf(angle), -sinf(angle), cosf(angle));
}

// Rewrites only the two position floats of each corner; the texture coordinates in the other two
// stay as they were.
void UpdateEasterEggQuad(RendererState& s, const Geometry& g) {
  const PipelineParams& p = s.params;
  const float size = static_cast<float>(s.style.easter_egg_size) / g.screen_width;
  const float corners[4][2] = {
      {-size / 2, -size}, {-size / 2, size}, {size / 2, -size}, {size / 2, size}};
  Quad& quad = PreviewGl().easter_egg_quad;
  for (int i = 0; i < 4; ++i) {
    // Rotation comes before the aspect correction, while both axes still have the same unit; the
    // other order would skew the shape as it turns.
    CropPoint q = RotatePoint(corners[i][0], corners[i][1], p.easterEggAngle, 0.0f, 0.0f);
    q.y *= s.surface_aspect;
    // Maps a position of 0 to 1 onto -1 to 1. The y axis is flipped, so easterEggY 0 is the top
    // edge (+1) and 1 the bottom (-1).
    quad[4 * i] = q.x + (2.0f * p.easterEggX - 1.0f);
    quad[4 * i + 1] = q.y + (1.0f - 2.0f * p.easterEggY);
  }
  WriteQuad(PreviewGl().easter_egg_buffer, quad);
}

// Crop-frame values while the crop is edited. False when the picture has no
// size.
bool UpdateCropFrame(RendererState& s, const Geometry& g, float dw, float dh) {
  const PipelineParams& p = s.params;
  Uniforms& u = s.uniforms;
  float x, y, w, h;
  if (!ScreenRect(g, p, &x, &y, &w, &h)) {
    LOG(ERROR) << "GPURenderer: GetImageScreenRect failed in"
               << " UpdateShaderTransforms";
    return false;
  }
  // The caller gets here only with applyCrop off, so the rectangle covers the whole picture and
  // the crop edges are plain fractions of it.
  const float left = x + w * p.cropLeft;
  const float top = y + h * p.cropTop;
  const float right = x + w * p.cropRight;
  const float bottom = y + h * p.cropBottom;

  if (s.style.aspect_ratio_support) {
    u.fixed_aspect = !ApproximatelyEqual(s.forced_aspect_ratio, 0.0f);
  } else {
    // Without ratio support the flag marks a free crop that happens to be square in pixels. For a
    // 400 x 300 picture, a crop 0.6 wide and 0.8 high qualifies: 0.8 * 300 / 400 = 0.6, or 240 x
    // 240 pixels.
    u.fixed_aspect =
        ApproximatelyEqual(s.forced_aspect_ratio, 0.0f) &&
        ApproximatelyEqual(p.cropRight - p.cropLeft, (p.cropBottom - p.cropTop) * dh / dw);
  }
  u.banner_opacity = u.fixed_aspect ? p.bannerOpacity : 0.0f;

  const float scale = s.style.pixel_scale;
  const float screen_w = floorf(g.screen_width * scale);
  const float screen_h = floorf(g.screen_height * scale);
  Quad& quad = PreviewGl().crop_frame_quad;
  const float coordinates[4][2] = {{0, 0}, {0, screen_h}, {screen_w, 0}, {screen_w, screen_h}};
  for (int i = 0; i < 4; ++i) {
    quad[4 * i + 2] = coordinates[i][0];
    quad[4 * i + 3] = coordinates[i][1];
  }
  // The y values are flipped because the screen coordinates above start at the bottom: with a
  // scaled height of 2000, a top edge at 100 becomes 1900. Rounding puts the frame lines on whole
  // pixels.
  u.left_top[0] = roundf(left * scale);
  u.left_top[1] = roundf(screen_h - top * scale);
  u.right_bottom[0] = roundf(right * scale);
  u.right_bottom[1] = roundf(screen_h - bottom * scale);
  u.screen_center[0] = screen_w / 2.0f;
  u.screen_center[1] = screen_h / 2.0f;
  SetRotation(u.screen_rotation, p.cropAngle);

  // Saturated, and the height in 64 bits: the crop comes from Java and may
  // put the frame's edges anywhere.
  const int available = SaturatingTruncate((right - left) + s.style.border_width * scale);
  // A banner wider than the room is shrunk in proportion: 400 x 100 with 200 available becomes 200
  // x 50. It is never enlarged.
  if (s.banner_width > available) {
    s.displayed_banner_width = available;
    s.displayed_banner_height = static_cast<int>(std::clamp<int64_t>(
        int64_t{s.banner_height} * available / s.banner_width, INT32_MIN, INT32_MAX));
  } else {
    s.displayed_banner_width = s.banner_width;
    s.displayed_banner_height = s.banner_height;
  }
  return true;
}

// Places the vignette in the stored picture's texture coordinates, though its centre is given
// relative to the crop of the rotated picture. |swapped| must agree with rotateAngle, and |zoom|
// is the straightening zoom.
void UpdateVignette(RendererState& s, bool swapped, float zoom) {
  const PipelineParams& p = s.params;
  Uniforms& u = s.uniforms;
  const float t = s.texture_aspect;
  const float theta = p.rotateAngle + p.straightenAngle;
  // Centre 0 is the crop's left or top edge and 1 its right or bottom; the result is measured from
  // the middle of the picture.
  const float gx =
      (p.vignetteCenterX * p.cropRight + (1.0f - p.vignetteCenterX) * p.cropLeft - 0.5f) / zoom;
  float gy =
      (p.vignetteCenterY * p.cropBottom + (1.0f - p.vignetteCenterY) * p.cropTop - 0.5f) / zoom;
  // Both axes need one unit before the rotation, and the scaling after it returns to texture
  // fractions. With t = 2, a quarter turn and gy = 0.25, gy becomes 0.5, turns into vx = 0.5, and
  // is divided by 2 to give 0.25 again.
  gy = swapped ? gy * t : gy / t;
  float vx = gx * cosf(theta) + gy * sinf(theta);
  float vy = gy * cosf(theta) - gx * sinf(theta);
  if (swapped) {
    vx /= t;
  } else {
    vy *= t;
  }
  u.vignette_center_x = vx + 0.5f;
  u.vignette_center_y = vy + 0.5f;

  // Only the size of the strength matters here, not its sign. At strength 0, e is 1 and q is 0.75;
  // as the strength grows q falls towards 0.25, which draws the vignette's scale in.
  const float e = expf(-4.0f * fabsf(p.vignetteStrength));
  const float q = (e + 0.5f) / 2.0f;
  const float q0 = std::max(q, 0.0001f);
  u.vignette_blend = static_cast<float>(
      (static_cast<double>(expf(5.0f * q - 3.0f) + 1.25f) / sqrt(2.0)) / static_cast<double>(q0));
  float dx = p.cropRight - p.cropLeft;
  float dy = p.cropBottom - p.cropTop;
  // Both sides are expressed in widths of the stored picture, so the diagonal is a true length. A
  // full, unrotated crop with t = 2 gives sides 1 and 0.5, a half diagonal of about 0.56, and a
  // scale of about 0.42 at strength 0 and zoom 1.
  if (swapped) {
    dx /= t;
  } else {
    dy /= t;
  }
  u.vignette_scale = sqrtf(dx * dx + dy * dy) * 0.5f * q0 / zoom;
}

// Fetches and uploads the table only when it is missing or its params have changed. Having no
// programs yet, or no initialized processor, counts as success with nothing done; needing a table
// without a session is a failure.
bool UpdateColorLightTable(RendererState& s, GPURendererSession* session) {
  if (PreviewGl().photo.program == 0) return true;
  if (s.color_light_table != nullptr && LutParamsEqual(s.last_lut_params, s.params)) return true;
  if (!s.processor_initialized) return true;
  if (session == nullptr) return false;
  std::unique_ptr<PixelBytes> table;
  if (!session->GetColorLightLUTs(s.params, &table) || table == nullptr) return false;
  s.color_light_table = std::move(table);
  const buffer_t& b = s.color_light_table->buffer;
  if (!SetTextureOnUnit(b.host, b.extent[0], b.extent[1], &PreviewGl().textures[kColorLightTexture],
                        3)) {
    LOG(ERROR) << "GPURenderer: failed to set color light LUT texture.";
    return false;
  }
  // Recorded last, since this copy is what lets later calls skip the fetch.
  s.last_lut_params = s.params;
  return true;
}

void SetUniformMatrix(GLint location, const float m[4]) {
  glUniformMatrix2fv(location, 1, GL_FALSE, m);
}

// Leaves |unit| active. Each draw function ends its binding on unit 0, which the final unbind in
// DrawFrame relies on.
void BindTexture(int unit, GLuint texture, GLint sampler) {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(sampler, unit);
}

// Each vertex is four floats, 16 bytes: the position at byte 0 and a second pair at byte 8. This
// must match the layout of Quad. The buffer is bound first because glVertexAttribPointer records
// the buffer bound at that moment.
void PointAttributes(GLuint buffer, GLint position, GLint second) {
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glEnableVertexAttribArray(position);
  glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(0));
  glEnableVertexAttribArray(second);
  glVertexAttribPointer(second, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
}

// Units 0 to 3 match those the upload functions use for the same textures. Binding runs from 3
// down to 0 so that unit 0 is left active.
void DrawPhoto(const RendererState& s, const Geometry& g) {
  const PreviewGlObjects& gl = PreviewGl();
  const PhotoProgram& prog = gl.photo;
  const PipelineParams& p = s.params;
  const Uniforms& u = s.uniforms;
  glUseProgram(prog.program);
  glUniform1f(prog.u_MaxFacePopBlendStrength, 0.4f);
  BindTexture(3, gl.textures[kColorLightTexture], prog.u_ColorLightTextureUnit);
  BindTexture(2, gl.textures[kPopImageTexture], prog.u_PopTextureUnit);
  glUniform1f(prog.u_PopStrength, p.popStrength);
  BindTexture(1, gl.textures[kLookTableTexture], prog.u_TextureLookupTable);
  glUniform1f(prog.u_LooksCount, static_cast<float>(s.look_count));
  glUniform1f(prog.u_LookIndex, static_cast<float>(p.look));
  glUniform1f(prog.u_LookIntensity, p.lookIntensity);
  BindTexture(0, gl.textures[kInputImageTexture], prog.u_TextureUnit);
  glUniform1f(prog.u_SurfaceAspectRatio, s.surface_aspect);
  glUniform1f(prog.u_TextureAspectRatio, s.texture_aspect);
  glUniform1f(prog.u_VertexAspectRatioX, u.vertex_aspect_x);
  glUniform1f(prog.u_VertexAspectRatioY, u.vertex_aspect_y);
  glUniform1f(prog.u_VertexScale, u.vertex_scale);
  glUniform1f(prog.u_CropZoomScale, u.crop_zoom_scale);
  // The same margin shift as in ScreenRect, in units where the screen is 2 wide: margins of 100
  // left and 0 right on a 1000 wide screen give 0.1, or 50 pixels. The second value is bottom
  // minus top because y points up here.
  glUniform2f(
      prog.u_SurfaceOffset,
      (EffectiveMargin(g, p.marginLeft) - EffectiveMargin(g, p.marginRight)) / g.screen_width,
      (EffectiveMargin(g, p.marginBottom) - EffectiveMargin(g, p.marginTop)) / g.screen_height);
  SetUniformMatrix(prog.u_VertexTransform, u.vertex_transform);
  SetUniformMatrix(prog.u_TextureTransform, u.texture_transform);
  SetUniformMatrix(prog.u_TexturePrerotation, u.texture_prerotation);
  glUniform1f(prog.u_VignetteBlend, u.vignette_blend);
  glUniform1f(prog.u_VignetteScale, u.vignette_scale);
  glUniform1f(prog.u_VignetteCenterX, u.vignette_center_x);
  glUniform1f(prog.u_VignetteCenterY, u.vignette_center_y);
  glUniform1f(prog.u_VignetteSliderStrengthZero,
              ApproximatelyEqual(p.vignetteStrength, 0.0f) ? 1.0f : 0.0f);
  glUniform1f(prog.u_ZoomScale, p.zoomScale);
  glUniform2f(prog.u_ZoomCenter, p.zoomCenterX, p.zoomCenterY);
  PointAttributes(gl.photo_buffer, prog.a_Position, prog.a_TextureCoordinates);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Style sizes are multiplied by pixel_scale to match the screen coordinates that UpdateCropFrame
// stores in the quad.
void DrawCropFrame(const RendererState& s) {
  const PreviewGlObjects& gl = PreviewGl();
  const CropFrameProgram& prog = gl.crop_frame;
  const FrameStyle& style = s.style;
  const PipelineParams& p = s.params;
  const Uniforms& u = s.uniforms;
  glUseProgram(prog.program);
  // Only the variant without ratio support shows the banner, so only that one needs its texture.
  if (!style.aspect_ratio_support) {
    BindTexture(0, gl.textures[kBannerTexture], prog.u_BannerTextureUnit);
  }
  SetUniformMatrix(prog.u_ScreenRotation, u.screen_rotation);
  PointAttributes(gl.crop_frame_buffer, prog.a_Position, prog.a_ScreenCoordinates);
  glUniform2f(prog.u_ScreenCenter, u.screen_center[0], u.screen_center[1]);
  const float scale = style.pixel_scale;
  glUniform1f(prog.u_BorderWidth, style.border_width * scale);
  glUniform1f(prog.u_CornerSize, style.corner_size * scale);
  glUniform1f(prog.u_CornerWidth, style.corner_width * scale);
  glUniform1f(prog.u_RuleOfThirdsWidth, style.rule_of_thirds_width * scale);
  glUniform4f(prog.u_FixedAspectRatioColor, style.fixed_aspect_color[0] / 255.0f,
              style.fixed_aspect_color[1] / 255.0f, style.fixed_aspect_color[2] / 255.0f, 1.0f);
  glUniform2f(prog.u_BannerSize, static_cast<float>(s.displayed_banner_width),
              static_cast<float>(s.displayed_banner_height));
  glUniform1f(prog.u_BannerOpacity, u.banner_opacity);
  glUniform1f(prog.u_RuleOfThirdsOpacity, p.ruleOfThirdsOpacity);
  glUniform1i(prog.u_RuleOfThirdsCount, p.ruleOfThirdsCount);
  glUniform1i(prog.u_FixedAspectRatio, u.fixed_aspect ? 1 : 0);
  glUniform2f(prog.u_LeftTopCorner, u.left_top[0], u.left_top[1]);
  glUniform2f(prog.u_RightBottomCorner, u.right_bottom[0], u.right_bottom[1]);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void DrawEasterEgg(const RendererState& s) {
  const PreviewGlObjects& gl = PreviewGl();
  const EasterEggProgram& prog = gl.easter_egg;
  glUseProgram(prog.program);
  BindTexture(0, gl.textures[kEasterEggTexture], prog.u_EasterEggTextureUnit);
  glUniform1f(prog.u_EasterEggFrameIndex, static_cast<float>(s.params.easterEggFrame));
  PointAttributes(gl.easter_egg_buffer, prog.a_Position, prog.a_EasterEggTextureCoordinates);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// False when no picture was supplied. The caller ignores the result because the overlay is
// optional, and DrawFrame leaves it out while it has no texture.
bool UploadEasterEgg(RendererState& s) {
  if (s.easter_egg.pixels.empty()) return false;
  return SetTextureOnUnit(s.easter_egg.pixels.data(), s.easter_egg.width, s.easter_egg.height,
                          &PreviewGl().textures[kEasterEggTexture], 4);
}

}  // namespace

// The style picks the shader variants, so it must be set before this call; a later change of
// either flag needs another build.
bool GPURenderer::BuildPrograms() {
  const FrameStyle& style = State().style;
  return orrimo_editing_mobile::BuildPrograms(style.aspect_ratio_support, style.compatibility_mode);
}

bool GPURenderer::SurfaceChanged(GPURendererSession* session, int width, int height) {
  RendererState& s = State();
  // A new surface may come with a new GL context, so the table is dropped to force a fresh upload
  // below.
  s.color_light_table.reset();
  {
    MutexLock hold(&s.lock);
    s.geometry.screen_width = width;
    s.geometry.screen_height = height;
  }
  glViewport(0, 0, width, height);
  s.surface_aspect = static_cast<float>(width) / static_cast<float>(height);
  if (!UpdateShaderTransforms(session)) {
    LOG(ERROR) << "GPURenderer: Failed to update transforms in SurfaceChanged";
    return false;
  }
  return true;
}

// The params stay stored even when the update fails.
bool GPURenderer::SetPipelineParams(GPURendererSession* session, const PipelineParams& params) {
  State().params = params;
  if (!UpdateShaderTransforms(session)) {
    LOG(ERROR) << "GPURenderer: failed to update update transforms after "
               << "setting pipeline params";
    return false;
  }
  return true;
}

// Both the size and the aspect ratio must be stored before the transforms are updated, since these
// depend on them. The photo itself is uploaded last, so an earlier failure leaves the previous
// input texture in place.
bool GPURenderer::SetTexture(GPURendererSession* session, const uint8_t* pixels, int width,
                             int height) {
  RendererState& s = State();
  if (s.processor_initialized) {
    if (!SetLookupTableTexture()) {
      LOG(ERROR) << "GPURenderer: Failed to load lookup texture in SetTexture.";
      return false;
    }
  }
  {
    MutexLock hold(&s.lock);
    s.geometry.image_width = width;
    s.geometry.image_height = height;
  }
  s.texture_aspect = static_cast<float>(width) / static_cast<float>(height);
  if (!UpdateShaderTransforms(session)) {
    LOG(ERROR) << "GPURenderer: Failed to update transforms in SetTexture";
    return false;
  }
  // The pop image exists only once the session's analysis is done; before that the photo loads
  // without it.
  if (session != nullptr && session->analysis_state() == kAnalysisDone &&
      !SetPopImageTexture(session)) {
    LOG(ERROR) << "GPURenderer: Failed to get pop texture in SetTexture";
    return false;
  }
  if (!SetTextureOnUnit(pixels, width, height, &PreviewGl().textures[kInputImageTexture], 0)) {
    LOG(ERROR) << "GPURenderer: Failed to set input image texture.";
    return false;
  }
  return true;
}

// The displayed size is not touched here. It follows at the next transform update made while the
// crop is being edited.
bool GPURenderer::SetBanner(const uint8_t* pixels, int width, int height) {
  RendererState& s = State();
  s.banner_width = width;
  s.banner_height = height;
  if (!SetTextureOnUnit(pixels, width, height, &PreviewGl().textures[kBannerTexture], 0)) {
    LOG(ERROR) << "GPURenderer: Failed to set banner texture";
    return false;
  }
  return true;
}

bool GPURenderer::SetLookupTableTexture() {
  RendererState& s = State();
  if (s.look_table.pixels.empty()) {
    LOG(ERROR) << "GPURenderer: Cannot set lookup table texture when null";
    return false;
  }
  if (!SetTextureOnUnit(s.look_table.pixels.data(), s.look_table.width, s.look_table.height,
                        &PreviewGl().textures[kLookTableTexture], 1)) {
    LOG(ERROR) << "GPURenderer: Failed to set lookup table texture";
    return false;
  }
  // This is the one place where the overlay picture is uploaded, so one set later waits for the
  // next call.
  UploadEasterEgg(s);
  return true;
}

// Having no pop image is not an error: the call succeeds, and DrawFrame objects only if
// popStrength is not zero and no pop texture exists. |session| must not be null.
bool GPURenderer::SetPopImageTexture(GPURendererSession* session) {
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  std::unique_ptr<PixelBytes> pop;
  if (!session->GetPopImage(max_size, &pop) || pop == nullptr) {
    LOG(WARNING) << "No pop image to load";
    return true;
  }
  const buffer_t& b = pop->buffer;
  // The upload reads the bytes as one tight RGBA block, so any other layout is refused. For a
  // width of 100 the strides must be 4 between pixels, 400 between rows and 1 between channels.
  if (b.extent[2] != 4 || b.elem_size != 1 || b.stride[0] != 4 || b.stride[2] != 1 ||
      b.stride[1] != 4 * b.extent[0]) {
    LOG(ERROR) << "GPURenderer: Wrongly formatted pop image";
    return false;
  }
  if (!SetTextureOnUnit(b.host, b.extent[0], b.extent[1], &PreviewGl().textures[kPopImageTexture],
                        2)) {
    LOG(ERROR) << "GPURenderer: Failed to set pop image texture";
    return false;
  }
  return true;
}

// Works in two modes. While the crop is edited, the whole photo is drawn and its vertices turn;
// once it is applied, the quad stays upright and the texture lookup turns the opposite way. It
// writes GL buffers, so a context must be current.
bool GPURenderer::UpdateShaderTransforms(GPURendererSession* session) {
  RendererState& s = State();
  const Geometry g = GeometrySnapshot();
  const PipelineParams& p = s.params;
  Uniforms& u = s.uniforms;

  if (p.easterEggShow) UpdateEasterEggQuad(s, g);

  const bool swapped = RotationSwapsSides(p.rotateAngle);
  float dw = static_cast<float>(g.image_width);
  float dh = static_cast<float>(g.image_height);
  if (swapped) std::swap(dw, dh);
  const float zoom = ComputeRotationZoomFactor(
      static_cast<float>(g.image_width), static_cast<float>(g.image_height), p.straightenAngle);
  const CropRect c = EffectiveCrop(p);
  const float crop_aspect = dw * (c.right - c.left) / (dh * (c.bottom - c.top));
  const float t = s.texture_aspect;

  // Chooses the limiting side as ScreenRect does, so the drawn photo and the reported rectangle
  // agree. Margins of 50 on each side of a 1000 wide screen give k = 0.9. When height limits an
  // applied crop of aspect 0.3 on a surface of 0.6, the scale is 0.5 before margins.
  if (AvailableAspectRatio(g, p) <= crop_aspect) {
    const float scale = p.applyCrop ? 1.0f : (swapped ? t : 1.0f);
    const float k = 1.0f - (EffectiveMargin(g, p.marginLeft) + EffectiveMargin(g, p.marginRight)) /
                               g.screen_width;
    u.vertex_scale = scale * k;
  } else {
    const float scale = (p.applyCrop ? crop_aspect : (swapped ? 1.0f : t)) / s.surface_aspect;
    const float k = 1.0f - (EffectiveMargin(g, p.marginTop) + EffectiveMargin(g, p.marginBottom)) /
                               g.screen_height;
    u.vertex_scale = scale * k;
  }

  Quad& photo = PreviewGl().photo_quad;
  float vertex_angle, texture_angle, texture_scale, prerotation_angle;
  float s_coordinates[4], t_coordinates[4];
  if (!p.applyCrop) {
    // Without a picture size this fails, and the update stops before any photo data is uploaded.
    if (!UpdateCropFrame(s, g, dw, dh)) return false;
    u.crop_zoom_scale = zoom;
    vertex_angle = p.rotateAngle + p.straightenAngle;
    texture_angle = 0.0f;
    texture_scale = 1.0f;
    prerotation_angle = 0.0f;
    // Strip order is bottom left, top left, bottom right, top right, with t = 0 at the top of the
    // picture. The crop branch below keeps the same order.
    const float st[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i) {
      s_coordinates[i] = st[i][0];
      t_coordinates[i] = st[i][1];
    }
    u.vertex_aspect_x = swapped ? t : 1.0f;
    u.vertex_aspect_y = swapped ? 1.0f : t;
  } else {
    u.crop_zoom_scale = 1.0f;
    vertex_angle = 0.0f;
    texture_angle = -p.straightenAngle;
    texture_scale = zoom;
    prerotation_angle = -p.rotateAngle;
    const float st[4][2] = {{p.cropLeft, p.cropBottom},
                            {p.cropLeft, p.cropTop},
                            {p.cropRight, p.cropBottom},
                            {p.cropRight, p.cropTop}};
    for (int i = 0; i < 4; ++i) {
      s_coordinates[i] = st[i][0];
      t_coordinates[i] = st[i][1];
    }
    u.vertex_aspect_x = 1.0f;
    u.vertex_aspect_y = crop_aspect;
  }
  for (int i = 0; i < 4; ++i) {
    photo[4 * i + 2] = s_coordinates[i];
    photo[4 * i + 3] = t_coordinates[i];
  }

  WriteQuad(PreviewGl().crop_frame_buffer, PreviewGl().crop_frame_quad);
  // The signs of the sines are the reverse of SetRotation's, so a positive angle turns the photo
  // clockwise with y up.
  SetMatrix(u.vertex_transform, cosf(vertex_angle), -sinf(vertex_angle), sinf(vertex_angle),
            cosf(vertex_angle));
  // Dividing by the scale makes the lookup cover a smaller area, which enlarges the picture: a
  // scale of 2 samples half the width and height.
  SetMatrix(u.texture_transform, cosf(texture_angle) / texture_scale,
            sinf(texture_angle) / texture_scale, -sinf(texture_angle) / texture_scale,
            cosf(texture_angle) / texture_scale);
  SetRotation(u.texture_prerotation, prerotation_angle);
  SetRotation(u.screen_rotation, p.cropAngle);

  UpdateVignette(s, swapped, zoom);
  WriteQuad(PreviewGl().photo_buffer, photo);
  return UpdateColorLightTable(s, session);
}

// Returns false, after clearing, until the photo, its size and the colour table are present, plus
// the pop image if popStrength is not zero.
bool GPURenderer::DrawFrame() {
  RendererState& s = State();
  const Geometry g = GeometrySnapshot();
  const PreviewGlObjects& gl = PreviewGl();
  const bool ready = gl.textures[kInputImageTexture] != 0 && g.image_width > 0 &&
                     g.image_height > 0 && gl.textures[kColorLightTexture] != 0 &&
                     (s.params.popStrength == 0.0f || gl.textures[kPopImageTexture] != 0);
  const uint8_t* bg = s.style.background_color;
  // A drawn frame is cleared to full opacity; an unready one uses the style's own alpha, so it can
  // stay see-through.
  glClearColor(bg[0] / 255.0f, bg[1] / 255.0f, bg[2] / 255.0f, ready ? 1.0f : bg[3] / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (!ready) {
    LOG(ERROR) << "GPURenderer: DrawFrame failed - not initialized";
    return false;
  }
  // Later draws land on top, so the crop frame covers the photo and the overlay covers both.
  DrawPhoto(s, g);
  if (!s.params.applyCrop) DrawCropFrame(s);
  if (s.params.easterEggShow && gl.textures[kEasterEggTexture] != 0) DrawEasterEgg(s);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  return true;
}

// Uses the caller's params, not the stored ones, so a crop can be tried out without changing the
// preview.
bool GPURenderer::GetImageScreenRect(const PipelineParams& params, float* x, float* y, float* width,
                                     float* height) {
  return ScreenRect(GeometrySnapshot(), params, x, y, width, height);
}

bool GPURenderer::GetScreenShot(std::unique_ptr<PixelBytes>* result) {
  const Geometry g = GeometrySnapshot();
  return ReadPixels(g.screen_width, g.screen_height, result);
}

// Reads from the lower left corner of the current framebuffer. |result| is set only on success.
bool GPURenderer::ReadPixels(int width, int height, std::unique_ptr<PixelBytes>* result) {
  auto image = std::make_unique<PixelBytes>(PixelBytes::kInterleaved);
  if (!image->InitFromDimensions(width, height, 4, 1, 1)) {
    LOG(ERROR) << "GPURenderer: InitFromDimensions failed";
    return false;
  }
  uint8_t* host = image->buffer.host;
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, host);
  const size_t row = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> scratch(row);
  // glReadPixels delivers the bottom row first, so rows are swapped end for end to put the top
  // first. With a height of 5, rows 0 and 4 and rows 1 and 3 change places, and row 2 stays.
  for (int y = 0; y < height / 2; ++y) {
    uint8_t* a = host + row * y;
    uint8_t* b = host + row * (height - 1 - y);
    memcpy(scratch.data(), a, row);
    memcpy(a, b, row);
    memcpy(b, scratch.data(), row);
  }
  *result = std::move(image);
  return true;
}

void GPURenderer::GetImageSize(int* width, int* height) {
  const Geometry g = GeometrySnapshot();
  *width = g.image_width;
  *height = g.image_height;
}

void GPURenderer::GetScreenGeometry(int* screen_width, int* screen_height, int* image_width,
                                    int* image_height, int* margin_override) {
  const Geometry g = GeometrySnapshot();
  *screen_width = g.screen_width;
  *screen_height = g.screen_height;
  *image_width = g.image_width;
  *image_height = g.image_height;
  *margin_override = g.margin_override;
}

// Changes the frame only at the next transform update made while the crop is being edited.
void GPURenderer::SetForcedAspectRatio(float ratio) { State().forced_aspect_ratio = ratio; }

// While false, SetTexture skips the look table and UpdateColorLightTable fetches nothing new.
void GPURenderer::SetProcessorInitialized(bool initialized) {
  State().processor_initialized = initialized;
}

// The margin override is also copied into the locked geometry, because the getters on other
// threads read it there and not from the style.
void GPURenderer::SetFrameStyle(const FrameStyle& style) {
  RendererState& s = State();
  s.style = style;
  MutexLock hold(&s.lock);
  s.geometry.margin_override = style.margin_override;
}

FrameStyle GPURenderer::frame_style() { return State().style; }

// Stores the pixels without any GL call; SetLookupTableTexture uploads them.
void GPURenderer::SetEasterEggImage(int width, int height, std::vector<uint8_t> pixels) {
  OwnedImage& image = State().easter_egg;
  image.pixels = std::move(pixels);
  image.width = width;
  image.height = height;
}

// Also only stored, for SetLookupTableTexture to upload. |look_count| reaches the shader at the
// next draw, even before that upload.
void GPURenderer::SetLookupTableImage(int width, int height, int look_count,
                                      std::vector<uint8_t> pixels) {
  RendererState& s = State();
  s.look_table.pixels = std::move(pixels);
  s.look_table.width = width;
  s.look_table.height = height;
  s.look_count = look_count;
}

// Resets field by field and leaves the mutex alone, so a field added to RendererState needs its
// own line here.
void GPURenderer::ResetForTesting() {
  RendererState& s = State();
  {
    MutexLock hold(&s.lock);
    s.geometry = Geometry();
  }
  s.surface_aspect = 1.0f;
  s.texture_aspect = 1.0f;
  s.params = PipelineParams();
  s.last_lut_params = PipelineParams();
  s.processor_initialized = true;
  s.forced_aspect_ratio = 0.0f;
  s.style = FrameStyle();
  s.banner_width = s.banner_height = 0;
  s.displayed_banner_width = s.displayed_banner_height = 0;
  s.look_table = OwnedImage();
  s.look_count = 0;
  s.easter_egg = OwnedImage();
  s.color_light_table.reset();
  s.uniforms = Uniforms();
  PreviewGl() = PreviewGlObjects();
}

}  // namespace orrimo_editing_mobile
