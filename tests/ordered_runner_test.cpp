#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ScanTestSupport.h"
#include "TestSupport.h"
#include "os/Memory.h"
#include "scan/FileScan.h"
#include "scan/OrderedRunner.h"

namespace {

using scan::FileResult;
using scan::OrderedRunner;
using scan::ScanTarget;
using scan::SegmentFacts;
using scan::UnreadableFile;
using scan_test_support::Lines;
using traces::Assessment;
using traces::AssessmentClass;

// Order and bounded memory

TEST(OrderedRunner, DeliversInSubmissionOrderWithFewResultsInHand) {
  constexpr int kItems = 10000;  // several times what the runner holds
  std::atomic<int> inHand{0};
  std::atomic<int> mostInHand{0};
  std::vector<std::string> delivered;
  {
    OrderedRunner runner(
        3,
        [&](const std::vector<ScanTarget>& items) {
          // Later items finish first now and then, so order must be restored.
          std::vector<FileResult> results;
          for (const ScanTarget& item : items) {
            const int number = std::stoi(item.path);
            std::this_thread::sleep_for(std::chrono::microseconds((number * 7919) % 40));
            results.push_back(UnreadableFile(item.path, ""));
          }
          return results;
        },
        [&](const FileResult& result) {
          delivered.push_back(result.path);
          --inHand;
        });
    for (int i = 0; i < kItems; ++i) {
      const int now = ++inHand;
      mostInHand = std::max(mostInHand.load(), now);
      runner.Submit({std::to_string(i), ""});
    }
    runner.Finish();
    ASSERT_LT(runner.Capacity(), static_cast<std::size_t>(kItems) / 2);
    EXPECT_LE(static_cast<std::size_t>(mostInHand.load()), runner.Capacity() + 1);
  }
  ASSERT_EQ(delivered.size(), static_cast<std::size_t>(kItems));
  for (int i = 0; i < kItems; ++i) {
    ASSERT_EQ(delivered[i], std::to_string(i));
  }
}

TEST(OrderedRunner, WorkThatThrowsBecomesAnUnreadableFile) {
  std::vector<FileResult> delivered;
  OrderedRunner runner(
      2,
      [](const std::vector<ScanTarget>&) -> std::vector<FileResult> {
        throw std::runtime_error("disk on fire");
      },
      [&](const FileResult& result) { delivered.push_back(result); });
  runner.Submit({"a.jpg", ""});
  runner.Finish();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].error, "disk on fire");
}

TEST(OrderedRunner, StartsNoMoreThreadsThanItemsAndTakesAWholeRunAtOnce) {
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  std::vector<std::string> delivered;
  OrderedRunner runner(
      8,
      [&](const std::vector<ScanTarget>& items) {
        {
          const std::lock_guard<std::mutex> lock(mutex);
          if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) ==
              threads.end()) {
            threads.push_back(std::this_thread::get_id());
          }
        }
        std::vector<FileResult> results;
        for (const ScanTarget& item : items) {
          results.push_back(UnreadableFile(item.path, ""));
        }
        return results;
      },
      [&](const FileResult& result) { delivered.push_back(result.path); });
  runner.SubmitRun({{"a", ""}, {"b", ""}});
  runner.Finish();
  EXPECT_LE(threads.size(), 2u);
  runner.Submit({"c", ""});
  runner.Finish();
  EXPECT_LE(threads.size(), 3u);
  EXPECT_EQ(delivered, (std::vector<std::string>{"a", "b", "c"}));
}

// Which threads scanned and delivered a run of items that each take `each`.
struct RunThreads {
  std::vector<std::thread::id> scanned;
  std::vector<std::thread::id> delivered;
  std::vector<std::string> order;
  // Results delivered otherwise than the work made them.
  int altered = 0;
};

// A result with every member set from the item's number, so that what is
// delivered can be told from what was made.
// A result of every kind the runner keeps while it waits: whole, with
// segments and traces, or as the scanner hands them on, its line made and
// only texts, flags and a class left (with an error; skipped; a line larger
// than the runner keeps many of together; an empty one; the path inside the
// line rather than at its start), by the item's number.
FileResult WholeResult(const std::string& path) {
  const int number = std::stoi(path);
  FileResult result;
  result.path = path;
  result.jpeg = true;
  result.found = number % 2 == 1;
  result.printed = path + "\n";
  switch (number % 5) {
    case 0:
      result.segments.push_back({0xE0u + static_cast<std::uint32_t>(number % 16),
                                 static_cast<std::uint64_t>(number), 7, std::uint64_t{3}});
      result.traces.push_back(
          {"software", "EXIF Software", static_cast<std::uint64_t>(number), "maker " + path});
      result.tracesRead = true;
      result.assessment = Assessment{AssessmentClass::kEdited, result.traces};
      break;
    case 1:
      result.jpeg = false;
      result.error = "Cannot read \"" + path + "\".";
      result.printed.clear();
      break;
    case 2:
      result.skipped = true;
      result.jpeg = false;
      break;
    case 3:
      result.printed.assign(40 * 1024 + static_cast<std::size_t>(number), 'a' + number % 26);
      result.tracesRead = true;
      result.assessment = Assessment{AssessmentClass::kLikelyEdited, {}};
      break;
    default:
      result.printed = "{\"path\":\"" + path + "\"}\n";
      result.tracesRead = true;
      result.assessment = Assessment{AssessmentClass::kNoEvidence, {}};
      break;
  }
  return result;
}

bool SameResult(const FileResult& a, const FileResult& b) {
  const auto sameSegments = [](const std::vector<SegmentFacts>& x,
                               const std::vector<SegmentFacts>& y) {
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& s, const auto& t) {
      return s.code == t.code && s.offset == t.offset && s.size == t.size &&
             s.firstHit == t.firstHit;
    });
  };
  const auto sameAssessment = [](const std::optional<Assessment>& x,
                                 const std::optional<Assessment>& y) {
    return x.has_value() == y.has_value() &&
           (!x || (x->assessed == y->assessed && x->reasons == y->reasons));
  };
  return a.path == b.path && a.error == b.error && a.jpeg == b.jpeg && a.found == b.found &&
         a.skipped == b.skipped && sameSegments(a.segments, b.segments) && a.traces == b.traces &&
         a.tracesRead == b.tracesRead && sameAssessment(a.assessment, b.assessment) &&
         a.printed == b.printed;
}

// `more`: further runs are said to follow. The items keep the processor
// busy rather than sleep: a sleep can take far longer than asked on a busy
// machine, and the runner judges the work by the time it takes.
RunThreads RunOf(int count, std::chrono::microseconds each, bool more = false) {
  RunThreads seen;
  std::mutex mutex;
  OrderedRunner runner(
      8,
      [&](const std::vector<ScanTarget>& items) {
        std::vector<FileResult> results;
        for (const ScanTarget& item : items) {
          const auto until = std::chrono::steady_clock::now() + each;
          while (std::chrono::steady_clock::now() < until) {
          }
          const std::lock_guard<std::mutex> lock(mutex);
          seen.scanned.push_back(std::this_thread::get_id());
          results.push_back(WholeResult(item.path));
        }
        return results;
      },
      [&](const FileResult& result) {
        seen.delivered.push_back(std::this_thread::get_id());
        seen.order.push_back(result.path);
        seen.altered += SameResult(result, WholeResult(result.path)) ? 0 : 1;
      });
  std::vector<ScanTarget> items;
  for (int i = 0; i < count; ++i) {
    items.push_back({std::to_string(i), ""});
  }
  runner.SubmitRun(items, more);
  runner.Finish();
  return seen;
}

std::vector<std::string> Numbers(int count) {
  std::vector<std::string> numbers;
  for (int i = 0; i < count; ++i) {
    numbers.push_back(std::to_string(i));
  }
  return numbers;
}

// The runner judges the work by the time it takes, and on a busy machine a
// thread can be stopped for milliseconds in the middle of an item, which
// makes quick work look long: a run that is to stay on the caller's thread
// is given a few tries to show it.
RunThreads RunOnCallersThread(int count, std::chrono::microseconds each) {
  const std::vector<std::thread::id> caller(count, std::this_thread::get_id());
  RunThreads seen;
  for (int attempt = 0; attempt < 5; ++attempt) {
    seen = RunOf(count, each);
    if (seen.scanned == caller) {
      break;
    }
  }
  return seen;
}

TEST(OrderedRunner, ScansAndDeliversAFewQuickItemsOnTheCallersThread) {
  const RunThreads seen = RunOnCallersThread(6, std::chrono::microseconds(10));
  const std::vector<std::thread::id> caller(6, std::this_thread::get_id());
  EXPECT_EQ(seen.scanned, caller);
  EXPECT_EQ(seen.delivered, caller);
  EXPECT_EQ(seen.order, Numbers(6));
}

TEST(OrderedRunner, GoesToThreadsSoonerWhenMoreRunsFollow) {
  // A quarter of a millisecond of work is scanned on the caller's thread
  // when it is the whole scan; when it is the first folder of a tree, the
  // caller's thread scans no more than the first 0.2 ms of work (a busy
  // machine only sends that one to threads sooner).
  const auto caller = std::this_thread::get_id();
  const auto offCaller = [&](const std::vector<std::thread::id>& scanned) {
    return std::count_if(scanned.begin(), scanned.end(),
                         [&](std::thread::id id) { return id != caller; });
  };
  EXPECT_EQ(offCaller(RunOnCallersThread(6, std::chrono::microseconds(40)).scanned), 0);
  EXPECT_GT(offCaller(RunOf(10, std::chrono::microseconds(80), true).scanned), 0);
}

// The size asked for is what std::thread then gives, and the default comes
// back afterwards, so that no other test runs on small stacks.
TEST(ThreadStacks, ThreadsStartedAfterTheSettingHaveStacksOfThatSize) {
  const auto stackOfANewThread = [] {
    std::size_t size = 0;
    std::thread([&size] {
      pthread_attr_t attributes;
      if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
        ::pthread_attr_getstacksize(&attributes, &size);
        ::pthread_attr_destroy(&attributes);
      }
    }).join();
    return size;
  };
  const std::size_t usual = stackOfANewThread();
  pthread_attr_t before;
  ASSERT_EQ(::pthread_getattr_default_np(&before), 0);
  const std::size_t asked = usual == (1u << 20) ? (2u << 20) : (1u << 20);
  const bool set = os::SetThreadStackSize(asked);
  const std::size_t got = stackOfANewThread();
  ASSERT_EQ(::pthread_setattr_default_np(&before), 0);
  ::pthread_attr_destroy(&before);
  ASSERT_TRUE(set);
  EXPECT_EQ(got, asked);
  EXPECT_EQ(stackOfANewThread(), usual);
}

// Whether a thread of this process, by its kernel id, is still running.
bool ThreadRuns(pid_t thread) {
  return ::access(("/proc/self/task/" + std::to_string(thread)).c_str(), F_OK) == 0;
}

// Told that no item follows, the threads end as they find nothing left,
// before the runner is dropped; otherwise they wait for more.
TEST(OrderedRunner, ThreadsEndOnceNoItemFollowsAndNoneIsLeft) {
  for (const bool last : {false, true}) {
    std::mutex mutex;
    std::set<pid_t> threads;
    std::vector<std::string> order;
    OrderedRunner runner(
        4,
        [&](const std::vector<ScanTarget>& items) {
          std::vector<FileResult> results;
          for (const ScanTarget& item : items) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
            while (std::chrono::steady_clock::now() < until) {
            }
            results.push_back(UnreadableFile(item.path, ""));
          }
          const std::lock_guard<std::mutex> lock(mutex);
          threads.insert(::gettid());
          return results;
        },
        [&](const FileResult& result) { order.push_back(result.path); });
    std::vector<ScanTarget> items;
    for (int i = 0; i < 100; ++i) {
      items.push_back({std::to_string(i), ""});
    }
    runner.SubmitRun(items);
    runner.Finish(last);
    EXPECT_EQ(order, Numbers(100));
    threads.erase(::gettid());
    ASSERT_FALSE(threads.empty()) << "20 ms of work stayed on the caller's thread";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (last && std::chrono::steady_clock::now() < until &&
           std::any_of(threads.begin(), threads.end(), ThreadRuns)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(std::count_if(threads.begin(), threads.end(), ThreadRuns),
              last ? 0 : static_cast<std::ptrdiff_t>(threads.size()))
        << (last ? "after Finish(true)" : "after Finish()");
  }
}

// Item 50 is slow (the first are quick, so that the runner has gone to its
// threads by then); the others each make a result of `bytes` bytes of
// output. Gives the most results finished behind item 50 while it was being
// scanned, and whether every item was delivered in order. Item 50 ends once
// `enough` others have finished behind it, or after half a second.
struct Overtaken {
  int most = 0;
  // Of those, how many were finished while it was being delivered.
  int whileDelivered = 0;
  bool inOrder = false;
};
Overtaken RunBehindASlowItem(std::size_t bytes, int items, int enough) {
  std::atomic<int> finished{0};
  std::atomic<int> behind{0};
  std::atomic<bool> slowDone{false};
  std::vector<std::string> delivered;
  {
    OrderedRunner runner(
        4,
        [&](const std::vector<ScanTarget>& batch) {
          std::vector<FileResult> results;
          for (const ScanTarget& item : batch) {
            const int number = std::stoi(item.path);
            if (number == 50) {
              const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
              while (finished.load() < enough && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
              behind = finished.load();
              slowDone = true;
            } else {
              // Quick, but not so quick that one thread takes them all.
              std::this_thread::sleep_for(std::chrono::microseconds(20));
              if (number > 50 && !slowDone) {
                ++finished;
              }
            }
            results.push_back(UnreadableFile(item.path, ""));
            results.back().printed.assign(bytes, 'x');
          }
          return results;
        },
        [&](const FileResult& result) { delivered.push_back(result.path); });
    std::vector<ScanTarget> run;
    for (int i = 0; i < items; ++i) {
      run.push_back({std::to_string(i), ""});
    }
    runner.SubmitRun(run, false);
    runner.Finish(true);
  }
  Overtaken seen;
  seen.most = behind.load();
  seen.inOrder = delivered == Numbers(items);
  return seen;
}

TEST(OrderedRunner, QuickItemsGoOnBehindASlowOneAsFarAsTheirBytesAllow) {
  // Lines of 100 bytes: a couple of thousand of them are far below the
  // bound, and are finished while the slow item is still at it (before, a
  // window of 64 results a thread let only about 256 by).
  const Overtaken small = RunBehindASlowItem(100, 3000, 2000);
  EXPECT_TRUE(small.inOrder);
  EXPECT_GE(small.most, 2000);
  // Lines of 64 KiB: the bound holds them to a few dozen, plus those being
  // made when it is reached (at most a batch a thread): far fewer than the
  // count alone would let by; and eight times a queue's worth, since the
  // slow item is late.
  const std::size_t big = 64 * 1024;
  const Overtaken large = RunBehindASlowItem(big, 3000, 2000);
  EXPECT_TRUE(large.inOrder);
  EXPECT_LE(static_cast<std::size_t>(large.most), OrderedRunner::PendingBytes() / big + 4 * 32);
  EXPECT_GE(static_cast<std::size_t>(large.most), OrderedRunner::PendingBytes() / (2 * big));
}

// The same with item 50 quick but its delivery slow, as a writer that cannot
// keep up is: it waits until `enough` others have finished behind it, or
// for half a second.
Overtaken RunBehindASlowDelivery(std::size_t bytes, int items, int enough) {
  std::atomic<int> finished{0};
  std::atomic<bool> slowDone{false};
  int before = 0;
  int behind = 0;
  std::vector<std::string> delivered;
  {
    OrderedRunner runner(
        4,
        [&](const std::vector<ScanTarget>& batch) {
          std::vector<FileResult> results;
          for (const ScanTarget& item : batch) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            if (std::stoi(item.path) > 50 && !slowDone) {
              ++finished;
            }
            results.push_back(UnreadableFile(item.path, ""));
            results.back().printed.assign(bytes, 'x');
          }
          return results;
        },
        [&](const FileResult& result) {
          if (result.path == "50") {
            before = finished.load();
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            while (finished.load() < enough && std::chrono::steady_clock::now() < until) {
              std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            behind = finished.load();
            slowDone = true;
          }
          delivered.push_back(result.path);
        });
    std::vector<ScanTarget> run;
    for (int i = 0; i < items; ++i) {
      run.push_back({std::to_string(i), ""});
    }
    runner.SubmitRun(run, false);
    runner.Finish(true);
  }
  Overtaken seen;
  seen.most = behind;
  seen.whileDelivered = behind - before;
  seen.inOrder = delivered == Numbers(items);
  return seen;
}

TEST(OrderedRunner, ResultsWaitingOnlyToBeDeliveredAreHeldToAQueue) {
  // Scanning further ahead of a slow delivery gains nothing: while it goes
  // on, the threads stop at a queue's worth of lines, plus those being made
  // (at most a batch a thread), far below the bound behind a slow item (with
  // that bound alone, 254 went by here). Those finished before it began, had
  // item 50 itself been late on a busy machine, are not counted.
  const std::size_t bytes = 16 * 1024;
  const Overtaken queued = RunBehindASlowDelivery(bytes, 3000, 1500);
  EXPECT_TRUE(queued.inOrder);
  EXPECT_LE(static_cast<std::size_t>(queued.whileDelivered),
            OrderedRunner::QueuedBytes() / bytes + 4 * 32);
  EXPECT_GE(static_cast<std::size_t>(queued.most), OrderedRunner::QueuedBytes() / (2 * bytes));
}

TEST(OrderedRunner, DeliversTheWholeResultOnThreadsAndOnTheCallersThread) {
  const auto caller = std::this_thread::get_id();
  const RunThreads inline_ = RunOnCallersThread(6, std::chrono::microseconds(10));
  ASSERT_EQ(inline_.scanned, std::vector<std::thread::id>(6, caller));
  EXPECT_EQ(inline_.altered, 0);
  const RunThreads threaded = RunOf(40, std::chrono::microseconds(1000));
  ASSERT_GT(std::count_if(threaded.scanned.begin(), threaded.scanned.end(),
                          [&](std::thread::id id) { return id != caller; }),
            0);
  EXPECT_EQ(threaded.order, Numbers(40));
  EXPECT_EQ(threaded.altered, 0);
}

TEST(OrderedRunner, HandsLongWorkToThreadsOfItsOwn) {
  // 40 ms of work in all: threads soon pay for themselves.
  const RunThreads seen = RunOf(40, std::chrono::microseconds(1000));
  EXPECT_EQ(seen.order, Numbers(40));
  const auto caller = std::this_thread::get_id();
  EXPECT_GT(std::count_if(seen.scanned.begin(), seen.scanned.end(),
                          [&](std::thread::id id) { return id != caller; }),
            30);
  EXPECT_NE(seen.delivered.back(), caller);
}

TEST(OrderedRunner, WhatDeliveringThrowsOnTheCallersThreadComesOutOfSubmitAndFinish) {
  int delivered = 0;
  OrderedRunner runner(
      2, [](const std::vector<ScanTarget>& items) { return std::vector<FileResult>(items.size()); },
      [&](const FileResult&) {
        ++delivered;
        throw std::runtime_error("disk full");
      });
  EXPECT_THROW(runner.SubmitRun({{"a", ""}, {"b", ""}}), std::runtime_error);
  EXPECT_THROW(runner.Submit({"c", ""}), std::runtime_error);
  EXPECT_THROW(runner.Finish(), std::runtime_error);
  EXPECT_EQ(delivered, 1);
}

TEST(OrderedRunner, WhatDeliveringThrowsStopsTheRun) {
  int delivered = 0;
  OrderedRunner runner(
      2,
      [](const std::vector<ScanTarget>& items) {
        return std::vector<FileResult>(items.size(), UnreadableFile("x", ""));
      },
      [&](const FileResult&) {
        ++delivered;
        throw std::runtime_error("disk full");
      });
  std::vector<ScanTarget> items(1000, ScanTarget{"x", ""});
  EXPECT_THROW(
      {
        runner.SubmitRun(items);
        runner.Finish();
      },
      std::runtime_error);
  EXPECT_EQ(delivered, 1);
}

}  // namespace
