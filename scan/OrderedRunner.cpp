#include "scan/OrderedRunner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "os/Memory.h"

namespace scan {

namespace {

// What is held back for the order is bounded by the bytes of the finished
// results waiting behind the front, not by a small count of them: behind one
// slow file (or a thread that has lost its core for a while) the others go
// on through a run of quick ones, as many as a user's tree of mixed sizes
// needs to keep every thread busy, while a run of large results cannot grow
// without bound. A scan of results of even cost holds few of them. The
// scanning threads take no item while it is reached, so what is held stays
// within it but for the batches being scanned. Results are packed, so
// 1.5 MiB holds about 7,300 report lines of a tree of photos (4 MiB held
// 9,700 when each was held on its own) and 2,600 JSON lines with traces,
// and over 100,000 files the peak grows by about half as much as it did.
constexpr std::size_t kPendingBytes = 1536 * 1024;
// ... and the submitter goes on once they are down to this again, so that it
// comes back for a run of items rather than for each.
constexpr std::size_t kResumeBytes = kPendingBytes / 4 * 3;
// Results that wait only for the thread writing them, the front one being
// finished, are a queue, not room behind a slow file: the scanning threads
// take no more items while they hold this many bytes, and go on once they are
// down to kDeliveryResumeBytes. Scanning further ahead of a writer that
// cannot keep up gains no time and costs the memory of every result made:
// over 100,000 small files on fifteen threads the peak resident set grew by
// 3.6 MB with this queue alone, and by 10 to 12 MB with the room behind
// every item still being scanned.
constexpr std::size_t kDeliveryBytes = 256 * 1024;
constexpr std::size_t kDeliveryResumeBytes = kDeliveryBytes / 4 * 3;
// An item is late, and so is worth room behind it up to kPendingBytes, once
// it has been in hand this long: three times what a batch is meant to take.
// Until then the results behind it, like those waiting to be written, are
// bounded by kDeliveryBytes: the front is mostly an item still being
// scanned as usual, which the writer has caught up with. What was held
// behind a late item is a backlog, not a queue, once the item is done: the
// threads go on within kPendingBytes while the writer works it off, until
// the results held are down to kDeliveryBytes again (a writer held up
// itself, by a slow reader of the output, still holds them to a queue).
// Stopped there, as by a queue, every thread waited for as long as the
// writer took to write it all (0.4 to 0.7 ms each time over a tree of photos
// with a few large ones) and then until it was woken and had a core again,
// which on a busy machine can take milliseconds: over that tree about a
// tenth of a scan's time.
constexpr std::chrono::nanoseconds kLate(300'000);
// ... and a thread held up looks again this often, as an item turns late
// with no one's say.
constexpr std::chrono::microseconds kHeldUpLook(100);
// A writer that has written nothing for this long while a backlog waits is
// held up by whoever reads the output, not by a busy core, which it gets
// back within a few milliseconds: the threads go no further than a queue
// ahead of it.
constexpr std::chrono::milliseconds kWriterHeldUp(5);
// A count as a backstop, for results of very few bytes: each item in hand
// costs its slot.
constexpr std::size_t kInHandPerThread = 1024;
// Items waiting to be taken: enough to keep every thread in work while the
// submitting thread waits for a core on a busy machine; each becomes a
// result held once taken, so they count in what may be held beyond the
// bound.
constexpr std::size_t kAheadPerThread = 256;

// Never a thread for fewer items waiting than this each.
constexpr std::uint64_t kItemsPerThread = 4;

// About what a thread costs to start, in nanoseconds: another is started only
// while the work waiting would keep each thread busy for longer than that, so
// a few small files are scanned on one thread rather than paying for many.
constexpr double kThreadWorthNs = 60'000;

// The most items one thread takes at once, and the most time they may take,
// as far as the items finished tell, in nanoseconds: a batch of large files
// held by one thread holds up every result behind it.
constexpr std::uint64_t kBatch = 32;
constexpr double kBatchNs = 100'000;

// Threads get going slowly: each costs its stack and a heap of its own, whose
// setting up stops the threads already running while the address space
// changes, and each hand-over wakes a sleeping core; over a few small files
// one thread is faster than many (bench/README.md has the figures). So a run
// whose work, at the time its items have taken, stays under this is scanned
// on the caller's thread, in nanoseconds ...
constexpr double kInlineWorkNs = 2'000'000;
// ... and never more than this in all, since the items seen so far may be
// the quick ones of many ...
constexpr std::uint64_t kMostInlineNs = 1'000'000;
// ... or than this while more runs are known to follow, as in a folder tree,
// whose size is not known until it has been walked, and whose threads are
// best started before the rest of it comes.
constexpr std::uint64_t kMostInlineNsInTree = 200'000;

// Items timed on the caller's thread before the time of an item is trusted.
constexpr std::uint64_t kInlineTimedItems = 4;

// How long a thread out of work looks for more before it sleeps.
constexpr std::chrono::microseconds kSpin(50);

// The longest a thread of the first burst waits, asleep, for the others to
// start. The starting thread loses its core to each thread it starts, and on
// a busy machine waits for another process's share of the core to get it
// back: among as many busy processes as cores starting fifteen threads took
// 1 to 7 ms, and the threads that waited for them all, yielding their cores
// again and again, lost as much each. When the machine is idle the burst is
// over well within it.
constexpr std::chrono::milliseconds kMostBurstWait(1);

// What a scanning thread allocates at once when it starts: a small file's
// buffer and then some.
constexpr std::size_t kWarmHeapBytes = 256 * 1024;

// A full window takes new items again once this share of the items waiting
// to be taken is free, so that the scanning threads find runs of them rather
// than one at a time.
constexpr std::size_t kRefillShare = 8;

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// About the memory a result holds, as the bound on what is held counts it:
// each block the heap gives, with what the heap keeps beside it.
constexpr std::size_t kHeapOverhead = 16;
std::size_t BlockBytes(std::size_t bytes) {
  return bytes == 0 ? 0 : (bytes + kHeapOverhead + 15) / 16 * 16;
}
std::size_t TextBytes(const std::string& text) {
  // A short text lives inside the string itself.
  return text.capacity() <= 15 ? 0 : BlockBytes(text.capacity() + 1);
}
std::size_t HeldBytes(const FileResult& result) {
  std::size_t bytes = BlockBytes(sizeof(FileResult)) + TextBytes(result.path) +
                      TextBytes(result.error) + TextBytes(result.printed) +
                      BlockBytes(result.segments.capacity() * sizeof(SegmentFacts));
  const auto traceBytes = [](const std::vector<traces::Trace>& traceList) {
    std::size_t bytes = BlockBytes(traceList.capacity() * sizeof(traces::Trace));
    for (const traces::Trace& trace : traceList) {
      bytes += TextBytes(trace.kind) + TextBytes(trace.where) + TextBytes(trace.text);
    }
    return bytes;
  };
  bytes += traceBytes(result.traces);
  if (result.assessment) {
    bytes += traceBytes(result.assessment->reasons);
  }
  return bytes;
}

}  // namespace

class OrderedRunner::State {
 public:
  State(unsigned threads, Work work, Deliver deliver);
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void SubmitRun(std::vector<ScanTarget> items, bool more);
  void Finish(bool last);
  std::size_t Capacity() const { return capacity_; }
  static std::size_t PendingBytes() { return kPendingBytes; }
  static std::size_t QueuedBytes() { return kDeliveryBytes; }

 private:
  // One place of the window: item number n has slot n % capacity from its
  // submission until it has been delivered, and its result, once made, in
  // memory of the thread that made it, whose address is set here. The item
  // itself stands apart, only until it is taken: a slot of the window is
  // then all that an item in hand costs, a sixth of what it was with the
  // item in it (at 15 threads, 1.1 MB less over a large tree).
  struct Packed;
  struct Slot {
    std::atomic<const Packed*> result{nullptr};
    // When the item was taken, on the steady clock in nanoseconds; 0 while it
    // is not, or not yet known to be.
    std::atomic<std::int64_t> takenAt{0};
  };

  // A finished result as it waits for its turn: what the delivery needs of
  // it, its texts behind it in the same memory. A result of the scanner
  // carries only texts, flags and a class by then (its line holds the rest),
  // and each held on its own, a FileResult with a block for each text and
  // room reserved for the line to grow, cost two to three times its bytes.
  // A result with segments or traces is held whole beside it. Its path,
  // which its line mostly holds as it stands (a report's line begins with
  // it, a JSON line has it as its first member), is kept only there then:
  // a fifth to a quarter of a record of a tree of photos, so that as many
  // more results fit in the room behind a late item.
  struct Packed {
    static constexpr std::uint32_t kPathApart = UINT32_MAX;
    std::uint64_t number;
    FileResult* whole;   // owned; null when the texts below are the result
    std::uint32_t size;  // of the record, its texts and padding included
    std::uint32_t pathSize;
    std::uint32_t errorSize;
    std::uint32_t printedSize;
    // Where the path stands in the line, or kPathApart when its bytes are
    // kept before the error's.
    std::uint32_t pathInLine;
    bool jpeg;
    bool found;
    bool skipped;
    bool tracesRead;
    bool assessed;
    traces::AssessmentClass assessment;
    // The bytes counted for it in `pending_bytes_`.
    std::size_t bytes;

    const char* Texts() const { return reinterpret_cast<const char*>(this + 1); }
  };
  // A scanning thread's results, in the order of their items (a thread
  // claims items in their order), until they have been delivered: packed one
  // behind the other into chunks, each given back to the pool once its
  // records have all been delivered (the last one is filled again instead).
  // The chunks of every thread's results. A chunk whose records have all
  // been delivered is kept here for the next that any thread needs, so that
  // their memory is at most what the results held at once took, rather than
  // the sum of each thread's heap at its own highest mark.
  class ChunkPool {
   public:
    ChunkPool() = default;
    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;
    ~ChunkPool();
    std::max_align_t* Take(std::size_t size);
    void GiveBack(std::max_align_t* memory, std::size_t size);

   private:
    std::mutex mutex_;
    // The chunks kept, each holding the address of the next in its first
    // bytes, so that giving one back never needs memory of its own.
    std::max_align_t* free_ = nullptr;
  };
  struct Held {
    explicit Held(ChunkPool& chunkPool) : pool(chunkPool) {}
    struct Chunk {
      std::max_align_t* memory = nullptr;
      std::size_t size = 0;
      // Records [released, used) wait to be delivered.
      std::size_t used = 0;
      std::size_t released = 0;
      char* At(std::size_t offset) { return reinterpret_cast<char*>(memory) + offset; }
    };
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held();
    // A record of `size` bytes at the end of the last chunk.
    Packed* Add(std::size_t size);
    // The first record not yet released, or null.
    Packed* Front();
    // Lets the first record go: its whole result is freed.
    void PopFront();
    bool Empty() { return Front() == nullptr; }

    ChunkPool& pool;
    std::deque<Chunk> chunks;
    std::size_t bytes = 0;
    // The most bytes held since the heaps last gave back what they keep free.
    std::size_t most = 0;
  };
  // Frees the results at the front of `held` that have been delivered.
  void Release(Held& held);
  // Keeps the result of item `number` at the end of `held`.
  static const Packed* Pack(Held& held, std::uint64_t number, FileResult result);
  // The result as it was made; for the thread delivering.
  const FileResult& Unpacked(const Packed& packed);

  // Scans and delivers the run's items from `next` on the caller's thread
  // while that is the cheaper way; gives the first item left for threads.
  std::size_t RunInline(std::vector<ScanTarget>& items, std::size_t next, bool more);
  // Whether `ready` turns true within a short while, looked at again and
  // again meanwhile.
  bool AwaitBriefly(const std::function<bool()>& ready);
  // Takes the window's room, and gives it back with the slots made in it.
  void TakeWindow();
  void DropWindow();
  // Keeps the first failure, for the caller's next Submit or Finish.
  void Fail(std::exception_ptr failure);
  // A scanning thread's life: its heap made, then ClaimAndWork.
  void WorkLoop();
  // Waits for the rest of the first burst of threads to be started and to
  // have made their heaps, for at most kMostBurstWait.
  void AwaitBurst();
  // Wakes the threads of the burst once `prepared_` or `bursting_` moved.
  void BurstMoved();
  // Claims a share of the waiting items, works on them and delivers what is
  // due, again and again, until the runner stops or has no more to come.
  void ClaimAndWork(Held& held);
  // The work's results, or for each item the error that stopped it.
  std::vector<FileResult> WorkOn(const std::vector<ScanTarget>& items);
  // Starts a thread when the items waiting are worth one; called only once
  // the first have been started.
  void StartThreads();
  // Starts one thread, the lock held; false when the system gives none.
  bool StartOne();
  // Starts threads up to `count` at once, for work known to be worth them;
  // false when the system gives none at all.
  bool StartBurst(std::size_t count);
  std::uint64_t Unstarted() const { return submitted_.load() - claimed_.load(); }
  // Whether the submitter waiting for room may go on: room for `want_`
  // items, or for any while the scanning threads have taken every item,
  // and the finished results held back below the bound.
  bool RoomForSubmitter() const;
  // Whether a scanning thread may take more items, as far as the results
  // held go: below the bound, and while the front result is finished, and so
  // waits only to be written, below the bound of a queue, unless they are
  // the backlog of a late item being written. `resuming`: for a thread held
  // up, which goes on only once they are down to the lower marks.
  bool RoomForResults(bool resuming) const;
  // Delivers the finished results at the front, unless another scanning
  // thread is at it.
  void DeliverFinished();
  // Wakes whoever sleeps on `wake` after a counter it waits on has moved;
  // `sleepers` says whether anyone does, so that mostly no lock is taken.
  void Wake(const std::atomic<int>& sleepers, std::condition_variable& wake, bool all);

  Work work_;
  Deliver deliver_;
  const std::size_t capacity_;
  // The most items submitted and not yet taken.
  const std::size_t ahead_;
  // The bytes of the finished results not yet delivered.
  std::atomic<std::size_t> pending_bytes_{0};
  // Results have been held behind a late item and are not yet down to
  // kDeliveryBytes: they are a backlog being written, which the threads may
  // go on past, within kPendingBytes. Only a hint for when to stop taking
  // items, so relaxed: what is held stays within kPendingBytes whatever it
  // says.
  mutable std::atomic<bool> backlog_{false};
  // When the thread delivering last delivered a result, or began to, on the
  // steady clock in nanoseconds.
  std::atomic<std::int64_t> written_at_{0};
  // The caller's thread only: items [0, cleared) have been copied by the
  // threads that took them (or delivered), and their names freed on the
  // thread that made them; their places in `items_` may be filled again.
  std::uint64_t cleared_ = 0;
  // Room for `capacity_` slots, taken when the threads are started (a scan
  // of a few files never needs it). Each slot is made only when it is first
  // filled, on the submitting thread, which counts them in `made_`: made all
  // at once, they held up the start of the threads, and a scan of fewer
  // files than slots never needs the rest.
  Slot* window_ = nullptr;
  std::size_t made_ = 0;
  // The items submitted and not yet copied by the thread that took them,
  // item n in place n % item_capacity_, made as the slots are: as many as
  // may wait to be taken, and those of a batch a thread being taken.
  const std::size_t item_capacity_;
  ScanTarget* items_ = nullptr;
  std::size_t items_made_ = 0;

  // Items [0, submitted) are in the window or delivered, [0, claimed) taken
  // by a scanning thread, [0, delivered) delivered. The three move only
  // forward, each on its own thread's say (claimed by any scanning thread),
  // so the items and results pass between the threads without a lock.
  std::atomic<std::uint64_t> submitted_{0};
  std::atomic<std::uint64_t> claimed_{0};
  std::atomic<std::uint64_t> delivered_{0};
  // A scanning thread is delivering.
  std::atomic<bool> delivering_{false};
  // What a packed result is delivered as, its texts' room kept from one to
  // the next; only the thread delivering uses it.
  FileResult unpacked_;

  // Only for sleeping and waking, and for a failure.
  std::mutex mutex_;
  // For the list of threads: a thread is started under it.
  std::mutex start_mutex_;
  // The first threads are being started; they wait for the last to start
  // and for all of them to have made their heaps before they scan.
  std::atomic<bool> bursting_{false};
  std::atomic<std::size_t> burst_{0};
  std::atomic<std::size_t> prepared_{0};
  // Signalled when a thread of the burst has made its heap or the last has
  // been started.
  std::condition_variable burst_moved_;
  std::condition_variable work_waiting_;
  // Signalled when results have been delivered, or the run failed.
  std::condition_variable room_;
  std::atomic<int> idle_workers_{0};
  // Scanning threads asleep until RoomForResults lets them take items again.
  std::atomic<int> held_up_workers_{0};
  std::atomic<int> waiting_submitter_{0};
  // Finish sleeps until this many items have been delivered.
  std::atomic<std::uint64_t> wake_submitter_at_{UINT64_MAX};
  // Submit sleeps for room for this many items.
  std::atomic<bool> awaiting_room_{false};
  std::atomic<std::uint64_t> want_{1};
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
  // Results of threads that ended before they were delivered, under `mutex_`;
  // freed once the threads have been joined.
  // Room for one of each thread is made before it starts, so that putting
  // them here cannot fail.
  ChunkPool chunk_pool_;
  std::vector<std::unique_ptr<Held>> orphans_;
  // The caller's thread only: whether the items go through the window now,
  // and whether they never can. Until they do, the items timed are those
  // scanned on it.
  bool threaded_ = false;
  bool threadless_ = false;
  // The time of the first item, which pays for everything done the first
  // time and so tells little of the others.
  std::uint64_t first_item_ns_ = 0;
};

OrderedRunner::State::State(unsigned threads, Work work, Deliver deliver)
    : work_(std::move(work)),
      deliver_(std::move(deliver)),
      capacity_(kInHandPerThread * (threads == 0 ? 1 : threads)),
      ahead_(kAheadPerThread * (threads == 0 ? 1 : threads)),
      item_capacity_(ahead_ + kBatch * (threads == 0 ? 1 : threads)),
      most_threads_(threads == 0 ? 1 : threads) {}

OrderedRunner::State::~State() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_waiting_.notify_all();
  room_.notify_all();
  // No thread is started once stopping; one being started now is in the
  // list once the lock is ours.
  const std::lock_guard<std::mutex> lock(start_mutex_);
  for (std::thread& thread : threads_) {
    thread.join();
  }
  DropWindow();
}

void OrderedRunner::State::TakeWindow() {
  window_ = std::allocator<Slot>().allocate(capacity_);
  try {
    items_ = std::allocator<ScanTarget>().allocate(item_capacity_);
  } catch (...) {
    std::allocator<Slot>().deallocate(window_, capacity_);
    window_ = nullptr;
    throw;
  }
}

void OrderedRunner::State::DropWindow() {
  if (window_ == nullptr) {
    return;
  }
  for (std::size_t i = 0; i < made_; ++i) {
    window_[i].~Slot();
  }
  std::allocator<Slot>().deallocate(window_, capacity_);
  window_ = nullptr;
  made_ = 0;
  for (std::size_t i = 0; i < items_made_; ++i) {
    items_[i].~ScanTarget();
  }
  std::allocator<ScanTarget>().deallocate(items_, item_capacity_);
  items_ = nullptr;
  items_made_ = 0;
}

void OrderedRunner::State::Fail(std::exception_ptr failure) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!failed_) {
      failure_ = std::move(failure);
      failed_ = true;
    }
  }
  room_.notify_all();
  work_waiting_.notify_all();
}

std::size_t OrderedRunner::State::RunInline(std::vector<ScanTarget>& items, std::size_t next,
                                            bool more) {
  using Clock = std::chrono::steady_clock;
  for (; next < items.size(); ++next) {
    const std::uint64_t timedNs = timed_ns_.load();
    const std::uint64_t timedItems = timed_items_.load();
    if (!threadless_ && timedItems >= kInlineTimedItems) {
      const double perItem =
          static_cast<double>(timedNs - first_item_ns_) / static_cast<double>(timedItems - 1);
      const double projected =
          static_cast<double>(timedNs) + perItem * static_cast<double>(items.size() - next);
      if (projected > kInlineWorkNs || timedNs > (more ? kMostInlineNsInTree : kMostInlineNs)) {
        TakeWindow();
        const double worth =
            std::max(projected - static_cast<double>(timedNs), 0.0) / kThreadWorthNs;
        // More of a tree follows, of a size not known until it has been
        // walked: every thread it may use is started now, as a thread
        // started later would be started among threads already scanning,
        // which its start stops (see StartBurst).
        const std::size_t wanted =
            more ? most_threads_.load() : std::max<std::size_t>(1, static_cast<std::size_t>(worth));
        if (StartBurst(std::min({most_threads_.load(), items.size() - next, wanted}))) {
          threaded_ = true;
          return next;
        }
        DropWindow();
        threadless_ = true;
      }
    }
    std::vector<ScanTarget> one;
    one.push_back(std::move(items[next]));
    const Clock::time_point start = Clock::now();
    const std::vector<FileResult> results = WorkOn(one);
    const auto spent = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
    if (timedItems == 0) {
      first_item_ns_ = spent;
    }
    timed_ns_ += spent;
    ++timed_items_;
    try {
      deliver_(results.front());
    } catch (...) {
      Fail(std::current_exception());
      throw;
    }
  }
  return next;
}

void OrderedRunner::State::Wake(const std::atomic<int>& sleepers, std::condition_variable& wake,
                                bool all) {
  // A sleeper counts itself and looks at its counter under the lock; the
  // counter was moved before `sleepers` is read here, so either it saw the
  // move or it is asleep by the time the lock is ours.
  if (sleepers.load() == 0) {
    return;
  }
  { const std::lock_guard<std::mutex> lock(mutex_); }
  if (all) {
    wake.notify_all();
  } else {
    wake.notify_one();
  }
}

bool OrderedRunner::State::AwaitBriefly(const std::function<bool()>& ready) {
  // A sleeping thread takes a while to be woken, a sleeping core longer, and
  // the gaps between a scan's items are mostly shorter than that: so a
  // thread out of work looks again for a little while before it sleeps.
  const auto until = std::chrono::steady_clock::now() + kSpin;
  do {
    if (ready()) {
      return true;
    }
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < until);
  return ready();
}

void OrderedRunner::State::SubmitRun(std::vector<ScanTarget> items, bool more) {
  std::size_t next = 0;
  if (failed_) {
    std::rethrow_exception(failure_);
  }
  if (!threaded_) {
    next = RunInline(items, next, more);
  }
  while (next < items.size()) {
    if (failed_) {
      const std::lock_guard<std::mutex> lock(mutex_);
      std::rethrow_exception(failure_);
    }
    const std::uint64_t submitted = submitted_.load(std::memory_order_relaxed);
    const std::uint64_t delivered = delivered_.load();
    // The names of the items taken are freed here, where they were made,
    // rather than when their slots are filled again: with a large window
    // they would otherwise stay long after. A scanning thread has copied an
    // item by the time it sets the time it took it, and the result holds
    // its own name.
    for (; cleared_ < submitted &&
           (cleared_ < delivered ||
            window_[cleared_ % capacity_].takenAt.load(std::memory_order_acquire) != 0);
         ++cleared_) {
      std::string().swap(items_[cleared_ % item_capacity_].path);
      std::string().swap(items_[cleared_ % item_capacity_].error);
    }
    std::uint64_t free =
        std::min(capacity_ - (submitted - delivered), ahead_ - (submitted - claimed_.load()));
    if (pending_bytes_.load() >= kPendingBytes) {
      free = 0;
    }
    const std::uint64_t itemRoom = item_capacity_ - (submitted - cleared_);
    if (free > 0 && itemRoom == 0) {
      // Only the items taken but not yet copied are in the way: a thread
      // copies its batch right after it has claimed it, unless it lost its
      // core just then, so a look again soon finds room.
      std::this_thread::yield();
      continue;
    }
    free = std::min(free, itemRoom);
    if (free == 0) {
      // Asleep at once, unlike the other threads: a full window is work
      // enough for all of them, and looking again and again would take a
      // core from them. Woken when there is room for a run of items, or
      // when they have taken every item and some room is free, since they
      // would otherwise wait for the rest of the room.
      std::unique_lock<std::mutex> lock(mutex_);
      want_ = std::min<std::uint64_t>(items.size() - next,
                                      std::max<std::size_t>(1, ahead_ / kRefillShare));
      wake_submitter_at_ = UINT64_MAX;
      awaiting_room_ = true;
      ++waiting_submitter_;
      room_.wait(lock, [&] { return failed_.load() || RoomForSubmitter(); });
      --waiting_submitter_;
      awaiting_room_ = false;
      continue;
    }
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(free, items.size() - next));
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t place = (submitted + i) % capacity_;
      // Slots are first filled in their order.
      if (place == made_) {
        new (&window_[place]) Slot();
        ++made_;
      }
      const std::size_t itemPlace = (submitted + i) % item_capacity_;
      if (itemPlace == items_made_) {
        new (&items_[itemPlace]) ScanTarget();
        ++items_made_;
      }
      items_[itemPlace] = std::move(items[next + i]);
    }
    next += count;
    submitted_.store(submitted + count);
    StartThreads();
    Wake(idle_workers_, work_waiting_, count > 1);
  }
}

void OrderedRunner::State::Finish(bool last) {
  if (!threaded_) {
    if (failed_) {
      std::rethrow_exception(failure_);
    }
    return;
  }
  if (last) {
    // The threads out of work end now, while the others finish theirs,
    // rather than all of them after the last result.
    ended_ = true;
    Wake(idle_workers_, work_waiting_, true);
  }
  const std::uint64_t all = submitted_.load(std::memory_order_relaxed);
  std::unique_lock<std::mutex> lock(mutex_);
  wake_submitter_at_ = all;
  ++waiting_submitter_;
  room_.wait(lock, [&] { return failed_.load() || delivered_.load() >= all; });
  --waiting_submitter_;
  if (failed_) {
    std::rethrow_exception(failure_);
  }
}

bool OrderedRunner::State::RoomForSubmitter() const {
  const std::uint64_t submitted = submitted_.load();
  const std::uint64_t claimed = claimed_.load();
  const std::uint64_t inHand = submitted - delivered_.load();
  const std::size_t pending = pending_bytes_.load();
  if (claimed == submitted) {
    return inHand < capacity_ && pending < kPendingBytes;
  }
  const std::uint64_t free = std::min(capacity_ - inHand, ahead_ - (submitted - claimed));
  return pending < kResumeBytes && free >= want_.load();
}

bool OrderedRunner::State::RoomForResults(bool resuming) const {
  const std::size_t pending = pending_bytes_.load();
  if (pending >= (resuming ? kResumeBytes : kPendingBytes)) {
    return false;
  }
  const std::uint64_t front = delivered_.load();
  if (pending < (resuming ? kDeliveryResumeBytes : kDeliveryBytes)) {
    // Down to a queue's bound: a backlog, if there was one, is worked off.
    if (pending < kDeliveryBytes && backlog_.load(std::memory_order_relaxed)) {
      backlog_.store(false, std::memory_order_relaxed);
    }
    return true;
  }
  // The slot behind the last item submitted may not be made yet.
  if (front == submitted_.load()) {
    return true;
  }
  const Slot& slot = window_[front % capacity_];
  if (slot.result.load() != nullptr) {
    // Waiting only to be written: a queue, unless it is a backlog that the
    // writer is working through. A writer held up itself, by a slow reader
    // of the output, is not gained on by scanning further ahead.
    return backlog_.load(std::memory_order_relaxed) &&
           SteadyNs() - written_at_.load(std::memory_order_relaxed) <
               std::chrono::nanoseconds(kWriterHeldUp).count();
  }
  if (backlog_.load(std::memory_order_relaxed)) {
    return true;
  }
  const std::int64_t takenAt = slot.takenAt.load(std::memory_order_relaxed);
  if (takenAt != 0 && SteadyNs() - takenAt >= std::chrono::nanoseconds(kLate).count()) {
    backlog_.store(true, std::memory_order_relaxed);
    return true;
  }
  return false;
}

void OrderedRunner::State::DeliverFinished() {
  // Whoever finishes the front delivers it and what finished behind it, so
  // that no thread waits only to deliver. A thread that finds another at it
  // leaves: that one looks at the front again once it is done, and so sees
  // a result that was set meanwhile.
  for (;;) {
    // The slot behind the last item submitted may not be made yet.
    const std::uint64_t front = delivered_.load();
    if (failed_ || stopping_ || front == submitted_.load() ||
        window_[front % capacity_].result.load() == nullptr) {
      return;
    }
    if (delivering_.exchange(true)) {
      return;
    }
    written_at_.store(SteadyNs(), std::memory_order_relaxed);
    for (std::uint64_t next = delivered_.load();
         !failed_ && !stopping_ && next < submitted_.load() &&
         window_[next % capacity_].result.load() != nullptr;) {
      Slot& slot = window_[next % capacity_];
      const Packed& packed = *slot.result.load(std::memory_order_acquire);
      const std::size_t bytes = packed.bytes;
      try {
        deliver_(Unpacked(packed));
      } catch (...) {
        Fail(std::current_exception());
        delivering_ = false;
        return;
      }
      slot.result.store(nullptr, std::memory_order_relaxed);
      slot.takenAt.store(0, std::memory_order_relaxed);
      // The slot is free once its result is written, not before: what is in
      // hand stays within the window.
      written_at_.store(SteadyNs(), std::memory_order_relaxed);
      delivered_.store(++next);
      const std::size_t pending = pending_bytes_.fetch_sub(bytes);
      const auto fell = [&](std::size_t mark) { return pending >= mark && pending - bytes < mark; };
      if (fell(kResumeBytes) || fell(kDeliveryResumeBytes)) {
        Wake(held_up_workers_, work_waiting_, true);
      }
      if (waiting_submitter_.load() > 0 &&
          (next >= wake_submitter_at_.load() || (awaiting_room_.load() && RoomForSubmitter()))) {
        Wake(waiting_submitter_, room_, false);
      }
    }
    delivering_ = false;
  }
}

bool OrderedRunner::State::StartBurst(std::size_t count) {
  // Starting a thread changes the address space (its stack, and its heap at
  // its first allocation), which stops every other thread of the process
  // that touches new memory meanwhile, and so slows the first milliseconds
  // of a scan when done among threads already scanning. So the threads the
  // work is already worth are
  // started in a row, before the items reach them, and none of them scans
  // until the last has been started and has made its heap, or for
  // kMostBurstWait.
  bursting_ = true;
  try {
    const std::lock_guard<std::mutex> lock(start_mutex_);
    while (!stopping_ && threads_.size() < count && StartOne()) {
    }
    burst_ = threads_.size();
  } catch (...) {
    bursting_ = false;
    BurstMoved();
    throw;
  }
  bursting_ = false;
  BurstMoved();
  return burst_ > 0;
}

bool OrderedRunner::State::StartOne() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    orphans_.reserve(threads_.size() + 1);
  }
  try {
    threads_.emplace_back([this] { WorkLoop(); });
  } catch (const std::system_error&) {
    // The system gives no more: those there are share the work.
    if (!threads_.empty()) {
      most_threads_ = threads_.size();
      all_started_ = true;
    }
    return false;
  }
  all_started_ = threads_.size() >= most_threads_;
  return true;
}

void OrderedRunner::State::StartThreads() {
  if (all_started_.load(std::memory_order_relaxed)) {
    return;
  }
  // A thread that finds another starting one goes back to work: a start
  // takes a while, and the next look comes soon enough.
  const std::unique_lock<std::mutex> lock(start_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    return;
  }
  // More threads than the first burst only while the work waiting, as far
  // as the items finished tell, is worth a thread's start. A thread starts
  // at most one more as it begins and one after each of its batches, so that
  // many are started side by side rather than all by one.
  const std::uint64_t unstarted = Unstarted();
  const auto worthAnother = [&] {
    const std::uint64_t timedItems = timed_items_.load();
    if (timedItems == 0 || threads_.size() * kItemsPerThread >= unstarted) {
      return false;
    }
    const double perItem = static_cast<double>(timed_ns_.load()) / static_cast<double>(timedItems);
    return static_cast<double>(unstarted) * perItem >
           static_cast<double>(threads_.size()) * kThreadWorthNs;
  };
  // Once stopping, the list of threads is the destructor's to join.
  if (!stopping_ && threads_.size() < most_threads_ && worthAnother()) {
    StartOne();
  }
}

std::vector<FileResult> OrderedRunner::State::WorkOn(const std::vector<ScanTarget>& items) {
  std::vector<FileResult> results;
  try {
    results = work_(items);
  } catch (const std::bad_alloc&) {
    results.clear();
    for (const ScanTarget& item : items) {
      results.push_back(UnscannedForMemory(item.path));
    }
  } catch (const std::exception& error) {
    for (const ScanTarget& item : items) {
      results.push_back(UnreadableFile(item.path, error.what()));
    }
  } catch (...) {
    for (const ScanTarget& item : items) {
      results.push_back(UnreadableFile(item.path, "Cannot read \"" + item.path + "\"."));
    }
  }
  if (results.size() != items.size()) {
    results.clear();
    for (const ScanTarget& item : items) {
      results.push_back(UnreadableFile(item.path, "Cannot read \"" + item.path + "\"."));
    }
  }
  return results;
}

void OrderedRunner::State::BurstMoved() {
  { const std::lock_guard<std::mutex> lock(mutex_); }
  burst_moved_.notify_all();
}

void OrderedRunner::State::AwaitBurst() {
  const auto done = [this] { return !bursting_.load() && prepared_.load() >= burst_.load(); };
  if (done()) {
    BurstMoved();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  burst_moved_.wait_for(lock, kMostBurstWait, done);
}

void OrderedRunner::State::WorkLoop() {
  // The work itself never throws (WorkOn stands in for what it would), but
  // a thread that runs out of memory around it must not end the process: the
  // caller hears of it, and its items are never delivered.
  std::unique_ptr<Held> held;
  bool prepared = false;
  try {
    held = std::make_unique<Held>(chunk_pool_);
    // The thread's heap is made, and grown to about what a file takes, now,
    // while threads are being started anyway, rather than in the middle of
    // the others' work. A thread of the first burst then waits for the
    // others to be as far, for at most kMostBurstWait.
    os::PrepareThreadHeap(kWarmHeapBytes);
    ++prepared_;
    prepared = true;
    AwaitBurst();
    ClaimAndWork(*held);
  } catch (...) {
    Fail(std::current_exception());
    // The rest of the burst waits until this thread is as far: it never
    // will be, and they must not wait for ever.
    if (!prepared) {
      ++prepared_;
      BurstMoved();
    }
  }
  if (held != nullptr) {
    Release(*held);
  }
  if (held != nullptr && !held->Empty()) {
    // Still to be delivered, by another thread: they outlive this one.
    const std::lock_guard<std::mutex> lock(mutex_);
    orphans_.push_back(std::move(held));
  }
}

namespace {

// How far into a waiting result's line its path may begin for the line to
// stand for it: a JSON line's first member begins 9 bytes in.
constexpr std::size_t kPathLookAhead = 64;

// The chunks a thread's results are packed into: large enough that a chunk
// holds a few dozen lines, small enough that the two a thread mostly keeps
// (one being filled, one being delivered from) cost little on every thread.
constexpr std::size_t kChunkBytes = 16 * 1024;

constexpr std::size_t RoundUp(std::size_t bytes, std::size_t unit) {
  return (bytes + unit - 1) / unit * unit;
}

}  // namespace

OrderedRunner::State::ChunkPool::~ChunkPool() {
  while (free_ != nullptr) {
    std::max_align_t* const next = *reinterpret_cast<std::max_align_t**>(free_);
    delete[] free_;
    free_ = next;
  }
}

std::max_align_t* OrderedRunner::State::ChunkPool::Take(std::size_t size) {
  if (size == kChunkBytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (free_ != nullptr) {
      std::max_align_t* const memory = free_;
      free_ = *reinterpret_cast<std::max_align_t**>(memory);
      return memory;
    }
  }
  return new std::max_align_t[size / sizeof(std::max_align_t)];
}

void OrderedRunner::State::ChunkPool::GiveBack(std::max_align_t* memory, std::size_t size) {
  if (size == kChunkBytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    *reinterpret_cast<std::max_align_t**>(memory) = free_;
    free_ = memory;
    return;
  }
  // One record's own: too large to be worth keeping.
  delete[] memory;
}

OrderedRunner::State::Held::~Held() {
  while (!Empty()) {
    PopFront();
  }
  for (Chunk& chunk : chunks) {
    pool.GiveBack(chunk.memory, chunk.size);
  }
}

OrderedRunner::State::Packed* OrderedRunner::State::Held::Add(std::size_t size) {
  if (!chunks.empty() && chunks.back().size - chunks.back().used < size &&
      chunks.back().used == chunks.back().released) {
    // An empty chunk too small for this one: a larger one takes its place.
    pool.GiveBack(chunks.back().memory, chunks.back().size);
    chunks.pop_back();
  }
  if (chunks.empty() || chunks.back().size - chunks.back().used < size) {
    Chunk chunk;
    chunk.size = RoundUp(std::max(kChunkBytes, size), sizeof(std::max_align_t));
    chunk.memory = pool.Take(chunk.size);
    try {
      chunks.push_back(chunk);
    } catch (...) {
      pool.GiveBack(chunk.memory, chunk.size);
      throw;
    }
  }
  Chunk& chunk = chunks.back();
  char* const at = chunk.At(chunk.used);
  chunk.used += size;
  return reinterpret_cast<Packed*>(at);
}

OrderedRunner::State::Packed* OrderedRunner::State::Held::Front() {
  if (chunks.empty() || chunks.front().released == chunks.front().used) {
    return nullptr;
  }
  return reinterpret_cast<Packed*>(chunks.front().At(chunks.front().released));
}

void OrderedRunner::State::Held::PopFront() {
  Chunk& chunk = chunks.front();
  Packed* const packed = reinterpret_cast<Packed*>(chunk.At(chunk.released));
  delete packed->whole;
  chunk.released += packed->size;
  packed->~Packed();
  if (chunk.released < chunk.used) {
    return;
  }
  if (chunks.size() > 1) {
    pool.GiveBack(chunk.memory, chunk.size);
    chunks.pop_front();
  } else {
    // The last chunk is filled again from its start.
    chunk.used = 0;
    chunk.released = 0;
  }
}

const OrderedRunner::State::Packed* OrderedRunner::State::Pack(Held& held, std::uint64_t number,
                                                               FileResult result) {
  constexpr std::size_t kMostText = UINT32_MAX;
  const bool whole = !result.segments.empty() || !result.traces.empty() ||
                     (result.assessment && !result.assessment->reasons.empty()) ||
                     result.path.size() > kMostText || result.error.size() > kMostText ||
                     result.printed.size() > kMostText;
  std::unique_ptr<FileResult> kept;
  std::size_t texts = 0;
  std::uint32_t pathInLine = Packed::kPathApart;
  if (whole) {
    kept = std::make_unique<FileResult>(std::move(result));
  } else {
    // Looked for near the line's start only, where the scanner puts it: a
    // long name that the line holds otherwise (escaped) then costs a look
    // at a few dozen places rather than at each of the line's bytes.
    const std::size_t at = result.path.empty() ? std::string::npos
                                               : std::string_view(result.printed)
                                                     .substr(0, result.path.size() + kPathLookAhead)
                                                     .find(result.path);
    if (at != std::string::npos) {
      pathInLine = static_cast<std::uint32_t>(at);
    }
    texts = (pathInLine == Packed::kPathApart ? result.path.size() : 0) + result.error.size() +
            result.printed.size();
  }
  const std::size_t size = RoundUp(sizeof(Packed) + texts, alignof(Packed));
  Packed* const packed = new (held.Add(size)) Packed{};
  packed->number = number;
  packed->size = static_cast<std::uint32_t>(size);
  packed->bytes = size;
  if (whole) {
    packed->bytes += HeldBytes(*kept);
    packed->whole = kept.release();
    return packed;
  }
  packed->pathSize = static_cast<std::uint32_t>(result.path.size());
  packed->errorSize = static_cast<std::uint32_t>(result.error.size());
  packed->printedSize = static_cast<std::uint32_t>(result.printed.size());
  packed->pathInLine = pathInLine;
  char* at = reinterpret_cast<char*>(packed + 1);
  if (pathInLine == Packed::kPathApart) {
    std::memcpy(at, result.path.data(), result.path.size());
    at += result.path.size();
  }
  for (const std::string* text : {&result.error, &result.printed}) {
    std::memcpy(at, text->data(), text->size());
    at += text->size();
  }
  packed->jpeg = result.jpeg;
  packed->found = result.found;
  packed->skipped = result.skipped;
  packed->tracesRead = result.tracesRead;
  packed->assessed = result.assessment.has_value();
  if (result.assessment) {
    packed->assessment = result.assessment->assessed;
  }
  return packed;
}

const FileResult& OrderedRunner::State::Unpacked(const Packed& packed) {
  if (packed.whole != nullptr) {
    return *packed.whole;
  }
  FileResult& result = unpacked_;
  const char* texts = packed.Texts();
  if (packed.pathInLine == Packed::kPathApart) {
    result.path.assign(texts, packed.pathSize);
    texts += packed.pathSize;
  }
  result.error.assign(texts, packed.errorSize);
  texts += packed.errorSize;
  result.printed.assign(texts, packed.printedSize);
  if (packed.pathInLine != Packed::kPathApart) {
    result.path.assign(result.printed, packed.pathInLine, packed.pathSize);
  }
  result.jpeg = packed.jpeg;
  result.found = packed.found;
  result.skipped = packed.skipped;
  result.tracesRead = packed.tracesRead;
  if (packed.assessed) {
    if (!result.assessment) {
      result.assessment.emplace();
    }
    result.assessment->assessed = packed.assessment;
  } else {
    result.assessment.reset();
  }
  return result;
}

void OrderedRunner::State::Release(Held& held) {
  const std::uint64_t delivered = delivered_.load(std::memory_order_acquire);
  for (const Packed* front = held.Front(); front != nullptr && front->number < delivered;
       front = held.Front()) {
    held.bytes -= front->bytes;
    held.PopFront();
  }
  // A thread that held many results, behind an item that was late, and
  // holds few again gives back the pages they took: each thread's heap
  // would otherwise keep its highest mark, and the threads that hold the
  // most are others at each hold-up, so that the heaps together grow to
  // well beyond what was ever held at once (over 100,000 small files on
  // fifteen threads among other work, the peak grew by 12.7 MB without this
  // and by 8.2 MB with it, and the scans took no longer).
  held.most = std::max(held.most, held.bytes);
  if (held.most >= kDeliveryBytes && held.bytes < kDeliveryBytes / 8) {
    held.most = 0;
    os::GiveBackFreedHeapMemory();
  }
}

void OrderedRunner::State::ClaimAndWork(Held& held) {
  using Clock = std::chrono::steady_clock;
  // The next thread is started by this one, first thing, when the work is
  // worth it, so that they start one after another without waiting for
  // a batch of each to end.
  StartThreads();
  StartThreads();
  std::vector<ScanTarget> items;
  for (;;) {
    // No more is taken while the results held are at their bound, since
    // each item taken becomes a result held; the thread that delivers them
    // wakes this one once there is room again, and an item turning late
    // is looked for now and then.
    if (!RoomForResults(false)) {
      Release(held);
      const auto below = [this] {
        return stopping_.load() || failed_.load() || RoomForResults(true);
      };
      if (!AwaitBriefly(below)) {
        std::unique_lock<std::mutex> lock(mutex_);
        ++held_up_workers_;
        while (!work_waiting_.wait_for(lock, kHeldUpLook, below)) {
        }
        --held_up_workers_;
      }
      if (stopping_) {
        return;
      }
    }
    // A share of what waits, so that one thread does not take it all while
    // the others idle, and never more than a batch; only a few while nothing
    // has been timed yet, so that the time of an item is soon known.
    std::uint64_t first = claimed_.load();
    std::uint64_t count = 0;
    for (;;) {
      const std::uint64_t waiting = submitted_.load() - first;
      if (waiting == 0) {
        break;
      }
      const std::uint64_t timed = timed_items_.load();
      std::uint64_t most = kItemsPerThread;
      if (timed > 0) {
        const double perItem = static_cast<double>(timed_ns_.load()) / static_cast<double>(timed);
        most = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(kBatchNs / perItem), 1, kBatch);
      }
      // Shared as among all the threads there may be, so that the first
      // ones do not take what the next would start on.
      const std::uint64_t threads = most_threads_.load();
      count = std::clamp<std::uint64_t>(waiting / threads, 1, std::min(most, waiting));
      if (claimed_.compare_exchange_weak(first, first + count)) {
        break;
      }
      count = 0;
    }
    if (count == 0) {
      // What this thread made and has been delivered is freed before it
      // waits, however long that is.
      Release(held);
      // The submitter may be waiting for more room than is free. Only while
      // some is free, and not once the last item is in: a wake-up is a lock
      // and a switch for it, and in vain it only sends it back to sleep. A
      // delivery that frees room is made by a thread that comes back here
      // after it.
      if (!ended_.load() && waiting_submitter_.load() > 0 && awaiting_room_.load() &&
          RoomForSubmitter()) {
        Wake(waiting_submitter_, room_, false);
      }
      if (ended_) {
        // Looked at again: the last items may have come after the look
        // above, but not after `ended_` was set.
        if (submitted_.load() == claimed_.load()) {
          return;
        }
        continue;
      }
      const auto ready = [this] {
        return stopping_.load() || ended_.load() || submitted_.load() > claimed_.load();
      };
      if (AwaitBriefly(ready)) {
        if (stopping_) {
          return;
        }
        continue;
      }
      std::unique_lock<std::mutex> lock(mutex_);
      ++idle_workers_;
      work_waiting_.wait(lock, ready);
      --idle_workers_;
      if (stopping_) {
        return;
      }
      continue;
    }
    // Taking items makes room for more; the submitter is woken for a run
    // of them.
    if (waiting_submitter_.load() > 0 && awaiting_room_.load() && RoomForSubmitter()) {
      Wake(waiting_submitter_, room_, false);
    }
    // Copied, not moved: the item's texts were made on the submitting
    // thread and go back to its heap when it fills the slot again, rather
    // than to that heap from here, which would wait on its lock.
    items.clear();
    for (std::uint64_t i = 0; i < count; ++i) {
      items.push_back(items_[(first + i) % item_capacity_]);
    }
    Release(held);
    const Clock::time_point start = Clock::now();
    const std::int64_t takenAt =
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    for (std::uint64_t i = 0; i < count; ++i) {
      // Released: the item has been copied, and its names may be freed.
      window_[(first + i) % capacity_].takenAt.store(takenAt, std::memory_order_release);
    }
    std::vector<FileResult> results = WorkOn(items);
    const auto spent = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    timed_ns_ += static_cast<std::uint64_t>(spent.count());
    timed_items_ += count;
    for (std::uint64_t i = 0; i < count; ++i) {
      const Packed* packed = Pack(held, first + i, std::move(results[i]));
      held.bytes += packed->bytes;
      pending_bytes_ += packed->bytes;
      window_[(first + i) % capacity_].result.store(packed);
    }
    DeliverFinished();
    if (stopping_) {
      return;
    }
    if (Unstarted() > 0) {
      StartThreads();
    }
  }
}

OrderedRunner::OrderedRunner(unsigned threads, Work work, Deliver deliver)
    : state_(std::make_unique<State>(threads, std::move(work), std::move(deliver))) {}

OrderedRunner::~OrderedRunner() = default;

void OrderedRunner::Submit(ScanTarget item) {
  std::vector<ScanTarget> items;
  items.push_back(std::move(item));
  state_->SubmitRun(std::move(items), false);
}

void OrderedRunner::SubmitRun(std::vector<ScanTarget> items, bool more) {
  state_->SubmitRun(std::move(items), more);
}

void OrderedRunner::Finish(bool last) {
  state_->Finish(last);
}

std::size_t OrderedRunner::Capacity() const {
  return state_->Capacity();
}

std::size_t OrderedRunner::PendingBytes() {
  return State::PendingBytes();
}

std::size_t OrderedRunner::QueuedBytes() {
  return State::QueuedBytes();
}

}  // namespace scan
