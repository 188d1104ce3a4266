#pragma once

namespace devstack::sql {
// Generated at build time from devstack/sql/.
extern const char* const kAuthShim;
extern const char* const kDemo;
} // namespace devstack::sql
