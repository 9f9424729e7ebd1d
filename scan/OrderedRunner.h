#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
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
  // A folder's listing said it is a regular file.
  bool regular = false;
};

// Scans items on up to `threads` threads and hands the results to `deliver`,
// one at a time on a thread of the runner's own, in the order the items were
// submitted; so the caller's thread goes on finding items meanwhile. A
// scanning thread is started only when items wait for one and, once the time
// of an item is known, only while they are worth a thread's start, so there
// are never more of them than items. At most a few items per thread are in
// hand at once, finished or not, so memory stays bounded however many items
// come: Submit waits while the window is full. A result is delivered as the
// work made it but for its segments, which the work is to have printed by
// then. Whatever `deliver` throws ends the deliveries and comes out of the
// next Submit or of Finish; the runner should then be dropped.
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
  // Waits until every result has been delivered.
  void Finish();

  std::size_t Capacity() const { return capacity_; }

 private:
  // A finished result while it waits for its turn: what delivering it needs,
  // and no more. Its segments were printed on the thread that scanned it and
  // are most of what a result holds, so the window holds more results in the
  // same memory without them.
  struct Finished {
    std::string path;
    std::string error;
    std::string printed;
    bool jpeg;
    bool found;
  };
  // Empty until the item's result is in.
  using Slot = std::optional<Finished>;

  void WorkLoop();
  // The work's results, or for each item the error that stopped it.
  std::vector<FileResult> WorkOn(const std::vector<ScanItem>& items);
  // Starts threads while items wait for one; the lock is held.
  void StartThreads();
  std::uint64_t Unstarted() const { return unstarted_.size(); }
  // Delivers the finished results at the front as they come.
  void DeliverLoop();

  Work work_;
  Deliver deliver_;
  std::size_t capacity_;
  std::size_t most_threads_;

  std::mutex mutex_;
  std::condition_variable work_waiting_;
  std::condition_variable result_ready_;
  // Signalled when results have been delivered, or delivering failed.
  std::condition_variable room_;
  // The items in hand in submission order; the front is the next to deliver.
  std::deque<Slot> window_;
  // The items of the window's last slots, not yet taken by a thread: items
  // are taken in order, so a slot keeps no item of its own.
  std::deque<ScanItem> unstarted_;
  std::uint64_t first_number_ = 0;  // of the slot at the front
  std::uint64_t next_to_start_ = 0;
  bool stopping_ = false;
  // Taken from the window and not yet delivered; they count as in hand.
  std::size_t in_delivery_ = 0;
  std::exception_ptr failure_;
  // The time spent on the items finished so far, to judge whether the items
  // waiting are worth another thread.
  std::uint64_t timed_ns_ = 0;
  std::uint64_t timed_items_ = 0;
  std::vector<std::thread> threads_;
  std::thread deliverer_;
};
