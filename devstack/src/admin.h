#pragma once

#include "settings.h"

#include <string>

namespace devstack {

// Applies the auth shim, then every migration not yet recorded; throws on failure.
void migrate(const Settings& settings);
// Loads the demo data (idempotent).
void seed(const Settings& settings);

} // namespace devstack
