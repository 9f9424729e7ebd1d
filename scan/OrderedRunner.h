#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scan/FileScan.h"

namespace scan {

// Scans items on up to `threads` threads and hands each result, whole, to
// `deliver`, one at a time and in the order the items were submitted, so the
// caller's thread goes on finding items meanwhile.
//
// What it promises:
// - Every submitted item is delivered once, in submission order, as the
//   work made its result: a FileResult equal to it whether it was scanned on
//   a thread or on the caller's own, valid for the length of the call.
//   `deliver` is never called on two threads at once, and what one call did
//   is seen by the next wherever it runs.
// - Memory stays bounded however many items come, and a slow item does not
//   hold up the others while there is room: no item is taken to be scanned
//   while the finished results held back for the order (behind an item
//   still being scanned) hold PendingBytes() or more, as the code counts
//   them (a result of texts, flags and a class alone, as the scanner hands
//   them on, is held packed in little more than its texts' bytes; one with
//   segments or traces whole), or QueuedBytes() or more while that item has not yet
//   been at it for long or is finished and waits only for `deliver`, unless
//   they were held behind a late item and are not yet down to QueuedBytes()
//   again; and
//   Submit waits while a few hundred items a thread wait to be taken, or
//   while Capacity() items are in hand, finished or not. The results being
//   made when a bound is reached are still kept, so it can be passed by
//   those.
// - Threads are started only when items wait for them and, once the time of
//   an item is known, only while they are worth a thread's start, so there
//   are never more of them than items; while the work is small, a few files,
//   everything runs on the caller's thread and no thread is started.
// - Whatever `deliver` throws ends the deliveries and comes out of that
//   Submit, the next one or Finish, as does a scanning thread's running out
//   of memory; the runner should then be dropped. Work that throws becomes an
//   unreadable file's result.
// - Submit, SubmitRun and Finish are called from one thread.
//
// How results pass between the threads, without a lock: each item in hand
// has a slot in a ring, item n slot n % Capacity(), and stands itself in a
// smaller ring beside it until a thread has copied it; three counters move
// only forward: submitted (by the caller's thread), claimed (by whichever
// scanning thread takes the next items, by compare and swap) and delivered
// (by the one thread delivering at the time). The caller puts an item in its
// place and then stores `submitted` with release; a scanning thread acquires
// it before it claims, copies the item and then stores the time it took it
// with release, after which the caller may free the item's texts and fill
// its place again. The thread packs the result into a chunk of its own and
// publishes it by storing its address in the slot with release; the
// deliverer acquires that address, delivers the result, clears the slot and
// stores `delivered` with release. The caller acquires `delivered` before it
// fills a slot again, and the result's owner acquires it before it lets the
// result go; a chunk all of whose results are delivered goes back to a pool
// that every thread takes from. Only one thread delivers at a time, by an
// exchange of a flag; a thread that finds the flag taken leaves, and the
// holder looks at the front again after it has let go. Locks are only for
// sleeping and waking.
class OrderedRunner {
 public:
  // Gives the results of consecutive items, one for each in their order.
  using Work = std::function<std::vector<FileResult>(const std::vector<ScanTarget>&)>;
  using Deliver = std::function<void(const FileResult&)>;

  // Starts no thread yet. When threads are wanted and the system gives none,
  // the items go on being scanned on the caller's thread; with at least one,
  // they are shared among those there are.
  OrderedRunner(unsigned threads, Work work, Deliver deliver);
  // Stops the threads; results not yet delivered are dropped.
  ~OrderedRunner();
  OrderedRunner(const OrderedRunner&) = delete;
  OrderedRunner& operator=(const OrderedRunner&) = delete;

  void Submit(ScanTarget item);
  // A run of items at once, such as the files of one folder's listing;
  // `more`: further runs are known to follow, as the rest of a folder tree
  // does, so the work is not judged by this run alone.
  void SubmitRun(std::vector<ScanTarget> items, bool more = false);
  // Waits until every result has been delivered. `last`: no item follows,
  // so each thread ends as soon as it finds nothing left to scan, while the
  // others finish theirs; nothing may be submitted after it.
  void Finish(bool last = false);

  // The most items in hand at once.
  std::size_t Capacity() const;
  // The bytes of finished results held back behind a late item at which
  // the scanning threads stop taking items.
  static std::size_t PendingBytes();
  // The same while the item in front is not late, or waits for `deliver`.
  static std::size_t QueuedBytes();

 private:
  class State;
  std::unique_ptr<State> state_;
};

}  // namespace scan
