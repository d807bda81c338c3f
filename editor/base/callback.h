// Closure, the base library's callback interface, and NewCallback, which binds
// an object, one of its member functions and that function's arguments into a
// one-shot Closure that deletes itself after it has run:
//
//   pool.Add(NewCallback(&detector, &Detector::DetectOne, index, &faces));
#ifndef EDITOR_BASE_CALLBACK_H_
#define EDITOR_BASE_CALLBACK_H_

#include <tuple>
#include <type_traits>
#include <utility>

#include "editor/base/logging.h"

class Closure {
 public:
  Closure() = default;
  Closure(const Closure&) = delete;
  Closure& operator=(const Closure&) = delete;
  virtual ~Closure() = default;

  virtual bool AllowsRepeatedRun() const { return false; }
  // Callbacks that may run only once end the process here.
  virtual void AssertRepeatable() {}
  virtual void Run() = 0;
};

// A member callback with its arguments bound at creation. |del| marks a
// one-shot callback, which deletes itself when it has run. Arguments are kept
// by value (a const reference parameter receives a reference to the copy).
template <bool del, class R, class T, class... P>
class MemberResultCallback : public Closure {
 public:
  using Method = R (T::*)(P...);

  template <class... A>
  MemberResultCallback(T* object, Method method, A&&... args)
      : object_(object), method_(method), args_(std::forward<A>(args)...) {}

  bool AllowsRepeatedRun() const override { return !del; }

  void AssertRepeatable() override {
    if (del) {
      LOG(FATAL) << "A "
                 << "Closure"
                 << " made with NewCallback() is not a repeatable callback!";
    }
  }

  void Run() override {
    std::apply([this](auto&... args) { (object_->*method_)(args...); }, args_);
    if (del) delete this;
  }

 private:
  T* const object_;
  const Method method_;
  std::tuple<std::decay_t<P>...> args_;
};

// The instances by number of bound arguments.
template <bool del, class R, class T>
using _MemberResultCallback_0_0 = MemberResultCallback<del, R, T>;
template <bool del, class R, class T, class P1>
using _MemberResultCallback_1_0 = MemberResultCallback<del, R, T, P1>;
template <bool del, class R, class T, class P1, class P2>
using _MemberResultCallback_2_0 = MemberResultCallback<del, R, T, P1, P2>;
template <bool del, class R, class T, class P1, class P2, class P3>
using _MemberResultCallback_3_0 = MemberResultCallback<del, R, T, P1, P2, P3>;
template <bool del, class R, class T, class P1, class P2, class P3, class P4>
using _MemberResultCallback_4_0 = MemberResultCallback<del, R, T, P1, P2, P3, P4>;
template <bool del, class R, class T, class P1, class P2, class P3, class P4, class P5>
using _MemberResultCallback_5_0 = MemberResultCallback<del, R, T, P1, P2, P3, P4, P5>;
template <bool del, class R, class T, class P1, class P2, class P3, class P4, class P5, class P6>
using _MemberResultCallback_6_0 = MemberResultCallback<del, R, T, P1, P2, P3, P4, P5, P6>;

// Makes a one-shot callback that calls object->method(args...) once.
template <class Caller, class T, class... P, class... A>
Closure* NewCallback(Caller* object, void (T::*method)(P...), A&&... args) {
  static_assert(sizeof...(P) == sizeof...(A), "every argument of the member function is bound");
  return new MemberResultCallback<true, void, T, P...>(object, method, std::forward<A>(args)...);
}

#endif  // EDITOR_BASE_CALLBACK_H_
