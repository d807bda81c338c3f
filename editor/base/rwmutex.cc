/*
 * Wraps each lock operation in one pthread_rwlock call whose result CHECK tests.
 */
#include "editor/base/rwmutex.h"

#include "editor/base/logging.h"
#include "editor/base/mutex.h"

RWMutex::RWMutex() { CHECK(pthread_rwlock_init(&mutex_, __null) == kNoError); }

RWMutex::~RWMutex() { CHECK(pthread_rwlock_destroy(&mutex_) == kNoError); }

void RWMutex::ReaderLock() { CHECK(pthread_rwlock_rdlock(&mutex_) == kNoError); }

// Same platform call as WriterUnlock(): it releases whichever kind of hold the calling thread has.
void RWMutex::ReaderUnlock() { CHECK(pthread_rwlock_unlock(&mutex_) == kNoError); }

void RWMutex::WriterLock() { CHECK(pthread_rwlock_wrlock(&mutex_) == kNoError); }

void RWMutex::WriterUnlock() { CHECK(pthread_rwlock_unlock(&mutex_) == kNoError); }
