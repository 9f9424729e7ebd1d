#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scan/FileScan.h"

// One thing to scan: a file, or a folder that could not be read and so
// already has its result.
struct ScanItem {
  std::string path;
  std::string error;
};

// Scans items on up to `threads` threads and hands the results to `deliver`
// on the caller's thread in the order the items were submitted. A thread is
// started only when an item waits for one, so there are never more threads
// than items. At most a few items per thread are in hand at once, finished or
// not, so memory stays bounded however many items come: Submit waits,
// delivering, while the window is full. Whatever `deliver` throws comes out
// of Submit or Finish, and the runner should then be dropped.
class OrderedRunner {
 public:
  // Gives the results of consecutive items, one for each in their order.
  using Work = std::function<std::vector<FileResult>(const std::vector<ScanItem>&)>;
  using Deliver = std::function<void(const FileResult&)>;

  // Throws std::system_error when no thread at all can be started; with at
  // least one, the items are shared among those there are.
  OrderedRunner(unsigned threads, Work work, Deliver deliver);
  // Stops the threads; results not yet delivered are dropped.
  ~OrderedRunner();
  OrderedRunner(const OrderedRunner&) = delete;
  OrderedRunner& operator=(const OrderedRunner&) = delete;

  void Submit(ScanItem item);
  // A run of items at once, such as the files of one folder's listing.
  void SubmitRun(std::vector<ScanItem> items);
  // Delivers every result still to come.
  void Finish();

  std::size_t Capacity() const { return capacity_; }

 private:
  struct Slot {
    ScanItem item;
    std::optional<FileResult> result;
  };

  void WorkLoop();
  // The work's results, or for each item the error that stopped it.
  std::vector<FileResult> WorkOn(const std::vector<ScanItem>& items);
  // Starts threads while items wait for one; the lock is held.
  void StartThreads();
  std::uint64_t Unstarted() const { return first_number_ + window_.size() - next_to_start_; }
  // Delivers the finished results at the front; with `all`, waits for each.
  void DeliverReady(std::unique_lock<std::mutex>& lock, bool all);

  Work work_;
  Deliver deliver_;
  std::size_t capacity_;
  std::size_t most_threads_;

  std::mutex mutex_;
  std::condition_variable work_waiting_;
  std::condition_variable result_ready_;
  // The items in hand in submission order; the front is the next to deliver.
  std::deque<Slot> window_;
  std::uint64_t first_number_ = 0;  // of the slot at the front
  std::uint64_t next_to_start_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
