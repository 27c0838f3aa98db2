/*
 * Brings up an OpenGL ES 2.0 context that draws into an off-screen pbuffer and reads the frame
 * back as bytes or as a PNG. Open sets up the display, config and surface once, then leaves the
 * context to NewContext, which can run again later on the same surface. Reading needs a current
 * context, so it works only between a successful NewContext and the next LoseContext.
 */
#include "tools/harness/gl/gl_environment.h"

#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include "osal/osal_image.h"

namespace harness {


// Releases the context first, because EGL only marks a current context or surface for deletion and
// keeps it alive until it is no longer current. A failed Open leaves later handles at their
// EGL_NO_ values, which are skipped.
GlEnvironment::~GlEnvironment() {
  if (display_ == EGL_NO_DISPLAY) return;
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
  if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
  // The display stays initialised: ending it unloads the driver, and a leak
  // checker at exit could then no longer name the driver's own blocks.
}

std::string GlEnvironment::Open(int width, int height) {
  // An extension function, so it is looked up at run time.
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_platform_display == nullptr) return "no eglGetPlatformDisplayEXT";
  display_ = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display_ == EGL_NO_DISPLAY) return "no surfaceless display";
  if (!eglInitialize(display_, nullptr, nullptr)) return "eglInitialize failed";
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return "eglBindAPI failed";
  const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                      EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                      EGL_DEPTH_SIZE, 16, EGL_NONE};
  EGLint count = 0;
  // EGL reports success even when nothing matches, so the count is checked too.
  if (!eglChooseConfig(display_, config_attributes, &config_, 1, &count) || count != 1) {
    return "no RGBA ES 2 pbuffer config";
  }
  const EGLint pbuffer_attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  surface_ = eglCreatePbufferSurface(display_, config_, pbuffer_attributes);
  if (surface_ == EGL_NO_SURFACE) return "eglCreatePbufferSurface failed";
  // Set before NewContext, which takes its viewport from them.
  width_ = width;
  height_ = height;
  return NewContext() ? "" : "eglCreateContext failed";
}

void GlEnvironment::LoseContext() {
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
  context_ = EGL_NO_CONTEXT;
}

bool GlEnvironment::NewContext() {
  // The old context goes with its textures, buffers and programs, so callers must create theirs
  // again.
  if (context_ != EGL_NO_CONTEXT) LoseContext();
  const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  context_ = eglCreateContext(display_, config_, EGL_NO_CONTEXT, context_attributes);
  if (context_ == EGL_NO_CONTEXT) return false;
  if (!eglMakeCurrent(display_, surface_, surface_, context_)) return false;
  glViewport(0, 0, width_, height_);
  return true;
}

std::vector<uint8_t> GlEnvironment::ReadPixels() const {
  std::vector<uint8_t> pixels(static_cast<size_t>(width_) * height_ * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

std::vector<uint8_t> GlEnvironment::PixelAt(int x, int y) const {
  std::vector<uint8_t> pixel(4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
  return pixel;
}

bool GlEnvironment::WritePng(const std::string& path) const {
  const std::vector<uint8_t> pixels = ReadPixels();
  OsalImageHeader header = {};
  header.width = static_cast<uint32_t>(width_);
  header.height = static_cast<uint32_t>(height_);
  header.format = kOsalImageRgba;
  OsalImageInfo* image = OsalImageCreatePng(path.c_str(), &header);
  if (image == nullptr) return false;
  const uint32_t row = static_cast<uint32_t>(width_) * 4;
  bool ok = true;
  // GL's first row is the bottom one, so rows go out backwards: for a height of 3, rows 2, 1, 0.
  // The first failed write ends the loop, and the image is still closed.
  for (int y = height_ - 1; y >= 0 && ok; --y) {
    ok = OsalImageWrite(image, pixels.data() + static_cast<size_t>(y) * row, row) == 0;
  }
  OsalImageClose(image);
  return ok;
}

}  // namespace harness
