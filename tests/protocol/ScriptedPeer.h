/*
 * Provides frame helpers and a fake recorder for communicator tests. The peer installs itself as
 * the communicator's transmit hook: each sent frame is kept, its payload between the 7-byte header
 * and the 4-byte CRC is recorded and handed to the script, and the returned chunks are queued. A
 * worker thread takes the chunks one at a time and passes each to RxData with the lock released.
 * Destruction stops and joins the worker, dropping any chunk not yet delivered.
 */
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/RcxCom.h"
#include "protocol/RcxFrame.h"

using Bytes = std::vector<uint8_t>;

// Reply frame helpers for tests that play the recorder by hand.
inline Bytes Frame(const Bytes& payload, uint8_t classMode = 42, bool zeroCrc = false) {
  // Class mode 42 is the one the tests treat as expected; 43 makes a wrong-mode frame.
  return rcxframe::Build(payload.data(), payload.size(), classMode, zeroCrc);
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Plays a recorder: every frame the communicator sends is parsed, recorded, and answered with the
// chunks the script returns, delivered to RxData from the peer's own thread (one chunk per call).
class ScriptedPeer {
 public:
  using Script = std::function<std::vector<Bytes>(const Bytes& request)>;

  ScriptedPeer(TRCXCommunicator& com, Script script) : fCom(com), fScript(std::move(script)) {
    com.SetOnTxData([this](TObject*, const void* data, int32_t size) {
      const auto* p = static_cast<const uint8_t*>(data);
      Bytes frame(p, p + size);
      std::lock_guard guard(fLock);
      fRequests.push_back(Bytes(frame.begin() + 7, frame.end() - 4));
      fFrames.push_back(std::move(frame));
      // The script runs under the lock, on whichever thread sent the frame.
      for (auto& chunk : fScript(fRequests.back())) fPending.push_back(std::move(chunk));
      fWake.notify_all();
    });
    fThread = std::thread([this] { Run(); });
  }

  ~ScriptedPeer() {
    {
      std::lock_guard guard(fLock);
      fStop = true;
      fWake.notify_all();
    }
    fThread.join();
  }

  std::vector<Bytes> Requests() {
    std::lock_guard guard(fLock);
    return fRequests;
  }
  std::vector<Bytes> SentFrames() {
    std::lock_guard guard(fLock);
    return fFrames;
  }

 private:
  void Run() {
    std::unique_lock guard(fLock);
    for (;;) {
      fWake.wait(guard, [this] { return fStop || !fPending.empty(); });
      if (fStop) return;
      Bytes chunk = std::move(fPending.front());
      fPending.pop_front();
      // Releasing the lock around RxData lets a reply that prompts the next request re-enter the
      // transmit hook, which takes the same lock, without deadlock.
      guard.unlock();
      fCom.RxData(chunk.data(), static_cast<int32_t>(chunk.size()));
      guard.lock();
    }
  }

  TRCXCommunicator& fCom;
  Script fScript;
  std::mutex fLock;
  std::condition_variable fWake;
  std::deque<Bytes> fPending;
  std::vector<Bytes> fRequests;
  std::vector<Bytes> fFrames;
  bool fStop = false;
  std::thread fThread;
};
