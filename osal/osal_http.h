// Asynchronous HTTP transfers.
//
// A caller builds an OsalWebRequest (URL, an upload source, a download sink or
// form fields, optional speed limits, a callback), starts it, and is told its
// progress and its end through the callback. Every transfer runs on the one
// thread "curl thread" through libcurl's multi interface; the request
// functions reach that thread only through a command pipe, so libcurl is used
// on that thread alone. Only http and https URLs are transferred, and TLS
// peers are always verified.
//
// Request functions may be called from any thread; the request's mutex
// guards its fields. The callback, the source and the sink run on "curl
// thread" without that mutex held, so they may call the request functions
// (typically OsalWebRequestRelease on a final status, which then frees the
// request at once).
//
// What is sent: an upload source gives the body; else form fields give a
// multipart form post (fields in the order added); else the request is a
// download. The response goes to the download sink when one is set and is
// discarded otherwise.
#ifndef OSAL_OSAL_HTTP_H_
#define OSAL_OSAL_HTTP_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OsalWebRequest OsalWebRequest;

// Request states.
enum {
  kOsalWebRequestIdle = 0,
  kOsalWebRequestFinished = 1,  // a final status was delivered
  kOsalWebRequestRunning = 3,
  kOsalWebRequestCancelling = 4,
  kOsalWebRequestReleased = 5,  // released while running; frees itself
};

// Callback statuses.
enum {
  kOsalWebStatusFailed = 0,
  kOsalWebStatusSucceeded = 1,
  kOsalWebStatusCancelled = 3,
  kOsalWebStatusProgress = 4,  // percent 0..100; 0 with the other statuses
};

typedef void (*OsalWebRequestCallback)(OsalWebRequest* request, int status, int percent, void* user_data);
// Writes at most `maximum` bytes into `buffer`; returns the count, 0 at the
// end of the data.
typedef size_t (*OsalWebRequestSource)(OsalWebRequest* request, void* buffer, size_t maximum, void* user_data);
// Consumes downloaded bytes; returns the count consumed. Any other value
// fails the transfer.
typedef size_t (*OsalWebRequestSink)(OsalWebRequest* request, const void* bytes, size_t count, void* user_data);

// A request in state 0, or null.
OsalWebRequest* OsalWebRequestCreate(void);
// The setters store their values and return 1, or 0 while the request is
// busy (state 3 and above) or null.
int OsalWebRequestSetUrl(OsalWebRequest* request, const char* url);
int OsalWebRequestSetCallback(OsalWebRequest* request, OsalWebRequestCallback callback, void* user_data);
int OsalWebRequestSetDownloadSink(OsalWebRequest* request, OsalWebRequestSink sink, void* user_data);
// Also discards every form field.
int OsalWebRequestSetUploadSource(OsalWebRequest* request, OsalWebRequestSource source, void* user_data);
// Appends a field and clears the upload source.
int OsalWebRequestAddFormField(OsalWebRequest* request, const char* name, const char* value);
// 1 when the URL is set and there is an upload source, a download sink or a
// form field.
int OsalWebRequestIsReady(OsalWebRequest* request);
// 1 while the request runs (state 3 and above).
int OsalWebRequestIsBusy(OsalWebRequest* request);
// The current state (for diagnostics and tests); -1 for null.
int OsalWebRequestGetState(OsalWebRequest* request);
// Starts a ready request in state 0 or 1; 1 when started, else 0 (also when
// there is no web manager).
int OsalWebRequestStart(OsalWebRequest* request);
// Asks a running request to end; its callback then gets status 3 (or its
// final status, if it ended first).
void OsalWebRequestCancel(OsalWebRequest* request);
// Bytes per second, 0 for no limit. 0 for a null request or a negative
// limit; else stores it (passing it on to a running transfer) and returns 1.
int OsalWebRequestSetReceiveLimit(OsalWebRequest* request, int32_t bytes_per_second);
int OsalWebRequestSetSendLimit(OsalWebRequest* request, int32_t bytes_per_second);
// Idle or finished: frees the request now. Running: no callback, source or
// sink of the owner runs any more; the layer frees the request once the
// transfer has ended. While a cancel is pending: nothing (the owner releases
// it when the final status arrives).
void OsalWebRequestRelease(OsalWebRequest* request);

// The process-wide holder of the web manager.
int OsalWebManagerHolderCreate(void);
void OsalWebManagerHolderDestroy(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus

#include "osal/osal_thread.h"

namespace osal {

// The interface requests use to reach the thread that runs them. Each
// operation only queues a command.
class WebManagerDelegate {
 public:
  virtual ~WebManagerDelegate() = default;
  virtual void StartRequest(OsalWebRequest* request) = 0;
  virtual void CancelRequest(OsalWebRequest* request) = 0;
  virtual void UpdateRequestLimits(OsalWebRequest* request, bool send) = 0;
};

// Called on the curl thread before a request's callback gets a status.
typedef void (*WebRequestFinishedHook)(OsalWebRequest* request, int status, void* data);

// The request-finished hook of the platform layer: a final status (0, 1 or
// 3) makes the request finished (state 1).
void WebRequestFinished(OsalWebRequest* request, int status, void* data);

// Registers the manager in the holder. 1, or 0 when there is no holder or it
// already has one.
int OsalWebManagerRegister(WebManagerDelegate* manager);

struct CurlWebManagerState;

// Runs every transfer on "curl thread". Destroying it stops and joins the
// thread if it still runs and removes the remaining transfers without
// callbacks (requests released while running are freed).
class CurlWebManagerDelegate : public WebManagerDelegate {
 public:
  CurlWebManagerDelegate(WebRequestFinishedHook hook, void* hook_data);
  ~CurlWebManagerDelegate() override;
  CurlWebManagerDelegate(const CurlWebManagerDelegate&) = delete;
  CurlWebManagerDelegate& operator=(const CurlWebManagerDelegate&) = delete;

  // Creates the command pipe, the pipe mutex, the multi handle and the
  // thread, and starts it. false on failure.
  bool Start();
  void StartRequest(OsalWebRequest* request) override;
  void CancelRequest(OsalWebRequest* request) override;
  void UpdateRequestLimits(OsalWebRequest* request, bool send) override;

 private:
  CurlWebManagerState* state_;
};

}  // namespace osal

#endif  // __cplusplus

#endif  // OSAL_OSAL_HTTP_H_
