#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace brindle {

// A broadcast of elements that holds what arrives while nobody listens. A new listener first
// gets the held elements in order, then live ones until close(). This is what keeps frames from
// being lost between the plain control phase, the handshake and the session: whoever listens
// next finds them waiting.
template <typename T> class ReplayBroadcaster {
    struct Listener {
        std::function<void(const T&)> onData;
        std::function<void()> onDone;
        bool once = false;
        bool active = true;
    };
    struct State {
        std::deque<T> held;
        std::vector<std::shared_ptr<Listener>> listeners;
        bool closed = false;
    };

public:
    // Stops delivery when cancelled or destroyed; elements that arrive afterwards are held again.
    class Subscription {
    public:
        Subscription(std::weak_ptr<State> state, std::shared_ptr<Listener> listener)
            : _state(std::move(state)), _listener(std::move(listener)) {}
        ~Subscription() { cancel(); }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;

        void cancel() {
            _listener->active = false;
            if (auto state = _state.lock()) {
                std::erase(state->listeners, _listener);
            }
        }
        bool isActive() const { return _listener->active; }

    private:
        std::weak_ptr<State> _state;
        std::shared_ptr<Listener> _listener;
    };

    using DataFn = std::function<void(const T&)>;
    using DoneFn = std::function<void()>;

    ReplayBroadcaster() : _state(std::make_shared<State>()) {}
    ~ReplayBroadcaster() { close(); }
    ReplayBroadcaster(const ReplayBroadcaster&) = delete;
    ReplayBroadcaster& operator=(const ReplayBroadcaster&) = delete;

    // Delivers to every listener, or holds the element when there is none. Ignored after close().
    void add(T element) {
        const std::shared_ptr<State> state = _state; // a callback may destroy this broadcaster
        if (state->closed) {
            return;
        }
        if (state->listeners.empty()) {
            state->held.push_back(std::move(element));
            return;
        }
        const auto listeners = state->listeners;
        for (const auto& listener : listeners) {
            if (!listener->active) {
                continue;
            }
            if (listener->once) {
                _detach(*state, listener);
            }
            listener->onData(element);
        }
    }

    // Held elements are handed over synchronously before this returns, then live ones follow;
    // `onDone` runs once when the broadcaster closes.
    std::unique_ptr<Subscription> listen(DataFn onData, DoneFn onDone) {
        return _attach(std::move(onData), std::move(onDone), false);
    }

    // Takes exactly one element (the oldest held one, else the next live one) and then lets go,
    // so everything after it stays held for the next listener.
    std::unique_ptr<Subscription> listenOnce(DataFn onData, DoneFn onDone) {
        return _attach(std::move(onData), std::move(onDone), true);
    }

    // Ends every listener; later listeners get what is still held and then end at once.
    void close() {
        const std::shared_ptr<State> state = _state;
        if (state->closed) {
            return;
        }
        state->closed = true;
        const auto listeners = std::exchange(state->listeners, {});
        for (const auto& listener : listeners) {
            _end(*listener);
        }
    }

    bool isClosed() const { return _state->closed; }
    std::size_t heldCount() const { return _state->held.size(); }
    const std::deque<T>& held() const { return _state->held; }

private:
    static void _detach(State& state, const std::shared_ptr<Listener>& listener) {
        listener->active = false;
        std::erase(state.listeners, listener);
    }

    static void _end(Listener& listener) {
        if (listener.active) {
            listener.active = false;
            if (listener.onDone) {
                listener.onDone();
            }
        }
    }

    std::unique_ptr<Subscription> _attach(DataFn onData, DoneFn onDone, bool once) {
        const std::shared_ptr<State> state = _state;
        auto listener = std::make_shared<Listener>(Listener{std::move(onData), std::move(onDone), once});
        auto subscription = std::make_unique<Subscription>(state, listener);
        // One element at a time: a listener that stops part-way leaves the rest held, in order.
        while (listener->active && !state->held.empty()) {
            T element = std::move(state->held.front());
            state->held.pop_front();
            if (once) {
                listener->active = false;
            }
            listener->onData(element);
        }
        if (!listener->active) {
            return subscription;
        }
        if (state->closed) {
            _end(*listener);
        } else {
            state->listeners.push_back(listener);
        }
        return subscription;
    }

    std::shared_ptr<State> _state;
};

} // namespace brindle
