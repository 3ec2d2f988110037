/*
 * Connects a port to a recorder model in the same process. Write copies each chunk into fPending
 * under fLock and wakes the link's thread, which hands the chunks to the model's Receive one at a
 * time with the lock released. The model's output arrives through the callback set in the
 * constructor; it is appended to fOutput under fOutputLock, announced with DoData, and taken back
 * out by Read. The destructor stops and joins the thread before clearing the callback.
 */
#include "InProcessLink.h"

#include <algorithm>
#include <cstring>

TInProcessLink::TInProcessLink(TRecorderModel& model) : fModel(model) {
  fModel.SetOnOutput([this](const uint8_t* Data, size_t Size) { Output(Data, Size); });
  fThread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

TInProcessLink::~TInProcessLink() {
  fThread.request_stop();
  fThread.join();
  fModel.SetOnOutput(nullptr);
}

int32_t TInProcessLink::Read(void* Data, int32_t Size, bool) {
  std::lock_guard<std::mutex> lock(fOutputLock);
  // Read never waits; the wait flag is ignored. It returns 0 when nothing is buffered, and a
  // negative Size counts as 0.
  const size_t n = std::min(fOutput.size() - fOutputRead, static_cast<size_t>(std::max(Size, 0)));
  std::memcpy(Data, fOutput.data() + fOutputRead, n);
  fOutputRead += n;
  if (fOutputRead == fOutput.size()) {
    fOutput.clear();
    fOutputRead = 0;
  }
  return static_cast<int32_t>(n);
}

int32_t TInProcessLink::Write(const void* Data, int32_t aSize) {
  if (aSize <= 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(Data);
  {
    std::lock_guard<std::mutex> lock(fLock);
    fPending.emplace_back(bytes, bytes + aSize);
  }
  fPendingChanged.notify_one();
  return aSize;
}

std::unique_ptr<TBasePort> TInProcessLink::Clone() const {
  // The new link installs its own output callback on the model, so the model's output goes to the
  // most recently constructed link.
  return std::make_unique<TInProcessLink>(fModel);
}

void TInProcessLink::Output(const uint8_t* Data, size_t Size) {
  {
    std::lock_guard<std::mutex> lock(fOutputLock);
    fOutput.insert(fOutput.end(), Data, Data + Size);
  }
  DoData();
}

void TInProcessLink::Run(std::stop_token stop) {
  std::unique_lock<std::mutex> lock(fLock);
  while (true) {
    fPendingChanged.wait(lock, stop, [this] { return !fPending.empty(); });
    if (stop.stop_requested()) return;
    std::vector<uint8_t> bytes = std::move(fPending.front());
    fPending.pop_front();
    // The lock is released while the model works, so Write can keep queueing meanwhile.
    lock.unlock();
    fModel.Receive(bytes.data(), bytes.size());
    lock.lock();
  }
}
