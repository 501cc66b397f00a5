#pragma once

namespace tabs {

// The state of a tab's document fetch: started by a showing of the tab, it
// runs once at a time and, once it has succeeded, never again; after a
// failure the next showing starts it again, so a brief outage does not leave
// the source dead for the session. Main thread only.
class FetchOnce {
public:
    // True when the fetch is to start now (neither done nor under way); it
    // then counts as under way.
    bool begin()
    {
        if (m_state != State::NotFetched)
            return false;
        m_state = State::Fetching;
        return true;
    }
    void succeeded() { m_state = State::Fetched; }
    // The next begin() starts it again.
    void failed() { m_state = State::NotFetched; }

    bool isFetching() const { return m_state == State::Fetching; }
    bool isFetched() const { return m_state == State::Fetched; }

private:
    enum class State { NotFetched, Fetching, Fetched };
    State m_state = State::NotFetched;
};

} // namespace tabs
