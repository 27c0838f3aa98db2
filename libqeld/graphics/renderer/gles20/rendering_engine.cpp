/*
 * Draws a scene with OpenGL ES 2.0, one node at a time. Construct comes first, then InitGraphics
 * with a current context, which builds one shader program per feature mask; LoadNode then moves
 * geometry and textures into GL objects. In a frame, light, fog and camera nodes only store
 * values, and each later visual node is drawn with what was stored before it, so the order of
 * Render calls matters. Render state, program, texture, viewport and enabled arrays are cached to
 * skip repeated GL calls; the cache holds only while other code leaves that GL state alone.
 */
#include "libqeld/graphics/renderer/gles20/rendering_engine.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstring>

#include "libqeld/debug/assertion.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/gles20/draw_blocks.h"
#include "libqeld/graphics/renderer/gles20/gl_functions.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/light_scene_node.h"
#include "libqeld/graphics/scene/texture.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/math/matrix3d.h"
#include "libqeld/math/vector4d.h"
#include "libqeld/memory/memory_manager.h"

#ifndef GL_ATC_RGBA_EXPLICIT_ALPHA_AMD
#define GL_ATC_RGBA_EXPLICIT_ALPHA_AMD 0x8C93
#endif

namespace libqeld {
namespace graphics {
namespace renderer {

// Gives the same engine for whatever type is asked. The caller must still call Construct, since
// InitGraphics uses the extension list made there.
ErrorType RenderingEngineInterface::MakeEngine(uint32_t /*type*/, RenderingEngineInterface** engine) {
  *engine = new gles20::RenderingEngine();
  return *engine != nullptr ? kErrNone : kErrNoMemory;
}

namespace gles20 {

namespace {

using scene::SceneNode;
using scene::Texture;
using VisualNode = scene::VisualSceneNode<float>;
using String = libutils::VornString<>;

// The position is the code that RenderState keeps in blend_source and blend_destination: 4 and 5
// together give ordinary alpha blending. The order is the engine's own, not that of the GL
// constants, so entries must not move.
const GLenum kBlendFactors[14] = {GL_ZERO,
                                  GL_ONE,
                                  GL_SRC_COLOR,
                                  GL_ONE_MINUS_SRC_COLOR,
                                  GL_SRC_ALPHA,
                                  GL_ONE_MINUS_SRC_ALPHA,
                                  GL_DST_COLOR,
                                  GL_ONE_MINUS_DST_COLOR,
                                  GL_DST_ALPHA,
                                  GL_ONE_MINUS_DST_ALPHA,
                                  GL_CONSTANT_COLOR,
                                  GL_CONSTANT_ALPHA,
                                  GL_ONE_MINUS_CONSTANT_ALPHA,
                                  GL_SRC_ALPHA_SATURATE};

// A code past the table's end, 14 or more, blends with GL_ONE.
GLenum BlendFactor(uint8_t index) { return index < 14 ? kBlendFactors[index] : GL_ONE; }

// Engine attribute-array bits and the GL attribute each stands for.
constexpr uint8_t kArrayPosition = 1;
constexpr uint8_t kArrayColor = 2;
constexpr uint8_t kArrayNormal = 4;
constexpr uint8_t kArrayTexcoord = 8;
// Bit order and location order differ: texture coordinates are bit 8 at location 2, normals bit 4
// at location 3. The locations must agree with the bindings in LoadShader and the pointers set in
// RenderVisual.
constexpr struct {
  uint8_t bit;
  GLuint location;
} kArrays[4] = {{kArrayPosition, 0}, {kArrayColor, 1}, {kArrayTexcoord, 2}, {kArrayNormal, 3}};

// A buffer's GPU handle is the address of such a cell, which holds the GL name. A null handle
// means that the buffer is not uploaded, so the cell must live as long as the handle is set.
uint32_t* NewNameCell() {
  return static_cast<uint32_t*>(memory::MemoryManager::GetInstance()->Alloc(sizeof(uint32_t)));
}
void FreeNameCell(uint32_t* cell) {
  if (cell != nullptr) memory::MemoryManager::GetInstance()->Free(cell);
}

// Maps 0 to 0.0, 51 to 0.2 and 255 to 1.0, the range GL takes for colours.
float Unit(uint8_t byte) { return static_cast<float>(byte) / 255.0f; }

// n & (n - 1) clears the lowest set bit, so only a single-bit number leaves zero: 64 & 63 is 0,
// but 48 & 47 is 32. Zero has no bit set and is ruled out first.
bool IsPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Codes 0 and 1 read one level; 2 to 5 choose among mipmap levels. An unknown code leaves `out` as
// it was.
bool FilterOf(uint8_t code, GLint* out) {
  static const GLint kFilters[6] = {GL_NEAREST,
                                    GL_LINEAR,
                                    GL_NEAREST_MIPMAP_NEAREST,
                                    GL_NEAREST_MIPMAP_LINEAR,
                                    GL_LINEAR_MIPMAP_NEAREST,
                                    GL_LINEAR_MIPMAP_LINEAR};
  if (code > 5) return false;
  *out = kFilters[code];
  return true;
}

bool WrapOf(uint8_t code, GLint* out) {
  if (code > 1) return false;
  *out = code == 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  return true;
}

// The 64-bit channel code of 8-bit "rgba".
constexpr uint64_t kRgba8888Channels = 0x0808080861626772ull;

}  // namespace

// Makes no GL call, as the context may be gone by now. The programs are freed by ReleaseGraphics,
// which has to run earlier, while the context is current.
RenderingEngine::~RenderingEngine() {
  if (extensions_ != nullptr) {
    for (uint32_t i = 0; i < extensions_->Count(); ++i) delete (*extensions_)[i];
    delete extensions_;
  }
}

// A second call keeps the extension list and only resets the state. Before InitGraphics the reset
// makes no GL call, so no context is needed here.
ErrorType RenderingEngine::Construct() {
  if (extensions_ == nullptr) {
    extensions_ = new (std::nothrow) libcollection::DynArray<String*>();
    if (extensions_ == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
  }
  ResetState();
  return kErrNone;
}

// Reads one pending error, which also clears it, and only reports it: the caller goes on as if the
// call had worked.
void RenderingEngine::CheckGlError() {
  const GLenum error = Gl().GetError();
  if (error == GL_NO_ERROR) return;
  static constexpr auto kPrefix =
      debug::detail::ComposeErrorPrefix("Error [GetError failed!] at \"", __FILE__, "\":" QELD_DETAIL_STR(__LINE__) " in ");
  debug::WriteErrorLine(kPrefix.text, "CHECK_GL_ERROR_");
  QELD_TRACE("rendering_engine", "GetError returned: %d", static_cast<int>(error));
}

// Brings the cache, and GL too while graphics are up, back to the defaults and drops every
// program. InitGraphics and ReleaseGraphics both rely on it, and it must run while `initialised_`
// still tells whether GL may be called.
void RenderingEngine::ResetState() {
  const GlFunctions& gl = Gl();
  if (initialised_) {
    // The cached bits tell which arrays are on, so this has to come before they are cleared below.
    for (const auto& array : kArrays) {
      if ((attribute_bits_ & array.bit) != 0) gl.DisableVertexAttribArray(array.location);
    }
  }
  bound_texture_ = 0;
  attribute_bits_ = 0;
  viewport_ = Rectangle();
  if (initialised_) {
    // Forcing sends every default whatever the cache says; without it, a state that GL holds
    // differently but the cache calls equal would stay.
    force_ = true;
    SetRenderState(RenderState());
  } else {
    state_ = RenderState();
  }
  // SetRenderState has just cleared the flag. Setting it again makes the next state go out in
  // full, whatever happens to GL in between.
  force_ = true;
  current_program_ = nullptr;
  ReleasePrograms();
  light_ = Light();
}

// `initialised_` tells each program whether graphics are still up. The slots become null, which
// RenderVisual takes as nothing to draw with.
void RenderingEngine::ReleasePrograms() {
  for (Program*& program : programs_) {
    if (program == nullptr) continue;
    program->Release(initialised_);
    delete program;
    program = nullptr;
  }
  current_program_ = nullptr;
}

uint32_t RenderingEngine::GetProgramCount() const {
  uint32_t count = 0;
  for (const Program* program : programs_) count += program != nullptr ? 1 : 0;
  return count;
}

// Sends GL only what differs from the cached state, or all of it when `force_` is set. Settings
// that matter only while their feature is on, such as blend factors, are cached but not sent while
// it is off.
void RenderingEngine::SetRenderState(const RenderState& state) {
  // The state is dropped, not kept for later: neither the cache nor `force_` changes, so the first
  // state after InitGraphics still goes out whole.
  if (!initialised_) return;
  const GlFunctions& gl = Gl();
  if (force_ || state.depth_test != state_.depth_test) {
    if (state.depth_test != 0) {
      gl.Enable(GL_DEPTH_TEST);
      // Less-or-equal lets a later surface at the very same depth draw over an earlier one. The
      // function is set along with each enabling, as nothing else here sets it.
      gl.DepthFunc(GL_LEQUAL);
    } else {
      gl.Disable(GL_DEPTH_TEST);
    }
  }
  if (force_ || state.depth_write != state_.depth_write) gl.DepthMask(state.depth_write != 0 ? GL_TRUE : GL_FALSE);
  if (force_ || state.color_write != state_.color_write) {
    const GLboolean on = state.color_write != 0 ? GL_TRUE : GL_FALSE;
    gl.ColorMask(on, on, on, on);
  }
  // Only 1 culls front faces; any other value culls back faces.
  const GLenum cull_mode = state.cull_mode == 1 ? GL_FRONT : GL_BACK;
  if (force_ || state.cull_face != state_.cull_face) {
    if (state.cull_face != 0) {
      gl.Enable(GL_CULL_FACE);
      // The mode goes out on each enabling, even if it equals the cached one: it may have changed
      // in the cache while culling was off and never reached GL.
      gl.CullFace(cull_mode);
    } else {
      gl.Disable(GL_CULL_FACE);
    }
  } else if (state.cull_face != 0 && state.cull_mode != state_.cull_mode) {
    gl.CullFace(cull_mode);
  }
  if (force_ || state.blending != state_.blending) {
    if (state.blending != 0) {
      gl.Enable(GL_BLEND);
      // Factors are sent on each enabling for the same reason as the cull mode. Say blending is
      // off and a state brings factors 4 and 5: they are only cached, and a later state that turns
      // blending on sends them here although they compare equal.
      gl.BlendFunc(BlendFactor(state.blend_source), BlendFactor(state.blend_destination));
    } else {
      gl.Disable(GL_BLEND);
    }
  } else if (state.blending != 0 && (state.blend_source != state_.blend_source ||
                                     state.blend_destination != state_.blend_destination)) {
    gl.BlendFunc(BlendFactor(state.blend_source), BlendFactor(state.blend_destination));
  }
  state_ = state;
  force_ = false;
}

// Rebuilds the list from GL's space-separated string, so it needs a current context and the list
// made by Construct. LoadTexture consults the result before it uses a compressed format or
// anisotropic filtering.
void RenderingEngine::UpdateExtensionsSet() {
  for (uint32_t i = 0; i < extensions_->Count(); ++i) delete (*extensions_)[i];
  extensions_->Clear();
  const char* text = reinterpret_cast<const char*>(Gl().GetString(GL_EXTENSIONS));
  // Without a string the list stays empty, and every format that needs an extension is refused.
  if (text == nullptr) return;
  while (*text != '\0') {
    const char* end = std::strchr(text, ' ');
    const size_t length = end != nullptr ? static_cast<size_t>(end - text) : std::strlen(text);
    // Two spaces in a row give an empty name, which is skipped.
    if (length > 0 && length < UINT32_MAX) {
      String* name = new String();
      // The checks run in order: copy the name, drop it if already listed, then add it. The list
      // owns the string only once Add has answered an index; on any earlier failure it is deleted
      // below.
      if (name != nullptr && name->Assign(text, static_cast<uint32_t>(length)) &&
          !IsExtensionSupported(name->GetText()) && extensions_->Add(name) >= 0) {
        QELD_TRACE("RenderingEngine:UpdateExtensionsSet", "Extension %s supported", name->GetText());
      } else {
        delete name;
      }
    }
    // Steps over the name and then one space; at the end of the text it stops on the terminator,
    // which ends the loop.
    text += length;
    if (*text == ' ') ++text;
  }
}

// Compares whole names. A search in GL's raw string would also match a name that is merely the
// beginning of a longer one.
bool RenderingEngine::IsExtensionSupported(const char* name) const {
  if (extensions_ == nullptr || name == nullptr) return false;
  for (uint32_t i = 0; i < extensions_->Count(); ++i) {
    if (std::strcmp((*extensions_)[i]->GetText(), name) == 0) return true;
  }
  return false;
}

// The reset leaves `force_` set, so the first render state is sent in full. If the shaders fail,
// the error is returned but `initialised_` stays true; with no programs, visual nodes then draw
// nothing.
ErrorType RenderingEngine::InitGraphics() {
  ResetState();
  UpdateExtensionsSet();
  // Must precede the shaders, because CreateProgram refuses to work while this is false.
  initialised_ = true;
  return LoadDefaultShaders();
}

// The reset makes GL calls and therefore comes before the flag is cleared. Buffers and textures of
// loaded nodes are not touched; unloading those afterwards frees their cells but no longer calls
// GL.
ErrorType RenderingEngine::ReleaseGraphics() {
  ResetState();
  initialised_ = false;
  return kErrNone;
}

// All or nothing: one failing variant releases those already built.
ErrorType RenderingEngine::LoadDefaultShaders() {
  for (uint32_t mask : kShaderBuildOrder) {
    ErrorType status = LoadShader(mask, kVertexShaderSource, kFragmentShaderSource);
    if (status != kErrNone) {
      QELD_ERROR_LINE(status);
      ReleasePrograms();
      return status;
    }
  }
  return kErrNone;
}

// Builds the variant for one feature mask from the shared sources. Bit n of the mask puts in
// kDefinitions[n], so that array has to follow the order of the mask bits; mask 3 defines
// COLOR_ARRAY and TEXCOORD_ARRAY.
ErrorType RenderingEngine::LoadShader(uint32_t mask, const char* vertex_source, const char* fragment_source) {
  static const char* const kDefinitions[5] = {"#define COLOR_ARRAY \n", "#define TEXCOORD_ARRAY \n",
                                              "#define FOG_ENABLED \n", "#define TEXTURE_GL_ALPHA \n",
                                              "#define LIGHT_ENABLED \n"};
  // All five definitions take 21 + 24 + 21 + 26 + 23 = 115 characters, 116 with the terminator.
  // strcat checks no bound, so a longer or further definition needs this sum done again.
  char definitions[128] = "";
  for (int bit = 0; bit < 5; ++bit) {
    if ((mask & (1u << bit)) != 0) std::strcat(definitions, kDefinitions[bit]);
  }
  AttributeBinding bindings[4];
  uint32_t count = 0;
  bindings[count++] = {0, "a_position"};
  if ((mask & kShaderColorArray) != 0) bindings[count++] = {1, "a_color"};
  if ((mask & kShaderTexcoordArray) != 0) bindings[count++] = {2, "a_texcoord"};
  if ((mask & kShaderLightEnabled) != 0) bindings[count++] = {3, "a_normal"};
  Program* program = CreateProgram(vertex_source, fragment_source, definitions, bindings, count);
  // Stored before linking, so that ReleasePrograms also finds and frees a program whose link
  // fails.
  if (mask < kProgramSlots) programs_[mask] = program;
  if (program == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // GL applies attribute bindings at the next link, so linking has to follow CreateProgram, which
  // sets them.
  ErrorType error_ck = program->Link();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Returns a program with both stages attached and its attributes bound but not yet linked, owned
// by the caller; null on any failure, with everything made here released.
Program* RenderingEngine::CreateProgram(const char* vertex_source, const char* fragment_source,
                                        const char* definitions, const AttributeBinding* bindings,
                                        uint32_t binding_count) {
  if (!initialised_) return nullptr;
  Program* program = new Program();
  if (program == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return nullptr;
  }
  ErrorType status = program->Construct();
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    delete program;
    return nullptr;
  }
  // Each stage gets the definitions in front of its source.
  String vertex_text;
  String fragment_text;
  // With definitions in front, the sources themselves cannot begin with a #version directive,
  // which GLSL wants before everything but comments and blanks.
  if (!vertex_text.Format("%s%s", definitions, vertex_source) ||
      !fragment_text.Format("%s%s", definitions, fragment_source)) {
    status = kErrNoMemory;
  } else {
    status = program->Attach(vertex_text.GetText(), fragment_text.GetText());
  }
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    program->Release(true);
    delete program;
    return nullptr;
  }
  for (uint32_t i = 0; i < binding_count; ++i) {
    Gl().BindAttribLocation(program->GetName(), bindings[i].location, bindings[i].name);
  }
  return program;
}

ErrorType RenderingEngine::Clear(const Color& color) {
  const GlFunctions& gl = Gl();
  gl.ClearColor(Unit(color.red), Unit(color.green), Unit(color.blue), Unit(color.alpha));
  // glClear honours the write masks: a frame whose last state wrote no
  // colour or depth (or a context another engine left so) would keep the
  // previous picture or depth. Open both for the clear, then put back what
  // the cached state says, which also brings a fresh engine's GL in line.
  const bool masked = state_.color_write == 0 || state_.depth_write == 0;
  // The masks are changed behind the cache on purpose: `state_` stays as it is and serves below as
  // the record of what to restore.
  if (masked) {
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.DepthMask(GL_TRUE);
  }
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (masked) {
    const GLboolean on = state_.color_write != 0 ? GL_TRUE : GL_FALSE;
    gl.ColorMask(on, on, on, on);
    gl.DepthMask(state_.depth_write != 0 ? GL_TRUE : GL_FALSE);
  }
  return kErrNone;
}

// Lights last for one frame and must be rendered again in each. Fog, camera and render state carry
// over from the frame before.
ErrorType RenderingEngine::BeginRendering() {
  draw_calls_ = 0;
  vertices_ = 0;
  light_ = Light();
  return kErrNone;
}

ErrorType RenderingEngine::EndRendering() {
  QELD_TRACE("rendering_engine", "Rendering Statistics [Calls: %zu] [Vertices: %zu] \n",
             static_cast<size_t>(draw_calls_), static_cast<size_t>(vertices_));
  return kErrNone;
}

// Only visual nodes have something to upload; other types just get OnLoaded. After a failed upload
// OnLoaded is not called.
bool RenderingEngine::LoadNode(SceneNode* node) {
  QELD_ASSERT(node != nullptr, "Trying to load an invalid scene node (NULL)!");
  if (node == nullptr) return false;
  if (node->GetType() == scene::kSceneNodeTypeVisual && !LoadVisualSceneNode(static_cast<VisualNode*>(node))) {
    return false;
  }
  node->OnLoaded();
  return true;
}

// Uploads whatever has no GPU handle yet, so geometry that is already loaded is not sent twice.
// True also when there is nothing to upload; false means that the buffers made by this call are
// gone again.
bool RenderingEngine::LoadVisualSceneNode(VisualNode* node) {
  if (!initialised_) return false;
  scene::GeometryInstance<float>* geometry = node->GetGeometryInstance();
  if (geometry == nullptr || !geometry->HasPosition()) return true;
  scene::AbstractVertexBuffer* vertices = geometry->GetVertexBuffer();
  if (vertices == nullptr || vertices->GetCount() == 0) return true;
  const GlFunctions& gl = Gl();
  uint32_t* vertex_cell = nullptr;
  uint32_t* index_cell = nullptr;
  // Deletes what this call created.
  auto fail = [&]() {
    // The cells are set only for buffers made in this call, so one uploaded earlier survives the
    // failure. Clearing the handle lets a later call try again.
    if (vertex_cell != nullptr) {
      gl.DeleteBuffers(1, vertex_cell);
      vertices->SetGpuHandle(nullptr);
      FreeNameCell(vertex_cell);
    }
    if (index_cell != nullptr) {
      gl.DeleteBuffers(1, index_cell);
      geometry->GetIndexBuffer()->SetGpuHandle(nullptr);
      FreeNameCell(index_cell);
    }
    return false;
  };
  if (vertices->GetGpuHandle() == nullptr) {
    const int32_t stride = geometry->GetStride();
    vertex_cell = NewNameCell();
    if (vertex_cell == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return false;
    }
    *vertex_cell = 0;
    gl.GenBuffers(1, vertex_cell);
    vertices->SetGpuHandle(vertex_cell);
    gl.BindBuffer(GL_ARRAY_BUFFER, *vertex_cell);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices->GetCount()) * stride, vertices->GetData(),
                  GL_STATIC_DRAW);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    // glBufferData returns nothing: running out of GPU memory shows only in the error flag.
    if (gl.GetError() != GL_NO_ERROR) return fail();
  }
  scene::AbstractIndexBuffer* indices = geometry->GetIndexBuffer();
  if (indices != nullptr && indices->GetGpuHandle() == nullptr) {
    const uint32_t type = geometry->GetGeometryType();
    scene::CheckGeometryType(type);
    QELD_ASSERT(type <= scene::kGeometryTypeIndexedReserved, "Indices without indexed primitive");
    index_cell = NewNameCell();
    if (index_cell == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return fail();
    }
    *index_cell = 0;
    gl.GenBuffers(1, index_cell);
    indices->SetGpuHandle(index_cell);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, *index_cell);
    // The size is in bytes: 300 indices of two bytes take 600. An empty buffer is created without
    // data.
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices->GetCount()) * indices->GetIndexSize(),
                  indices->GetCount() > 0 ? indices->GetData() : nullptr, GL_STATIC_DRAW);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (gl.GetError() != GL_NO_ERROR) return fail();
  }
  // The runs are made from what this call uploaded (an earlier upload may
  // have dropped the main-memory copy).
  if (vertex_cell != nullptr && (indices == nullptr || index_cell != nullptr)) {
    MakeDrawBlocks(geometry);
  } else if (vertex_cell != nullptr || index_cell != nullptr) {
    // Only one of the two buffers is new, so runs made earlier may not fit the new pairing.
    // Without runs, DrawVisibleRuns draws the geometry whole. When nothing was uploaded, the
    // existing runs stay.
    geometry->SetDrawBlocks(nullptr, 0, 0);
  }
  if (!geometry->HasTextureCoordinates()) return true;
  Texture* texture = node->GetTexture();
  if (texture != nullptr && texture->IsConstructed()) {
    // A texture shared with an earlier node already has a GL name and is not loaded again.
    if (texture->GetGlName() != 0 || LoadTexture(texture)) return true;
  }
  // Reached without a usable texture. The node still counts as loaded unless GL reports an error,
  // which takes back this call's buffers.
  if (gl.GetError() != GL_NO_ERROR) return fail();
  return true;
}

// Frees the buffers only; the texture has its own UnloadTexture. The geometry must belong to this
// node alone, since any other user would lose its buffers too.
void RenderingEngine::UnloadNode(SceneNode* node) {
  if (node == nullptr || node->GetType() != scene::kSceneNodeTypeVisual) return;
  scene::GeometryInstance<float>* geometry = static_cast<VisualNode*>(node)->GetGeometryInstance();
  if (geometry == nullptr) return;
  QELD_ASSERT(geometry->GetReferenceCount() == 1, "Invalid ref count");
  geometry->SetDrawBlocks(nullptr, 0, 0);
  const GlFunctions& gl = Gl();
  scene::AbstractVertexBuffer* vertices = geometry->GetVertexBuffer();
  if (vertices != nullptr && vertices->GetGpuHandle() != nullptr) {
    // The GL name is read through the cell, so the buffer goes first, then the cell, then the
    // handle. With graphics down only the memory is freed.
    if (initialised_) gl.DeleteBuffers(1, vertices->GetGpuHandle());
    FreeNameCell(vertices->GetGpuHandle());
    vertices->SetGpuHandle(nullptr);
  }
  scene::AbstractIndexBuffer* indices = geometry->GetIndexBuffer();
  if (indices != nullptr && indices->GetGpuHandle() != nullptr) {
    if (initialised_) gl.DeleteBuffers(1, indices->GetGpuHandle());
    FreeNameCell(indices->GetGpuHandle());
    indices->SetGpuHandle(nullptr);
  }
}

// Visual nodes draw; the others only leave values for the visual nodes that follow. Unknown types
// are passed over without an error.
ErrorType RenderingEngine::Render(SceneNode* node) {
  if (node == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // Applied before the node itself, because RenderVisual picks its program from the cached state.
  // A node without a state inherits that of the node before.
  if (node->GetRenderState() != nullptr) SetRenderState(*node->GetRenderState());
  switch (node->GetType()) {
    case scene::kSceneNodeTypeLight: {
      const auto* light = static_cast<const scene::LightSceneNode*>(node);
      light_.ambient = light->GetAmbient();
      light_.diffuse = light->GetDiffuse();
      light_.specular = light->GetSpecular();
      light_.type = light->GetLightType();
      const math::Vector3D<float>& p = light->GetPosition();
      if (light->GetLightType() == scene::kLightTypePoint || light->GetLightType() == scene::kLightTypeDirectional) {
        // With w = 1 the matrix's translation moves a point light; with w = 0 it drops out, so a
        // direction is only turned and scaled, and Normalize then removes the scale.
        const float w = light->GetLightType() == scene::kLightTypePoint ? 1.0f : 0.0f;
        math::Vector4D v = node->GetTransformation() * math::Vector4D(p.x, p.y, p.z, w);
        if (w == 0.0f) v.Normalize();
        light_.vector[0] = v.x;
        light_.vector[1] = v.y;
        light_.vector[2] = v.z;
        light_.vector[3] = v.w;
      } else {
        // Any other light type keeps its position untransformed and is treated as a point.
        light_.vector[0] = p.x;
        light_.vector[1] = p.y;
        light_.vector[2] = p.z;
        light_.vector[3] = 1.0f;
        QELD_ASSERT(false, "Not supported light node type");
      }
      return kErrNone;
    }
    case scene::kSceneNodeTypeFog: {
      const auto* fog = static_cast<const scene::FogSceneNode*>(node);
      QELD_ASSERT(fog->GetMode() == scene::FogSceneNode::kModeLinear, "Linear fog only");
      fog_color_ = fog->GetColor();
      fog_start_ = fog->GetStart();
      fog_end_ = fog->GetEnd();
      return kErrNone;
    }
    case scene::kSceneNodeTypeCamera: {
      const scene::CameraSceneNode::Context& camera = static_cast<const scene::CameraSceneNode*>(node)->GetContext();
      projection_ = camera.projection;
      view_ = node->GetTransformation();
      // The viewport is sent only when the camera marks it valid and it differs from the last one
      // sent; otherwise the earlier one stays in force.
      if ((camera.flags & scene::CameraSceneNode::kFlagViewportValid) != 0 && camera.viewport != viewport_) {
        Gl().Viewport(camera.viewport.x, camera.viewport.y, camera.viewport.width, camera.viewport.height);
        viewport_ = camera.viewport;
      }
      return kErrNone;
    }
    case scene::kSceneNodeTypeVisual:
      return RenderVisual(static_cast<VisualNode*>(node));
    default:
      return kErrNone;
  }
}

// Switches only the arrays that differ. Going from position and colour (3) to position and texture
// coordinates (9) turns location 1 off, location 2 on and leaves 0 alone. An array left on would
// make GL read through a pointer set for another geometry.
void RenderingEngine::UpdateAttributeArrays(uint8_t wanted) {
  const GlFunctions& gl = Gl();
  for (const auto& array : kArrays) {
    const bool on = (wanted & array.bit) != 0;
    if (on == ((attribute_bits_ & array.bit) != 0)) continue;
    if (on) {
      gl.EnableVertexAttribArray(array.location);
    } else {
      gl.DisableVertexAttribArray(array.location);
    }
  }
  attribute_bits_ = wanted;
}

// Chooses the program from what the geometry has and what the state asks for, sends the uniforms,
// points the attributes into the vertex buffer and draws the runs that may show. Relies on light,
// fog, camera and state stored by earlier Render calls.
ErrorType RenderingEngine::RenderVisual(VisualNode* node) {
  scene::GeometryInstance<float>* geometry = node->GetGeometryInstance();
  QELD_ASSERT(geometry != nullptr, "Null geometry!");
  if (geometry == nullptr) return kErrNone;
  Texture* texture = node->GetTexture();
  const bool textured = geometry->HasTextureCoordinates() && state_.texturing != 0 && texture != nullptr;
  uint32_t mask = 0;
  if (geometry->HasPosition()) {
    if (geometry->HasColor()) mask |= kShaderColorArray;
    if (textured) {
      mask |= kShaderTexcoordArray;
      // GL samples an alpha-only texture as black with alpha, so it needs a shader variant of its
      // own.
      if (texture->GetPixelFormat() == scene::kPixelFormatAlpha8) mask |= kShaderTextureGlAlpha;
    }
    if (state_.fog != 0) mask |= kShaderFogEnabled;
    if (state_.lighting != 0) mask |= kShaderLightEnabled;
  }
  // The slot is also empty for a combination that kShaderBuildOrder does not list.
  Program* program = programs_[mask];
  // Without its program (graphics down or the shaders failed) nothing can be drawn.
  if (program == nullptr) return kErrNone;
  const GlFunctions& gl = Gl();
  if (program != current_program_) {
    // Has to come before the uniforms, which GL writes to the program in use.
    gl.UseProgram(program->GetName());
    current_program_ = program;
  }
  // Taken as model and view in one: `view_` is not multiplied in here, so the node's
  // transformation must already contain the camera's.
  const math::Matrix4D& model_view = node->GetTransformation();
  if (state_.fog != 0 || state_.lighting != 0) {
    // ES 2.0 accepts only GL_FALSE for the transpose argument, so Data() has to be in column-major
    // order.
    gl.UniformMatrix4fv(program->GetUniform(Program::kMview), 1, GL_FALSE, model_view.Data());
  }
  if (state_.fog != 0) {
    gl.Uniform1f(program->GetUniform(Program::kFogStart), fog_start_);
    gl.Uniform1f(program->GetUniform(Program::kFogEnd), fog_end_);
    if (program->GetUniform(Program::kFogColor) != -1) {
      gl.Uniform4f(program->GetUniform(Program::kFogColor), Unit(fog_color_.red), Unit(fog_color_.green),
                   Unit(fog_color_.blue), Unit(fog_color_.alpha));
    }
  }
  math::Matrix4D mvp;
  // The same matrix goes to the shader and to DrawVisibleRuns, so that the runs left out are
  // judged by the transform the GPU applies.
  mvp.Multiply(projection_, model_view);
  gl.UniformMatrix4fv(program->GetUniform(Program::kMvp), 1, GL_FALSE, mvp.Data());
  if (state_.lighting != 0) {
    // Normals need the inverse transpose to stay perpendicular under uneven scale. Scaling x by 2
    // turns the tangent (1, -1, 0) into (2, -1, 0); the normal (1, 1, 0) becomes (0.5, 1, 0),
    // whose dot product with it is 0, while the plain matrix would give (2, 1, 0) and 3.
    math::Matrix3D upper_left;
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) upper_left(row, column) = model_view(row, column);
    }
    math::Matrix3D inverse;
    inverse.Inverse(upper_left);
    math::Matrix3D normal_matrix;
    normal_matrix.Transposed(inverse);
    gl.UniformMatrix3fv(program->GetUniform(Program::kMvIT), 1, GL_FALSE, normal_matrix.Data());
    gl.Uniform3f(program->GetUniform(Program::kLightAmbient), Unit(light_.ambient.red), Unit(light_.ambient.green),
                 Unit(light_.ambient.blue));
    gl.Uniform3f(program->GetUniform(Program::kLightDiffuse), Unit(light_.diffuse.red), Unit(light_.diffuse.green),
                 Unit(light_.diffuse.blue));
    gl.Uniform3f(program->GetUniform(Program::kLightSpecular), Unit(light_.specular.red),
                 Unit(light_.specular.green), Unit(light_.specular.blue));
    gl.Uniform4fv(program->GetUniform(Program::kMvLightPos), 1, light_.vector);
  }
  scene::AbstractVertexBuffer* vertices = geometry->GetVertexBuffer();
  // Geometry that is not uploaded draws nothing and is not counted.
  if (vertices == nullptr || vertices->GetGpuHandle() == nullptr) return kErrNone;

  uint8_t wanted = 0;
  if (geometry->HasPosition()) wanted |= kArrayPosition;
  if (geometry->HasColor()) wanted |= kArrayColor;
  if (geometry->HasNormal()) wanted |= kArrayNormal;
  if (textured) wanted |= kArrayTexcoord;
  UpdateAttributeArrays(wanted);
  const Color& color = geometry->GetColor();
  gl.Uniform4f(program->GetUniform(Program::kColor), Unit(color.red), Unit(color.green), Unit(color.blue),
               Unit(color.alpha));
  // glVertexAttribPointer records the buffer bound at the time of the call, so this bind must come
  // before the pointers. With a buffer bound, their last argument is a byte offset into it, not an
  // address.
  gl.BindBuffer(GL_ARRAY_BUFFER, *vertices->GetGpuHandle());
  const GLsizei stride = geometry->GetStride();
  auto offset = [](int32_t bytes) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(bytes)); };
  if (geometry->HasPosition()) {
    gl.VertexAttribPointer(0, geometry->GetPositionSize(), GL_FLOAT, GL_FALSE, stride,
                           offset(geometry->GetPositionOffset()));
  }
  if (geometry->HasNormal()) {
    gl.VertexAttribPointer(3, geometry->GetNormalSize(), GL_FLOAT, GL_FALSE, stride,
                           offset(geometry->GetNormalOffset()));
  }
  if (geometry->HasColor()) {
    // GL_TRUE scales the bytes from 0..255 to 0..1.
    gl.VertexAttribPointer(1, geometry->GetColorSize(), GL_UNSIGNED_BYTE, GL_TRUE, stride,
                           offset(geometry->GetColorOffset()));
  }
  if (textured) {
    gl.ActiveTexture(GL_TEXTURE0);
    // The sampler is set only when the texture changes. A program that misses this still reads
    // unit 0, the value GL gives samplers at linking.
    if (texture->GetGlName() != bound_texture_) {
      gl.BindTexture(GL_TEXTURE_2D, texture->GetGlName());
      gl.Uniform1i(gl.GetUniformLocation(program->GetName(), "u_texture"), 0);
      bound_texture_ = texture->GetGlName();
    }
    gl.VertexAttribPointer(2, geometry->GetTextureCoordinatesSize(), GL_FLOAT, GL_FALSE, stride,
                           offset(geometry->GetTextureCoordinatesOffset()));
  }
  const uint32_t count = vertices->GetCount();
  switch (geometry->GetGeometryType() & 0xFF) {
    case scene::kGeometryTypeIndexedTriangles: {
      scene::AbstractIndexBuffer* indices = geometry->GetIndexBuffer();
      if (indices != nullptr && indices->GetGpuHandle() != nullptr) {
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, *indices->GetGpuHandle());
        DrawVisibleRuns(*geometry, mvp, indices->GetCount(), [&](uint32_t first, uint32_t run) {
          // Indices are two bytes each, so offsets double. With 300 indices the runs start at 0,
          // 96, 192 and 288; if just the middle two show, both inside the view, one call draws 192
          // indices from byte 192.
          gl.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(run), GL_UNSIGNED_SHORT,
                          offset(static_cast<int32_t>((indices->GetFirst() + first) * 2)));
        });
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
      }
      break;
    }
    case scene::kGeometryTypeTriangles:
      DrawVisibleRuns(*geometry, mvp, count, [&](uint32_t first, uint32_t run) {
        gl.DrawArrays(GL_TRIANGLES, static_cast<GLint>(vertices->GetFirst() + first), static_cast<GLsizei>(run));
      });
      break;
    case scene::kGeometryTypeTriangleStrip:
      // Guards the unsigned count - 2 below, which would wrap to a huge number for 0 or 1
      // vertices.
      if (count < 2) {
        gl.DrawArrays(GL_TRIANGLE_STRIP, static_cast<GLint>(vertices->GetFirst()), static_cast<GLsizei>(count));
        break;
      }
      // By triangles: a run of them takes two vertices more.
      DrawVisibleRuns(*geometry, mvp, count - 2, [&](uint32_t first, uint32_t run) {
        // A strip of 100 vertices has 98 triangles; its run of triangles 32 to 63 draws the 34
        // vertices 32 to 65.
        gl.DrawArrays(GL_TRIANGLE_STRIP, static_cast<GLint>(vertices->GetFirst() + first),
                      static_cast<GLsizei>(run + 2));
      });
      break;
    case scene::kGeometryTypeTriangleFan:
      // Each triangle of a fan uses the first vertex, so it cannot be cut into runs and is drawn
      // whole.
      gl.DrawArrays(GL_TRIANGLE_FAN, static_cast<GLint>(vertices->GetFirst()), static_cast<GLsizei>(count));
      break;
    default:
      QELD_ASSERT(false, "Unknown render primitive type");
      break;
  }
  CheckGlError();
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  // The statistics count a node once, with all its vertices, however many runs were drawn or
  // skipped.
  ++draw_calls_;
  vertices_ += count;
  return kErrNone;
}

// Uploads all levels as a new GL texture and then drops the pixels from main memory. False if the
// texture already has a name, so callers check that first, or if its format, filter, wrap or size
// is refused.
bool RenderingEngine::LoadTexture(Texture* texture) {
  QELD_ASSERT_FATAL(texture != nullptr && texture->IsConstructed(), "Texture not constructed");
  if (texture->GetGlName() != 0 || !initialised_) return false;
  Texture::Resource* resource = texture->GetResource();
  const uint64_t format = resource->pixel_format;
  GLenum gl_format = 0;
  GLenum gl_type = GL_UNSIGNED_BYTE;
  bool compressed = false;
  const char* extension = nullptr;
  switch (format) {
    case scene::kPixelFormatRgba4444: gl_format = GL_RGBA; gl_type = GL_UNSIGNED_SHORT_4_4_4_4; break;
    case scene::kPixelFormatRgba5551: gl_format = GL_RGBA; gl_type = GL_UNSIGNED_SHORT_5_5_5_1; break;
    case scene::kPixelFormatRgba8888: gl_format = GL_RGBA; break;
    case scene::kPixelFormatRgb888: gl_format = GL_RGB; break;
    case scene::kPixelFormatAlpha8: gl_format = GL_ALPHA; break;
    case kRgba8888Channels: gl_format = GL_RGBA; break;
    case scene::kPixelFormatPvrtc2Rgb:
      gl_format = GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG; compressed = true;
      extension = "GL_IMG_texture_compression_pvrtc"; break;
    case scene::kPixelFormatPvrtc2Rgba:
      gl_format = GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG; compressed = true;
      extension = "GL_IMG_texture_compression_pvrtc"; break;
    case scene::kPixelFormatPvrtc4Rgb:
      gl_format = GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG; compressed = true;
      extension = "GL_IMG_texture_compression_pvrtc"; break;
    case scene::kPixelFormatPvrtc4Rgba:
      gl_format = GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG; compressed = true;
      extension = "GL_IMG_texture_compression_pvrtc"; break;
    case scene::kPixelFormatAtcRgbaExplicit:
      gl_format = GL_ATC_RGBA_EXPLICIT_ALPHA_AMD; compressed = true;
      extension = "GL_AMD_compressed_ATC_texture"; break;
    default: break;
  }
  // A compressed format the driver does not list cannot be uploaded.
  if (gl_format == 0 || (extension != nullptr && !IsExtensionSupported(extension))) {
    // Uncompressed formats name no extension and pass with a known format alone.
    QELD_ASSERT(false, "Invalid pixel format %u", static_cast<unsigned>(format));
    return false;
  }
  GLint min_filter = 0;
  GLint mag_filter = 0;
  GLint wrap_s = 0;
  GLint wrap_t = 0;
  // Filters and wraps are checked before a GL name exists, so these early returns have nothing to
  // undo.
  if (!FilterOf(texture->min_filter, &min_filter)) {
    QELD_ASSERT(false, "Invalid min filter %u", static_cast<unsigned>(texture->min_filter));
    return false;
  }
  if (!FilterOf(texture->mag_filter, &mag_filter)) {
    QELD_ASSERT(false, "Invalid mag filter %u", static_cast<unsigned>(texture->mag_filter));
    return false;
  }
  if (!WrapOf(texture->wrap_s, &wrap_s)) {
    QELD_ASSERT(false, "Invalid WrapS parameter %u", static_cast<unsigned>(texture->wrap_s));
    return false;
  }
  if (!WrapOf(texture->wrap_t, &wrap_t)) {
    QELD_ASSERT(false, "Invalid WrapT parameter %u", static_cast<unsigned>(texture->wrap_t));
    return false;
  }
  const GlFunctions& gl = Gl();
  // Rows are packed without padding. At GL's default of 4, an RGB level 2 pixels wide, 6 bytes a
  // row, would be read as if each row took 8.
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  GLuint name = 0;
  gl.GenTextures(1, &name);
  if (name == 0) {
    QELD_ASSERT(false, "could not generate texture buffer");
    return false;
  }
  gl.BindTexture(GL_TEXTURE_2D, name);
  // This bind replaces whatever RenderVisual had bound; the cache must follow, or the next draw
  // could skip a bind it needs.
  bound_texture_ = name;
  // Without the extension GL does not know these enums and would raise an error.
  if (texture->anisotropic && IsExtensionSupported("GL_EXT_texture_filter_anisotropic")) {
    GLfloat maximum = 1;
    gl.GetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maximum);
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, maximum);
  }
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap_s);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap_t);
  // Level i becomes mipmap level i, and none are generated. With a mipmap filter the levels must
  // run down to 1x1, or GL treats the texture as incomplete.
  for (uint32_t i = 0; i < resource->level_count; ++i) {
    const Texture::Level& level = resource->levels[i];
    if (!IsPowerOfTwo(level.width) || !IsPowerOfTwo(level.height)) {
      // Only product files can hold such a level; refuse it rather than
      // upload something the phone's GPU cannot sample.
      QELD_ASSERT(false, "NPOT texture not supported!");
      gl.DeleteTextures(1, &name);
      // Deleting a bound texture returns the binding to 0.
      bound_texture_ = 0;
      return false;
    }
    if (compressed) {
      // The byte size is passed along, as GL checks it against the format and dimensions.
      gl.CompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), gl_format, static_cast<GLsizei>(level.width),
                              static_cast<GLsizei>(level.height), 0, static_cast<GLsizei>(level.size), level.data);
    } else {
      // ES 2.0 requires the internal format to equal the format, hence gl_format twice.
      gl.TexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), static_cast<GLint>(gl_format),
                    static_cast<GLsizei>(level.width), static_cast<GLsizei>(level.height), 0, gl_format, gl_type,
                    level.data);
    }
  }
  // From here on the GL texture is the only copy held: uploading again needs the pixel data
  // supplied anew.
  resource->gl_name = name;
  resource->ReleasePixelData();
  return true;
}

bool RenderingEngine::UnloadTexture(Texture* texture) {
  QELD_ASSERT_FATAL(texture != nullptr && texture->IsConstructed(), "Texture not constructed");
  const uint32_t name = texture->GetGlName();
  if (name == 0) return false;
  if (initialised_) Gl().DeleteTextures(1, &name);
  // GL may give a deleted name to the next texture. If the cache still held it, RenderVisual would
  // take the new texture for bound and skip the bind.
  if (bound_texture_ == name) bound_texture_ = 0;
  return true;
}

}  // namespace gles20
}  // namespace renderer
}  // namespace graphics
}  // namespace libqeld
