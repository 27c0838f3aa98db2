#include "libqeld/qeld.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "libcommon/parsing/parse_status.h"
#include "libqeld/api/input_message.h"
#include "libqeld/api/messaging.h"
#include "libqeld/api/qeld.h"
#include "libqeld/base/error_type.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/text/font_server.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/memory/memory_manager.h"
#include "osal/osal_init.h"
#include "support/libutils/vorn_string.h"

using libqeld::ErrorType;
using libqeld::kErrNone;
using libqeld::api::Qeld;
using libqeld::graphics::renderer::RenderingEngineInterface;
using libqeld::graphics::text::FontServer;

static_assert(std::is_same<QeldMessageCallback, libqeld::api::MessageCallback>::value,
              "the C message function is the transport's function type");

namespace {

// Page size of the memory manager's pool.
constexpr uint32_t kPageSize = 1024;

// The request text of QeldProcessMessage, reused from call to call: it only
// grows (to exactly the length asked for) and is freed at process exit.
// Plain heap, outside the memory budget, like the trace registry.
class RequestText {
 public:
  RequestText() = default;
  ~RequestText() {
    if (owns_) std::free(text_);
  }
  RequestText(const RequestText&) = delete;
  RequestText& operator=(const RequestText&) = delete;

  // Copies `length` bytes of `text`; false (and empty) when the storage
  // cannot grow.
  bool Assign(const char* text, uint32_t length) {
    if (length > capacity_) {
      char* grown = static_cast<char*>(owns_ ? std::realloc(text_, length) : std::malloc(length));
      if (grown == nullptr) {
        if (owns_) std::free(text_);
        text_ = nullptr;
        owns_ = false;
        length_ = 0;
        capacity_ = 0;
        return false;
      }
      text_ = grown;
      owns_ = true;
      capacity_ = length;
    }
    if (length > 0) std::memcpy(text_, text, length);
    length_ = length;
    return true;
  }

  char* GetText() { return text_; }
  uint32_t GetLength() const { return length_; }

 private:
  char* text_ = nullptr;
  uint32_t length_ = 0;
  bool owns_ = false;
  uint32_t capacity_ = 0;
};

RequestText g_request_text;

ErrorType MapParseStatus(int status) {
  switch (status) {
    case libcommon::parsing::kParseDone:
      return kErrNone;
    case libcommon::parsing::kParseNoMemory:
      return libqeld::kErrNoMemory;
    case libcommon::parsing::kParseNothing:
      return libqeld::kErrEmpty;
    default:
      return libqeld::kErrSyntax;
  }
}

}  // namespace

// The fixed line numbers of the error lines below are part of the logged text
// the application's support tools know, so they are given explicitly.

int QeldInternalInitialize(QeldMessageCallback callback, const char* trace_tokens, const char* data_path,
                           uint32_t memory_megabytes) {
  ErrorType error_ck = kErrNone;
  if (OsalInitialize() != 1) {
    error_ck = libqeld::kErrOutOfResources;
    QELD_ERROR_LINE_AT(error_ck, 124);
    return 0;
  }

  libqeld::debug::DebugTrace* trace = libqeld::debug::DebugTrace::GetInstance();
  error_ck = trace != nullptr ? trace->Construct() : libqeld::kErrNoMemory;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 126);
    return 0;
  }

  error_ck = libqeld::memory::MemoryManager::GetInstance()->Construct(memory_megabytes, kPageSize);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 129);
    return 0;
  }

  if (trace_tokens != nullptr) trace->RegisterTokens(trace_tokens);

  libqeld::io::DataCache* cache = libqeld::io::DataCache::GetInstance();
  // The constructor makes the new cache the process instance.
  if (cache == nullptr) cache = new libqeld::io::DataCache();
  error_ck = cache != nullptr ? cache->Construct() : libqeld::kErrNoMemory;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 135);
    return 0;
  }

  error_ck = RenderingEngineInterface::Create(RenderingEngineInterface::kTypeOpenGlEs2);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 137);
    return 0;
  }

  FontServer* font_server = FontServer::GetInstance();
  error_ck = font_server != nullptr ? font_server->Construct() : libqeld::kErrNoMemory;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 139);
    return 0;
  }

  Qeld* root = Qeld::GetInstance();
  if (root == nullptr) {
    error_ck = libqeld::kErrNoMemory;
  } else {
    libutils::VornString<> name;
    error_ck = name.Assign("Qeld") ? root->Construct(nullptr, name, callback, data_path) : libqeld::kErrNoMemory;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 141);
    return 0;
  }

  if (callback == nullptr) {
    // On the transport's default address, 127.0.0.1, not on all interfaces:
    // this control port has no authentication, and open to every network
    // the phone joins it would accept commands from anyone on that network.
    error_ck = root->StartCommunication(libqeld::api::Messaging::kDefaultPort);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE_AT(error_ck, 145);
      return 0;
    }
  }
  return 1;
}

int QeldInitGraphics(void) {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine == nullptr) {
    QELD_ERROR_LINE(libqeld::kErrNotInitialized);
    return 0;
  }
  if (engine->IsInitialised()) {
    QELD_ERROR_LINE_AT("Duplicated call to QeldInitGraphics\n", 55);
    return 0;
  }
  if (engine->InitGraphics() != kErrNone) return 0;
  Qeld* root = Qeld::GetInstance();
  return root != nullptr && root->InitGraphics() == kErrNone ? 1 : 0;
}

int QeldReleaseGraphics(void) {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine == nullptr || !engine->IsInitialised()) {
    QELD_ERROR_LINE_AT("Duplicated call to QeldReleaseGraphics\n", 73);
    return 0;
  }
  // The API objects let go of their graphics while the renderer is still up.
  Qeld* root = Qeld::GetInstance();
  if (root != nullptr) root->ReleaseGraphics();
  return engine->ReleaseGraphics() == kErrNone ? 1 : 0;
}

int QeldInvalidateGraphics(void) {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine == nullptr || !engine->IsInitialised()) {
    QELD_ERROR_LINE_AT("Duplicated call to QeldReleaseGraphics\n", 91);
    return 0;
  }
  // The context is gone: the renderer is marked down first.
  if (engine->ReleaseGraphics() != kErrNone) return 0;
  Qeld* root = Qeld::GetInstance();
  if (root != nullptr) root->ReleaseGraphics();
  return 1;
}

void QeldRender(void) {
  RenderingEngineInterface* engine = RenderingEngineInterface::GetInstance();
  if (engine == nullptr || !engine->IsInitialised()) {
    QELD_ERROR_LINE_AT("QeldRender called without a prior call to QeldInitGraphics\n", 109);
    return;
  }
  Qeld* root = Qeld::GetInstance();
  if (root == nullptr) return;
  root->Update();
  root->Render();
}

void QeldInternalRelease(void) {
  // A root that was never made is not made now just to be destroyed.
  if (Qeld::HasInstance()) {
    Qeld::GetInstance()->Destruct();
    Qeld::ReleaseInstance();
  }
  FontServer::DestroyInstance();
  RenderingEngineInterface::Destroy();
  delete libqeld::io::DataCache::GetInstance();
  libqeld::memory::MemoryManager::DestroyInstance();
  OsalRelease();
}

int QeldProcessMessage(const char* text) {
  if (text == nullptr) return 0;
  Qeld* root = Qeld::GetInstance();
  if (root == nullptr) return 0;
  size_t length = std::strlen(text);
  if (length > UINT32_MAX) return 0;
  const uint32_t n = static_cast<uint32_t>(length);
  if (root->LogMessage(text, n) != kErrNone) return 0;
  if (!g_request_text.Assign(text, n)) return 0;

  // The request ends at the first line feed byte. In UTF-8 the byte 0x0A
  // never occurs inside a multi-byte sequence, so finding the byte is the
  // same as finding the code point, and a truncated sequence at the end of
  // the text cannot carry the search past it.
  char* line = g_request_text.GetText();
  char* line_feed = n > 0 ? static_cast<char*>(std::memchr(line, '\n', n)) : nullptr;
  if (line_feed == nullptr) return 0;
  *line_feed = '\0';

  libqeld::api::InputMessage request;
  ErrorType error = MapParseStatus(request.Parse(line, static_cast<uint32_t>(line_feed - line)));
  if (error != kErrNone) return 0;
  return root->ProcessMessage(&request) == kErrNone ? 1 : 0;
}

int32_t QeldOnLowMemory(void) { return libqeld::memory::MemoryManager::GetInstance()->OnLowMemory(); }
