#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Where a record stream gets the bytes of a file that lies on the recorder: range reads whose bytes
// arrive later, possibly in several pieces and on another thread, at the handlers of the
// subscription that asked for them. The recorder communicator is one.
class TPortionSource {
 public:
  // aCount bytes of the file from aPos on; aData is valid during the call only.
  using TPortionData = std::function<void(const void* aData, int64_t aPos, int64_t aCount)>;
  // A range read failed: what it had not delivered yet will not come.
  using TPortionError = std::function<void(const std::string& aMessage)>;
  // One subscriber's token; 0 is no subscription.
  using TSubscription = uint64_t;

  virtual ~TPortionSource() = default;

  // The handlers are called one call at a time, never after UnsubscribePortions has returned, and
  // must not subscribe or unsubscribe themselves.
  virtual TSubscription SubscribePortions(TPortionData aOnData, TPortionError aOnError) = 0;
  // Ends this subscription only (others go on), waiting for a handler call in progress; the reads
  // it asked for and that have not ended are dropped.
  virtual void UnsubscribePortions(TSubscription aSubscription) = 0;
  // Asks for aCount bytes of the named file from aPos on, for the subscriber; returns at once.
  virtual void RequestPortion(TSubscription aSubscription, const std::string& aFileName,
                              int64_t aPos, int64_t aCount) = 0;
};
