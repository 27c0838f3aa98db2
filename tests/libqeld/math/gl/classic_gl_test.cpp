// The matrix builders equal what Mesa's own glRotatef, glOrtho, glFrustum,
// gluPerspective and gluLookAt leave on the modelview stack, read back with
// glGetFloatv in a desktop GL context on an EGL surfaceless display.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glu.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libqeld/math/matrix4d.h"

namespace libqeld {
namespace math {
namespace {

using V3 = Vector3D<float>;

// Keeps Mesa's driver loaded once the display has loaded it. The driver
// keeps what it learns of the processor in its own globals for the life of
// the process; on AMD Zen processors that includes a block made with
// realloc, the core mask of each L3 cache. eglTerminate unloads the driver,
// and with it the only pointer to that block, so the leak check at exit
// would report the block as a direct leak from an unknown module. Kept
// loaded, the driver still points at it, as in the other GL tests, which
// keep their display to the end.
void KeepTheGlDriverLoaded() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        const char* name = info->dlpi_name;
        if (name != nullptr && (std::strstr(name, "_dri.so") != nullptr || std::strstr(name, "libgallium") != nullptr)) {
          static_cast<std::vector<std::string>*>(found)->push_back(name);
        }
        return 0;
      },
      &drivers);
  for (const std::string& driver : drivers) dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

class ClassicGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto get_platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    ASSERT_NE(nullptr, get_platform_display);
    display_ = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    ASSERT_NE(EGL_NO_DISPLAY, display_);
    ASSERT_TRUE(eglInitialize(display_, nullptr, nullptr));
    KeepTheGlDriverLoaded();
    ASSERT_TRUE(eglBindAPI(EGL_OPENGL_API));
    const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                        EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    ASSERT_TRUE(eglChooseConfig(display_, config_attributes, &config, 1, &count));
    ASSERT_EQ(1, count);
    const EGLint context_attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                         EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, context_attributes);
    ASSERT_NE(EGL_NO_CONTEXT, context_);
    const EGLint pbuffer_attributes[] = {EGL_WIDTH, 4, EGL_HEIGHT, 4, EGL_NONE};
    surface_ = eglCreatePbufferSurface(display_, config, pbuffer_attributes);
    ASSERT_NE(EGL_NO_SURFACE, surface_);
    ASSERT_TRUE(eglMakeCurrent(display_, surface_, surface_, context_));
    glMatrixMode(GL_MODELVIEW);
  }
  void TearDown() override {
    if (display_ != EGL_NO_DISPLAY) {
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
      if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
      eglTerminate(display_);
    }
  }

  // Runs `call` on a fresh identity and compares the stack's matrix.
  template <class Call>
  void Compare(const Matrix4D& ours, Call call, const char* what) {
    glLoadIdentity();
    call();
    GLfloat theirs[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, theirs);
    ASSERT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
    for (int i = 0; i < 16; ++i) {
      const float scale = std::max(1.0f, std::fabs(theirs[i]));
      EXPECT_LE(std::fabs(theirs[i] - ours[i]) / scale, 1e-5f) << what << " element " << i;
    }
  }

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLSurface surface_ = EGL_NO_SURFACE;
};

TEST_F(ClassicGlTest, BuildersEqualTheGlCalls) {
  std::mt19937 rng(42);
  auto uniform = [&rng](float low, float high) { return std::uniform_real_distribution<float>(low, high)(rng); };
  for (int i = 0; i < 50; ++i) {
    Matrix4D ours;
    const float angle = uniform(-360, 360);
    const V3 axis(uniform(0.2f, 1), uniform(-1, 1), uniform(-1, 1));
    ours.Rotation(angle, axis);
    Compare(ours, [&] { glRotatef(angle, axis.x, axis.y, axis.z); }, "glRotatef");

    const float l = uniform(-10, -1), r = uniform(1, 10), b = uniform(-10, -1), t = uniform(1, 10);
    const float n = uniform(0.5f, 2), f = uniform(10, 1000);
    ours.Orthographic(l, r, b, t, n, f);
    Compare(ours, [&] { glOrtho(l, r, b, t, n, f); }, "glOrtho");
    ours.PerspectiveFrustum(l, r, b, t, n, f);
    Compare(ours, [&] { glFrustum(l, r, b, t, n, f); }, "glFrustum");
    const float fov = uniform(20, 120), aspect = uniform(0.5f, 2);
    ours.Perspective(fov, aspect, n, f);
    Compare(ours, [&] { gluPerspective(fov, aspect, n, f); }, "gluPerspective");

    const V3 eye(uniform(-50, 50), uniform(-50, 50), uniform(20, 50));
    const V3 center(uniform(-5, 5), uniform(-5, 5), uniform(-5, 5));
    ours.LookAt(eye, center, V3(0, 1, 0));
    glLoadIdentity();
    gluLookAt(eye.x, eye.y, eye.z, center.x, center.y, center.z, 0, 1, 0);
    GLfloat theirs[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, theirs);
    for (int e = 0; e < 16; ++e) {
      // Translation terms grow with the eye's distance.
      const float tolerance = (e >= 12) ? 5e-4f : 1e-5f;
      EXPECT_NEAR(theirs[e], ours[e], tolerance) << "gluLookAt element " << e;
    }
  }
}

}  // namespace
}  // namespace math
}  // namespace libqeld
