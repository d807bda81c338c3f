#include <thread>
#include <vector>

#include "editor/base/mutex.h"
#include "editor/base/rwmutex.h"
#include "gtest/gtest.h"

namespace {

// Waits until |count| parties have arrived; a party that arrives alone and
// never sees the others would hang the test.
class Rendezvous {
 public:
  explicit Rendezvous(int count) : remaining_(count) {}
  void Arrive() {
    MutexLock lock(&mu_);
    --remaining_;
    cv_.SignalAll();
    while (remaining_ > 0) cv_.Wait(&mu_);
  }

 private:
  Mutex mu_;
  CondVar cv_;
  int remaining_;
};

TEST(Mutex, MutexLockExcludesOtherHolders) {
  Mutex mu;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        MutexLock lock(&mu);
        ++counter;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 40000);
}

bool LockAndLeaveEarly(Mutex* mu, bool leave) {
  MutexLock lock(mu);
  if (leave) return false;
  return true;
}

TEST(Mutex, HolderReleasesOnEarlyReturn) {
  Mutex mu;
  EXPECT_FALSE(LockAndLeaveEarly(&mu, true));
  // Another thread can take it now; a lock left held would hang here.
  std::thread other([&] { MutexLock lock(&mu); });
  other.join();
  EXPECT_TRUE(LockAndLeaveEarly(&mu, false));
}

TEST(CondVar, SignalWithoutWaiterIsLostAndWaiterSeesLaterSignal) {
  Mutex mu;
  CondVar cv;
  cv.SignalAll();  // nobody waits: no effect
  bool ready = false;
  bool seen = false;
  std::thread waiter([&] {
    MutexLock lock(&mu);
    while (!ready) cv.Wait(&mu);
    seen = true;
  });
  {
    MutexLock lock(&mu);
    ready = true;
    cv.SignalAll();
  }
  waiter.join();
  EXPECT_TRUE(seen);
}

TEST(RWMutex, ReadersShareTheLock) {
  RWMutex mu;
  Rendezvous both(2);
  // Each reader waits for the other while holding the reader lock.
  auto reader = [&] {
    ScopedReaderLock lock(&mu);
    both.Arrive();
  };
  std::thread first(reader);
  std::thread second(reader);
  first.join();
  second.join();
}

TEST(RWMutex, WriterExcludesReadersAndWriters) {
  RWMutex mu;
  int a = 0;
  int b = 0;
  bool torn = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        ScopedWriterLock lock(&mu);
        ++a;
        ++b;
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        mu.ReaderLock();
        bool differ = a != b;
        mu.ReaderUnlock();
        if (differ) {
          ScopedWriterLock lock(&mu);
          torn = true;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(a, 10000);
  EXPECT_EQ(b, 10000);
  EXPECT_FALSE(torn);
}

int ReadThenLeave(RWMutex* mu, bool writer) {
  if (writer) {
    ScopedWriterLock lock(mu);
    return 1;
  }
  ScopedReaderLock lock(mu);
  return 2;
}

TEST(RWMutex, HoldersReleaseOnReturn) {
  RWMutex mu;
  EXPECT_EQ(ReadThenLeave(&mu, true), 1);
  EXPECT_EQ(ReadThenLeave(&mu, false), 2);
  mu.WriterLock();  // would fail or hang if a holder had kept the lock
  mu.WriterUnlock();
}

}  // namespace
