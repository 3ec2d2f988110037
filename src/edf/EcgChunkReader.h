#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "signal/EcgSignal.h"

// A stretch of an ECG signal: the samples of every channel from sample First on.
struct TEcgChunk {
  int64_t First = 0;
  int32_t Count = 0;  // samples every channel holds
  std::vector<TIntegerDynArray> Samples;
};

// Reads an ECG signal ahead of its consumer on a thread of its own, so that decoding the signal
// and writing what was decoded overlap: chunk after chunk of at most aChunkSize samples a
// channel from aFirst to aEnd, at most cChunksAhead chunks waiting. The signal is used by the
// reader's thread alone until the reader is destroyed.
class TEcgChunkReader {
 public:
  static constexpr size_t cChunksAhead = 4;

  TEcgChunkReader(TEcgSignal& aSource, int64_t aFirst, int64_t aEnd, int32_t aChunkSize);
  // Stops reading and waits for the thread.
  ~TEcgChunkReader();
  TEcgChunkReader(const TEcgChunkReader&) = delete;
  TEcgChunkReader& operator=(const TEcgChunkReader&) = delete;

  // The next chunk; nothing once the signal's samples ended (or it stopped yielding any). Raises
  // what reading the signal raised.
  std::optional<TEcgChunk> Next();

 private:
  void Run();
  TEcgChunk Read(int64_t aFirst);
  // Waits for room and queues the chunk; false when the reader is stopping.
  bool Put(TEcgChunk aChunk);

  TEcgSignal& fSource;
  const int64_t fFirst;
  const int64_t fEnd;
  const int32_t fChunkSize;
  std::mutex fLock;
  std::condition_variable fChanged;
  std::deque<TEcgChunk> fChunks;
  bool fFinished = false;
  bool fStopping = false;
  std::exception_ptr fFailure;
  std::thread fThread;
};
