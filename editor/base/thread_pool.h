// A fixed-size pool of worker threads fed with Closures. The users construct
// it, call StartWorkers once, Add one one-shot callback per item and destroy
// it; the destructor returns when every added callback has run.
#ifndef EDITOR_BASE_THREAD_POOL_H_
#define EDITOR_BASE_THREAD_POOL_H_

#include <pthread.h>
#include <stdint.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "editor/base/callback.h"
#include "editor/base/mutex.h"

class ThreadPool {
 public:
  // 0 threads means 1; a negative count is a fatal check.
  explicit ThreadPool(int32_t num_threads);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  // Stops the pool and returns when every worker has ended, after every job
  // queued before has run. When StartWorkers could start no thread, the jobs
  // run here, on the destroying thread; without StartWorkers they are dropped
  // unrun. A job must not destroy its own pool.
  ~ThreadPool();

  // Starts the worker threads; a thread that cannot be started is skipped.
  void StartWorkers();
  // Queues a job that calls closure->Run(). The pool does not own |closure|.
  // Any thread may call it, also a running job.
  void Add(Closure* closure);

 private:
  struct Worker {
    ThreadPool* pool;
    pthread_t thread;
  };

  static void* WorkerMain(void* worker);
  void RunWorkerLoop();
  // Takes the next job; false when the queue is empty.
  bool TakeJob(std::function<void()>* job);
  // Removes the job at the head of the non-empty queue; the mutex is held.
  std::function<void()> PopJobLocked();

  std::deque<std::function<void()>> queue_;
  std::vector<std::unique_ptr<Worker>> workers_;
  // Declared before the mutex, so that the mutex is destroyed first.
  CondVar condition_;
  Mutex mutex_;
  bool exit_ = false;
  int32_t num_threads_;
  bool workers_requested_ = false;
};

namespace thread_pool_internal {

using CreateThreadFunction = int (*)(pthread_t* thread, const pthread_attr_t* attr,
                                     void* (*start)(void*), void* arg);

// Replaces pthread_create for the pools started afterwards; null restores it.
// Only tests call this, to make thread creation fail.
void SetCreateThreadForTesting(CreateThreadFunction create);

}  // namespace thread_pool_internal

#endif  // EDITOR_BASE_THREAD_POOL_H_
