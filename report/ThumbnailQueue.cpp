#include "report/ThumbnailQueue.h"

#include <system_error>
#include <utility>

namespace report {

namespace {
constexpr std::size_t kHeldPerThread = 4;
}

ThumbnailQueue::ThumbnailQueue(unsigned threads, Deliver deliver) : deliver_(std::move(deliver)) {
  try {
    for (unsigned i = 0; i < threads; ++i) {
      threads_.emplace_back([this] { Work(); });
    }
  } catch (const std::system_error&) {
    // Fewer threads than asked for still work; none means the caller's own.
  }
  // Two threads give a limit of 8, so Add returns with at most 7 entries held.
  limit_ = threads_.empty() ? 1 : threads_.size() * kHeldPerThread;
}

ThumbnailQueue::~ThumbnailQueue() {
  Stop();
}

void ThumbnailQueue::Stop() {
  {
    // Set under the lock, so that a thread about to wait cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) {
      thread.join();
    }
  }
  // A second Stop then finds nothing to join.
  threads_.clear();
}

void ThumbnailQueue::Work() {
  // Each thread's own read buffer, for as long as the thread runs.
  std::vector<std::uint8_t> buffer;
  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [this] { return stopping_ || !todo_.empty(); });
      if (stopping_) {
        return;
      }
      slot = todo_.front();
      todo_.pop_front();
    }
    // The slot is this thread's alone until it is marked done.
    CompleteEntry(slot->entry, buffer);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot->done = true;
    }
    // Any finished slot wakes the caller, which sleeps on unless it is the front one.
    ready_.notify_one();
  }
}

void ThumbnailQueue::Add(ReportEntry entry) {
  if (threads_.empty()) {
    CompleteEntry(entry, buffer_);
    deliver_(entry);
    return;
  }
  auto slot = std::make_unique<Slot>();
  slot->entry = std::move(entry);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    todo_.push_back(slot.get());
    order_.push_back(std::move(slot));
  }
  work_.notify_one();
  DeliverReady(false);
  while (true) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (order_.size() < limit_) {
        break;
      }
    }
    DeliverReady(true);
  }
}

void ThumbnailQueue::DeliverReady(bool wait) {
  for (;;) {
    std::unique_ptr<Slot> front;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (wait) {
        ready_.wait(lock, [this] { return order_.empty() || order_.front()->done; });
        // Only the first pass blocks; later ones take what is already done.
        wait = false;
      }
      if (order_.empty() || !order_.front()->done) {
        return;
      }
      // Taken out under the lock but delivered outside it, so threads can go on meanwhile.
      front = std::move(order_.front());
      order_.pop_front();
    }
    try {
      deliver_(front->entry);
    } catch (...) {
      Stop();
      throw;
    }
  }
}

void ThumbnailQueue::Finish() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (order_.empty()) {
        break;
      }
    }
    // Each call removes at least the front entry.
    DeliverReady(true);
  }
  Stop();
}

}  // namespace report
