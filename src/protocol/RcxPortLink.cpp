/*
 * Connects a port's data notifications and a communicator's transmit callback through one shared
 * state object that both callbacks hold, so the state outlives the link itself. Receive and
 * Transmit take the state's lock shared, and Unlink takes it exclusively. As a result, Unlink
 * waits for a hand-over in progress, and afterwards both callbacks find null pointers and return.
 */
#include "protocol/RcxPortLink.h"

#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include "protocol/RcxBaseCom.h"
#include "transport/BasePortDiscovery.h"

namespace {

// Bytes taken from the port per Read; the port is drained completely on each announcement.
constexpr int32_t cReadChunk = 16384;

}  // namespace

struct TRcxPortLink::TState {
  // Held shared by the hand-overs, alone by Unlink.
  std::shared_mutex fLock;
  TBasePort* fPort;
  TBaseCommunicator* fCommunicator;

  void Receive() {
    std::shared_lock lock(fLock);
    if (fPort == nullptr) return;
    // Buffer on the stack of the thread that runs the port's data callback.
    uint8_t buffer[cReadChunk];
    int32_t n;
    while ((n = fPort->Read(buffer, cReadChunk, false)) > 0) fCommunicator->RxData(buffer, n);
  }

  void Transmit(const void* aData, int32_t aSize) {
    std::shared_lock lock(fLock);
    if (fPort != nullptr) fPort->Write(aData, aSize);
  }
};

TRcxPortLink::TRcxPortLink(TBasePort& aPort, TBaseCommunicator& aCommunicator)
    : fState(std::make_shared<TState>()) {
  fState->fPort = &aPort;
  fState->fCommunicator = &aCommunicator;
  // The lambdas capture the shared state by value, never this, so they stay valid after the link
  // is destroyed.
  aPort.SetOnData([state = fState](TObject*) { state->Receive(); });
  aCommunicator.SetOnTxData([state = fState](TObject*, const void* aData, int32_t aSize) {
    state->Transmit(aData, aSize);
  });
}

TRcxPortLink::~TRcxPortLink() {
  Unlink();
}

void TRcxPortLink::Unlink() {
  std::unique_lock lock(fState->fLock);
  // Both pointers are cleared under the exclusive lock, so no hand-over can be using either one at
  // this point.
  fState->fPort = nullptr;
  fState->fCommunicator = nullptr;
}
