/*
 * Starts queued jobs in the order they were added, on pthread workers that share one deque guarded
 * by mutex_. A worker sleeps on the condition while the deque is empty and ends only when it finds
 * the deque empty with exit_ set, so the destructor's signal drains the queue instead of cutting
 * it off. workers_ is used without the mutex, so StartWorkers and the destructor must not overlap.
 */
#include "editor/base/thread_pool.h"

#include <string.h>

#include <atomic>
#include <utility>

#include "editor/base/logging.h"

namespace {

std::atomic<thread_pool_internal::CreateThreadFunction> g_create_thread{nullptr};

int CreateThread(pthread_t* thread, void* (*start)(void*), void* arg) {
  thread_pool_internal::CreateThreadFunction create = g_create_thread.load();
  if (create == nullptr) create = pthread_create;
  return create(thread, nullptr, start, arg);
}

}  // namespace

namespace thread_pool_internal {

void SetCreateThreadForTesting(CreateThreadFunction create) { g_create_thread.store(create); }

}  // namespace thread_pool_internal

ThreadPool::ThreadPool(int32_t num_threads) {
  if (num_threads == 0) num_threads = 1;
  CHECK(num_threads > 0);
  num_threads_ = num_threads;
}

ThreadPool::~ThreadPool() {
  {
    MutexLock lock(&mutex_);
    exit_ = true;
    condition_.SignalAll();
  }
  // The lock is released by now: the workers need the mutex to take the remaining jobs, and a join
  // under it would deadlock.
  for (const std::unique_ptr<Worker>& worker : workers_) pthread_join(worker->thread, nullptr);
  // Read before the clear, which empties the vector in either case.
  const bool no_worker_ran = workers_.empty();
  workers_.clear();

  // Without a single worker the queue would never drain; run it here so that
  // no job is lost.
  if (workers_requested_ && no_worker_ran) {
    std::function<void()> job;
    while (TakeJob(&job)) job();
  }
}

void ThreadPool::StartWorkers() {
  workers_requested_ = true;
  for (int32_t i = 0; i < num_threads_; ++i) {
    auto worker = std::make_unique<Worker>();
    worker->pool = this;
    int result = CreateThread(&worker->thread, &ThreadPool::WorkerMain, worker.get());
    if (result != kNoError) {
      LOG(ERROR) << "ThreadPool: cannot start a worker thread: " << strerror(result);
      continue;
    }
    // Moving the pointer leaves the Worker in place, so the address handed to the thread stays
    // valid.
    workers_.push_back(std::move(worker));
  }
}

void ThreadPool::Add(Closure* closure) {
  std::function<void()> job = [closure] { closure->Run(); };
  MutexLock lock(&mutex_);
  queue_.push_back(std::move(job));
  condition_.SignalAll();
}

void* ThreadPool::WorkerMain(void* worker) {
  static_cast<Worker*>(worker)->pool->RunWorkerLoop();
  return nullptr;
}

void ThreadPool::RunWorkerLoop() {
  for (;;) {
    std::function<void()> job;
    {
      MutexLock lock(&mutex_);
      if (queue_.empty()) {
        if (exit_) return;
        condition_.Wait(&mutex_);
        // Checks queue and exit_ afresh, as another worker may have taken the job first.
        continue;
      }
      job = PopJobLocked();
    }
    // Runs without the mutex, so that other workers can proceed and the job itself can call Add.
    job();
  }
}

bool ThreadPool::TakeJob(std::function<void()>* job) {
  MutexLock lock(&mutex_);
  if (queue_.empty()) return false;
  *job = PopJobLocked();
  return true;
}

std::function<void()> ThreadPool::PopJobLocked() {
  std::function<void()> job = std::move(queue_.front());
  queue_.pop_front();
  return job;
}
