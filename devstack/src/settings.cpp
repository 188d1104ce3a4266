/*
 * Builds the program's settings from environment variables, falling back to defaults that suit
 * local development. Small helpers read text, ranged numbers, booleans and comma-separated lists,
 * and throw with the variable's name when a value is unusable. Order matters in the main function,
 * because the site address is built from the port and the redirect list from the site address.
 */
#include "settings.h"

#include <cstdlib>
#include <stdexcept>

namespace devstack {

// The extern declaration in the header gives this constant external linkage; without it, a const
// at namespace scope would be private to this file.
const char* const kDefaultJwtSecret = "velmora-devstack-dev-only-jwt-secret-0123456789";

namespace {

// A variable set to an empty string counts as unset, so it cannot be used to blank out a default.
std::string env_or(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

long env_int(const char* name, long fallback, long min, long max)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        return fallback;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    // The whole value must be a number: "80x" and "80 " both throw. On overflow strtol returns the
    // largest or smallest long, which lies outside the ranges used below and is rejected too.
    if (*end != '\0' || n < min || n > max)
        throw std::runtime_error(std::string("setting ") + name + " is not a number in range");
    return n;
}

// The words are case-sensitive, so "True" throws rather than falling back.
bool env_bool(const char* name, bool fallback)
{
    std::string v = env_or(name, "");
    if (v.empty())
        return fallback;
    if (v == "1" || v == "true" || v == "on" || v == "yes")
        return true;
    if (v == "0" || v == "false" || v == "off" || v == "no")
        return false;
    throw std::runtime_error(std::string("setting ") + name + " is not a boolean");
}

std::vector<std::string> split_list(const std::string& s)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    // Using <= allows a final pass with start equal to the size, where substr gives an empty item
    // that is dropped. "a,,b," yields a and b; spaces around items are kept.
    while (start <= s.size()) {
        std::size_t comma = s.find(',', start);
        if (comma == std::string::npos)
            comma = s.size();
        std::string item = s.substr(start, comma - start);
        if (!item.empty())
            out.push_back(item);
        start = comma + 1;
    }
    return out;
}

} // namespace

Settings Settings::from_env()
{
    Settings s;
    s.port = static_cast<int>(env_int("VELMORA_DEVSTACK_PORT", 54321, 1, 65535));
    s.db = env_or("VELMORA_DEVSTACK_DB", "postgresql://postgres@127.0.0.1:54322/velmora");
    s.jwt_secret = env_or("VELMORA_JWT_SECRET", kDefaultJwtSecret);
    // size() counts bytes, so this is a length check and says nothing of how hard the value is to
    // guess.
    if (s.jwt_secret.size() < 32)
        throw std::runtime_error("VELMORA_JWT_SECRET must be at least 32 characters");
    s.site_url = env_or("VELMORA_SITE_URL", "http://127.0.0.1:" + std::to_string(s.port));
    while (!s.site_url.empty() && s.site_url.back() == '/')
        s.site_url.pop_back();
    s.redirect_allow = split_list(env_or(
        "VELMORA_REDIRECT_ALLOW", s.site_url + "/auth-callback.html,velmora://auth-callback"));
    s.autoconfirm = env_bool("VELMORA_AUTOCONFIRM", true);
    s.refresh_reuse_seconds =
        static_cast<int>(env_int("VELMORA_REFRESH_REUSE_SECONDS", 10, 0, 3600));
    s.jwt_expiry_seconds = static_cast<int>(env_int("VELMORA_JWT_EXPIRY", 3600, 30, 604800));
    s.worker_enabled = env_bool("VELMORA_WORKER", true);
    s.worker_pace_ms = static_cast<int>(env_int("VELMORA_WORKER_PACE_MS", 3000, 0, 3600000));
    s.http_threads = static_cast<int>(env_int("VELMORA_HTTP_THREADS", 32, 1, 512));
    s.db_pool_size = static_cast<int>(env_int("VELMORA_DB_POOL", 8, 1, 128));
    s.max_body_bytes =
        static_cast<std::size_t>(env_int("VELMORA_MAX_BODY_BYTES", 1024 * 1024, 1024, 1L << 30));
    s.ai_base_url = env_or("VELMORA_AI_BASE_URL", "");
    s.ai_api_key = env_or("VELMORA_AI_API_KEY", "");
    s.ai_model = env_or("VELMORA_AI_MODEL", "gpt-4o-mini");
    s.demo_email = env_or("VELMORA_DEMO_EMAIL", "demo@velmora.local");
    s.demo_password = env_or("VELMORA_DEMO_PASSWORD", "velmora-demo");
    s.second_email = env_or("VELMORA_SECOND_EMAIL", "second@velmora.local");
    s.second_password = env_or("VELMORA_SECOND_PASSWORD", "velmora-second");
#ifdef VELMORA_MIGRATIONS_DIR
    // The macro supplies the default at build time; the environment variable of the same name
    // still wins at run time.
    s.migrations_dir = env_or("VELMORA_MIGRATIONS_DIR", VELMORA_MIGRATIONS_DIR);
#else
    s.migrations_dir = env_or("VELMORA_MIGRATIONS_DIR", "supabase/migrations");
#endif
    return s;
}

} // namespace devstack
