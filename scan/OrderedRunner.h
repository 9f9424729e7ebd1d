#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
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
  // The file is standard input, read whole; `path` is "-".
  bool standardInput = false;
  // Taken whatever its name: it is passed over when it is not a JPEG.
  bool onlyIfJpeg = false;
};

// Scans items on up to `threads` threads and hands the results to `deliver`,
// one at a time on one of them, in the order the items were submitted; so
// the caller's thread goes on finding items meanwhile. A
// scanning thread is started only when items wait for one and, once the time
// of an item is known, only while they are worth a thread's start, so there
// are never more of them than items. At most a few items per thread are in
// hand at once, finished or not, so memory stays bounded however many items
// come: Submit waits while the window is full. A result is delivered as the
// work made it but for its segments, which the work is to have printed by
// then. While the work is small, a few files, the items are scanned and
// delivered on the caller's own thread as they are submitted, and no thread
// is started at all: threads, and the hand-overs between them, would cost
// more than they gain. Whatever `deliver` throws ends the deliveries and
// comes out of that Submit, the next one or Finish, as does a scanning
// thread's running out of memory; the runner should then be dropped.
// Submit, SubmitRun and Finish are called from one thread.
class OrderedRunner {
 public:
  // Gives the results of consecutive items, one for each in their order.
  using Work = std::function<std::vector<FileResult>(const std::vector<ScanItem>&)>;
  using Deliver = std::function<void(const FileResult&)>;

  // Starts no thread yet. When threads are wanted and the system gives none,
  // the items go on being scanned on the caller's thread; with at least one,
  // they are shared among those there are.
  OrderedRunner(unsigned threads, Work work, Deliver deliver);
  // Stops the threads; results not yet delivered are dropped.
  ~OrderedRunner();
  OrderedRunner(const OrderedRunner&) = delete;
  OrderedRunner& operator=(const OrderedRunner&) = delete;

  void Submit(ScanItem item);
  // A run of items at once, such as the files of one folder's listing;
  // `more`: further runs are known to follow, as the rest of a folder tree
  // does, so the work is not judged by this run alone.
  void SubmitRun(std::vector<ScanItem> items, bool more = false);
  // Waits until every result has been delivered. `last`: no item follows,
  // so each thread ends as soon as it finds nothing left to scan, while the
  // others finish theirs; nothing may be submitted after it.
  void Finish(bool last = false);

  std::size_t Capacity() const { return capacity_; }

 private:
  // One place of the window: item number n stands in slot n % capacity from
  // its submission until it has been delivered. The submitting thread fills
  // `item` before it counts the item submitted; the thread that takes the
  // item copies it, copies into `result` what delivering it needs (not the
  // segments, which it has printed) and sets `done`; the delivering thread
  // empties `result` before it counts the item delivered, and `item` stays
  // until the slot is filled again.
  struct Slot {
    ScanItem item;
    FileResult result;
    std::atomic<bool> done{false};
  };

  // Scans and delivers the run's items from `next` on the caller's thread
  // while that is the cheaper way; gives the first item left for threads.
  std::size_t RunInline(std::vector<ScanItem>& items, std::size_t next, bool more);
  // Whether `ready` turns true within a short while, looked at again and
  // again meanwhile.
  bool AwaitBriefly(const std::function<bool()>& ready);
  // Takes the window's room, and gives it back with the slots made in it.
  void TakeWindow();
  void DropWindow();
  // Keeps the first failure, for the caller's next Submit or Finish.
  void Fail(std::exception_ptr failure);
  void WorkLoop();
  void ScanLoop();
  // The work's results, or for each item the error that stopped it.
  std::vector<FileResult> WorkOn(const std::vector<ScanItem>& items);
  // Starts a thread when the items waiting are worth one; called only once
  // the first have been started.
  void StartThreads();
  // Starts one thread, the lock held; false when the system gives none.
  bool StartOne();
  // Starts threads up to `count` at once, for work known to be worth them;
  // false when the system gives none at all.
  bool StartBurst(std::size_t count);
  std::uint64_t Unstarted() const { return submitted_.load() - claimed_.load(); }
  // Delivers the finished results at the front, unless another scanning
  // thread is at it.
  void DeliverFinished();
  // Wakes whoever sleeps on `wake` after a counter it waits on has moved;
  // `sleepers` says whether anyone does, so that mostly no lock is taken.
  void Wake(const std::atomic<int>& sleepers, std::condition_variable& wake, bool all);

  Work work_;
  Deliver deliver_;
  const std::size_t capacity_;
  // Room for `capacity_` slots, taken when the threads are started (a scan
  // of a few files never needs it). Each slot is made only when it is first
  // filled, on the submitting thread, which counts them in `made_`: made all
  // at once, a quarter of a megabyte at fifteen threads, they held up the
  // start of the threads, and a scan of fewer files than slots never needs
  // the rest.
  Slot* window_ = nullptr;
  std::size_t made_ = 0;

  // Items [0, submitted) are in the window or delivered, [0, claimed) taken
  // by a scanning thread, [0, delivered) delivered. The three move only
  // forward, each on its own thread's say (claimed by any scanning thread),
  // so the items and results pass between the threads without a lock.
  std::atomic<std::uint64_t> submitted_{0};
  std::atomic<std::uint64_t> claimed_{0};
  std::atomic<std::uint64_t> delivered_{0};
  // A scanning thread is delivering.
  std::atomic<bool> delivering_{false};

  // Only for sleeping and waking, and for a failure.
  std::mutex mutex_;
  // For the list of threads: a thread is started under it.
  std::mutex start_mutex_;
  // The first threads are being started; they wait for the last to start
  // and for all of them to have made their heaps before they scan.
  std::atomic<bool> bursting_{false};
  std::atomic<std::size_t> burst_{0};
  std::atomic<std::size_t> prepared_{0};
  std::condition_variable work_waiting_;
  // Signalled when results have been delivered, or the run failed.
  std::condition_variable room_;
  std::atomic<int> idle_workers_{0};
  std::atomic<int> waiting_submitter_{0};
  // The submitter sleeps until this many items have been delivered.
  std::atomic<std::uint64_t> wake_submitter_at_{0};
  std::atomic<bool> stopping_{false};
  // Finish was told that no item follows.
  std::atomic<bool> ended_{false};
  std::atomic<bool> failed_{false};
  std::exception_ptr failure_;
  // The time spent on the items finished so far, to judge whether the items
  // waiting are worth another thread.
  std::atomic<std::uint64_t> timed_ns_{0};
  std::atomic<std::uint64_t> timed_items_{0};
  std::atomic<std::size_t> most_threads_;
  // No more threads will be started.
  std::atomic<bool> all_started_{false};
  std::vector<std::thread> threads_;
  // The caller's thread only: whether the items go through the window now,
  // and whether they never can. Until they do, the items timed are those
  // scanned on it.
  bool threaded_ = false;
  bool threadless_ = false;
  // The time of the first item, which pays for everything done the first
  // time and so tells little of the others.
  std::uint64_t first_item_ns_ = 0;
};
