/*
 * Runs HTTP transfers for OsalWebRequest objects on a manager's curl thread. Callers configure a
 * request under its mutex; start, cancel and limit changes go through the registered manager,
 * which writes a command to a pipe that wakes the thread. While it runs, that thread alone uses
 * the curl handles and the active list, and it reports progress and the final status through the
 * request's callback. A manager can register only while the holder exists, and a request starts
 * only while a manager is registered. Where locks nest, the request mutex is taken before the pipe
 * mutex.
 */
#include "osal/osal_http.h"

#include <curl/curl.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <utility>
#include <vector>

struct OsalWebRequest {
  // Also held while a command for the request is queued, so the order in the pipe matches the
  // order of the state changes.
  OsalMutex* mutex = nullptr;
  // Everything below is guarded by mutex.
  std::string url;
  OsalWebRequestCallback callback = nullptr;
  void* callback_data = nullptr;
  OsalWebRequestSource source = nullptr;
  void* source_data = nullptr;
  OsalWebRequestSink sink = nullptr;
  void* sink_data = nullptr;
  int state = kOsalWebRequestIdle;
  int32_t receive_limit = 0;  // bytes per second, 0: none
  int32_t send_limit = 0;
  std::vector<std::pair<std::string, std::string>> form_fields;  // in the order added
};

namespace osal {

// One active transfer of the curl thread.
struct Transfer {
  CurlWebManagerState* manager;
  CURL* easy;
  OsalWebRequest* request;
  curl_mime* form;
  // Taken when the transfer is made, so that WriteFunction can tell a request that had no sink,
  // whose response is discarded, from one whose sink was cleared by a release.
  bool has_sink;  // the response goes to the request's sink, else nowhere
};

// Commands on the pipe; each is written in one piece under the pipe mutex.
enum : uint32_t {
  kCommandStop = 0,
  kCommandStart = 1,
  kCommandCancel = 2,
  kCommandReceiveLimit = 3,
  kCommandSendLimit = 4,
};

// Travels as raw bytes, pointer included, which works because both ends of the pipe are in this
// process. A command is far smaller than PIPE_BUF, so the pipe takes it in one piece and the
// reader does not meet half of one.
struct WireCommand {
  uint32_t code;
  OsalWebRequest* request;
};

struct CurlWebManagerState {
  WebRequestFinishedHook hook = nullptr;
  void* hook_data = nullptr;
  std::atomic<bool> running{false};
  int pipe_read = -1;
  int pipe_write = -1;
  std::vector<Transfer*> active;  // curl thread only
  OsalMutex* pipe_mutex = nullptr;
  CURLM* multi = nullptr;
  OsalThread* thread = nullptr;
  bool curl_initialised = false;
};

namespace {

std::atomic<bool> g_holder_exists{false};
std::atomic<WebManagerDelegate*> g_web_manager{nullptr};

// The largest receive buffer libcurl uses when no receive limit is set.
constexpr long kDefaultBufferSize = CURL_MAX_WRITE_SIZE;
// How long the curl thread sleeps with transfers running when libcurl asks
// for nothing sooner; with none running it sleeps until a command comes.
constexpr int kTransferWaitMs = 1000;
constexpr int kIdleWaitMs = 24 * 60 * 60 * 1000;

void DestroyRequest(OsalWebRequest* request) {
  OsalMutexDestroy(request->mutex);
  delete request;
}

// The callback of a request released while running: frees it on its final
// status.
void FreeOnFinalStatus(OsalWebRequest* request, int status, int, void*) {
  if (status != kOsalWebStatusProgress) DestroyRequest(request);
}

bool IsBusyState(int state) { return state >= 2; }

// Needs a delegate whose Start succeeded, since the pipe and its mutex are used unchecked. Callers
// may hold a request's mutex, so this must not take one itself.
void WriteCommand(CurlWebManagerState* state, uint32_t code, OsalWebRequest* request) {
  WireCommand command{code, request};
  OsalMutexLock(state->pipe_mutex);
  const char* bytes = reinterpret_cast<const char*>(&command);
  size_t left = sizeof(command);
  while (left > 0) {
    ssize_t done = write(state->pipe_write, bytes, left);
    if (done < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bytes += done;
    left -= static_cast<size_t>(done);
  }
  OsalMutexUnlock(state->pipe_mutex);
}

// Calls the request's callback as it is now, outside the request's mutex.
void Notify(OsalWebRequest* request, int status, int percent) {
  // The callback is copied so that the mutex is free when it runs: it may call functions that take
  // the same mutex, and FreeOnFinalStatus destroys the mutex along with the request.
  OsalMutexLock(request->mutex);
  OsalWebRequestCallback callback = request->callback;
  void* data = request->callback_data;
  OsalMutexUnlock(request->mutex);
  if (callback != nullptr) callback(request, status, percent, data);
}

// The hook goes first: with WebRequestFinished as the hook, the request is already finished when
// its callback runs, so the callback can change, restart or release it. The request may be gone
// afterwards and must not be touched again.
void Finish(CurlWebManagerState* state, OsalWebRequest* request, int status) {
  if (state->hook != nullptr) state->hook(request, status, state->hook_data);
  Notify(request, status, 0);
}

// Compares addresses without following them, so it can be asked about a request that may already
// have been freed.
Transfer* FindTransfer(CurlWebManagerState* state, const OsalWebRequest* request) {
  for (Transfer* transfer : state->active) {
    if (transfer->request == request) return transfer;
  }
  return nullptr;
}

// The order matters: the easy handle leaves the multi handle before it is cleaned up, the form is
// freed after the easy handle that refers to it, and the transfer goes last because libcurl's
// callbacks receive its address.
void FreeTransfer(CurlWebManagerState* state, Transfer* transfer) {
  curl_multi_remove_handle(state->multi, transfer->easy);
  curl_easy_cleanup(transfer->easy);
  curl_mime_free(transfer->form);
  delete transfer;
}

void RemoveTransfer(CurlWebManagerState* state, Transfer* transfer) {
  state->active.erase(std::find(state->active.begin(), state->active.end(), transfer));
  FreeTransfer(state, transfer);
}

size_t ReadFunction(char* buffer, size_t size, size_t count, void* data) {
  Transfer* transfer = static_cast<Transfer*>(data);
  OsalWebRequest* request = transfer->request;
  OsalMutexLock(request->mutex);
  OsalWebRequestSource source = request->source;
  void* source_data = request->source_data;
  OsalMutexUnlock(request->mutex);
  // A release clears the source while the transfer may still be running; aborting ends the upload
  // without calling the former owner.
  if (source == nullptr) return CURL_READFUNC_ABORT;
  return source(request, buffer, size * count, source_data);
}

size_t WriteFunction(char* bytes, size_t size, size_t count, void* data) {
  Transfer* transfer = static_cast<Transfer*>(data);
  if (!transfer->has_sink) return size * count;
  OsalWebRequest* request = transfer->request;
  OsalMutexLock(request->mutex);
  OsalWebRequestSink sink = request->sink;
  void* sink_data = request->sink_data;
  OsalMutexUnlock(request->mutex);
  if (sink == nullptr) return 0;  // released: end the transfer
  return sink(request, bytes, size * count, sink_data);
}

// A known download size takes precedence over the upload size. The percentage is truncated: 50 of
// 200 bytes give 25, 2 of 3 give 66, and unknown totals give 0. Returning 0 tells libcurl to go
// on; cancelling goes through the pipe instead.
int ProgressFunction(void* data, curl_off_t download_total, curl_off_t downloaded, curl_off_t upload_total,
                     curl_off_t uploaded) {
  Transfer* transfer = static_cast<Transfer*>(data);
  int percent = 0;
  if (download_total != 0) {
    percent = static_cast<int>(static_cast<double>(downloaded) / static_cast<double>(download_total) * 100.0);
  } else if (upload_total != 0) {
    percent = static_cast<int>(static_cast<double>(uploaded) / static_cast<double>(upload_total) * 100.0);
  }
  Notify(transfer->request, kOsalWebStatusProgress, percent);
  return 0;
}

// A positive limit is also the requested buffer size, so 8000 bytes per second asks for an
// 8000-byte buffer; a limit of 0 brings the default back.
long BufferSizeFor(int32_t receive_limit) { return receive_limit > 0 ? receive_limit : kDefaultBufferSize; }

// Makes an active transfer of the request; false when it cannot be started.
bool CreateTransfer(CurlWebManagerState* state, OsalWebRequest* request) {
  if (FindTransfer(state, request) != nullptr) return false;

  // The settings are copied out so that the mutex is not held during the libcurl setup. Only the
  // presence of the source and sink is noted: the transfer callbacks read the pointers again on
  // each call, so that a release takes effect midway.
  OsalMutexLock(request->mutex);
  std::string url = request->url;
  int32_t receive_limit = request->receive_limit;
  int32_t send_limit = request->send_limit;
  bool has_source = request->source != nullptr;
  bool has_sink = request->sink != nullptr;
  std::vector<std::pair<std::string, std::string>> form_fields = request->form_fields;
  OsalMutexUnlock(request->mutex);

  Transfer* transfer = new (std::nothrow) Transfer{state, curl_easy_init(), request, nullptr, has_sink};
  if (transfer == nullptr) return false;
  CURL* easy = transfer->easy;
  if (easy == nullptr) {
    delete transfer;
    return false;
  }
  // After the first option that fails no more are set, and the single cleanup below handles every
  // case. libcurl copies the string, so the local url need not outlive this function.
  bool ok = curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK;
  // A URL with another scheme makes the transfer fail, so a request cannot be used to read a local
  // file URL.
  ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  // libcurl may otherwise use signals for name lookup timeouts, which does not suit a process with
  // several threads.
  ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  if (ok && receive_limit > 0) {
    ok = curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, BufferSizeFor(receive_limit)) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(receive_limit)) == CURLE_OK;
  }
  if (ok && send_limit > 0) {
    ok = curl_easy_setopt(easy, CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(send_limit)) == CURLE_OK;
  }
  // The progress callback and the form post use libcurl's current calls
  // (XFERINFO, mime): the older progress and form calls are deprecated and
  // carry the same values.
  ok = ok && curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
       curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, ProgressFunction) == CURLE_OK &&
       curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteFunction) == CURLE_OK &&
       curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer) == CURLE_OK;
  // A source makes the request an upload and form fields make it a form post; with neither it is a
  // plain download. The setters keep a source and form fields from being present together.
  if (ok && has_source) {
    ok = curl_easy_setopt(easy, CURLOPT_READFUNCTION, ReadFunction) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_READDATA, transfer) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L) == CURLE_OK;
  } else if (ok && !form_fields.empty()) {
    transfer->form = curl_mime_init(easy);
    ok = transfer->form != nullptr;
    for (size_t i = 0; ok && i < form_fields.size(); ++i) {
      curl_mimepart* part = curl_mime_addpart(transfer->form);
      // curl_mime_name and curl_mime_data copy their input, so the local form_fields may go out of
      // scope while the transfer runs.
      ok = part != nullptr && curl_mime_name(part, form_fields[i].first.c_str()) == CURLE_OK &&
           curl_mime_data(part, form_fields[i].second.c_str(), form_fields[i].second.size()) == CURLE_OK;
    }
    ok = ok && curl_easy_setopt(easy, CURLOPT_MIMEPOST, transfer->form) == CURLE_OK;
  }
  if (!ok || curl_multi_add_handle(state->multi, easy) != CURLM_OK) {
    curl_easy_cleanup(easy);
    curl_mime_free(transfer->form);
    delete transfer;
    return false;
  }
  state->active.push_back(transfer);
  return true;
}

// Passes the request's current limit on to its active transfer, if any.
void ApplyLimit(CurlWebManagerState* state, OsalWebRequest* request, bool send) {
  Transfer* transfer = FindTransfer(state, request);
  if (transfer == nullptr) return;
  OsalMutexLock(request->mutex);
  // The command carries no value. The limit is read when the command is carried out, so after two
  // quick changes both commands apply the newest one.
  int32_t limit = send ? request->send_limit : request->receive_limit;
  OsalMutexUnlock(request->mutex);
  if (send) {
    curl_easy_setopt(transfer->easy, CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(limit));
  } else {
    curl_easy_setopt(transfer->easy, CURLOPT_BUFFERSIZE, BufferSizeFor(limit));
    curl_easy_setopt(transfer->easy, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(limit));
  }
}

void ExecuteCommand(CurlWebManagerState* state, const WireCommand& command) {
  switch (command.code) {
    case kCommandStop:
      state->running.store(false);
      break;
    case kCommandStart:
      // OsalWebRequestStart reports only that the start was queued, so a failure here has to reach
      // the owner as a final status.
      if (!CreateTransfer(state, command.request)) Finish(state, command.request, kOsalWebStatusFailed);
      break;
    case kCommandCancel: {
      // Only a request with an active transfer is dereferenced: one without
      // may already have been freed by its owner.
      Transfer* transfer = FindTransfer(state, command.request);
      // If the request has already ended by itself, its final status has been given and the cancel
      // does nothing.
      if (transfer != nullptr) {
        RemoveTransfer(state, transfer);
        Finish(state, command.request, kOsalWebStatusCancelled);
      }
      break;
    }
    case kCommandReceiveLimit:
    case kCommandSendLimit:
      ApplyLimit(state, command.request, command.code == kCommandSendLimit);
      break;
    default:
      break;
  }
}

bool ReadCommand(int fd, WireCommand* command) {
  // The read end does not block, so an empty pipe gives -1 and the result is false. The drain loop
  // in the destructor ends that way.
  ssize_t got = read(fd, command, sizeof(*command));
  return got == static_cast<ssize_t>(sizeof(*command));
}

void CollectFinished(CurlWebManagerState* state) {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(state->multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    Transfer* transfer = nullptr;
    for (Transfer* candidate : state->active) {
      if (candidate->easy == message->easy_handle) transfer = candidate;
    }
    if (transfer == nullptr) continue;
    // libcurl's message becomes invalid once its handle is removed, so the result and the request
    // are taken out before RemoveTransfer.
    int status = message->data.result == CURLE_OK ? kOsalWebStatusSucceeded : kOsalWebStatusFailed;
    OsalWebRequest* request = transfer->request;
    // The transfer goes first: the callback may free or restart the request.
    RemoveTransfer(state, transfer);
    Finish(state, request, status);
  }
}

void CurlThread(void* argument) {
  CurlWebManagerState* state = static_cast<CurlWebManagerState*>(argument);
  while (state->running.load()) {
    struct curl_waitfd pipe_wait;
    pipe_wait.fd = state->pipe_read;
    pipe_wait.events = CURL_WAIT_POLLIN;
    pipe_wait.revents = 0;
    int timeout = state->active.empty() ? kIdleWaitMs : kTransferWaitMs;
    if (curl_multi_poll(state->multi, &pipe_wait, 1, timeout, nullptr) != CURLM_OK) continue;
    WireCommand command;
    // One command per wake-up; further ones keep the pipe readable.
    if ((pipe_wait.revents & CURL_WAIT_POLLIN) != 0 && ReadCommand(state->pipe_read, &command)) {
      ExecuteCommand(state, command);
    }
    int running_handles = 0;
    // Runs after a command too, which is what sets a newly added transfer going.
    curl_multi_perform(state->multi, &running_handles);
    CollectFinished(state);
  }
}

// Goes through the pipe because the thread may be asleep in curl_multi_poll, where clearing the
// running flag alone would not wake it. Commands queued earlier are carried out first, one per
// pass of the loop.
void CurlThreadStop(void* argument) {
  CurlWebManagerState* state = static_cast<CurlWebManagerState*>(argument);
  WriteCommand(state, kCommandStop, nullptr);
}

// Transfers that never end now: released requests are the layer's to free;
// the others become finished so that their owners can release them.
void Settle(OsalWebRequest* request, std::vector<OsalWebRequest*>* settled) {
  // A request met a second time is skipped, because the first visit may have freed it.
  if (std::find(settled->begin(), settled->end(), request) != settled->end()) return;
  settled->push_back(request);
  OsalMutexLock(request->mutex);
  bool released = request->state == kOsalWebRequestReleased;
  request->state = kOsalWebRequestFinished;
  OsalMutexUnlock(request->mutex);
  if (released) DestroyRequest(request);
}

}  // namespace

// Usable as the manager's finished hook. A progress status leaves the state alone; a final one
// makes the request finished, so it can take new settings or be started again.
void WebRequestFinished(OsalWebRequest* request, int status, void*) {
  if (status != kOsalWebStatusFailed && status != kOsalWebStatusSucceeded && status != kOsalWebStatusCancelled) return;
  OsalMutexLock(request->mutex);
  request->state = kOsalWebRequestFinished;
  OsalMutexUnlock(request->mutex);
}

int OsalWebManagerRegister(WebManagerDelegate* manager) {
  if (!g_holder_exists.load()) return 0;
  WebManagerDelegate* expected = nullptr;
  return g_web_manager.compare_exchange_strong(expected, manager) ? 1 : 0;
}

CurlWebManagerDelegate::CurlWebManagerDelegate(WebRequestFinishedHook hook, void* hook_data)
    : state_(new (std::nothrow) CurlWebManagerState()) {
  if (state_ != nullptr) {
    state_->hook = hook;
    state_->hook_data = hook_data;
  }
}

CurlWebManagerDelegate::~CurlWebManagerDelegate() {
  if (state_ == nullptr) return;
  WebManagerDelegate* self = this;
  // Unregistering comes first so that later calls no longer find this delegate. The exchange
  // leaves the pointer alone when another manager is the registered one.
  g_web_manager.compare_exchange_strong(self, nullptr);
  if (state_->thread != nullptr) {
    // Both return at once when the thread has already been joined.
    OsalThreadStop(state_->thread);
    OsalThreadJoin(state_->thread);
  }
  std::vector<OsalWebRequest*> settled;
  for (Transfer* transfer : state_->active) {
    OsalWebRequest* request = transfer->request;
    // FreeTransfer is used because RemoveTransfer would erase from the vector being walked. The
    // list may be touched here only because the curl thread has been joined.
    FreeTransfer(state_, transfer);
    Settle(request, &settled);
  }
  state_->active.clear();
  // Requests whose start never reached the thread are still alive; other
  // queued commands may name requests already freed and are not followed.
  WireCommand command;
  while (state_->pipe_read >= 0 && ReadCommand(state_->pipe_read, &command)) {
    if (command.code == kCommandStart) Settle(command.request, &settled);
  }
  if (state_->pipe_read >= 0) close(state_->pipe_read);
  if (state_->pipe_write >= 0) close(state_->pipe_write);
  OsalMutexDestroy(state_->pipe_mutex);
  // The easy handles are already gone at this point; the multi handle has to follow them, and the
  // global cleanup comes after every other libcurl call.
  if (state_->multi != nullptr) curl_multi_cleanup(state_->multi);
  if (state_->curl_initialised) curl_global_cleanup();
  delete state_;
}

bool CurlWebManagerDelegate::Start() {
  // A delegate that already has a thread is not started again. When a later step fails, what was
  // made so far stays in state_ for the destructor to free.
  if (state_ == nullptr || state_->thread != nullptr) return false;
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
  state_->curl_initialised = true;
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return false;
  state_->pipe_read = pipe_ends[0];
  state_->pipe_write = pipe_ends[1];
  // The read end never blocks: the thread reads only when poll says so, and
  // the destructor drains what is left.
  fcntl(state_->pipe_read, F_SETFL, fcntl(state_->pipe_read, F_GETFL) | O_NONBLOCK);
  state_->pipe_mutex = OsalMutexCreate();
  state_->multi = curl_multi_init();
  if (state_->pipe_mutex == nullptr || state_->multi == nullptr) return false;
  // Must be set before the thread runs, or it would leave its loop at once.
  state_->running.store(true);
  state_->thread = OsalThreadCreate(kOsalThreadDefaultStackSize, kOsalThreadPriorityMiddle, "curl thread",
                                    CurlThread, state_, CurlThreadStop, state_);
  if (state_->thread == nullptr) {
    state_->running.store(false);
    return false;
  }
  return OsalThreadStart(state_->thread) == 0;
}

void CurlWebManagerDelegate::StartRequest(OsalWebRequest* request) { WriteCommand(state_, kCommandStart, request); }

void CurlWebManagerDelegate::CancelRequest(OsalWebRequest* request) { WriteCommand(state_, kCommandCancel, request); }

void CurlWebManagerDelegate::UpdateRequestLimits(OsalWebRequest* request, bool send) {
  WriteCommand(state_, send ? kCommandSendLimit : kCommandReceiveLimit, request);
}

}  // namespace osal

using osal::g_web_manager;

int OsalWebManagerHolderCreate(void) {
  bool expected = false;
  return osal::g_holder_exists.compare_exchange_strong(expected, true) ? 1 : 0;
}

// Drops the pointer without deleting the manager, which stays with its owner. Afterwards requests
// no longer start, and registering fails until a holder is created again.
void OsalWebManagerHolderDestroy(void) {
  g_web_manager.store(nullptr);
  osal::g_holder_exists.store(false);
}

OsalWebRequest* OsalWebRequestCreate(void) {
  OsalWebRequest* request = new (std::nothrow) OsalWebRequest();
  if (request == nullptr) return nullptr;
  request->mutex = OsalMutexCreate();
  if (request->mutex == nullptr) {
    delete request;
    return nullptr;
  }
  return request;
}

namespace {

// Runs `change` on an idle or finished request under its mutex; 1 when it
// ran, 0 when the request is null or busy.
template <typename Change>
int ChangeSettings(OsalWebRequest* request, Change change) {
  if (request == nullptr) return 0;
  OsalMutexLock(request->mutex);
  // The test and the change share one locked section, so a start cannot slip in between them.
  bool idle = !osal::IsBusyState(request->state);
  if (idle) change(request);
  OsalMutexUnlock(request->mutex);
  return idle ? 1 : 0;
}

// The caller must hold the request's mutex. A URL alone is not enough: there must also be
// something to send or a sink to receive, and a sink by itself makes a plain download.
bool IsReadyLocked(const OsalWebRequest* request) {
  return !request->url.empty() &&
         (request->source != nullptr || request->sink != nullptr || !request->form_fields.empty());
}

}  // namespace

int OsalWebRequestSetUrl(OsalWebRequest* request, const char* url) {
  return ChangeSettings(request, [url](OsalWebRequest* r) { r->url = url != nullptr ? url : ""; });
}

int OsalWebRequestSetCallback(OsalWebRequest* request, OsalWebRequestCallback callback, void* user_data) {
  return ChangeSettings(request, [=](OsalWebRequest* r) {
    r->callback = callback;
    r->callback_data = user_data;
  });
}

int OsalWebRequestSetDownloadSink(OsalWebRequest* request, OsalWebRequestSink sink, void* user_data) {
  return ChangeSettings(request, [=](OsalWebRequest* r) {
    r->sink = sink;
    r->sink_data = user_data;
  });
}

int OsalWebRequestSetUploadSource(OsalWebRequest* request, OsalWebRequestSource source, void* user_data) {
  return ChangeSettings(request, [=](OsalWebRequest* r) {
    r->source = source;
    r->source_data = user_data;
    // A source and form fields exclude each other and the later call wins. Setting a null source
    // therefore also serves to empty the field list.
    r->form_fields.clear();
  });
}

int OsalWebRequestAddFormField(OsalWebRequest* request, const char* name, const char* value) {
  if (name == nullptr || value == nullptr) return 0;
  return ChangeSettings(request, [=](OsalWebRequest* r) {
    r->form_fields.emplace_back(name, value);
    r->source = nullptr;
    r->source_data = nullptr;
  });
}

int OsalWebRequestIsReady(OsalWebRequest* request) {
  if (request == nullptr) return 0;
  OsalMutexLock(request->mutex);
  bool ready = IsReadyLocked(request);
  OsalMutexUnlock(request->mutex);
  return ready ? 1 : 0;
}

int OsalWebRequestIsBusy(OsalWebRequest* request) {
  if (request == nullptr) return 0;
  OsalMutexLock(request->mutex);
  bool busy = osal::IsBusyState(request->state);
  OsalMutexUnlock(request->mutex);
  return busy ? 1 : 0;
}

int OsalWebRequestGetState(OsalWebRequest* request) {
  if (request == nullptr) return -1;
  OsalMutexLock(request->mutex);
  int state = request->state;
  OsalMutexUnlock(request->mutex);
  return state;
}

int OsalWebRequestStart(OsalWebRequest* request) {
  if (request == nullptr) return 0;
  osal::WebManagerDelegate* manager = g_web_manager.load();
  OsalMutexLock(request->mutex);
  bool start = manager != nullptr && IsReadyLocked(request) && !osal::IsBusyState(request->state);
  if (start) {
    request->state = kOsalWebRequestRunning;
    // Queued under the request's mutex so that a later cancel or limit
    // change of this request always follows it in the pipe.
    manager->StartRequest(request);
  }
  OsalMutexUnlock(request->mutex);
  return start ? 1 : 0;
}

void OsalWebRequestCancel(OsalWebRequest* request) {
  if (request == nullptr) return;
  osal::WebManagerDelegate* manager = g_web_manager.load();
  OsalMutexLock(request->mutex);
  if (request->state == kOsalWebRequestRunning && manager != nullptr) {
    // The curl thread may act on the command at once, but WebRequestFinished needs this mutex to
    // store the finished state, so the assignment below cannot overwrite it. A second cancel finds
    // the state changed and sends nothing.
    manager->CancelRequest(request);
    request->state = kOsalWebRequestCancelling;
  }
  OsalMutexUnlock(request->mutex);
}

namespace {

// Accepted in every state: the value is kept for the next start and passed to the curl thread only
// while the request runs. 0 removes the limit.
int SetLimit(OsalWebRequest* request, int32_t bytes_per_second, bool send) {
  if (request == nullptr || bytes_per_second < 0) return 0;
  osal::WebManagerDelegate* manager = g_web_manager.load();
  OsalMutexLock(request->mutex);
  (send ? request->send_limit : request->receive_limit) = bytes_per_second;
  if (request->state == kOsalWebRequestRunning && manager != nullptr) manager->UpdateRequestLimits(request, send);
  OsalMutexUnlock(request->mutex);
  return 1;
}

}  // namespace

int OsalWebRequestSetReceiveLimit(OsalWebRequest* request, int32_t bytes_per_second) {
  return SetLimit(request, bytes_per_second, false);
}

int OsalWebRequestSetSendLimit(OsalWebRequest* request, int32_t bytes_per_second) {
  return SetLimit(request, bytes_per_second, true);
}

void OsalWebRequestRelease(OsalWebRequest* request) {
  if (request == nullptr) return;
  osal::WebManagerDelegate* manager = g_web_manager.load();
  OsalMutexLock(request->mutex);
  int state = request->state;
  if (state == kOsalWebRequestRunning && manager != nullptr) {
    // From here the layer owns the request, and the final status that follows the cancel frees it
    // through this callback. Clearing the source and sink keeps later transfer callbacks from
    // picking up the former owner's functions and data.
    request->callback = osal::FreeOnFinalStatus;
    request->callback_data = nullptr;
    request->source = nullptr;
    request->source_data = nullptr;
    request->sink = nullptr;
    request->sink_data = nullptr;
    manager->CancelRequest(request);
    request->state = kOsalWebRequestReleased;
    OsalMutexUnlock(request->mutex);
    return;
  }
  OsalMutexUnlock(request->mutex);
  // Idle or finished, or running with no manager left to end it.
  if (state == kOsalWebRequestIdle || state == kOsalWebRequestFinished || state == kOsalWebRequestRunning) {
    // Runs after the unlock because it destroys the mutex itself.
    osal::DestroyRequest(request);
  }
}
