/*
 * Tests the stored-source decoding and the marker cutting as plain string functions, then
 * building, linking and uploading on a real OpenGL ES context. The GL tests share a fixture that
 * supplies the context and resets the process-wide PreviewGl() around each test, so none depends
 * on the programs of another. Captured log lines are part of the checks, since some failures show
 * up only there. The loops over kAllSources apply the string functions to the stored shaders as
 * well.
 */
#include "editor/core/shader_programs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/core/gl_shader_sources.h"
#include "editor/core/testing/egl_pbuffer_context.h"
#include "editor/core/testing/native_log_capture.h"

namespace orrimo_editing_mobile {
namespace {

std::string Text(const StoredShaderSource& s) { return UnscrambleShaderSource(s.bytes, s.length); }

// Lists both crop-frame variants, although one BuildPrograms call uses just one of them. A new
// stored source is covered by the loops below only once it is added here.
const StoredShaderSource* const kAllSources[] = {
    &kPhotoVertexShader,
    &kPhotoFragmentShader,
    &kCropFrameVertexShader,
    &kCropFrameFragmentShaderAspectRatio,
    &kCropFrameFragmentShaderNoAspectRatio,
    &kEasterEggVertexShader,
    &kEasterEggFragmentShader,
};

std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(UnscrambleShaderSourceTest, StoredForms) {
  const std::string glsl = "void main() { gl_FragColor = vec4(1.0); }\n";
  std::vector<uint8_t> scrambled = {1};
  // Builds the scrambled form by hand. XOR is its own inverse, and the text is longer than 17
  // characters, so the wrap of the key is exercised too.
  for (size_t i = 0; i < glsl.size(); ++i) scrambled.push_back(glsl[i] ^ kShaderKey[i % 17]);
  scrambled.push_back(0x99);  // not part of the text
  EXPECT_EQ(UnscrambleShaderSource(scrambled.data(), scrambled.size()), glsl);

  const std::vector<uint8_t> spaced = Bytes(" " + glsl);
  EXPECT_EQ(UnscrambleShaderSource(spaced.data(), spaced.size()), glsl);
  const std::vector<uint8_t> plain = Bytes(glsl);
  EXPECT_EQ(UnscrambleShaderSource(plain.data(), plain.size()), glsl);

  // The shortest blocks: length 0 returns before any byte is read, lengths 1 and 2 leave no room
  // for text, and length 3 is the first to give a character.
  const uint8_t one[] = {1};
  const uint8_t two[] = {1, 'x'};
  EXPECT_EQ(UnscrambleShaderSource(one, 0), "");
  EXPECT_EQ(UnscrambleShaderSource(one, 1), "");
  EXPECT_EQ(UnscrambleShaderSource(two, 2), "");
  const uint8_t three[] = {1, static_cast<uint8_t>('a' ^ kShaderKey[0]), 0};
  EXPECT_EQ(UnscrambleShaderSource(three, 3), "a");

  // The stored sources are plain text and pass through unchanged.
  for (const StoredShaderSource* s : kAllSources) {
    EXPECT_EQ(Text(*s), std::string(reinterpret_cast<const char*>(s->bytes), s->length));
  }
}

TEST(RemoveCompatibilityBlocksTest, CutsEveryMarkedBlockWithItsMarkers) {
  const std::string source =
      "a\n// COMPATIBILITY MODE REMOVE START\nb\n// COMPATIBILITY MODE REMOVE END\nc\n"
      "// COMPATIBILITY MODE REMOVE START\nd\n// COMPATIBILITY MODE REMOVE END\ne";
  // The line breaks before each start marker and after each end marker survive, which leaves an
  // empty line where a block was.
  EXPECT_EQ(RemoveCompatibilityBlocks(source), "a\n\nc\n\ne");
  EXPECT_EQ(RemoveCompatibilityBlocks("no markers"), "no markers");
  int marked = 0;
  for (const StoredShaderSource* s : kAllSources) {
    const std::string text = Text(*s);
    marked += text.find("COMPATIBILITY MODE") != std::string::npos;
    EXPECT_EQ(RemoveCompatibilityBlocks(text).find("COMPATIBILITY MODE"), std::string::npos);
  }
  // Without this, the loop would also pass if no stored source contained a marker, having tested
  // no cutting.
  EXPECT_GT(marked, 0);
}

// PreviewGl() outlives each test, but its GL names are meaningless in another context. Resetting
// it before and after keeps them from leaking into the next test.
class ShaderProgramsTest : public ::testing::Test {
 protected:
  // The member context_ is constructed before this body runs, so the context is already current
  // here.
  ShaderProgramsTest() : context_(16, 16) { PreviewGl() = PreviewGlObjects(); }
  ~ShaderProgramsTest() override { PreviewGl() = PreviewGlObjects(); }

  testing::EglPbufferContext context_;
};

TEST_F(ShaderProgramsTest, AllVariantsBuildOnTheContext) {
  for (bool aspect : {false, true}) {
    for (bool compatibility : {false, true}) {
      SCOPED_TRACE(::testing::Message() << aspect << compatibility);
      testing::NativeLogCapture log;
      // Plants a stale texture name, as a former context would leave behind. BuildPrograms has to
      // set it back to 0.
      PreviewGl().textures[kInputImageTexture] = 7;
      ASSERT_TRUE(BuildPrograms(aspect, compatibility)) << ::testing::PrintToString(log.Lines());
      // An easter egg failure still returns true, so the empty log and the program check below are
      // what reveal it.
      EXPECT_TRUE(log.Lines().empty()) << ::testing::PrintToString(log.Lines());
      const PreviewGlObjects& gl = PreviewGl();
      EXPECT_EQ(gl.textures[kInputImageTexture], 0u);
      EXPECT_NE(gl.photo.program, 0u);
      EXPECT_NE(gl.crop_frame.program, 0u);
      EXPECT_NE(gl.easter_egg.program, 0u);
      EXPECT_NE(gl.photo_buffer, 0u);
      EXPECT_NE(gl.crop_frame_buffer, 0u);
      EXPECT_NE(gl.easter_egg_buffer, 0u);
      // A location of 0 or more shows that the name exists in the GLSL and that the linker kept
      // it.
      const GLint photo[] = {gl.photo.a_Position,           gl.photo.a_TextureCoordinates,
                             gl.photo.u_TextureUnit,        gl.photo.u_ColorLightTextureUnit,
                             gl.photo.u_PopTextureUnit,     gl.photo.u_TextureLookupTable,
                             gl.photo.u_VertexTransform,    gl.photo.u_TextureTransform,
                             gl.photo.u_TexturePrerotation, gl.photo.u_VignetteScale,
                             gl.photo.u_ZoomCenter,         gl.photo.u_SurfaceOffset};
      for (GLint location : photo) EXPECT_GE(location, 0);
      EXPECT_GE(gl.crop_frame.a_ScreenCoordinates, 0);
      EXPECT_GE(gl.crop_frame.u_LeftTopCorner, 0);
      EXPECT_GE(gl.crop_frame.u_RuleOfThirdsCount, 0);
      // Only the variant without aspect ratio support uses the banner texture, so with support the
      // location has to be -1.
      EXPECT_EQ(gl.crop_frame.u_BannerTextureUnit >= 0, !aspect);
      EXPECT_GE(gl.easter_egg.a_EasterEggTextureCoordinates, 0);
      EXPECT_GE(gl.easter_egg.u_EasterEggFrameIndex, 0);
      // Reads the state back from GL, since later drawing and uploads rely on what BuildPrograms
      // set.
      GLint blend_src = 0, blend_dst = 0, alignment = 0;
      glGetIntegerv(GL_BLEND_SRC_RGB, &blend_src);
      glGetIntegerv(GL_BLEND_DST_RGB, &blend_dst);
      glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
      EXPECT_EQ(blend_src, GL_ONE);
      EXPECT_EQ(blend_dst, GL_ONE_MINUS_SRC_ALPHA);
      EXPECT_EQ(alignment, 1);
      EXPECT_TRUE(glIsEnabled(GL_BLEND));
      EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    }
  }
}

TEST_F(ShaderProgramsTest, CompileAndLinkFailuresAreLogged) {
  const std::string vertex = Text(kEasterEggVertexShader);
  const std::string fragment = Text(kEasterEggFragmentShader);
  // |messages| must all be logged and |absent| must not appear. The empty vertex source uses
  // |absent| because LinkProgram returns before its final link message.
  struct Case {
    std::string vertex, fragment;
    std::vector<std::string> messages, absent;
  } cases[] = {
      {"",
       fragment,
       {"GPURenderer: GLSL Compilation Failed.", "GPURenderer: Failed to compile vertex shader"},
       {"Failed to link program"}},
      {vertex,
       "void main() { nonsense; }",
       {"GPURenderer: GLSL Compilation Failed.", "GPURenderer: Failed to compile fragment shader",
        "GPURenderer: Failed to link program"},
       {}},
      // A varying the fragment reads but the vertex shader never declares.
      {"void main() { gl_Position = vec4(0.0); }",
       "precision mediump float; varying vec2 v_Missing;"
       " void main() { gl_FragColor = vec4(v_Missing, 0.0, 1.0); }",
       {"GPURenderer: GLSL program linking Failed.", "GPURenderer: Failed to link program"},
       {}},
  };
  for (const Case& c : cases) {
    testing::NativeLogCapture log;
    // An arbitrary nonzero value, so that any write to the output on failure would be noticed,
    // even a write of 0.
    GLuint program = 12345;
    EXPECT_FALSE(LinkProgram(c.vertex, c.fragment, false, &program));
    EXPECT_EQ(program, 12345u);
    for (const std::string& m : c.messages) {
      EXPECT_TRUE(log.Contains("6/" + m)) << m << ::testing::PrintToString(log.Lines());
    }
    for (const std::string& m : c.absent) EXPECT_FALSE(log.Contains(m));
  }
  // The same stored pair links in compatibility mode, so the failures above come from the altered
  // sources.
  GLuint program = 0;
  EXPECT_TRUE(LinkProgram(vertex, fragment, true, &program));
  EXPECT_NE(program, 0u);
}

TEST_F(ShaderProgramsTest, TexturesNeedThePhotoProgram) {
  const uint8_t pixels[4] = {1, 2, 3, 4};
  GLuint texture = 0;
  testing::NativeLogCapture log;
  // The fixture has just reset PreviewGl(), so photo.program is 0 and the call is refused before a
  // texture name is generated.
  EXPECT_FALSE(SetTextureOnUnit(pixels, 1, 1, &texture, 2));
  EXPECT_TRUE(log.Contains("6/GPURenderer: Surface was not initialized yet."));
  EXPECT_EQ(texture, 0u);

  ASSERT_TRUE(BuildPrograms(true, false));
  ASSERT_TRUE(SetTextureOnUnit(pixels, 1, 1, &texture, 2));
  EXPECT_NE(texture, 0u);
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  // The unit stays active after the upload: GL_TEXTURE0 + 2 is GL_TEXTURE2.
  EXPECT_EQ(active, GL_TEXTURE2);
  const GLuint first = texture;
  ASSERT_TRUE(SetTextureOnUnit(pixels, 1, 1, &texture, 2));
  EXPECT_FALSE(glIsTexture(first) && first != texture);
  // GL refuses a texture larger than its limit.
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  // One texel above the limit makes glTexImage2D raise an error, which UploadTexture turns into
  // false. Null pixels spare the test a large array.
  EXPECT_FALSE(UploadTexture(max_size + 1, 1, &texture, nullptr));
}

}  // namespace
}  // namespace orrimo_editing_mobile
