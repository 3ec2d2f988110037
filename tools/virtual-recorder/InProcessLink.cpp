#include "InProcessLink.h"

TInProcessLink::TInProcessLink(TBaseCommunicator& communicator, TRecorderModel& model)
    : fCommunicator(communicator), fModel(model) {
  fModel.SetOnOutput([this](const uint8_t* Data, size_t Size) {
    fCommunicator.RxData(Data, static_cast<int32_t>(Size));
  });
  fCommunicator.SetOnTxData([this](TObject*, const void* Data, int32_t Size) {
    if (Size <= 0) return;
    const auto* bytes = static_cast<const uint8_t*>(Data);
    {
      std::lock_guard<std::mutex> lock(fLock);
      fPending.emplace_back(bytes, bytes + Size);
    }
    fPendingChanged.notify_one();
  });
  fThread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

TInProcessLink::~TInProcessLink() {
  fCommunicator.SetOnTxData(nullptr);
  fThread.request_stop();
  fThread.join();
  fModel.SetOnOutput(nullptr);
}

void TInProcessLink::Run(std::stop_token stop) {
  std::unique_lock<std::mutex> lock(fLock);
  while (true) {
    fPendingChanged.wait(lock, stop, [this] { return !fPending.empty(); });
    if (stop.stop_requested()) return;
    std::vector<uint8_t> bytes = std::move(fPending.front());
    fPending.pop_front();
    lock.unlock();
    fModel.Receive(bytes.data(), bytes.size());
    lock.lock();
  }
}
