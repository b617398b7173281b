// SPDX-License-Identifier: MIT
#include "platform/main_thread.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_app.hpp"
#include "platform/threads.hpp"
#include "test_support/wait.hpp"

namespace platform {
namespace {

using fake::FakeMainLoop;

// Exercises the calls that bring work to the main thread and the helpers that start, pool and own
// other threads. Where a FakeMainLoop exists, the test's thread plays the main thread: posted work
// waits until the test drains the loop, and timers come due as the test advances it. The pool and
// owner tests need no loop; they hold tasks on a condition variable or a promise, so the counts
// they check do not depend on how fast a task runs.
TEST(MainThreadVerbs, PostAlwaysDefersRunAndCallRunInlineOnMain) {
  FakeMainLoop loop;
  std::vector<std::string> order;
  post_to_main([&] { order.push_back("posted"); });
  run_on_main([&] { order.push_back("run"); });
  int answer = call_on_main([&] {
    order.push_back("call");
    return 42;
  });
  EXPECT_EQ(answer, 42);
  // The posted closure was queued first but is still missing, because nothing has drained the loop
  // yet.
  EXPECT_EQ(order, (std::vector<std::string>{"run", "call"}));
  loop.drain();
  EXPECT_EQ(order.back(), "posted");
}

TEST(MainThreadVerbs, CallFromAWorkerWaitsForTheMainThread) {
  FakeMainLoop loop;
  std::atomic<bool> ran_on_main{false};
  auto worker = std::async(std::launch::async, [&] {
    EXPECT_FALSE(is_main_thread());
    return call_on_main([&] {
      ran_on_main = is_main_thread();
      return std::string("from main");
    });
  });
  // The worker is blocked until its closure has run on this thread. Calling get() without draining
  // first would deadlock, each thread waiting for the other.
  ASSERT_TRUE(loop.drain_until([&] {
    return worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  EXPECT_EQ(worker.get(), "from main");
  EXPECT_TRUE(ran_on_main);
}

TEST(MainThreadVerbsDeathTest, AssertMainThreadAbortsOnAWorker) {
  FakeMainLoop loop;
  // The worker is started inside the statement because a death test runs that in a child process,
  // whose error output is matched against the text.
  EXPECT_DEATH(
      {
        std::thread([] { assert_main_thread("window op"); }).join();
      },
      "window op: must run on the main thread");
}

TEST(Threads, NamedThreadGetsItsNameAndStack) {
  std::string name;
  std::size_t stack = 0;
  auto thread = spawn_thread("snip-watchdog-long-name", 8 * 1024 * 1024, [&] {
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    pthread_attr_t attr;
    // This reads the attributes of the running thread, including the real stack size; the
    // attribute object must be destroyed afterwards.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  ASSERT_TRUE(thread);
  // The thread writes name and stack without a lock, so they may be read only after the join.
  thread->join();
  EXPECT_EQ(name, "snip-watchdog-l");  // the system keeps 15 characters
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(Threads, PoolRunsEverySubmittedTaskBeforeItIsDestroyed) {
  std::atomic<int> done{0};
  {
    ThreadPool pool("test-pool", 3);
    for (int i = 0; i < 50; ++i) pool.submit([&] { ++done; });
  }
  // The pool's destructor has run by now. With 50 tasks on 3 threads, it must have let the queue
  // empty before ending the workers.
  EXPECT_EQ(done, 50);
}

// Blocking work may hold its thread indefinitely (an open dialog): the pool
// grows so later work still runs, up to its limit; a task that throws costs
// its own work, not the process or the thread.
TEST(Threads, BusyBlockingPoolGrowsAndSurvivesAThrowingTask) {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  int held = 0;
  std::atomic<bool> quick{false};
  {
    ThreadPool pool("test-blocking", 2, 10);
    // Eight held tasks are more than the 2 threads the pool starts with. It has to grow for the
    // throwing and the quick task to run, and its limit of 10 leaves room for both.
    for (int i = 0; i < 8; ++i) {
      pool.submit([&] {
        std::unique_lock lock(mutex);
        ++held;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
      });
    }
    pool.submit([] { throw std::runtime_error("boom"); });
    pool.submit([&] {
      quick = true;
      changed.notify_all();
    });
    // Waiting gives up the mutex, so the tasks can count themselves in. The lock is declared after
    // the pool and is therefore released first at the closing brace, which lets the eight tasks
    // finish while the pool's destructor waits for them.
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return held == 8 && quick; }))
        << held << " held";
    EXPECT_LE(pool.worker_count(), 10u);
    released = true;
    changed.notify_all();
  }
  ThreadPool fixed("test-fixed", 2);
  for (int i = 0; i < 5; ++i) fixed.submit([] {});
  EXPECT_EQ(fixed.worker_count(), 2u);
}

TEST(MainThread, PostAfterRunsOnTheLoopOnceTheDelayPassedInDueOrder) {
  FakeMainLoop loop;
  std::vector<std::string> ran;
  post_after(std::chrono::milliseconds(300), [&] { ran.push_back("late"); });
  post_after(std::chrono::milliseconds(100), [&] { ran.push_back("early"); });
  post_after(std::chrono::milliseconds(-5), [&] { ran.push_back("negative is now"); });
  std::thread([] { post_after(std::chrono::milliseconds(200), [] {}); }).join();  // any thread
  loop.drain();
  EXPECT_EQ(ran, (std::vector<std::string>{"negative is now"}));
  EXPECT_EQ(loop.pending_timers(), 3u);
  // 150 ms passes only the 100 ms timer. The 200 and 300 ms ones stay pending until the next 1000
  // ms make both due.
  loop.advance(std::chrono::milliseconds(150));
  loop.drain();
  EXPECT_EQ(ran, (std::vector<std::string>{"negative is now", "early"}));
  loop.advance(std::chrono::milliseconds(1000));
  loop.drain();
  EXPECT_EQ(ran, (std::vector<std::string>{"negative is now", "early", "late"}));
  EXPECT_EQ(loop.pending_timers(), 0u);
}

// An owner that starts a thread per use (a snip's capture worker) holds
// only those still at work; a body that throws has ended too.
TEST(Threads, OwnedThreadsCountOnlyThoseStillAtWork) {
  OwnedThreads owner(std::chrono::seconds(2));
  std::promise<void> release;
  auto released = release.get_future().share();
  ASSERT_TRUE(owner.start("owned-held", [released] { released.wait(); }));
  ASSERT_TRUE(owner.start("owned-quick", [] {}));
  ASSERT_TRUE(owner.start("owned-throws", [] { throw std::runtime_error("refused"); }));
  // Threads end in their own time, so the count is polled until it settles and not read once.
  const auto settles_at = [&](std::size_t n) {
    return test_support::wait_until([&] { return owner.running() == n; });
  };
  EXPECT_TRUE(settles_at(1));
  ASSERT_TRUE(owner.start("owned-next", [] {}));
  EXPECT_TRUE(settles_at(1)) << "the ended ones were joined, the held one is still counted";
  // The promise is fulfilled before stop_and_join, so the held thread ends by itself and does not
  // use up the owner's two seconds.
  release.set_value();
  EXPECT_TRUE(settles_at(0));
  owner.stop_and_join();
}

TEST(Threads, OwnedThreadsStopWaitersAndLetAStuckThreadGo) {
  std::atomic<int> ticks{0};
  std::atomic<bool> watcher_ended{false};
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> stuck_ended{false};
  {
    // 50 ms is how long the owner waits for its threads when stopping, which keeps the wait for
    // the stuck one short.
    OwnedThreads owner(std::chrono::milliseconds(50));
    ASSERT_TRUE(owner.start("owned-watcher", [&] {
      while (!owner.wait_for_stop(std::chrono::milliseconds(1))) ++ticks;
      watcher_ended = true;
    }));
    // Ignores the stop flag, as a thread waiting on a main loop that is gone.
    ASSERT_TRUE(owner.start("owned-stuck", [released, &stuck_ended] {
      released.wait();
      stuck_ended = true;
    }));
    while (ticks.load() < 3) std::this_thread::yield();
    owner.stop_and_join();
    EXPECT_TRUE(owner.stopping());
    EXPECT_TRUE(watcher_ended) << "a waiter sees the stop and is joined";
    EXPECT_FALSE(stuck_ended) << "the stuck thread was let go, not waited for";
  }
  // The thread that was let go still writes to stuck_ended, a local of this test. It is released
  // here and waited for, so that the variable outlives the write.
  release.set_value();
  while (!stuck_ended) std::this_thread::yield();
}

}  // namespace
}  // namespace platform
