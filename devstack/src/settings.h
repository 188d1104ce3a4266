#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace devstack {

// The dev default secret; a deployment that matters sets VELMORA_JWT_SECRET instead.
extern const char* const kDefaultJwtSecret;

struct Settings
{
    int port = 54321;
    std::string db; // libpq connection string
    std::string jwt_secret;
    std::string site_url;                    // where the auth redirect page lives
    std::vector<std::string> redirect_allow; // allowed redirect_to prefixes
    bool autoconfirm = true;
    int refresh_reuse_seconds = 10;
    int jwt_expiry_seconds = 3600;
    int flow_state_seconds = 300;
    bool worker_enabled = true;
    int worker_pace_ms = 3000;
    int http_threads = 32;
    int db_pool_size = 8;
    std::size_t max_body_bytes = 1024 * 1024;
    std::string ai_base_url;
    std::string ai_api_key;
    std::string ai_model;
    std::string demo_email;
    std::string demo_password;
    std::string second_email;
    std::string second_password;
    std::string migrations_dir;

    // Reads VELMORA_* variables; throws std::runtime_error on a value that does not parse.
    static Settings from_env();
};

} // namespace devstack
