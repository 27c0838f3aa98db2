// The API root object as a test double, shared by the entry-point tests and
// the JVM tests' build of libkj8 (it needs no test framework). With the
// other doubles (tests/libqeld/qeld/engine_doubles.h) it records every call
// in one ordered event list and fails on request, so a test can check what
// the entry points asked of whom and in which order.
//
// It is real where it matters: it builds the engine's own transports
// (Messaging on a TCP port, or MessagingC with the client's function) and
// answers requests through them with the scripted operations of the
// transport tests (Echo, Get, ...), so a client really talks to it; and each
// frame draws a known scene through whatever rendering engine runs: the frame
// cleared to kSceneBackground and a triangle of kSceneTriangle over the lower
// left half (corners (-1,-1), (1,-1), (-1,1)).
//
// Root events (in call order): "root.created", "root.Construct <name>
// tcp|callback <data path>[ with parent]", "root.StartCommunication <port>",
// "root.LogMessage <text>", "root.ProcessMessage <number> <path>
// <operation>", "root.InitGraphics", "root.ReleaseGraphics", "root.Update",
// "root.Render", "root.Destruct", "root.destroyed".
//
// One root at a time; the event list and the results may be used from any
// thread.
#ifndef TESTS_LIBQELD_QELD_ROOT_DOUBLE_H_
#define TESTS_LIBQELD_QELD_ROOT_DOUBLE_H_

#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/graphics/color.h"

namespace libqeld {
namespace testing {

constexpr graphics::Color kSceneBackground = {20, 40, 60, 255};
constexpr graphics::Color kSceneTriangle = {200, 30, 30, 255};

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
void RecordEvent(const std::string& event);
std::vector<std::string> Events();
void ClearEvents();
// The events that start with `prefix`.
std::vector<std::string> EventsStartingWith(const std::string& prefix);

// The data directory the last root construction was handed ("(none)" for
// none).
std::string RootDataPath();

}  // namespace testing
}  // namespace libqeld

#endif  // TESTS_LIBQELD_QELD_ROOT_DOUBLE_H_
