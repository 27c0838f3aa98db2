/*
 * Serves one VMX connection from greeting to teardown. ServeVmx_Thread creates the context, the
 * shutdown pipe and the device descriptor, and SetupMonitor turns the request into a loaded
 * monitor that VCPU_Run enters for the first time. If the monitor comes back to the host,
 * VCPUThread takes over the entries while the service thread sleeps in WaitForEnd. Whatever the
 * outcome, EndInstance then stops and joins the VCPU thread before it releases what both threads
 * use.
 */
#include "qvhd/vmx.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qvhd/daemon_helpers.h"
#include "qvhd/exit.h"
#include "qvhd/logging.h"
#include "qvhd/monitor_core.h"
#include "qvhd/monitor_loader.h"
#include "qvhd/qvhkm.h"

namespace qvhd {
namespace {

// Reports for the VMX. With their terminators they take 9 and 11 bytes, which fits the 16-byte
// buffer in WaitForEnd; a longer text would need a larger buffer there.
constexpr char kMonCrash[] = "MonCrash";
constexpr char kMonitorOk[] = "Monitor OK";

// Sends the text with its terminator through the pipe that WaitForEnd polls. A failure is only
// logged, since the caller is finishing anyway.
void SendShutdown(MonitorContext* context, const char* message, const char* who) {
  size_t length = strlen(message) + 1;
  if (write(context->shutdownWrite, message, length) != static_cast<ssize_t>(length)) {
    Log(kLogError, "%s: failed to send shutdown request: %s\n", who, strerror(errno));
  }
}

// Builds the address space and loads the monitor; returns the start status.
uint16_t SetupMonitor(MonitorContext* context, uint8_t* request) {
  const char* kName = "SetupMonitor";
  // The type field has no terminator of its own: it is read within its bytes.
  const char* type = reinterpret_cast<const char*>(request + kVmxMonitorType);
  const MonitorOps* ops = MonitorOpsForType(type, kVmxMonitorTypeSize);
  if (ops == nullptr) {
    // A type that fills all 14 bytes has no terminator, so the copy has 15 bytes and strnlen stops
    // at the field's end.
    char shown[kVmxMonitorTypeSize + 1];
    size_t used = strnlen(type, kVmxMonitorTypeSize);
    memcpy(shown, type, used);
    shown[used] = '\0';
    Log(kLogError, "%s: Monitor type '%s' not recognized.\n", kName, shown);
    return kVmxNotLoaded;
  }
  ops->init(context);
  // The paths fill bytes 4 to 131 and 132 to 259 of the request. Forcing the last byte of each,
  // 131 and 259, to zero keeps the string reads below inside their field.
  request[kVmxMonitorPath + kVmxPathSize - 1] = '\0';
  request[kVmxSignaturePath + kVmxPathSize - 1] = '\0';
  const char* monitor = reinterpret_cast<const char*>(request + kVmxMonitorPath);
  const char* signature = reinterpret_cast<const char*>(request + kVmxSignaturePath);
  LogInfo("Loading monitor %s\n", monitor);
  if (Module_LoadMonitorModule(context, monitor, signature) == 0 || context->wsp == nullptr) {
    Log(kLogError, "%s: Monitor is not loaded.\n", kName);
    return kVmxNotLoaded;
  }
  uint8_t policy = request[kVmxInterruptPolicy];
  // The policy must be in the world switch page before VCPU_Run, which enters the monitor at once.
  WspPut8(context->wsp, kWspInterruptPolicy, policy);
  LogInfo("%s: monitor will %s interrupts as much as possible\n", kName,
          policy != 0 ? "allow" : "block");
  // Set before VCPU_Run, which clears it again if the monitor does not return to the host.
  // EndInstance joins the VCPU thread only while it is set.
  context->loaded = 1;
  VCPU_Run(context);
  return WspGet16(context->wsp, kWspStatus);
}

// Waits for the VMX to go or the VCPU side to report, and forwards the report.
void WaitForEnd(MonitorContext* context, int peer) {
  const char* kName = "ServeVmx_Thread";
  struct pollfd watched[2] = {{context->shutdownRead, POLLIN, 0}, {peer, POLLIN, 0}};
  int ready;
  do {
    ready = poll(watched, 2, -1);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    Log(kLogError, "%s: select failed: %s.\n", kName, strerror(errno));
    return;
  }
  // The pipe is looked at first, so a report that is already waiting is still sent on when the VMX
  // socket is ready as well.
  if (watched[0].revents != 0) {
    char message[16];
    ssize_t got = read(context->shutdownRead, message, sizeof message);
    if (got <= 0) {
      Log(kLogError, "%s: read(local pipe) failed: %s.\n", kName, got < 0 ? strerror(errno) : "");
      return;
    }
    char shown[sizeof message + 1];
    memcpy(shown, message, static_cast<size_t>(got));
    shown[got] = '\0';
    ssize_t sent = send(peer, message, static_cast<size_t>(got), MSG_NOSIGNAL);
    if (sent == got) {
      LogInfo("Sent %s to vmx.\n", shown);
    } else {
      Log(kLogWarning, "Sent %s to vmx failed: %s.\n", shown, strerror(errno));
    }
    return;
  }
  char byte;
  // After the start reply no further data is expected from the VMX: 0 means it closed the
  // connection, and any byte is a protocol error. MSG_DONTWAIT keeps the call from blocking if
  // poll reported only an error condition.
  ssize_t got = recv(peer, &byte, 1, MSG_DONTWAIT);
  if (got == 0) {
    LogInfo("VMX terminated.\n");
  } else if (got > 0) {
    Log(kLogError, "VMX protocoll error.\n");
  } else {
    Log(kLogError, "%s: recv failed: %s.\n", kName, strerror(errno));
  }
}

// Runs on the service thread for every outcome, including a monitor that was never loaded. The
// device, the pipe and the world switch page are released only after the join, because the VCPU
// thread uses them until it ends.
void EndInstance(MonitorContext* context) {
  if (context->loaded != 0) {
    // `stop` is set before the abort, so a VCPU thread that comes out of the monitor with cause 0
    // sees it and does not enter again.
    context->stop.exchange(1);
    Qvhkm_AbortMonitor(context->device);
    sched_yield();
    if (pthread_join(context->vcpuThread, nullptr) != 0) {
      Log(kLogError, "%s: failed to join thread\n", "ServeVmx_Thread");
    }
  }
  if (context->ops.release != nullptr) context->ops.release(context);
  if (context->wsp != nullptr) {
    MapMA_Rel(context->wsp);
    context->wsp = nullptr;
  }
  Qvhkm_Close(context->device);
  close(context->shutdownWrite);
  close(context->shutdownRead);
}

}  // namespace

// Re-enters the monitor while it returns cause 0. Only kExitReturnToHost leads to a VCPU thread;
// any other cause leaves a crash report in the pipe, which WaitForEnd finds after the start reply
// has been sent.
void VCPU_Run(MonitorContext* context) {
  const char* kName = "VCPU_Run";
  LogInfo("%s: Switching to Monitor for the first time...\n", kName);
  int cause;
  for (;;) {
    if (context->stop.load() != 0) {
      cause = kExitReturnToHost;
      break;
    }
    cause = Qvhkm_RunMonitor(context->device);
    if (cause != 0) break;
  }
  if (cause == kExitReturnToHost) {
    LogInfo("%s: Master socket is functional.\n", kName);
    if (QvhdThread_CreateThread(&context->vcpuThread, VCPUThread, context) != 0) {
      QVHD_FATAL("vcpu");
    }
    return;
  }
  // The monitor never came back to the host: no VCPU thread to join.
  context->loaded = 0;
  SendShutdown(context, kMonCrash, kName);
}

// Enters the monitor until `stop` is set or a nonzero cause comes back, then sends exactly one
// report. The context must outlive the thread, which EndInstance ensures by joining it.
void* VCPUThread(void* argument) {
  MonitorContext* context = static_cast<MonitorContext*>(argument);
  char name[16];
  snprintf(name, sizeof name, "VCPUThread-%d", static_cast<int>(WspGet32(context->wsp, kWspVmId)));
  prctl(PR_SET_NAME, name, 0, 0, 0);
  LogInfo("%s: Switching to Monitor to run...\n", name);
  int cause;
  const char* message;
  for (;;) {
    if (context->stop.load() != 0) {
      cause = 0;
      message = kMonitorOk;
      break;
    }
    cause = Qvhkm_RunMonitor(context->device);
    if (cause == 0) continue;
    if (cause == kExitVmmFatalError) {
      Log(kLogError, "Monitor reported an error. Dumping core.");
      // The core files are written before the report is sent, so the VMX hears of the crash only
      // once the dump call has returned.
      WriteMonCoreFileSet(context, "vmm");
      message = kMonCrash;
    } else if (cause == kExitVmmFatalKnown) {
      // A known fatal error is reported as a crash too, but without a core dump.
      message = kMonCrash;
    } else {
      message = kMonitorOk;
    }
    break;
  }
  SendShutdown(context, message, "VCPUThread");
  LogInfo("%s: Monitor exited with %s\n", "VCPUThread", ExitCauseName(cause));
  return nullptr;
}

// Runs the whole conversation with one VMX. Every failure after the greeting falls through to the
// common cleanup at the end; `peer` itself is not closed here.
void ServeVmx_Thread(int peer) {
  const char* kName = "ServeVmx_Thread";
  uint8_t* request = static_cast<uint8_t*>(calloc(1, kVmxRequestSize));
  if (request == nullptr) QVHD_FATAL("serve_vmx");
  MonitorContext* context = new MonitorContext();
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    Log(kLogError, "%s: failed create shutdown pipes: %s\n", kName, strerror(errno));
    QVHD_FATAL("serve_vmx");
  }
  context->shutdownRead = pipe_ends[0];
  context->shutdownWrite = pipe_ends[1];
  context->device = Qvhkm_Open();

  bool wait = false;
  uint32_t greeting = kVmxBuildNumber;
  ssize_t sent = send(peer, &greeting, sizeof greeting, MSG_NOSIGNAL);
  if (sent != static_cast<ssize_t>(sizeof greeting)) {
    Log(kLogError, "%s: write failed: %s\n", kName, strerror(errno));
  } else {
    ssize_t got;
    do {
      got = recv(peer, request, kVmxRequestSize, 0);
    } while (got < 0 && errno == EINTR);
    uint32_t call = 0;
    // The buffer was zeroed at allocation, so after a failed or empty receive this reads 0. The
    // length checks below come first, and `call` counts only for a full 288-byte request.
    memcpy(&call, request, 4);
    if (got < 0) {
      Log(kLogError, "%s: recv failed: %s\n", kName, strerror(errno));
    } else if (got == 0) {
      Log(kLogWarning, "%s: broken pipe, VMX crashed?\n", kName);
    } else if (got != static_cast<ssize_t>(kVmxRequestSize)) {
      Log(kLogError, "%s: Bad message data length (%d should be %d)\n", kName,
          static_cast<int>(got), static_cast<int>(kVmxRequestSize));
    } else if (call != kVmxStartMonitor) {
      Log(kLogError, "%s: Unsupported API call: %d\n", kName, static_cast<int>(call));
    } else {
      uint16_t status = SetupMonitor(context, request);
      // The reply reuses the request buffer with the status in bytes 4 and 5, over the start of
      // the monitor path, which SetupMonitor has finished loading from. A monitor that is not
      // loaded answers 0xffff.
      memcpy(request + 4, &status, 2);
      sent = send(peer, request, kVmxRequestSize, MSG_NOSIGNAL);
      if (sent < 0) {
        Log(kLogError, "%s: write failed: %s\n", kName, strerror(errno));
      } else if (sent != static_cast<ssize_t>(kVmxRequestSize)) {
        Log(kLogWarning, "%s: Could not send msg. Broken pipe, VMX crashed?\n", kName);
      } else {
        // Set once the whole reply is out, also when the status is 0xffff; in that case the wait
        // normally ends when the VMX closes its socket.
        wait = true;
      }
    }
  }
  if (wait) WaitForEnd(context, peer);
  free(request);
  EndInstance(context);
  delete context;
}

}  // namespace qvhd
