/*
 * Builds the layer's process-wide services step by step and takes them down again, with g_platform
 * holding the two delegates allocated on the way. OsalInitialize runs StartSequence, which stops
 * at the first failing step and undoes nothing; OsalRelease clears up, after a partial start too.
 * g_platform has no lock, so the two calls must not overlap.
 */
#include "osal/osal_init.h"

#include <new>

#include "osal/osal_http.h"
#include "osal/osal_socket.h"
#include "osal/osal_thread.h"
#include "osal/osal_timer.h"

namespace osal {
namespace {

struct Platform {
  TimerManagerDelegate* timer_delegate = nullptr;
  CurlWebManagerDelegate* web_manager = nullptr;
};

Platform* g_platform = nullptr;

bool StartSequence(Platform* platform) {
  if (OsalThreadRegistryCreate() != 1) return false;
  if (OsalNetworkLoopCreate() != 1) return false;
  if (OsalTimerManagerCreate() != 1) return false;
  TimerManager* manager = GetTimerManager();
  platform->timer_delegate = new (std::nothrow) TimerManagerDelegate(manager);
  if (platform->timer_delegate == nullptr || !platform->timer_delegate->Start()) return false;
  manager->SetDelegate(platform->timer_delegate);
  if (OsalWebManagerHolderCreate() != 1) return false;
  platform->web_manager = new (std::nothrow) CurlWebManagerDelegate(WebRequestFinished, nullptr);
  if (platform->web_manager == nullptr || !platform->web_manager->Start()) return false;
  OsalWebManagerRegister(platform->web_manager);
  return true;
}

}  // namespace
}  // namespace osal

int OsalInitialize(void) {
  using osal::g_platform;
  if (g_platform == nullptr) {
    g_platform = new (std::nothrow) osal::Platform();
    if (g_platform == nullptr) return 0;
  } else if (g_platform->timer_delegate != nullptr || g_platform->web_manager != nullptr) {
    // Already started (or partly started): the registry exists, so the
    // start sequence would fail at its first step anyway.
    return 0;
  }
  return osal::StartSequence(g_platform) ? 1 : 0;
}

void OsalRelease(void) {
  using osal::g_platform;
  if (g_platform == nullptr) return;
  // Threads are joined first, so that none of them still uses a service deleted below.
  OsalThreadShutdown();
  // The manager lets go of the delegate before it is deleted and would otherwise keep a dangling
  // pointer.
  if (osal::TimerManager* manager = osal::GetTimerManager()) manager->SetDelegate(nullptr);
  delete g_platform->timer_delegate;
  OsalTimerManagerDestroy();
  delete g_platform->web_manager;
  OsalWebManagerHolderDestroy();
  OsalNetworkLoopDestroy();
  delete g_platform;
  g_platform = nullptr;
}
