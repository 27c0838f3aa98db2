// The rendering engine's operations on render targets: the frame buffer,
// depth buffer and colour texture of a target, and switching drawing to it
// and back.
#include <GLES2/gl2.h>

#include <algorithm>

#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/gles20/gl_functions.h"
#include "libqeld/graphics/renderer/gles20/rendering_engine.h"
#include "libqeld/graphics/scene/render_target.h"
#include "libqeld/graphics/scene/texture.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace graphics {
namespace renderer {
namespace gles20 {

namespace {

// Skips names that are 0, so a record that Load filled only in part can be passed here. The
// record's fields keep their old values, which is why both callers free the record straight
// afterwards.
void DeleteNames(const scene::RenderTargetGpuRecord& record) {
  const GlFunctions& gl = Gl();
  if (record.depth_buffer != 0) gl.DeleteRenderbuffers(1, &record.depth_buffer);
  if (record.colour_texture != 0) gl.DeleteTextures(1, &record.colour_texture);
  if (record.frame_buffer != 0) gl.DeleteFramebuffers(1, &record.frame_buffer);
}

}  // namespace

// The rectangle is cached even while graphics are down. Bind later saves this cached value in the
// target's record, and Unbind hands it back to GL.
void RenderingEngine::SetViewport(const Rectangle& viewport) {
  if (initialised_) Gl().Viewport(viewport.x, viewport.y, viewport.width, viewport.height);
  viewport_ = viewport;
}

// Builds the GL objects into a fresh record and attaches that record to the target only once
// everything has succeeded. After a failure the target still has no record, so Load can be tried
// again.
ErrorType RenderingEngine::Load(scene::RenderTarget* target) {
  ErrorType error_ck = kErrNone;
  if (target->GetGpuRecord() != nullptr) {
    error_ck = kErrLoaded;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (!initialised_) {
    error_ck = kErrInvalidContext;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Ownership passes to the target on success, and Unload frees the record. On failure it is freed
  // at the end of this method.
  auto* record = static_cast<scene::RenderTargetGpuRecord*>(
      memory::MemoryManager::GetInstance()->Alloc(sizeof(scene::RenderTargetGpuRecord)));
  if (record == nullptr) {
    error_ck = kErrNoMemory;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *record = scene::RenderTargetGpuRecord{};
  const GlFunctions& gl = Gl();
  // Errors left by earlier calls are not this load's.
  for (int i = 0; i < 16 && gl.GetError() != GL_NO_ERROR; ++i) {
  }
  const GLsizei width = static_cast<GLsizei>(target->GetWidth());
  const GLsizei height = static_cast<GLsizei>(target->GetHeight());
  GLint binding = 0;
  // The bindings are read from GL because the engine keeps no cache of them. They are put back
  // before Load returns, so loading in the middle of a frame does not redirect drawing.
  gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
  record->previous_frame_buffer = static_cast<uint32_t>(binding);
  gl.GetIntegerv(GL_RENDERBUFFER_BINDING, &binding);
  record->previous_render_buffer = static_cast<uint32_t>(binding);

  gl.GenRenderbuffers(1, &record->depth_buffer);
  // From here on a failure only sets error_ck and later stages are skipped, so control still
  // reaches the code that restores the bindings and cleans up.
  if (record->depth_buffer == 0) error_ck = kErrNoMemory;
  if (error_ck == kErrNone) {
    gl.BindRenderbuffer(GL_RENDERBUFFER, record->depth_buffer);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
    gl.GenTextures(1, &record->colour_texture);
    if (record->colour_texture == 0) error_ck = kErrNoMemory;
  }
  if (error_ck == kErrNone) {
    gl.BindTexture(GL_TEXTURE_2D, record->colour_texture);
    // The null pointer reserves storage without uploading pixels. The contents stay undefined
    // until the clear further down.
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The texture has a single level, and GL's default minifying filter expects mipmaps, so
    // sampling it would fail without this. Clamping to the edge is also what ES 2.0 demands of
    // sizes that are not powers of two.
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.GenFramebuffers(1, &record->frame_buffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, record->frame_buffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, record->colour_texture, 0);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, record->depth_buffer);
    // Any incomplete status is reported as kErrNoMemory, whatever its actual cause.
    if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) error_ck = kErrNoMemory;
  }
  if (error_ck == kErrNone) gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Runs on success and failure alike, and before any deletion, so the new objects are no longer
  // bound when DeleteNames removes them. The texture comes from the engine's own cache, which Load
  // never changed.
  gl.BindTexture(GL_TEXTURE_2D, bound_texture_);
  gl.BindRenderbuffer(GL_RENDERBUFFER, record->previous_render_buffer);
  gl.BindFramebuffer(GL_FRAMEBUFFER, record->previous_frame_buffer);
  // GL keeps an error until it is read, so this one check covers the whole sequence above. An
  // error code already chosen is kept.
  if (error_ck == kErrNone && gl.GetError() != GL_NO_ERROR) error_ck = kErrGeneral;
  if (error_ck != kErrNone) {
    DeleteNames(*record);
    memory::MemoryManager::GetInstance()->Free(record);
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  target->SetGpuRecord(record);
  scene::Texture* texture = target->GetTexture();
  QELD_ASSERT_FATAL(texture != nullptr && texture->IsConstructed(), "Texture object is not constructed!");
  // The target's texture now refers to the same GL name as the record. The record remains the one
  // through which the name is deleted.
  texture->GetResource()->gl_name = record->colour_texture;
  return kErrNone;
}

// A target without a record counts as success, so unloading twice does no harm. With graphics
// down, no GL call is made, but the record is still freed and detached.
ErrorType RenderingEngine::Unload(scene::RenderTarget* target) {
  scene::RenderTargetGpuRecord* record = target->GetGpuRecord();
  if (record == nullptr) return kErrNone;
  if (initialised_) {
    scene::Texture* texture = target->GetTexture();
    QELD_ASSERT(texture == nullptr || texture->GetReferenceCount() == 1,
                "Cannot unload render target with texture binds");
    DeleteNames(*record);
  }
  // GL may hand out a deleted name again, so the texture must not go on holding it.
  if (target->GetTexture() != nullptr && target->GetTexture()->IsConstructed()) {
    target->GetTexture()->GetResource()->gl_name = 0;
  }
  memory::MemoryManager::GetInstance()->Free(record);
  target->SetGpuRecord(nullptr);
  return kErrNone;
}

// Redirects drawing to the target and stores in its record what Unbind needs to go back. The
// target must have been loaded first.
ErrorType RenderingEngine::Bind(scene::RenderTarget* target) {
  scene::RenderTargetGpuRecord* record = target->GetGpuRecord();
  if (record == nullptr) {
    ErrorType error_ck = kErrNotLoaded;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  record->saved_viewport = viewport_;
  if (initialised_) {
    const GlFunctions& gl = Gl();
    GLint binding = 0;
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    // Replaces the value Load stored, since another frame buffer may be current by now.
    record->previous_frame_buffer = static_cast<uint32_t>(binding);
    gl.BindFramebuffer(GL_FRAMEBUFFER, record->frame_buffer);
    // The size asked for, not the rounded one: a scene drawn for a viewport
    // of that size lands on the texels it would cover on screen, so that
    // its texture maps back one texel to a pixel, without a blur of thin
    // lines.
    const Rectangle& asked = target->GetRectangle();
    // Limits the size to between 0 and the texture's own. With a texture 128 wide, a request for
    // 100 gives 100, one for 200 gives 128, and one for -5 gives 0.
    const GLsizei width = std::min<GLsizei>(asked.width > 0 ? asked.width : 0, static_cast<GLsizei>(target->GetWidth()));
    const GLsizei height = std::min<GLsizei>(asked.height > 0 ? asked.height : 0, static_cast<GLsizei>(target->GetHeight()));
    // Goes to GL directly rather than through SetViewport, so viewport_ keeps the rectangle in use
    // before the bind.
    gl.Viewport(0, 0, width, height);
    gl.ClearColor(0, 0, 0, 0);
    // A clear is not confined to the viewport, so texels outside the requested size become
    // transparent black too.
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  return kErrNone;
}

// Relies on the viewport and frame buffer stored by Bind, so it has to follow a Bind of the same
// target.
ErrorType RenderingEngine::Unbind(scene::RenderTarget* target) {
  scene::RenderTargetGpuRecord* record = target->GetGpuRecord();
  if (record == nullptr) {
    ErrorType error_ck = kErrNotLoaded;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (initialised_) {
    const GlFunctions& gl = Gl();
    const Rectangle& saved = record->saved_viewport;
    gl.Viewport(saved.x, saved.y, saved.width, saved.height);
    // Brings GL's texture binding back in line with bound_texture_.
    gl.BindTexture(GL_TEXTURE_2D, bound_texture_);
    gl.BindFramebuffer(GL_FRAMEBUFFER, record->previous_frame_buffer);
  }
  return kErrNone;
}

}  // namespace gles20
}  // namespace renderer
}  // namespace graphics
}  // namespace libqeld
