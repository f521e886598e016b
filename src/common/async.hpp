#pragma once

// Small coroutine tools on Boost.Asio: a counting semaphore, a set of running
// tasks that yields them as they finish, gather, timed pauses, and awaiting
// blocking work on a thread pool. Everything here except run_on_pool's work
// item belongs to one executor and must be used from its (single) thread.

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace common {

namespace asio = boost::asio;

// Pauses the calling coroutine without blocking its thread.
inline asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

// Counting semaphore. Waiters are served first come, first served; a released
// permit passes straight to the oldest waiter. The semaphore must outlive
// every Permit taken from it.
class Semaphore {
 public:
  explicit Semaphore(std::size_t permits) : available_(permits) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Gives its permit back when destroyed.
  class Permit {
   public:
    Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Permit& operator=(Permit&&) = delete;
    ~Permit() {
      if (owner_) owner_->release();
    }

   private:
    friend class Semaphore;
    explicit Permit(Semaphore* owner) : owner_(owner) {}
    Semaphore* owner_;
  };

  asio::awaitable<Permit> acquire() {
    if (available_ > 0 && waiters_.empty()) {
      --available_;
      co_return Permit(this);
    }
    auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
    waiters_.push_back(waiter);
    while (!waiter->granted) {
      boost::system::error_code ignored;
      co_await waiter->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    co_return Permit(this);
  }

  std::size_t available() const { return available_; }

 private:
  struct Waiter {
    explicit Waiter(asio::any_io_executor executor)
        : timer(executor, asio::steady_timer::time_point::max()) {}
    asio::steady_timer timer;
    bool granted = false;
  };

  void release() {
    if (waiters_.empty()) {
      ++available_;
      return;
    }
    auto next = std::move(waiters_.front());
    waiters_.pop_front();
    next->granted = true;
    next->timer.cancel();
  }

  std::size_t available_;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

// How one task ended: its value, or the exception that escaped it.
template <class T>
struct Outcome {
  std::exception_ptr error;
  T value{};
};
template <>
struct Outcome<void> {
  std::exception_ptr error;
};

// Tasks started together and collected as each one finishes (the "wait for the
// first finished" loop). Values must be default-constructible. The owner must
// collect every spawned task before destroying what the tasks use.
template <class T>
class TaskSet {
 public:
  explicit TaskSet(asio::any_io_executor executor)
      : executor_(std::move(executor)), state_(std::make_shared<State>(executor_)) {}

  // Starts the task at once; returns its number (0, 1, 2, ... in spawn order).
  std::size_t spawn(asio::awaitable<T> task) {
    std::size_t id = next_id_++;
    ++state_->running;
    auto on_done = [state = state_, id](std::exception_ptr error, auto... value) {
      Outcome<T> outcome{error};
      if constexpr (!std::is_void_v<T>) ((outcome.value = std::move(value)), ...);
      state->finished.emplace_back(id, std::move(outcome));
      --state->running;
      state->wake.cancel();
    };
    asio::co_spawn(executor_, std::move(task), std::move(on_done));
    return id;
  }

  // Tasks spawned and not yet collected by next_finished().
  std::size_t pending() const { return state_->running + state_->finished.size(); }

  // The next finished task, waiting for one when none has finished yet. Must
  // not be called when pending() is zero.
  asio::awaitable<std::pair<std::size_t, Outcome<T>>> next_finished() {
    while (state_->finished.empty()) {
      state_->wake.expires_at(asio::steady_timer::time_point::max());
      boost::system::error_code ignored;
      co_await state_->wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    auto done = std::move(state_->finished.front());
    state_->finished.pop_front();
    co_return done;
  }

 private:
  struct State {
    explicit State(asio::any_io_executor executor) : wake(executor) {}
    std::deque<std::pair<std::size_t, Outcome<T>>> finished;
    std::size_t running = 0;
    asio::steady_timer wake;
  };

  asio::any_io_executor executor_;
  std::shared_ptr<State> state_;
  std::size_t next_id_ = 0;
};

// Runs every task concurrently and yields their outcomes in the given order;
// a task's failure becomes its outcome instead of failing the whole.
template <class T>
asio::awaitable<std::vector<Outcome<T>>> gather(std::vector<asio::awaitable<T>> tasks) {
  TaskSet<T> set(co_await asio::this_coro::executor);
  for (auto& task : tasks) set.spawn(std::move(task));
  std::vector<Outcome<T>> outcomes(tasks.size());
  while (set.pending() > 0) {
    auto [id, outcome] = co_await set.next_finished();
    outcomes[id] = std::move(outcome);
  }
  co_return outcomes;
}

namespace detail {
// The completion signature of work yielding Result.
template <class Result>
struct PoolSignature {
  using type = void(std::exception_ptr, Result);
};
template <>
struct PoolSignature<void> {
  using type = void(std::exception_ptr);
};
}  // namespace detail

// Runs blocking work on the pool and resumes the caller on its own executor
// with the work's result or exception. The work must not touch the caller's
// single-threaded state.
template <class Work>
auto run_on_pool(asio::thread_pool& pool, Work work)
    -> asio::awaitable<std::invoke_result_t<Work&>> {
  using Result = std::invoke_result_t<Work&>;
  // Counted as outstanding work, so the caller's loop waits for the result.
  auto caller = asio::prefer(co_await asio::this_coro::executor,
                             asio::execution::outstanding_work.tracked);
  using Signature = typename detail::PoolSignature<Result>::type;
  auto initiate = [&pool, caller, work = std::move(work)](auto handler) mutable {
    asio::post(pool, [caller, work = std::move(work), handler = std::move(handler)]() mutable {
      std::exception_ptr error;
      if constexpr (std::is_void_v<Result>) {
        try {
          work();
        } catch (...) {
          error = std::current_exception();
        }
        asio::post(caller, [handler = std::move(handler), error]() mutable { handler(error); });
      } else {
        Result result{};
        try {
          result = work();
        } catch (...) {
          error = std::current_exception();
        }
        asio::post(caller, [handler = std::move(handler), error,
                            result = std::move(result)]() mutable {
          handler(error, std::move(result));
        });
      }
    });
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), Signature>(
      std::move(initiate), asio::use_awaitable);
}

}  // namespace common
