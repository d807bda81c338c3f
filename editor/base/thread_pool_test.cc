/*
 * Drives the pool with jobs that record their id and thread, then checks the lifetime of the
 * one-shot callbacks. The tests keep the pool in an inner scope, with the Recorder outside it, so
 * that the destructor has drained the queue and joined the workers before the final record is
 * read. The start-failure tests swap the process-wide thread creation function, and their fixture
 * restores it after each test.
 */
#include "editor/base/thread_pool.h"

#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "editor/base/callback.h"
#include "editor/base/mutex.h"
#include "gtest/gtest.h"

namespace {

// Records, under its own lock, which jobs ran and on which thread.
class Recorder {
 public:
  void Record(int id) {
    MutexLock lock(&mu_);
    order_.push_back(id);
    threads_.insert(pthread_self());
  }
  // Blocks until |count| jobs are inside Meet at once.
  void Meet(int count) {
    MutexLock lock(&mu_);
    // The count only grows, so each arrival wakes the waiters to compare it again, and the last
    // one releases them all.
    ++met_;
    cv_.SignalAll();
    while (met_ < count) cv_.Wait(&mu_);
  }
  // Queues id and then records id - 1 itself, so a call with 2 leaves 1 and 2 in the record.
  void AddLater(ThreadPool* pool, int id) {
    usleep(20000);  // lets the destructor of the pool begin its stop
    pool->Add(NewCallback(this, &Recorder::Record, id));
    Record(id - 1);
  }

  std::vector<int> order() {
    MutexLock lock(&mu_);
    return order_;
  }
  std::set<pthread_t> threads() {
    MutexLock lock(&mu_);
    return threads_;
  }

 private:
  Mutex mu_;
  CondVar cv_;
  std::vector<int> order_;
  std::set<pthread_t> threads_;
  int met_ = 0;
};

TEST(ThreadPool, DestructorRunsEveryJobQueuedBefore) {
  Recorder recorder;
  {
    ThreadPool pool(4);
    pool.StartWorkers();
    for (int i = 0; i < 200; ++i) pool.Add(NewCallback(&recorder, &Recorder::Record, i));
  }
  std::vector<int> order = recorder.order();
  EXPECT_EQ(order.size(), 200u);
  // 200 entries with 200 distinct ids rule out a job that ran twice hiding one that was lost.
  EXPECT_EQ(std::set<int>(order.begin(), order.end()).size(), 200u);
}

TEST(ThreadPool, ZeroThreadsRunsOneWorkerInQueueOrder) {
  Recorder recorder;
  {
    ThreadPool pool(0);
    pool.StartWorkers();
    for (int i = 0; i < 50; ++i) pool.Add(NewCallback(&recorder, &Recorder::Record, i));
  }
  std::vector<int> expected;
  for (int i = 0; i < 50; ++i) expected.push_back(i);
  // One worker finishes each job before it takes the next, which makes the order exact here.
  EXPECT_EQ(recorder.order(), expected);
  ASSERT_EQ(recorder.threads().size(), 1u);
  EXPECT_FALSE(pthread_equal(*recorder.threads().begin(), pthread_self()));
}

TEST(ThreadPool, JobsRunConcurrentlyUpToTheThreadCount) {
  Recorder recorder;
  {
    // With fewer than four working threads Meet would not return, so a failure shows as a hang in
    // the pool's destructor.
    ThreadPool pool(4);
    pool.StartWorkers();
    // Each job waits for all four: this ends only when four run at once.
    for (int i = 0; i < 4; ++i) pool.Add(NewCallback(&recorder, &Recorder::Meet, 4));
  }
  SUCCEED();
}

TEST(ThreadPool, IdlePoolEndsItsWorkers) {
  // A worker may be waiting or not yet in its loop when the stop comes; the signal wakes the first
  // kind, and the second sees exit_ before it waits.
  ThreadPool pool(3);
  pool.StartWorkers();
}

TEST(ThreadPool, JobAddedByAJobDuringTheStopStillRuns) {
  Recorder recorder;
  {
    ThreadPool pool(2);
    pool.StartWorkers();
    pool.Add(NewCallback(&recorder, &Recorder::AddLater, &pool, 2));
  }
  std::vector<int> order = recorder.order();
  // Compared as a set, because the second worker may record 2 before the first records 1.
  EXPECT_EQ(std::set<int>(order.begin(), order.end()), (std::set<int>{1, 2}));
}

std::atomic<int> g_create_calls{0};

int FailAlways(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
  ++g_create_calls;
  return EAGAIN;
}

int FailEveryOther(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
  // Counting from 0, calls 0 and 2 fail while 1 and 3 start threads: a pool of four gets two
  // workers.
  if (g_create_calls++ % 2 == 0) return EAGAIN;
  return pthread_create(thread, attr, start, arg);
}

class ThreadPoolStartFailure : public testing::Test {
 protected:
  // The counter is shared by the tests, and both the expected 3 calls and the alternation rely on
  // a start at zero.
  void SetUp() override { g_create_calls = 0; }
  void TearDown() override { thread_pool_internal::SetCreateThreadForTesting(nullptr); }
};

TEST_F(ThreadPoolStartFailure, WithoutWorkersTheDestroyingThreadRunsTheJobs) {
  thread_pool_internal::SetCreateThreadForTesting(FailAlways);
  Recorder recorder;
  {
    ThreadPool pool(3);
    pool.StartWorkers();
    for (int i = 0; i < 10; ++i) pool.Add(NewCallback(&recorder, &Recorder::Record, i));
    // Add only queues; with no worker, nothing runs until the destructor.
    EXPECT_TRUE(recorder.order().empty());
  }
  EXPECT_EQ(g_create_calls, 3);
  EXPECT_EQ(recorder.order(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(recorder.threads(), std::set<pthread_t>{pthread_self()});
}

TEST_F(ThreadPoolStartFailure, WorkersThatStartedRunEverything) {
  thread_pool_internal::SetCreateThreadForTesting(FailEveryOther);
  Recorder recorder;
  {
    ThreadPool pool(4);
    pool.StartWorkers();
    for (int i = 0; i < 40; ++i) pool.Add(NewCallback(&recorder, &Recorder::Record, i));
  }
  EXPECT_EQ(recorder.order().size(), 40u);
  // One started worker is enough to keep the destructor from running jobs on its own thread.
  EXPECT_EQ(recorder.threads().count(pthread_self()), 0u);
}

// A member function that takes a const reference, a pointer and a number.
struct Sink {
  void Take(const std::string& text, int* out, int value) {
    seen = text;
    *out = value;
  }
  // Taken by value, so the count read here includes the argument.
  void Keep(std::shared_ptr<int> held) { count = held.use_count(); }
  std::string seen;
  long count = 0;
};

TEST(NewCallback, BindsCopiesAndDeletesItselfAfterRunning) {
  Sink sink;
  int out = 0;
  std::string text = "before";
  Closure* closure = NewCallback(&sink, &Sink::Take, text, &out, 5);
  text = "after";  // the callback holds its own copy
  closure->Run();
  EXPECT_EQ(sink.seen, "before");
  EXPECT_EQ(out, 5);

  auto held = std::make_shared<int>(1);
  Closure* keep = NewCallback(&sink, &Sink::Keep, held);
  EXPECT_EQ(held.use_count(), 2);
  keep->Run();
  EXPECT_EQ(sink.count, 3);        // the caller's, the callback's and the argument's
  EXPECT_EQ(held.use_count(), 1);  // the callback and its copy are gone
}

}  // namespace
