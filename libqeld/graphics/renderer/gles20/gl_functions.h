// GlFunctions: the one table through which the rendering engine calls
// OpenGL ES 2.0. By default it is bound to libGLESv2; tests install a table
// of their own (wrapping the real one) to count calls or inject failures.
//
// Threads: the table in use is read on the GL thread only; SetGlFunctions is
// meant for tests, between frames.
#ifndef LIBQELD_GRAPHICS_RENDERER_GLES20_GL_FUNCTIONS_H_
#define LIBQELD_GRAPHICS_RENDERER_GLES20_GL_FUNCTIONS_H_

#include <GLES2/gl2.h>

namespace libqeld {
namespace graphics {
namespace renderer {
namespace gles20 {

// Every GL entry the engine uses: X(table member, GL function).
#define QELD_GL_FUNCTIONS(X)                                   \
  X(ActiveTexture, glActiveTexture)                            \
  X(AttachShader, glAttachShader)                              \
  X(BindAttribLocation, glBindAttribLocation)                  \
  X(BindBuffer, glBindBuffer)                                  \
  X(BindFramebuffer, glBindFramebuffer)                        \
  X(BindRenderbuffer, glBindRenderbuffer)                      \
  X(BindTexture, glBindTexture)                                \
  X(BlendFunc, glBlendFunc)                                    \
  X(BufferData, glBufferData)                                  \
  X(CheckFramebufferStatus, glCheckFramebufferStatus)          \
  X(Clear, glClear)                                            \
  X(ClearColor, glClearColor)                                  \
  X(ColorMask, glColorMask)                                    \
  X(CompileShader, glCompileShader)                            \
  X(CompressedTexImage2D, glCompressedTexImage2D)              \
  X(CreateProgram, glCreateProgram)                            \
  X(CreateShader, glCreateShader)                              \
  X(CullFace, glCullFace)                                      \
  X(DeleteBuffers, glDeleteBuffers)                            \
  X(DeleteFramebuffers, glDeleteFramebuffers)                  \
  X(DeleteProgram, glDeleteProgram)                            \
  X(DeleteRenderbuffers, glDeleteRenderbuffers)                \
  X(DeleteShader, glDeleteShader)                              \
  X(DeleteTextures, glDeleteTextures)                          \
  X(DepthFunc, glDepthFunc)                                    \
  X(DepthMask, glDepthMask)                                    \
  X(Disable, glDisable)                                        \
  X(DisableVertexAttribArray, glDisableVertexAttribArray)      \
  X(DrawArrays, glDrawArrays)                                  \
  X(DrawElements, glDrawElements)                              \
  X(Enable, glEnable)                                          \
  X(EnableVertexAttribArray, glEnableVertexAttribArray)        \
  X(FramebufferRenderbuffer, glFramebufferRenderbuffer)        \
  X(FramebufferTexture2D, glFramebufferTexture2D)              \
  X(GenBuffers, glGenBuffers)                                  \
  X(GenFramebuffers, glGenFramebuffers)                        \
  X(GenRenderbuffers, glGenRenderbuffers)                      \
  X(GenTextures, glGenTextures)                                \
  X(GetError, glGetError)                                      \
  X(GetFloatv, glGetFloatv)                                    \
  X(GetIntegerv, glGetIntegerv)                                \
  X(GetProgramInfoLog, glGetProgramInfoLog)                    \
  X(GetProgramiv, glGetProgramiv)                              \
  X(GetShaderInfoLog, glGetShaderInfoLog)                      \
  X(GetShaderiv, glGetShaderiv)                                \
  X(GetString, glGetString)                                    \
  X(GetUniformLocation, glGetUniformLocation)                  \
  X(LinkProgram, glLinkProgram)                                \
  X(PixelStorei, glPixelStorei)                                \
  X(RenderbufferStorage, glRenderbufferStorage)                \
  X(ShaderSource, glShaderSource)                              \
  X(TexImage2D, glTexImage2D)                                  \
  X(TexParameterf, glTexParameterf)                            \
  X(TexParameteri, glTexParameteri)                            \
  X(Uniform1f, glUniform1f)                                    \
  X(Uniform1i, glUniform1i)                                    \
  X(Uniform3f, glUniform3f)                                    \
  X(Uniform4f, glUniform4f)                                    \
  X(Uniform4fv, glUniform4fv)                                  \
  X(UniformMatrix3fv, glUniformMatrix3fv)                      \
  X(UniformMatrix4fv, glUniformMatrix4fv)                      \
  X(UseProgram, glUseProgram)                                  \
  X(VertexAttribPointer, glVertexAttribPointer)                \
  X(Viewport, glViewport)

struct GlFunctions {
#define QELD_GL_MEMBER(member, function) decltype(&::function) member;
  QELD_GL_FUNCTIONS(QELD_GL_MEMBER)
#undef QELD_GL_MEMBER
};

// The table bound to libGLESv2.
const GlFunctions& GlesFunctions();
// The table in use.
const GlFunctions& Gl();
// Installs `table` (kept by pointer; the caller keeps it alive) or, with
// null, the libGLESv2 table again.
void SetGlFunctions(const GlFunctions* table);

}  // namespace gles20
}  // namespace renderer
}  // namespace graphics
}  // namespace libqeld

#endif  // LIBQELD_GRAPHICS_RENDERER_GLES20_GL_FUNCTIONS_H_
