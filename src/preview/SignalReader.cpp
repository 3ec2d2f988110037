/*
 * Reads spans of ECG, respiration, contact quality and beats from a TEcgSignal on one worker
 * thread and hands them to the calling thread. The view calls Span() with what it shows. When the
 * latest span does not hold that range, or the view nears the span's edge, Request stores a single
 * pending job under fLock and wakes the worker. Run reads the shown range if needed, then a range
 * a screen wider on each side, and publishes each through Queue, where fSpan is replaced and
 * fOnRead called. Once AllBeats() has asked for them, the worker reads all beats an hour at a time
 * between jobs.
 */
#include "preview/SignalReader.h"

#include <algorithm>

#include "platform/MainThread.h"

namespace {

// Beats are read an hour at a time, so that a request for samples never waits long behind them.
constexpr int64_t cBeatPieceMs = 3600 * 1000;

// aValues copied into a span's channel of aCount samples from aOffset on, the rest out of signal.
template <typename T>
std::vector<T> Placed(const std::vector<T>& aValues, int32_t aCount, int32_t aOffset, T aOutside) {
  // Example: 5 values with aCount 10 and aOffset 3 fill indices 3 to 7, and the rest keep
  // aOutside. Values beyond the room are cut, and an offset past the end copies nothing.
  std::vector<T> placed(static_cast<size_t>(aCount), aOutside);
  const auto n = std::min<int64_t>(static_cast<int64_t>(aValues.size()), aCount - aOffset);
  if (n > 0) std::copy_n(aValues.begin(), n, placed.begin() + aOffset);
  return placed;
}

bool CoversTime(const TSignalSpan& aSpan, const TSpanRequest& aRequest) {
  // The sums are taken in 64 bits so Start + Length cannot overflow int32.
  return int64_t{aRequest.Start} >= aSpan.Start &&
         int64_t{aRequest.Start} + aRequest.Length <= int64_t{aSpan.Start} + aSpan.Length;
}

}  // namespace

bool TSignalSpan::Holds(const TSpanRequest& aRequest) const {
  if (!CoversTime(*this, aRequest)) return false;
  // A requested respiration channel must be present, except for an empty request.
  if (aRequest.Resp && Resp.empty() && aRequest.Length > 0) return false;
  return std::all_of(aRequest.EcgChannels.begin(), aRequest.EcgChannels.end(),
                     [this](int32_t aChannel) { return Ecg.count(aChannel) > 0; });
}

bool TSignalSpan::Answers(const TSpanRequest& aRequest) const {
  // A span whose read failed still answers a request it covers in time, so the view can show the
  // error instead of waiting.
  return Holds(aRequest) || (!Error.empty() && CoversTime(*this, aRequest));
}

int32_t TSignalSpan::Sample(const TIntegerDynArray& aChannel, int64_t aTimeCount) const {
  const int64_t index = aTimeCount - Start;
  // Times outside the channel's stored samples give cOutOfSignalValue.
  if (index < 0 || index >= static_cast<int64_t>(aChannel.size())) return cOutOfSignalValue;
  return aChannel[static_cast<size_t>(index)];
}

TSignalReader::TSignalReader(TEcgSignal& aSignal, std::function<void()> aOnRead)
    : fSignal(aSignal), fOnRead(std::move(aOnRead)) {
  fInfo.ChannelCount = std::max(aSignal.EcgChannelCount(), 0);
  fInfo.Length = std::max(aSignal.EcgLength(), 0);
  fInfo.Rate = aSignal.EcgMeasFreq();
  fInfo.OneMillivolt = aSignal.OneMillivoltValue();
  fInfo.LeadSystem = aSignal.EcgLeadSystem();
  fInfo.Resp = aSignal.RespEnable();
  fWorker = std::thread([this] { Run(); });
}

TSignalReader::~TSignalReader() {
  {
    std::lock_guard guard(fLock);
    // fStop is set under the lock so the worker's wait cannot miss it; a read in progress stops at
    // its next channel through Stopping().
    fStop = true;
  }
  fWake.notify_all();
  fWorker.join();
  // RemoveQueued follows the join, when the worker can queue no more callbacks that hold this.
  RemoveQueued(this);
}

namespace {

const TSignalSpan cNoSpan;

}  // namespace

const TSignalSpan& TSignalReader::LastSpan() const {
  // Before the first publish an empty static span is returned.
  return fSpan ? *fSpan : cNoSpan;
}

const TSignalSpan& TSignalReader::Span(const TSpanRequest& aShown) {
  // When the span does not hold the view, the shown range is read first; otherwise only the
  // surrounding range is read, ahead of need.
  if (!fSpan || !fSpan->Holds(aShown)) {
    Request(aShown, false);
  } else {
    // Read the time around what is shown before the view reaches the span's edge.
    const int64_t margin = aShown.Length / 2;
    const int64_t spanEnd = int64_t{fSpan->Start} + fSpan->Length;
    const int64_t shownEnd = int64_t{aShown.Start} + aShown.Length;
    // Nearness counts only at an edge the span can still grow past, so a span already clamped to
    // the record's start or end does not keep asking again.
    const bool nearStart = fSpan->Start > 0 && aShown.Start - fSpan->Start < margin;
    const bool nearEnd = spanEnd < fInfo.Length && spanEnd - shownEnd < margin;
    if (nearStart || nearEnd) Request(aShown, true);
  }
  return LastSpan();
}

const TAllBeats* TSignalReader::AllBeats() {
  if (!fBeatsRequested) {
    fBeatsRequested = true;
    {
      std::lock_guard guard(fLock);
      fBeatsWanted = true;
    }
    fWake.notify_all();
  }
  return fAllBeats.get();
}

void TSignalReader::Request(const TSpanRequest& aShown, bool aShownHeld) {
  // The same view asked twice in a row is not queued again; fRequested is touched only on the
  // calling thread.
  if (fRequested == aShown) return;
  fRequested = aShown;
  {
    std::lock_guard guard(fLock);
    // A newer view replaces a request the worker has not started.
    fJob = TJob{aShown, aShownHeld};
  }
  fWake.notify_all();
}

TSpanRequest TSignalReader::Around(const TSpanRequest& aShown) const {
  // A screen before and a screen after, within the record.
  TSpanRequest around = aShown;
  const int64_t start = aShown.Start;
  const int64_t end = start + aShown.Length;
  // Example: Start 1000 and Length 500 in a record of 1800 samples give 500 to 1800, so Start 500
  // and Length 1300. The min and max with start and end keep the range from shrinking below the
  // shown one.
  const int64_t from = std::min(start, std::max<int64_t>(0, start - aShown.Length));
  const int64_t to = std::max(end, std::min<int64_t>(fInfo.Length, end + aShown.Length));
  around.Start = static_cast<int32_t>(from);
  around.Length = static_cast<int32_t>(to - from);
  return around;
}

bool TSignalReader::Stopping() {
  std::lock_guard guard(fLock);
  return fStop;
}

void TSignalReader::Run() {
  TAllBeats beats;
  int64_t beatsFromMs = 0;
  bool beatsDone = false;
  std::unique_lock lock(fLock);
  for (;;) {
    // Jobs come before beats: each beat piece takes one loop turn, so a new view waits at most one
    // piece.
    fWake.wait(lock, [&] { return fStop || fJob || (fBeatsWanted && !beatsDone); });
    if (fStop) return;
    if (fJob) {
      const TJob job = *fJob;
      fJob.reset();
      lock.unlock();
      if (!job.ShownHeld) {
        auto shown = ReadSpan(job.Shown);
        // A null span means stop was asked during the read, and the thread ends.
        if (!shown) return;
        Publish(std::move(shown));
      }
      lock.lock();
      // If a newer view or stop arrived during the shown read, the wider read for this old view is
      // skipped.
      if (fJob || fStop) continue;
      lock.unlock();
      auto around = ReadSpan(Around(job.Shown));
      if (!around) return;
      Publish(std::move(around));
      lock.lock();
      continue;
    }
    lock.unlock();
    beatsDone = ReadBeats(beats, beatsFromMs);
    // Beats are published once, all together, and beatsDone then keeps them out of the wait
    // condition.
    if (beatsDone) {
      auto all = std::make_shared<const TAllBeats>(std::move(beats));
      Queue(
          [this, all] {
            fAllBeats = all;
            fOnRead();
          },
          this);
    }
    lock.lock();
  }
}

std::shared_ptr<TSignalSpan> TSignalReader::ReadSpan(const TSpanRequest& aRequest) {
  auto span = std::make_shared<TSignalSpan>();
  span->Start = aRequest.Start;
  span->Length = aRequest.Length;
  // Only the recorded time is asked for; the rest of the span is out of signal.
  const int32_t from = std::max(aRequest.Start, 0);
  const int32_t to = static_cast<int32_t>(
      std::min<int64_t>(int64_t{aRequest.Start} + aRequest.Length, fInfo.Length));
  const int32_t count = std::max(to - from, 0);
  const int32_t offset = from - aRequest.Start;
  const TIntegerDynArray none;
  try {
    for (int32_t channel : aRequest.EcgChannels) {
      if (Stopping()) return nullptr;
      span->Ecg[channel] = Placed(count > 0 ? fSignal.GetEcgChannelBuf(channel, from, count) : none,
                                  aRequest.Length, offset, cOutOfSignalValue);
      span->BadContact[channel] =
          Placed(count > 0 ? fSignal.GetElQualityChannelBufByEcgChannel(channel, from, count)
                           : TBooleanDynArray{},
                 aRequest.Length, offset, false);
    }
    if (aRequest.Resp) {
      span->Resp = Placed(count > 0 ? fSignal.GetRespChannelBuf(from, count) : none,
                          aRequest.Length, offset, cOutOfSignalValue);
    }
    if (count > 0 && fInfo.Rate > 0) {
      // Example: samples 250 to 750 at 500 per second ask for beats from 500 ms over 1000 ms.
      const int64_t fromMs = int64_t{from} * 1000 / fInfo.Rate;
      const int64_t toMs = int64_t{to} * 1000 / fInfo.Rate;
      span->Beats = fSignal.GetBeatChannelBuf(static_cast<int32_t>(fromMs),
                                              static_cast<int32_t>(toMs - fromMs));
    }
  } catch (const std::exception& e) {
    // A failed read keeps the channels already filled and stores the message.
    span->Error = e.what();
  }
  return span;
}

void TSignalReader::Publish(std::shared_ptr<TSignalSpan> aSpan) {
  std::shared_ptr<const TSignalSpan> span = std::move(aSpan);
  Queue(
      [this, span] {
        fSpan = span;
        fOnRead();
      },
      this);
}

bool TSignalReader::ReadBeats(TAllBeats& aBeats, int64_t& aFromMs) {
  // With no rate the beat list is finished at once and empty.
  if (fInfo.Rate <= 0) return true;
  const int64_t lengthMs = int64_t{fInfo.Length} * 1000 / fInfo.Rate;
  try {
    // The range of a query includes both ends.
    const int64_t to = std::min(aFromMs + cBeatPieceMs, lengthMs + 1);
    const TBeatDynArray piece = fSignal.GetBeatChannelBuf(static_cast<int32_t>(aFromMs),
                                                          static_cast<int32_t>(to - 1 - aFromMs));
    aBeats.Beats.insert(aBeats.Beats.end(), piece.begin(), piece.end());
    aFromMs = to;
  } catch (const std::exception& e) {
    // An error ends the reading, keeping the beats read so far along with the message.
    aBeats.Error = e.what();
    return true;
  }
  return aFromMs > lengthMs;
}
