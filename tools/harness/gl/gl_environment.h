// GlEnvironment: an OpenGL ES 2.0 context for tests and kj8host on an EGL
// surfaceless display (Mesa llvmpipe, EGL_PLATFORM=surfaceless) with an RGBA
// pbuffer as the frame. Tests make one environment per executable, read pixels
// back and may write each frame as a PNG for a person to look at.
//
// One thread: the one that made the environment current.
#ifndef TOOLS_HARNESS_GL_GL_ENVIRONMENT_H_
#define TOOLS_HARNESS_GL_GL_ENVIRONMENT_H_

#include <EGL/egl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace harness {

class GlEnvironment {
 public:
  GlEnvironment() = default;
  ~GlEnvironment();
  GlEnvironment(const GlEnvironment&) = delete;
  GlEnvironment& operator=(const GlEnvironment&) = delete;

  // Opens the display, makes a width x height pbuffer and an ES 2 context
  // and makes them current. Empty on success, else what failed.
  std::string Open(int width, int height);
  // Drops the current context (as a lost surface does) and destroys it.
  void LoseContext();
  // A new context on the same pbuffer, made current; false when refused.
  bool NewContext();

  int width() const { return width_; }
  int height() const { return height_; }
  // The frame as RGBA rows, bottom row first (GL order).
  std::vector<uint8_t> ReadPixels() const;
  // The pixel at (x, y), y counted from the bottom.
  std::vector<uint8_t> PixelAt(int x, int y) const;
  // Writes the frame top row first to `path` as an RGBA PNG; false on failure.
  bool WritePng(const std::string& path) const;

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLConfig config_ = nullptr;
  EGLSurface surface_ = EGL_NO_SURFACE;
  EGLContext context_ = EGL_NO_CONTEXT;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace harness

#endif  // TOOLS_HARNESS_GL_GL_ENVIRONMENT_H_
