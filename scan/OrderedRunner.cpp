#include "scan/OrderedRunner.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

namespace {

// Enough finished results waiting behind a slow file to keep every thread
// busy, few enough that they cost nothing.
constexpr std::size_t kSlotsPerThread = 64;

// Never a thread for fewer items waiting than this each.
constexpr std::uint64_t kItemsPerThread = 4;

// About what a thread costs to start, in nanoseconds: another is started only
// while the work waiting would keep each thread busy for longer than that, so
// a few small files are scanned on one thread rather than paying for many.
constexpr double kThreadWorthNs = 60'000;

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
    window_.emplace_back();
    unstarted_.push_back(std::move(item));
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
    result_ready_.wait(
        lock, [this] { return stopping_ || (!window_.empty() && window_.front().has_value()); });
    if (stopping_) {
      return;
    }
    // Every finished result at the front at once, so that the lock is taken
    // once for them all rather than once for each.
    while (!window_.empty() && window_.front()) {
      Finished& finished = *window_.front();
      FileResult result;
      result.path = std::move(finished.path);
      result.error = std::move(finished.error);
      result.printed = std::move(finished.printed);
      result.jpeg = finished.jpeg;
      result.found = finished.found;
      ready.push_back(std::move(result));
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
  // The first thread for the first item waiting; more only while the work
  // waiting, as far as the items finished tell, is worth a thread's start.
  // A thread that is started starts at most one more after each of its
  // batches, so that many are started side by side rather than in a row.
  const auto worthAnother = [this] {
    if (threads_.empty()) {
      return Unstarted() > 0;
    }
    if (timed_items_ == 0 || threads_.size() * kItemsPerThread >= Unstarted()) {
      return false;
    }
    const double perItem = static_cast<double>(timed_ns_) / static_cast<double>(timed_items_);
    return static_cast<double>(Unstarted()) * perItem >
           static_cast<double>(threads_.size()) * kThreadWorthNs;
  };
  // Once stopping, the list of threads is the destructor's to join.
  if (!stopping_ && threads_.size() < most_threads_ && worthAnother()) {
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
  using Clock = std::chrono::steady_clock;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_waiting_.wait(lock, [this] { return stopping_ || Unstarted() > 0; });
    if (stopping_) {
      return;
    }
    // A share of what waits, so that one thread does not take it all while
    // the others idle, and never more than a batch; only a few while nothing
    // has been timed yet, so that the time of an item is soon known.
    const std::uint64_t most = timed_items_ == 0 ? kItemsPerThread : kBatch;
    const std::uint64_t count =
        std::clamp<std::uint64_t>(Unstarted() / threads_.size(), 1, std::min(most, Unstarted()));
    const std::uint64_t first = next_to_start_;
    next_to_start_ += count;
    std::vector<ScanItem> items;
    for (std::uint64_t i = 0; i < count; ++i) {
      items.push_back(std::move(unstarted_.front()));
      unstarted_.pop_front();
    }
    lock.unlock();
    const Clock::time_point start = Clock::now();
    std::vector<FileResult> results = WorkOn(items);
    const auto spent = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    lock.lock();
    timed_ns_ += static_cast<std::uint64_t>(spent.count());
    timed_items_ += count;
    // Slots are only removed from the front once finished, and these are
    // not, so slot `number` stays at `number - first_number_` until its
    // result is stored.
    for (std::uint64_t i = 0; i < count; ++i) {
      FileResult& result = results[i];
      window_[first + i - first_number_] =
          Finished{std::move(result.path), std::move(result.error), std::move(result.printed),
                   result.jpeg, result.found};
    }
    if (Unstarted() > 0) {
      StartThreads();
    }
    if (first == first_number_) {
      result_ready_.notify_one();
    }
  }
}
