#pragma once

#include "settings.h"

namespace devstack {

// Runs the HTTP server and the task worker until SIGINT or SIGTERM; returns the exit status.
int serve(const Settings& settings);

} // namespace devstack
