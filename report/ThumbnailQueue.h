#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "report/Page.h"

namespace report {

// Completes entries (their sizes and thumbnails) on threads and hands them
// on in the order they were added, on the thread that adds them. At most a
// few entries per thread are held at once: Add waits for the oldest when the
// queue is full, so memory does not grow with the number of files.
// Contract: Add and Finish are called from one thread only; `deliver` runs
// on that thread, and an exception from it leaves Add or Finish after the
// threads have been stopped. With no thread (0, or none could be started)
// every entry is completed inside Add.
class ThumbnailQueue {
 public:
  using Deliver = std::function<void(const ReportEntry&)>;
  ThumbnailQueue(unsigned threads, Deliver deliver);
  ~ThumbnailQueue();
  ThumbnailQueue(const ThumbnailQueue&) = delete;
  ThumbnailQueue& operator=(const ThumbnailQueue&) = delete;

  void Add(ReportEntry entry);
  // Hands on every entry still held.
  void Finish();

 private:
  struct Slot {
    ReportEntry entry;
    bool done = false;
  };
  void Work();
  void Stop();
  // Hands on the finished entries at the front; with `wait`, waits for the
  // front one first.
  void DeliverReady(bool wait);

  Deliver deliver_;
  std::mutex mutex_;
  std::condition_variable work_;             // a slot to complete, or the end
  std::condition_variable ready_;            // the front slot is done
  std::deque<std::unique_ptr<Slot>> order_;  // every held slot, oldest first
  std::deque<Slot*> todo_;                   // those not yet taken by a thread
  std::vector<std::thread> threads_;
  std::size_t limit_ = 1;
  std::vector<std::uint8_t> buffer_;  // the caller's, when no thread runs
  bool stopping_ = false;
};

}  // namespace report
