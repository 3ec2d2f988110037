#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/MainThread.h"

namespace {

// The test program installs the Qt dispatcher on its main thread.
TEST(QtMainDispatcher, RunsCallsFromWorkersOnTheMainThreadInOrder) {
  const std::thread::id mainThread = std::this_thread::get_id();
  std::vector<int> ran;
  std::atomic<bool> queued{false};
  std::atomic<bool> synchronized{false};
  int dropped = 0;
  const int tag = 0;

  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      Queue([&ran, i, mainThread] {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        ran.push_back(i);
      });
    }
    Queue([&dropped] { ++dropped; }, &tag);
    RemoveQueued(&tag);
    queued = true;
    // Blocks until the main thread ran it, after the calls queued before.
    synchronized = Synchronize([&ran] { ran.push_back(3); });
  });
  // No events run until the worker has queued and withdrawn its calls.
  while (!queued) std::this_thread::yield();
  EXPECT_TRUE(QTest::qWaitFor([&] { return synchronized.load(); }, 30000));
  worker.join();

  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(dropped, 0);
}

}  // namespace
