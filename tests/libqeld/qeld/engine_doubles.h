// Test doubles of the parts behind the engine's entry points besides the
// root object (tests/libqeld/qeld/root_double.h): a rendering engine (left
// out where QELD_DOUBLES_WITH_REAL_RENDERER is defined) and the font server.
// They record their calls in the root double's event list and fail on
// request through its results.
//
// Events: "renderer.Construct", "renderer.InitGraphics",
// "renderer.ReleaseGraphics", "renderer.destroyed", "fonts.created",
// "fonts.Construct", "fonts.destroyed".
#ifndef TESTS_LIBQELD_QELD_ENGINE_DOUBLES_H_
#define TESTS_LIBQELD_QELD_ENGINE_DOUBLES_H_

#include "tests/libqeld/qeld/root_double.h"

#endif  // TESTS_LIBQELD_QELD_ENGINE_DOUBLES_H_
