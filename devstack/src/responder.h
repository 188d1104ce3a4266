#pragma once

#include "settings.h"

#include <optional>
#include <string>

namespace devstack {

struct Persona
{
    std::string name, role, personality, purpose, category, context;
};

struct AiAnswer
{
    bool ok = false;
    std::string text; // the reply, or an error text for the user
};

// Answers chat messages and does tasks: offline and deterministic by default, or through an
// OpenAI-compatible chat-completions endpoint when VELMORA_AI_BASE_URL is set.
class Responder
{
public:
    explicit Responder(const Settings& settings);
    AiAnswer chat(const std::optional<Persona>& persona, const std::string& message) const;
    AiAnswer task(const std::optional<Persona>& persona, const std::string& title) const;
    bool online() const { return !base_url_.empty(); }

private:
    AiAnswer remote(const std::string& system, const std::string& user) const;

    std::string base_url_, api_key_, model_;
};

std::string offline_chat(const std::optional<Persona>& persona, const std::string& message);
std::string offline_task(const std::optional<Persona>& persona, const std::string& title);

} // namespace devstack
