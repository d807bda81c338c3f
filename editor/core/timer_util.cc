/*
 * Measures elapsed time on the monotonic clock, so changes to the wall clock do not disturb it. A
 * stage timer adds its seconds to its parent's list when it is destroyed, and the parent logs the
 * list and its own total on request. Stages therefore have to end before Report to appear in it.
 */
#include "editor/core/timer_util.h"

#include <utility>

#include "editor/base/logging.h"

namespace orrimo_editing_mobile {

namespace {

timespec Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

double SecondsSince(const timespec& start) {
  timespec now = Now();
  // The nanosecond part may be negative: from 1.9 s to 2.1 s gives 1 - 0.8 = 0.2.
  return static_cast<double>(now.tv_sec - start.tv_sec) +
         static_cast<double>(now.tv_nsec - start.tv_nsec) * 1e-9;
}

}  // namespace

PipelineTimer::PipelineTimer(std::string name, uint64_t pixel_count)
    : name_(std::move(name)), pixel_count_(pixel_count), start_(Now()) {}

void PipelineTimer::AddStage(const std::string& category, const std::string& name, double seconds) {
  stages_.push_back({category, name, seconds});
}

double PipelineTimer::ElapsedSeconds() const {
  return accumulated_ + (running_ ? SecondsSince(start_) : 0.0);
}

void PipelineTimer::Report() {
  // Freezes the total before logging; a second Report repeats the same total.
  if (running_) {
    accumulated_ += SecondsSince(start_);
    running_ = false;
  }
  // Floating division: pictures below one megapixel still get a rate.
  const double megapixels = static_cast<double>(pixel_count_) / 1048576.0;
  for (const Stage& stage : stages_) {
    LOG(INFO) << name_ << " " << stage.category << " " << stage.name << " took " << stage.seconds
              << "s, " << megapixels / stage.seconds << " MPix/s";
  }
  LOG(INFO) << "Total time for " << name_ << " is " << accumulated_ << " s, "
            << megapixels / accumulated_ << " MPix/s";
}

ScopedStageTimer::ScopedStageTimer(PipelineTimer* parent, std::string category, std::string name)
    : parent_(parent), category_(std::move(category)), name_(std::move(name)) {
  if (parent_ != nullptr) {
    start_ = Now();
    running_ = true;
  }
}

ScopedStageTimer::~ScopedStageTimer() {
  if (!running_) return;
  // The interval is added before the flag is cleared, so ElapsedSeconds does not count it twice.
  accumulated_ += SecondsSince(start_);
  running_ = false;
  parent_->AddStage(category_, name_, ElapsedSeconds());
}

double ScopedStageTimer::ElapsedSeconds() const {
  return accumulated_ + (running_ ? SecondsSince(start_) : 0.0);
}

}  // namespace orrimo_editing_mobile
