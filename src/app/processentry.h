#pragma once

#include "app/application.h"

namespace velmora {

// The process entry around runApplication. Qt sees the program name only: the program takes no
// options, so Qt's own (-reverse, -qwindowtitle, ...) must not act; the deep-link intake gets the
// arguments as given. A fatal failure inside Qt, from the construction of the application object
// on (no display, no platform plugin), ends the process with one line on the standard error
// stream and status 101, like every other failure to start.
int runProcess(int argc, char** argv, const StartupHooks& hooks = {});

} // namespace velmora
