#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace velmora {

// Callbacks (or records holding one) under ids, called in the order they were added. A
// subscriber removed by an earlier call of the same round is not called any more, and a round
// stops when the list itself is destroyed by one of its callbacks.
template <typename F> class Subscribers
{
public:
    Subscribers() : m_state(std::make_shared<State>()) {}
    ~Subscribers() { m_state->closed = true; }
    Subscribers(const Subscribers&) = delete;
    Subscribers& operator=(const Subscribers&) = delete;

    // The new subscriber's id; ids start at 1 and are never reused.
    int add(F subscriber)
    {
        const int id = ++m_state->lastId;
        m_state->entries.push_back({id, std::move(subscriber)});
        return id;
    }
    void remove(int id)
    {
        std::erase_if(m_state->entries, [id](const Entry& e) { return e.id == id; });
    }
    // Removes the subscribers for which `pred(id, subscriber)` holds.
    template <typename Pred> void removeIf(Pred pred)
    {
        std::erase_if(m_state->entries,
                      [&pred](const Entry& e) { return pred(e.id, e.subscriber); });
    }
    bool contains(int id) const { return find(*m_state, id) != m_state->entries.end(); }
    bool isEmpty() const { return m_state->entries.empty(); }
    int size() const { return int(m_state->entries.size()); }

    // Calls `call(id, subscriber)` for every subscriber there now, on a copy of it (a call may
    // remove it).
    template <typename Call> void forEach(Call&& call) const
    {
        const std::shared_ptr<State> state = m_state;
        std::vector<int> ids;
        ids.reserve(state->entries.size());
        for (const Entry& e : state->entries)
            ids.push_back(e.id);
        for (const int id : ids) {
            if (state->closed)
                return;
            const auto it = find(*state, id);
            if (it == state->entries.end())
                continue;
            const F subscriber = it->subscriber;
            call(id, subscriber);
        }
    }
    template <typename... Args> void notify(const Args&... args) const
    {
        forEach([&](int, const F& subscriber) { subscriber(args...); });
    }
    // Calls one subscriber, if it is still there.
    template <typename... Args> bool notifyOne(int id, const Args&... args) const
    {
        const auto it = find(*m_state, id);
        if (it == m_state->entries.end())
            return false;
        const F subscriber = it->subscriber;
        subscriber(args...);
        return true;
    }

private:
    struct Entry
    {
        int id;
        F subscriber;
    };
    struct State
    {
        std::vector<Entry> entries;
        int lastId = 0;
        bool closed = false;
    };
    static auto find(const State& state, int id)
    {
        return std::find_if(state.entries.begin(), state.entries.end(),
                            [id](const Entry& e) { return e.id == id; });
    }

    std::shared_ptr<State> m_state;
};

} // namespace velmora
