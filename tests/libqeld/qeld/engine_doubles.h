// Test doubles of the parts behind the engine's entry points: a rendering
// engine, the font server and the API root object. They record every call in
// one ordered event list and fail on request, so a test can check what the
// entry points asked of whom and in which order.
//
// The root double is real where it matters: it builds the engine's own
// transports (Messaging on a TCP port, or MessagingC with the client's
// function) and answers requests through them with the scripted operations
// of the transport tests (Echo, Get, ...), so a client really talks to it.
//
// Events (in call order):
//   "renderer.Construct", "renderer.InitGraphics", "renderer.ReleaseGraphics",
//   "renderer.destroyed", "fonts.created", "fonts.Construct",
//   "fonts.destroyed", "root.created", "root.Construct <name> tcp|callback
//   <data path>", "root.StartCommunication <port>", "root.LogMessage <text>",
//   "root.ProcessMessage <number> <path> <operation>", "root.InitGraphics",
//   "root.ReleaseGraphics", "root.Update", "root.Render", "root.Destruct",
//   "root.destroyed".
#ifndef TESTS_LIBQELD_QELD_ENGINE_DOUBLES_H_
#define TESTS_LIBQELD_QELD_ENGINE_DOUBLES_H_

#include <string>
#include <vector>

#include "libqeld/base/error_type.h"

namespace libqeld {
namespace testing {

// What the doubles answer; kErrNone everywhere by default.
struct DoubleResults {
  // RenderingEngineInterface's engine making (kErrNotSupported: no engine).
  ErrorType renderer_make = kErrNone;
  ErrorType renderer_construct = kErrNone;
  ErrorType renderer_init_graphics = kErrNone;
  ErrorType font_server_construct = kErrNone;
  ErrorType root_construct = kErrNone;
  ErrorType root_log_message = kErrNone;
  ErrorType root_init_graphics = kErrNone;
  ErrorType root_process_message = kErrNone;
};

DoubleResults& Results();
// Default results and an empty event list.
void ResetDoubles();
std::vector<std::string> Events();
void ClearEvents();
// The events that start with `prefix`.
std::vector<std::string> EventsStartingWith(const std::string& prefix);

}  // namespace testing
}  // namespace libqeld

#endif  // TESTS_LIBQELD_QELD_ENGINE_DOUBLES_H_
