// Mutex, its scoped holder MutexLock, and the condition variable CondVar over
// the POSIX thread primitives. None of them reports an error: a failing
// platform call is a fatal check that names the call.
#ifndef EDITOR_BASE_MUTEX_H_
#define EDITOR_BASE_MUTEX_H_

#include <pthread.h>

// The success result of the POSIX thread calls.
constexpr int kNoError = 0;

// A non-recursive mutex with default attributes. Only its holder unlocks it.
class Mutex {
 public:
  Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  ~Mutex();

  void Lock();
  void Unlock();

 private:
  friend class CondVar;
  pthread_mutex_t mutex_;
};

// Holds a Mutex for the scope it lives in.
class MutexLock {
 public:
  explicit MutexLock(Mutex* mu);
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;
  virtual ~MutexLock();

 private:
  Mutex* const mu_;
};

// A condition variable used with one Mutex. Wake-ups without a signal happen:
// waiters test their condition again in a loop.
class CondVar {
 public:
  CondVar();
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;
  ~CondVar();

  // The caller holds |mu|; it is released while waiting and held again on return.
  void Wait(Mutex* mu);
  // Wakes every waiting thread.
  void SignalAll();

 private:
  pthread_cond_t cv_;
};

#endif  // EDITOR_BASE_MUTEX_H_
