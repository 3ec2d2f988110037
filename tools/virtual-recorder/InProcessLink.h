#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "RecorderModel.h"
#include "protocol/RcxBaseCom.h"

// Joins a communicator to a recorder model inside one process, as a transport would: what the
// communicator transmits reaches the model on the link's own thread (so the model never runs on
// the communicator's worker), and the model's output goes to the communicator's RxData.
// Destroy the link while the communicator is idle, and before the communicator and the model.
class TInProcessLink {
 public:
  TInProcessLink(TBaseCommunicator& communicator, TRecorderModel& model);
  ~TInProcessLink();
  TInProcessLink(const TInProcessLink&) = delete;
  TInProcessLink& operator=(const TInProcessLink&) = delete;

 private:
  void Run(std::stop_token stop);

  TBaseCommunicator& fCommunicator;
  TRecorderModel& fModel;
  std::mutex fLock;
  std::condition_variable_any fPendingChanged;
  std::deque<std::vector<uint8_t>> fPending;
  std::jthread fThread;
};
