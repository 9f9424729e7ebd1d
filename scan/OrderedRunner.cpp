#include "scan/OrderedRunner.h"

#include <exception>
#include <utility>

namespace {

// Enough finished results waiting behind a slow file to keep every thread
// busy, few enough that they cost nothing.
constexpr std::size_t kSlotsPerThread = 16;

}  // namespace

OrderedRunner::OrderedRunner(unsigned threads, Work work, Deliver deliver)
    : work_(std::move(work)),
      deliver_(std::move(deliver)),
      capacity_(kSlotsPerThread * (threads == 0 ? 1 : threads)) {
  for (unsigned i = 0; i < (threads == 0 ? 1 : threads); ++i) {
    threads_.emplace_back([this, i] { WorkLoop(i); });
  }
}

OrderedRunner::~OrderedRunner() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_waiting_.notify_all();
  for (std::thread& thread : threads_) {
    thread.join();
  }
}

void OrderedRunner::Submit(ScanItem item) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (window_.size() >= capacity_) {
    result_ready_.wait(lock, [this] { return window_.front().result.has_value(); });
    DeliverReady(lock, false);
  }
  window_.push_back(Slot{std::move(item), std::nullopt});
  lock.unlock();
  work_waiting_.notify_one();
}

void OrderedRunner::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  DeliverReady(lock, true);
}

void OrderedRunner::DeliverReady(std::unique_lock<std::mutex>& lock, bool all) {
  while (!window_.empty()) {
    if (all) {
      result_ready_.wait(lock, [this] { return window_.front().result.has_value(); });
    } else if (!window_.front().result) {
      return;
    }
    FileResult result = std::move(*window_.front().result);
    window_.pop_front();
    ++first_number_;
    // Delivered unlocked, so the threads go on while the result is written.
    lock.unlock();
    deliver_(result);
    lock.lock();
  }
}

void OrderedRunner::WorkLoop(unsigned thread) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_waiting_.wait(
        lock, [this] { return stopping_ || next_to_start_ < first_number_ + window_.size(); });
    if (stopping_) {
      return;
    }
    const std::uint64_t number = next_to_start_++;
    // Slots before this one are only removed once finished, and this one is
    // not, so its place in the window stays `number - first_number_` until
    // the result is stored.
    const ScanItem item = window_[number - first_number_].item;
    lock.unlock();
    FileResult result;
    try {
      result = work_(item, thread);
    } catch (const std::exception& error) {
      result = UnreadableFile(item.path, error.what());
    } catch (...) {
      result = UnreadableFile(item.path, "Cannot read \"" + item.path + "\".");
    }
    lock.lock();
    window_[number - first_number_].result = std::move(result);
    if (number == first_number_) {
      result_ready_.notify_one();
    }
  }
}
