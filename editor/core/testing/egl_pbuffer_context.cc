/*
 * Opens an OpenGL ES 2 context on an offscreen pbuffer, so tests can make GL calls without a
 * window. The constructor's steps depend on each other, from display to config to surface and
 * context, and the context ends up current on the calling thread. Any failed step aborts the
 * process through Fail, so a constructed object needs no further check.
 */
#include "editor/core/testing/egl_pbuffer_context.h"

#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <stdio.h>
#include <stdlib.h>

namespace orrimo_editing_mobile {
namespace testing {
namespace {

[[noreturn]] void Fail(const char* what) {
  fprintf(stderr, "EglPbufferContext: %s failed (EGL error 0x%x)\n", what, eglGetError());
  abort();
}

}  // namespace

EglPbufferContext::EglPbufferContext(int width, int height) {
  // An extension function may not be exported for linking, so its address is fetched at run time.
  auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_platform_display == nullptr) Fail("eglGetProcAddress(eglGetPlatformDisplayEXT)");
  display_ = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display_ == EGL_NO_DISPLAY) Fail("eglGetPlatformDisplayEXT(surfaceless)");
  if (!eglInitialize(display_, nullptr, nullptr)) Fail("eglInitialize");
  if (!eglBindAPI(EGL_OPENGL_ES_API)) Fail("eglBindAPI");

  const EGLint config_attributes[] = {EGL_SURFACE_TYPE,
                                      EGL_PBUFFER_BIT,
                                      EGL_RENDERABLE_TYPE,
                                      EGL_OPENGL_ES2_BIT,
                                      EGL_RED_SIZE,
                                      8,
                                      EGL_GREEN_SIZE,
                                      8,
                                      EGL_BLUE_SIZE,
                                      8,
                                      EGL_ALPHA_SIZE,
                                      8,
                                      EGL_NONE};
  EGLConfig config;
  EGLint count = 0;
  // eglChooseConfig can succeed with no matching config, so the count is checked as well.
  if (!eglChooseConfig(display_, config_attributes, &config, 1, &count) || count < 1) {
    Fail("eglChooseConfig");
  }
  const EGLint surface_attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  surface_ = eglCreatePbufferSurface(display_, config, surface_attributes);
  if (surface_ == EGL_NO_SURFACE) Fail("eglCreatePbufferSurface");
  // Without this attribute EGL would create a version 1 context, which has no shaders.
  const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, context_attributes);
  if (context_ == EGL_NO_CONTEXT) Fail("eglCreateContext");
  if (!eglMakeCurrent(display_, surface_, surface_, context_)) Fail("eglMakeCurrent");
}

EglPbufferContext::~EglPbufferContext() {
  // Releasing comes first, because EGL puts off destroying a context or surface while it is
  // current.
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display_, context_);
  eglDestroySurface(display_, surface_);
}

std::string EglPbufferContext::Renderer() const {
  // glGetString returns null on an error, such as no current context, and a std::string must not
  // be built from null.
  const GLubyte* renderer = glGetString(GL_RENDERER);
  return renderer != nullptr ? reinterpret_cast<const char*>(renderer) : std::string();
}

}  // namespace testing
}  // namespace orrimo_editing_mobile
