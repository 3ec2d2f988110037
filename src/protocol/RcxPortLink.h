#pragma once

#include <memory>

class TBaseCommunicator;
class TBasePort;

// Joins a port to a communicator, the one place where a transport and the protocol meet: the bytes
// the port receives go to the communicator's RxData on the port's thread as soon as it announces
// them, and the frames the communicator transmits go to the port's Write on the communicator's
// worker. Link a port before opening it.
//
// Unlink (also on destruction) waits for a hand-over in progress and cuts both ways; from then on
// the link touches neither object, so either may be closed or freed on any thread.
class TRcxPortLink {
 public:
  TRcxPortLink(TBasePort& aPort, TBaseCommunicator& aCommunicator);
  ~TRcxPortLink();
  TRcxPortLink(const TRcxPortLink&) = delete;
  TRcxPortLink& operator=(const TRcxPortLink&) = delete;

  void Unlink();

 private:
  struct TState;
  // Shared with the callbacks left in the port and the communicator, which outlive the link.
  std::shared_ptr<TState> fState;
};
