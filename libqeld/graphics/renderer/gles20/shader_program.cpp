/*
 * Compiles, links and releases the GL objects of one shader variant. Construct makes the two stage
 * objects, Attach compiles both texts and attaches them to a new GL program, and Link links it and
 * fills the uniform table; they must run in that order. A non-zero name marks a loaded object and
 * makes Load and Attach refuse a second call, so Release must come before another Attach, also
 * after one that failed halfway. Compile and link failures trace the driver's log before the GL
 * object is deleted.
 */
#include "libqeld/graphics/renderer/gles20/shader_program.h"

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/gles20/gl_functions.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace graphics {
namespace renderer {
namespace gles20 {

namespace {

// GLSL accepts #version only ahead of all other code, so this has to be the first of the strings
// that Load passes.
const char kVersion[] = "#version 100\n";
// GLSL ES gives fragment shaders no default float precision, hence the precision line. Without
// GL_ES the qualifiers are defined away, so the same sources compile there too.
const char kPrecision[] =
    "#ifdef GL_ES\n"
    "precision mediump float;\n"
    "#else\n"
    "#define lowp\n"
    "#define mediump\n"
    "#define highp\n"
    "#endif\n";

// Indexed by Program::Uniform: the order here must match the enum, or GetUniform hands out another
// uniform's location.
const char* const kUniformNames[Program::kUniformCount] = {
    "u_mvp",         "u_color",          "u_mview",         "u_fog_start",      "u_fog_end",
    "u_fog_color",   "u_mv_IT",          "u_mv_spotlight_dir", "u_spot_cutoff", "u_mv_light_pos",
    "u_light_ambient", "u_light_diffuse", "u_light_specular"};

// Traces an info log of `length` bytes fetched by `fetch` on "INFO".
template <class Fetch>
void TraceLog(const char* format, GLint length, Fetch fetch) {
  // GL counts the terminating zero in the length, so 0 and 1 both mean an empty log.
  if (length <= 1) return;
  char* log = static_cast<char*>(memory::MemoryManager::GetInstance()->Alloc(static_cast<size_t>(length)));
  if (log == nullptr) return;
  fetch(length, log);
  log[length - 1] = '\0';
  QELD_TRACE("INFO", format, log);
  memory::MemoryManager::GetInstance()->Free(log);
}

}  // namespace

ErrorType Shader::Load(const char* text) {
  if (name_ != 0) return kErrAlreadyLoaded;
  const GlFunctions& gl = Gl();
  name_ = gl.CreateShader(type_);
  if (name_ == 0) return kErrNoMemory;
  const char* strings[3] = {kVersion, kPrecision, text};
  // The null length array tells GL that each string ends at its zero byte.
  gl.ShaderSource(name_, 3, strings, nullptr);
  gl.CompileShader(name_);
  GLint compiled = 0;
  gl.GetShaderiv(name_, GL_COMPILE_STATUS, &compiled);
  if (compiled == 0) {
    GLint length = 0;
    gl.GetShaderiv(name_, GL_INFO_LOG_LENGTH, &length);
    const GLuint name = name_;
    TraceLog("Error compiling shader:\n%s\n", length,
             [&gl, name](GLint n, char* log) { gl.GetShaderInfoLog(name, n, nullptr, log); });
    gl.DeleteShader(name_);
    name_ = 0;
    return kErrGeneral;
  }
  // The GL error flag stays set until it is read, so an error of an earlier GL call can also
  // surface here. The name is kept in that case, and Release has to delete it.
  if (gl.GetError() != GL_NO_ERROR) return kErrGeneral;
  return kErrNone;
}

void Shader::Release(bool delete_gl) {
  if (name_ != 0 && delete_gl) Gl().DeleteShader(name_);
  name_ = 0;
}

// Frees only the C++ objects. Shader has no destructor that deletes its GL name, so Release must
// run first.
Program::~Program() {
  delete vertex_;
  delete fragment_;
}

ErrorType Program::Construct() {
  if (vertex_ != nullptr || fragment_ != nullptr) return kErrAlreadyConstructed;
  vertex_ = new Shader(GL_VERTEX_SHADER);
  fragment_ = new Shader(GL_FRAGMENT_SHADER);
  if (vertex_ == nullptr || fragment_ == nullptr) return kErrNoMemory;
  return kErrNone;
}

ErrorType Program::Attach(const char* vertex_text, const char* fragment_text) {
  if (name_ != 0) return kErrAlreadyLoaded;
  if (vertex_ == nullptr || fragment_ == nullptr) return kErrNotConstructed;
  ErrorType status = vertex_->Load(vertex_text);
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    return status;
  }
  status = fragment_->Load(fragment_text);
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    return status;
  }
  const GlFunctions& gl = Gl();
  name_ = gl.CreateProgram();
  if (gl.GetError() != GL_NO_ERROR) return kErrGeneral;
  if (name_ == 0) return kErrNoMemory;
  gl.AttachShader(name_, vertex_->GetName());
  gl.AttachShader(name_, fragment_->GetName());
  if (gl.GetError() != GL_NO_ERROR) return kErrGeneral;
  return kErrNone;
}

ErrorType Program::Link() {
  const GlFunctions& gl = Gl();
  // Attribute locations bound since Attach take effect with this link; later bindings would need
  // another one.
  gl.LinkProgram(name_);
  GLint linked = 0;
  gl.GetProgramiv(name_, GL_LINK_STATUS, &linked);
  if (linked == 0) {
    GLint length = 0;
    gl.GetProgramiv(name_, GL_INFO_LOG_LENGTH, &length);
    const GLuint name = name_;
    TraceLog("%s", length, [&gl, name](GLint n, char* log) { gl.GetProgramInfoLog(name, n, nullptr, log); });
    Release(true);
    return kErrGeneral;
  }
  for (int i = 0; i < kUniformCount; ++i) uniforms_[i] = gl.GetUniformLocation(name_, kUniformNames[i]);
  // Every variant uses these two, one in each stage. The other uniforms may be -1, which glUniform
  // calls silently ignore.
  if (uniforms_[kMvp] == -1 || uniforms_[kColor] == -1) return kErrNotFound;
  if (gl.GetError() != GL_NO_ERROR) return kErrGeneral;
  return kErrNone;
}

// The Shader objects survive, so Attach can follow without another Construct. GL keeps a deleted
// shader until it is no longer attached, so deleting the shaders before the program is in order.
void Program::Release(bool delete_gl) {
  if (vertex_ != nullptr) vertex_->Release(delete_gl);
  if (fragment_ != nullptr) fragment_->Release(delete_gl);
  if (name_ != 0 && delete_gl) Gl().DeleteProgram(name_);
  name_ = 0;
}

}  // namespace gles20
}  // namespace renderer
}  // namespace graphics
}  // namespace libqeld
