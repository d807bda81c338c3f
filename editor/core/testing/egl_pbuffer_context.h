// Test helper: an OpenGL ES 2.0 context current on the calling thread, drawn
// into a pbuffer surface of EGL's surfaceless platform (no display needed),
// standing in for the application's GL thread. Creation aborts the test
// program when EGL cannot provide one, so that a machine without it fails
// loudly instead of skipping the GL tests.
#ifndef EDITOR_CORE_TESTING_EGL_PBUFFER_CONTEXT_H_
#define EDITOR_CORE_TESTING_EGL_PBUFFER_CONTEXT_H_

#include <EGL/egl.h>

#include <string>

namespace orrimo_editing_mobile {
namespace testing {

class EglPbufferContext {
 public:
  // A |width| x |height| RGBA8 pbuffer with a fresh context, made current.
  EglPbufferContext(int width, int height);
  EglPbufferContext(const EglPbufferContext&) = delete;
  EglPbufferContext& operator=(const EglPbufferContext&) = delete;
  // Releases and destroys the context and the surface.
  ~EglPbufferContext();

  // GL_RENDERER of the context.
  std::string Renderer() const;

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLSurface surface_ = EGL_NO_SURFACE;
  EGLContext context_ = EGL_NO_CONTEXT;
};

}  // namespace testing
}  // namespace orrimo_editing_mobile

#endif  // EDITOR_CORE_TESTING_EGL_PBUFFER_CONTEXT_H_
