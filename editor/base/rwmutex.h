// The reader-writer lock RWMutex and its scoped holders. Any number of readers
// or one writer; a thread must not take the writer lock while it holds the
// reader lock. A failing platform call is a fatal check that names the call.
#ifndef EDITOR_BASE_RWMUTEX_H_
#define EDITOR_BASE_RWMUTEX_H_

#include <pthread.h>

class RWMutex {
 public:
  RWMutex();
  RWMutex(const RWMutex&) = delete;
  RWMutex& operator=(const RWMutex&) = delete;
  ~RWMutex();

  void ReaderLock();
  void ReaderUnlock();
  void WriterLock();
  void WriterUnlock();

 private:
  pthread_rwlock_t mutex_;
};

// Holds an RWMutex for reading for the scope it lives in.
class ScopedReaderLock {
 public:
  explicit ScopedReaderLock(RWMutex* mu) : mu_(mu) { mu_->ReaderLock(); }
  ScopedReaderLock(const ScopedReaderLock&) = delete;
  ScopedReaderLock& operator=(const ScopedReaderLock&) = delete;
  ~ScopedReaderLock() { mu_->ReaderUnlock(); }

 private:
  RWMutex* const mu_;
};

// Holds an RWMutex for writing for the scope it lives in.
class ScopedWriterLock {
 public:
  explicit ScopedWriterLock(RWMutex* mu) : mu_(mu) { mu_->WriterLock(); }
  ScopedWriterLock(const ScopedWriterLock&) = delete;
  ScopedWriterLock& operator=(const ScopedWriterLock&) = delete;
  ~ScopedWriterLock() { mu_->WriterUnlock(); }

 private:
  RWMutex* const mu_;
};

#endif  // EDITOR_BASE_RWMUTEX_H_
