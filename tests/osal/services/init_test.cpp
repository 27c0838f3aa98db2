#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <thread>

#include "osal/osal_http.h"
#include "osal/osal_init.h"
#include "osal/osal_socket.h"
#include "osal/osal_thread.h"
#include "osal/osal_timer.h"

namespace {

// Threads of this process, from /proc.
int ThreadCount() {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (struct dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

// Threads that ended on their own are reaped by the system shortly after
// they leave the registry; waits (boundedly) until the count drops to
// `expected`.
int ThreadCountSettledAt(int expected) {
  int count = ThreadCount();
  for (int i = 0; i < 500 && count != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = ThreadCount();
  }
  return count;
}

// A thread that has been joined can still be listed for a moment, until
// the system reaps it; waits (boundedly) until the count has held still
// for a while.
int StableThreadCount() {
  int count = ThreadCount();
  int still = 0;
  for (int i = 0; i < 500 && still < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int now = ThreadCount();
    still = now == count ? still + 1 : 0;
    count = now;
  }
  return count;
}

void Nothing(void*) {}

TEST(OsalInitTest, StartAndReleaseCanBeRepeatedAndLeaveNoThreads) {
  // A first start and release lets the runtime's own helper threads (a
  // sanitizer's background thread starts with the first thread) appear
  // before the count is taken; the rounds after it must leave none behind.
  ASSERT_EQ(1, OsalInitialize());
  OsalRelease();
  int before = StableThreadCount();
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(1, OsalInitialize()) << round;
    // The timer, network and curl threads run.
    EXPECT_GE(ThreadCount(), before + 3) << round;
    OsalRelease();
    EXPECT_EQ(before, ThreadCountSettledAt(before)) << round;
  }
}

TEST(OsalInitTest, SecondInitializeWithoutReleaseFailsAndChangesNothing) {
  ASSERT_EQ(1, OsalInitialize());
  int threads = ThreadCount();
  EXPECT_EQ(0, OsalInitialize());
  EXPECT_EQ(threads, ThreadCount());
  // What runs still works.
  OsalTimer* timer = OsalTimerCreate(Nothing, nullptr);
  EXPECT_NE(nullptr, timer);
  EXPECT_EQ(0, OsalTimerDestroy(timer));
  OsalRelease();
}

TEST(OsalInitTest, ReleaseWithoutInitializeDoesNothingAndServicesRefuseOutsideTheStartedState) {
  OsalRelease();
  EXPECT_EQ(nullptr, OsalTimerCreate(Nothing, nullptr));
  ASSERT_EQ(1, OsalThreadRegistryCreate());  // no registry was left behind
  OsalThreadShutdown();
  OsalSocket* socket = OsalSocketCreate(0, 0);
  ASSERT_NE(nullptr, socket);
  EXPECT_EQ(1, OsalSocketSetCallback(socket, kOsalSocketEventReadable, nullptr, nullptr));
  EXPECT_EQ(0, OsalSocketClose(socket));
  OsalWebRequest* request = OsalWebRequestCreate();
  OsalWebRequestSetUrl(request, "http://127.0.0.1:9/");
  OsalWebRequestAddFormField(request, "a", "b");
  EXPECT_EQ(0, OsalWebRequestStart(request));  // no web manager
  OsalWebRequestRelease(request);
}

}  // namespace
