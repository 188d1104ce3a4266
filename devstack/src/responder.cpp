/*
 * Answers chat messages and task titles, either from fixed templates or through a remote
 * chat-completions endpoint. Each public method asks online() first: offline it fills a template
 * locally, otherwise it turns the persona into a system prompt and sends that with the user's
 * text. The offline text draws on the persona's context, split into one note per line, and quotes
 * the note closest to the question. Remote failures come back as a false flag with a readable
 * message.
 */
#include "responder.h"

#include "json_input.h"

#include <algorithm>
#include <cctype>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <vector>

namespace devstack {

using nlohmann::json;

namespace {

std::string trim(const std::string& s)
{
    auto b = s.find_first_not_of(" \t\r\n");
    auto e = s.find_last_not_of(" \t\r\n");
    // Text that is blank throughout has no first match, so it yields an empty string before e is
    // used.
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Cuts on a UTF-8 boundary so that the excerpt stays valid text.
std::string excerpt(const std::string& s, std::size_t max)
{
    std::string t = trim(s);
    if (t.size() <= max)
        return t;
    std::size_t cut = max;
    // Steps back while the byte at the cut is a continuation byte (10xxxxxx). With max 2 and an
    // "a" followed by a two-byte character and more text, the cut moves from 2 to 1 and the split
    // character is left out whole.
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80)
        --cut;
    return trim(t.substr(0, cut)) + "…";
}

std::set<std::string> words(const std::string& s)
{
    std::set<std::string> out;
    std::string w;
    // The added space ends the last word, which would otherwise never reach the insert.
    for (char c : s + " ") {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            w.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        } else {
            // Words of one or two characters are dropped, so short fillers such as "is" do not
            // count as matches.
            if (w.size() > 2)
                out.insert(w);
            w.clear();
        }
    }
    return out;
}

std::vector<std::string> lines(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line))
        if (!trim(line).empty())
            out.push_back(trim(line));
    return out;
}

// The knowledge note that shares most words with the question; the first one on a tie.
std::string best_note(const std::vector<std::string>& notes, const std::string& question)
{
    const auto q = words(question);
    std::size_t best = 0, best_score = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        std::size_t score = 0;
        // Both sides are sets, so a shared word scores 1 however often it occurs.
        for (const auto& w : words(notes[i]))
            score += q.count(w);
        if (score > best_score) {
            best = i;
            best_score = score;
        }
    }
    // The list must not be empty, which both callers check first. When nothing matches, best stays
    // 0 and the first note is returned.
    return notes[best];
}

std::string lower(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Takes the draft from between the first and last triple quotes, or the whole message when there
// is no such pair, and wraps it in a fixed prompt layout. Nothing is rewritten by a model here.
std::string refine(const std::string& message)
{
    const std::string fence = "\"\"\"";
    auto a = message.find(fence);
    auto b = message.rfind(fence);
    std::string draft =
        a != std::string::npos && b > a ? trim(message.substr(a + 3, b - a - 3)) : trim(message);
    // End punctuation is removed because the template adds its own full stop: "Plan a trip?!"
    // becomes "Plan a trip".
    while (!draft.empty() && std::string(".!?").find(draft.back()) != std::string::npos)
        draft.pop_back();
    return "Task: " + draft +
           ".\nContext: explain any assumptions you make.\nFormat: start with a one-sentence "
           "answer, then give the details as short numbered steps.\nQuality bar: be concrete, "
           "include an example, and end with a two-line summary.";
}

// Empty persona fields are left out, so the prompt has no bare labels. The context goes last, on
// its own lines, since it can span several.
std::string system_prompt(const std::optional<Persona>& p)
{
    if (!p)
        return "You are Velmora, a helpful general AI assistant. Answer clearly and concisely.";
    std::string s = "You are " + p->name + (p->role.empty() ? "" : ", a " + p->role) + ".";
    if (!p->personality.empty())
        s += " Personality: " + p->personality + ".";
    if (!p->purpose.empty())
        s += " Purpose: " + p->purpose + ".";
    if (!p->category.empty())
        s += " Category: " + p->category + ".";
    if (!p->context.empty())
        s += "\nUse this knowledge when it is relevant:\n" + p->context;
    return s;
}

} // namespace

std::string offline_chat(const std::optional<Persona>& p, const std::string& message)
{
    if (!p) {
        // Tests for this exact text at position 0. A caller that words its rewriting request
        // differently gets the general offline reply instead, and with a persona set this branch
        // is not reached.
        if (message.rfind("You are a prompt-rewriting tool", 0) == 0)
            return refine(message);
        return "Velmora assistant (offline responder) here.\nYou said: \"" + excerpt(message, 160) +
               "\"\nA good way in: name the outcome you want, list what you already know, and "
               "take the smallest next step. Connect an AI provider to the devstack for full "
               "answers.";
    }
    std::string out = p->name + (p->role.empty() ? "" : " (" + p->role + ")") +
                      " here, answering offline.\nYou asked: \"" + excerpt(message, 160) + "\"\n";
    if (!p->purpose.empty())
        out += "What I do: " + p->purpose + ".\n";
    // Blank lines are not notes, so a context of whitespace alone takes the empty-knowledge branch
    // and best_note is not called.
    const auto notes = lines(p->context);
    if (notes.empty())
        out += "My knowledge is empty, so I am going by general practice.\n";
    else
        out += "I read my knowledge (" + std::to_string(notes.size()) +
               (notes.size() == 1 ? " note" : " notes") + "); most relevant: \"" +
               best_note(notes, message) + "\"\n";
    out += p->personality.empty() ? std::string("Suggested next step: ")
                                  : "In my " + lower(p->personality) + " way, the next step: ";
    out += "split the request into parts, agree what done looks like, and start with the first.";
    return out;
}

// Builds a fixed three-step result that depends only on the arguments, so the same title and
// persona give the same text. Without a persona the notes are empty and the general wording is
// used.
std::string offline_task(const std::optional<Persona>& p, const std::string& title)
{
    const std::string who = p ? p->name + (p->role.empty() ? "" : " (" + p->role + ")")
                              : std::string("Velmora assistant");
    const auto notes = p ? lines(p->context) : std::vector<std::string>{};
    std::string out = "Result: " + excerpt(title, 200) + "\nPrepared by " + who +
                      ", offline responder.\n\n1. Goal: " + excerpt(title, 200) + ".\n2. ";
    out += notes.empty() ? "No knowledge notes yet, so this follows general practice."
                         : "Applied my knowledge: \"" + best_note(notes, title) + "\"";
    out += "\n3. Drafted the outline and listed the open questions.\n\nNext: review the draft and "
           "tell me what to change.";
    return out;
}

Responder::Responder(const Settings& settings)
    : base_url_(settings.ai_base_url), api_key_(settings.ai_api_key), model_(settings.ai_model)
{
    while (!base_url_.empty() && base_url_.back() == '/')
        base_url_.pop_back();
}

AiAnswer Responder::chat(const std::optional<Persona>& persona, const std::string& message) const
{
    if (!online())
        return {true, offline_chat(persona, message)};
    return remote(system_prompt(persona), message);
}

AiAnswer Responder::task(const std::optional<Persona>& persona, const std::string& title) const
{
    if (!online())
        return {true, offline_task(persona, title)};
    // The title travels as the user message under a fixed instruction, while the persona shapes
    // only the system message.
    return remote(system_prompt(persona),
                  "Do this task and reply with the finished result only:\n" + title);
}

AiAnswer Responder::remote(const std::string& system, const std::string& user) const
{
    // base_url is "scheme://host[:port][/prefix]"; the endpoint is <prefix>/chat/completions.
    const auto scheme_end = base_url_.find("://");
    const auto path_start =
        scheme_end == std::string::npos ? std::string::npos : base_url_.find('/', scheme_end + 3);
    const std::string origin = base_url_.substr(0, path_start);
    const std::string prefix = path_start == std::string::npos ? "" : base_url_.substr(path_start);
    httplib::Client client(origin);
    client.set_connection_timeout(10);
    // Both timeouts are in seconds. The calling thread waits here, so a slow provider can hold it
    // for a long time.
    client.set_read_timeout(120);
    if (!api_key_.empty())
        client.set_bearer_token_auth(api_key_.c_str());
    // The brace depth matters: the JSON library turns lists of string-keyed pairs into objects and
    // other lists into arrays. Here messages becomes an array of two objects, system first and
    // user second.
    json body = {
        {"model", model_},
        {"messages",
         {{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", user}}}}};
    auto res = client.Post((prefix + "/chat/completions").c_str(), body.dump(), "application/json");
    // A false result means no HTTP response arrived, so there is no status to read; this must
    // precede any use of res.
    if (!res)
        return {false, "The AI provider could not be reached. Please try again later."};
    if (res->status < 200 || res->status > 299)
        return {false, "The AI provider answered with an error (status " +
                           std::to_string(res->status) + "). Please try again later."};
    auto answer = parse_json_input(res->body);
    const json* content = nullptr;
    // Each level is checked for presence and type before it is indexed, so an unexpected shape
    // ends in the message below. A discarded value from the parser fails is_object() and takes the
    // same way out.
    if (answer.is_object() && answer.contains("choices") && answer["choices"].is_array() &&
        !answer["choices"].empty()) {
        const json& choice = answer["choices"][0];
        if (choice.is_object() && choice.contains("message") && choice["message"].is_object() &&
            choice["message"].contains("content") && choice["message"]["content"].is_string())
            content = &choice["message"]["content"];
    }
    if (!content)
        return {false, "The AI provider sent an answer that could not be read."};
    // The pointer refers into answer, so the text is copied out while answer still exists.
    return {true, content->get<std::string>()};
}

} // namespace devstack
