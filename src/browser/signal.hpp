#pragma once

// Internal: wakes coroutines of one executor that wait for a state change.
// Waiters re-check their condition after every wake, so a notify that comes
// before anyone waits is never needed.

#include <utility>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <list>

#include "browser/deadline.hpp"

namespace browser {

namespace asio = boost::asio;

class Signal {
 public:
  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  // Wakes every waiting coroutine.
  void notify_all() {
    for (auto* timer : waiting_) timer->cancel();
  }

  // Returns after the next notify_all() or at `until`, whichever comes first.
  asio::awaitable<void> wait(Deadline::Clock::time_point until) {
    asio::steady_timer timer(co_await asio::this_coro::executor, until);
    auto at = waiting_.insert(waiting_.end(), &timer);
    struct Unregister {
      std::list<asio::steady_timer*>& list;
      std::list<asio::steady_timer*>::iterator at;
      ~Unregister() { list.erase(at); }
    } unregister{waiting_, at};
    boost::system::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }

  // Waits until `ready()` holds; throws the deadline's TimeoutError when it
  // passes first. `ready` may throw to end the wait (a closed page).
  template <class Ready>
  asio::awaitable<void> wait_until(Deadline deadline, Ready ready) {
    while (!ready()) {
      if (deadline.expired()) throw deadline.error();
      co_await wait(deadline.at());
    }
  }

 private:
  std::list<asio::steady_timer*> waiting_;
};

}  // namespace browser
