#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "RecorderModel.h"
#include "transport/BasePortDiscovery.h"

// A port whose far end is a recorder model in this process, reached as a transport would reach a
// recorder: what is written reaches the model on the link's own thread (so the model never runs on
// the communicator's worker), and the model's output waits in the port until it is read, announced
// through OnData on the thread that produced it. Join it to a communicator with TRcxPortLink, like
// any other port; unlink before destroying it, and destroy it before the model.
class TInProcessLink : public TBasePort {
 public:
  explicit TInProcessLink(TRecorderModel& model);
  ~TInProcessLink() override;

  int32_t Read(void* Data, int32_t Size, bool WaitForData) override;
  int32_t Write(const void* Data, int32_t aSize) override;
  // Another port to the same model.
  std::unique_ptr<TBasePort> Clone() const override;

 private:
  void Run(std::stop_token stop);
  void Output(const uint8_t* Data, size_t Size);

  TRecorderModel& fModel;
  std::mutex fLock;
  std::condition_variable_any fPendingChanged;
  std::deque<std::vector<uint8_t>> fPending;
  std::mutex fOutputLock;
  std::vector<uint8_t> fOutput;
  size_t fOutputRead = 0;
  std::jthread fThread;
};
