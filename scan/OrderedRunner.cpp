#include "scan/OrderedRunner.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

namespace {

// Enough finished results waiting behind a slow file to keep every thread
// busy, few enough that they cost nothing.
constexpr std::size_t kSlotsPerThread = 64;

// Items waiting for each thread before another is started.
constexpr std::uint64_t kItemsPerThread = 4;

// The most items one thread takes at once: fewer turns on the lock.
constexpr std::uint64_t kBatch = 32;

}  // namespace

OrderedRunner::OrderedRunner(unsigned threads, Work work, Deliver deliver)
    : work_(std::move(work)),
      deliver_(std::move(deliver)),
      capacity_(kSlotsPerThread * (threads == 0 ? 1 : threads)),
      most_threads_(threads == 0 ? 1 : threads) {
  deliverer_ = std::thread([this] { DeliverLoop(); });
}

OrderedRunner::~OrderedRunner() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_waiting_.notify_all();
  result_ready_.notify_all();
  for (std::thread& thread : threads_) {
    thread.join();
  }
  deliverer_.join();
}

void OrderedRunner::Submit(ScanItem item) {
  std::vector<ScanItem> items;
  items.push_back(std::move(item));
  SubmitRun(std::move(items));
}

void OrderedRunner::SubmitRun(std::vector<ScanItem> items) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (ScanItem& item : items) {
    if (window_.size() + in_delivery_ >= capacity_) {
      StartThreads();
      work_waiting_.notify_all();
      room_.wait(lock, [this] { return failure_ || window_.size() + in_delivery_ < capacity_; });
    }
    if (failure_) {
      std::rethrow_exception(failure_);
    }
    window_.push_back(Slot{std::move(item), std::nullopt});
  }
  StartThreads();
  lock.unlock();
  work_waiting_.notify_all();
}

void OrderedRunner::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  room_.wait(lock, [this] { return failure_ || (window_.empty() && in_delivery_ == 0); });
  if (failure_) {
    std::rethrow_exception(failure_);
  }
}

void OrderedRunner::DeliverLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  std::vector<FileResult> ready;
  for (;;) {
    result_ready_.wait(lock, [this] {
      return stopping_ || (!window_.empty() && window_.front().result.has_value());
    });
    if (stopping_) {
      return;
    }
    // Every finished result at the front at once, so that the lock is taken
    // once for them all rather than once for each.
    while (!window_.empty() && window_.front().result) {
      ready.push_back(std::move(*window_.front().result));
      window_.pop_front();
      ++first_number_;
    }
    in_delivery_ = ready.size();
    // Delivered unlocked, so the threads go on while the results are written.
    lock.unlock();
    std::exception_ptr failure;
    try {
      for (const FileResult& result : ready) {
        deliver_(result);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    ready.clear();
    lock.lock();
    in_delivery_ = 0;
    room_.notify_all();
    if (failure) {
      failure_ = failure;
      return;
    }
  }
}

void OrderedRunner::StartThreads() {
  // One thread for the first item waiting, one more for each few more: a
  // thread costs more to start than a small file costs to scan.
  while (threads_.size() < most_threads_ && threads_.size() * kItemsPerThread < Unstarted()) {
    try {
      threads_.emplace_back([this] { WorkLoop(); });
    } catch (const std::system_error&) {
      if (threads_.empty()) {
        throw;
      }
      // The system gives no more: those there are share the work.
      most_threads_ = threads_.size();
    }
  }
}

std::vector<FileResult> OrderedRunner::WorkOn(const std::vector<ScanItem>& items) {
  std::vector<FileResult> results;
  try {
    results = work_(items);
  } catch (const std::exception& error) {
    for (const ScanItem& item : items) {
      results.push_back(UnreadableFile(item.path, error.what()));
    }
  } catch (...) {
    for (const ScanItem& item : items) {
      results.push_back(UnreadableFile(item.path, "Cannot read \"" + item.path + "\"."));
    }
  }
  if (results.size() != items.size()) {
    results.clear();
    for (const ScanItem& item : items) {
      results.push_back(UnreadableFile(item.path, "Cannot read \"" + item.path + "\"."));
    }
  }
  return results;
}

void OrderedRunner::WorkLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_waiting_.wait(lock, [this] { return stopping_ || Unstarted() > 0; });
    if (stopping_) {
      return;
    }
    // A share of what waits, so that one thread does not take it all while
    // the others idle, and never more than a batch.
    const std::uint64_t count = std::clamp<std::uint64_t>(
        Unstarted() / threads_.size(), 1, std::min<std::uint64_t>(kBatch, Unstarted()));
    const std::uint64_t first = next_to_start_;
    next_to_start_ += count;
    // Slots are only removed from the front once finished, and these are
    // not, so slot `number` stays at `number - first_number_` until its
    // result is stored.
    // Moved out: once started, a slot needs only its result.
    std::vector<ScanItem> items;
    for (std::uint64_t number = first; number < first + count; ++number) {
      items.push_back(std::move(window_[number - first_number_].item));
    }
    lock.unlock();
    std::vector<FileResult> results = WorkOn(items);
    lock.lock();
    for (std::uint64_t i = 0; i < count; ++i) {
      window_[first + i - first_number_].result = std::move(results[i]);
    }
    if (first == first_number_) {
      result_ready_.notify_one();
    }
  }
}
