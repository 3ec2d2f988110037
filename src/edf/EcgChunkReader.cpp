/*
 * Reads an ECG signal on a worker thread, with one mutex and one condition variable serving both
 * directions. Run calls Read and queues each chunk through Put, which waits while cChunksAhead
 * chunks are waiting. Next waits until a chunk or the end arrives. fFinished and fFailure report
 * the end of reading. fStopping, set by the destructor, releases a Put that waits for room, so the
 * join can finish.
 */
#include "edf/EcgChunkReader.h"

#include <algorithm>
#include <cstdint>

// fThread is declared last, so every other member is initialized before the thread runs Run.
TEcgChunkReader::TEcgChunkReader(TEcgSignal& aSource, int64_t aFirst, int64_t aEnd,
                                 int32_t aChunkSize)
    : fSource(aSource), fFirst(aFirst), fEnd(aEnd), fChunkSize(aChunkSize), fThread([this] {
        Run();
      }) {}

TEcgChunkReader::~TEcgChunkReader() {
  {
    std::lock_guard guard(fLock);
    fStopping = true;
  }
  fChanged.notify_all();
  fThread.join();
}

std::optional<TEcgChunk> TEcgChunkReader::Next() {
  std::unique_lock guard(fLock);
  // Queued chunks are handed out before the end or a failure is reported.
  fChanged.wait(guard, [this] { return !fChunks.empty() || fFinished; });
  if (fChunks.empty()) {
    if (fFailure) std::rethrow_exception(fFailure);
    return std::nullopt;
  }
  TEcgChunk chunk = std::move(fChunks.front());
  fChunks.pop_front();
  guard.unlock();
  // Wakes a Put that waits for room.
  fChanged.notify_all();
  return chunk;
}

void TEcgChunkReader::Run() {
  try {
    for (int64_t p = fFirst; p < fEnd;) {
      TEcgChunk chunk = Read(p);
      // A source that yields nothing more ends the reading rather than being asked forever.
      if (chunk.Count <= 0) break;
      p += chunk.Count;
      if (!Put(std::move(chunk))) break;
    }
  } catch (...) {
    std::lock_guard guard(fLock);
    fFailure = std::current_exception();
  }
  {
    std::lock_guard guard(fLock);
    fFinished = true;
  }
  fChanged.notify_all();
}

TEcgChunk TEcgChunkReader::Read(int64_t aFirst) {
  // At most fChunkSize samples, fewer at the end. Count drops to the shortest channel buffer the
  // source returned, so a channel that returned 300 of 500 requested samples makes the chunk hold
  // 300.
  const int32_t size = static_cast<int32_t>(std::min<int64_t>(fEnd - aFirst, fChunkSize));
  TEcgChunk chunk;
  chunk.First = aFirst;
  chunk.Count = size;
  chunk.Samples.resize(static_cast<size_t>(fSource.EcgChannelCount()));
  for (size_t c = 0; c < chunk.Samples.size(); ++c) {
    chunk.Samples[c] =
        fSource.GetEcgChannelBuf(static_cast<int32_t>(c), static_cast<int32_t>(aFirst), size);
    chunk.Count = std::min(chunk.Count, static_cast<int32_t>(chunk.Samples[c].size()));
  }
  return chunk;
}

bool TEcgChunkReader::Put(TEcgChunk aChunk) {
  std::unique_lock guard(fLock);
  fChanged.wait(guard, [this] { return fChunks.size() < cChunksAhead || fStopping; });
  if (fStopping) return false;
  fChunks.push_back(std::move(aChunk));
  guard.unlock();
  fChanged.notify_all();
  return true;
}
