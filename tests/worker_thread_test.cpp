// The worker that the file's writer, its writeback and the roll's progress marks run their jobs
// on: one thread, the jobs in the order given, a failure carried back to the caller and nothing
// run after it, and no job left running once the worker is gone.
#include "io/worker_thread.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gamedata/run_error.h"

namespace rankwell::testing {
namespace {

using io::WorkerThread;

TEST(WorkerThread, RunsEveryJobOnOneThreadOfItsOwnInTheOrderGiven) {
  // A queue of one and of three: the caller waits for room often, and the order must survive it.
  for (const std::size_t most_waiting : {std::size_t{1}, std::size_t{3}}) {
    std::vector<int> done;
    std::vector<std::thread::id> threads;
    WorkerThread worker(true, most_waiting);
    ASSERT_TRUE(worker.in_background());
    for (int job = 0; job < 200; ++job) {
      worker.Post([&done, &threads, job]() {
        done.push_back(job);
        threads.push_back(std::this_thread::get_id());
      });
    }
    worker.Drain();
    EXPECT_FALSE(worker.Busy());
    ASSERT_EQ(done.size(), 200U);
    for (int job = 0; job < 200; ++job) EXPECT_EQ(done[static_cast<std::size_t>(job)], job);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    for (const std::thread::id id : threads) EXPECT_EQ(id, threads.front());
  }
}

TEST(WorkerThread, NotInTheBackgroundEachJobRunsAtOnceAndItsFailureComesAsItDoes) {
  WorkerThread worker(false, 1);
  EXPECT_FALSE(worker.in_background());
  std::thread::id ran_on;
  worker.Post([&ran_on]() { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_THROW(worker.Post([]() { throw std::runtime_error("no room"); }), std::runtime_error);
  bool ran = false;
  worker.Post([&ran]() { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(worker.Busy());
}

// A failure in a job is raised in the caller's thread as itself (an operator's break stays one,
// with its words), by the next Drain and every Post after; the job that waited behind it, and
// any handed over later, never run.
TEST(WorkerThread, AFailureComesBackToTheCallerAndNothingRunsAfterIt) {
  WorkerThread worker(true, 2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  worker.Post([released]() {
    released.wait();
    throw gamedata::OperatorBreak("waiting for the data lock");
  });
  bool ran_after = false;
  worker.Post([&ran_after]() { ran_after = true; });
  release.set_value();
  for (int call = 0; call < 3; ++call) {
    try {
      if (call == 0) {
        worker.Drain();
      } else {
        worker.Post([&ran_after]() { ran_after = true; });
      }
      ADD_FAILURE() << "call " << call << " raised nothing";
    } catch (const gamedata::OperatorBreak& failure) {
      EXPECT_EQ(failure.waiting(), "waiting for the data lock");
    }
  }
  EXPECT_FALSE(worker.Busy());
  EXPECT_FALSE(ran_after);
}

// The worker goes while a job runs and another waits: the one under way runs to its end before
// the worker is gone, and the one that waited is dropped, never run. The waiting job's capture
// lets the running one go when it is dropped, so the test knows the worker's end has begun.
TEST(WorkerThread, GoneWhileBusyItWaitsForTheJobUnderWayAndDropsTheRest) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  bool finished = false;
  bool waiting_ran = false;
  {
    WorkerThread worker(true, 1);
    worker.Post([released, &started, &finished]() {
      started.set_value();
      released.wait();
      finished = true;
    });
    started.get_future().wait();
    std::shared_ptr<int> on_drop(new int(0), [&release](const int* unused) {
      delete unused;
      release.set_value();
    });
    worker.Post([on_drop, &waiting_ran]() { waiting_ran = on_drop != nullptr; });
    on_drop.reset();
  }
  EXPECT_TRUE(finished);
  EXPECT_FALSE(waiting_ran);
}

}  // namespace
}  // namespace rankwell::testing
