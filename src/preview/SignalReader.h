#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "signal/EcgSignal.h"

// The signal view's access to a signal: every read runs on one worker thread, so that the window
// never waits for a record that is read from disk or from a recorder, and the signal (a record
// file, used by one thread at a time) is only ever read by that thread while the reader lives.
// Results reach the main thread through the main-thread dispatcher, which the program installs.

// The signal's properties, taken once when the reader is made: they are fields of an opened
// record and need no reading.
struct TSignalInfo {
  int32_t ChannelCount = 0;
  int32_t Length = 0;  // samples per channel
  int32_t Rate = 1;    // samples per second
  float OneMillivolt = 1;
  TEcgLeadSystem LeadSystem = esBipolar;
  bool Resp = false;
};

// What a view shows: which channels over which samples.
struct TSpanRequest {
  int32_t Start = 0;
  int32_t Length = 0;
  std::vector<int32_t> EcgChannels;  // indexes of the signal's ECG channels
  bool Resp = false;

  friend bool operator==(const TSpanRequest&, const TSpanRequest&) = default;
};

// The samples of a stretch of time, with the bad-contact flags of each ECG channel and the beats
// that lie in it.
struct TSignalSpan {
  int32_t Start = 0;
  int32_t Length = 0;
  std::map<int32_t, TIntegerDynArray> Ecg;
  std::map<int32_t, TBooleanDynArray> BadContact;
  TIntegerDynArray Resp;
  TBeatDynArray Beats;
  // Why the signal could not be read, when it could not.
  std::string Error;

  // True when it holds the channels and the whole time of the request.
  bool Holds(const TSpanRequest& aRequest) const;
  // True when nothing more will come for the request: the span holds it, or reading its time
  // failed (the reason is in Error).
  bool Answers(const TSpanRequest& aRequest) const;
  // The sample at a time count, cOutOfSignalValue outside the span.
  int32_t Sample(const TIntegerDynArray& aChannel, int64_t aTimeCount) const;
};

// All beats of a record, read in the background in pieces.
struct TAllBeats {
  TBeatDynArray Beats;
  std::string Error;
};

class TSignalReader {
 public:
  // aOnRead runs on the main thread whenever a read has finished.
  TSignalReader(TEcgSignal& aSignal, std::function<void()> aOnRead);
  ~TSignalReader();
  TSignalReader(const TSignalReader&) = delete;
  TSignalReader& operator=(const TSignalReader&) = delete;

  const TSignalInfo& Info() const { return fInfo; }

  // The span read last (empty before the first read). When it does not hold what is shown, the
  // worker is asked for it; when what is shown nears an edge of the span, for the time around it.
  // Main thread only.
  const TSignalSpan& Span(const TSpanRequest& aShown);
  // The span read last, without asking for anything.
  const TSignalSpan& LastSpan() const;
  // All beats, or nullptr while they are being read (asking for them starts the reading).
  const TAllBeats* AllBeats();

 private:
  struct TJob {
    TSpanRequest Shown;
    bool ShownHeld = false;  // the main thread holds it already: read only around it
  };
  void Run();
  void Request(const TSpanRequest& aShown, bool aShownHeld);
  TSpanRequest Around(const TSpanRequest& aShown) const;
  std::shared_ptr<TSignalSpan> ReadSpan(const TSpanRequest& aRequest);
  void Publish(std::shared_ptr<TSignalSpan> aSpan);
  // Reads the next piece of the beats; true when all are read.
  bool ReadBeats(TAllBeats& aBeats, int64_t& aFromMs);
  bool Stopping();

  TEcgSignal& fSignal;
  std::function<void()> fOnRead;
  TSignalInfo fInfo;

  // Main thread.
  std::shared_ptr<const TSignalSpan> fSpan;
  std::optional<TSpanRequest> fRequested;
  std::shared_ptr<const TAllBeats> fAllBeats;
  bool fBeatsRequested = false;

  // Shared with the worker.
  std::mutex fLock;
  std::condition_variable fWake;
  std::optional<TJob> fJob;
  bool fBeatsWanted = false;
  bool fStop = false;

  std::thread fWorker;
};
