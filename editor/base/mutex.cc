#include "editor/base/mutex.h"

#include "editor/base/logging.h"

// The conditions are spelled with __null so that a failure names the call as
// it is written here.
Mutex::Mutex() { CHECK(pthread_mutex_init(&mutex_, __null) == kNoError); }

Mutex::~Mutex() { CHECK(pthread_mutex_destroy(&mutex_) == kNoError); }

void Mutex::Lock() { CHECK(pthread_mutex_lock(&mutex_) == kNoError); }

void Mutex::Unlock() { CHECK(pthread_mutex_unlock(&mutex_) == kNoError); }

MutexLock::MutexLock(Mutex* mu) : mu_(mu) { mu_->Lock(); }

MutexLock::~MutexLock() { mu_->Unlock(); }

CondVar::CondVar() { CHECK(pthread_cond_init(&cv_, __null) == kNoError); }

CondVar::~CondVar() { CHECK(pthread_cond_destroy(&cv_) == 0); }

void CondVar::Wait(Mutex* mu) { CHECK(pthread_cond_wait(&cv_, &mu->mutex_) == kNoError); }

void CondVar::SignalAll() { CHECK(pthread_cond_broadcast(&cv_) == 0); }
