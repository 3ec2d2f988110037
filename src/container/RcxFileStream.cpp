/*
 * Serves reads of a file on the recorder by asking the portion source for aligned byte ranges and
 * waiting until they land in a circular window. The constructor subscribes HandleFileData and
 * HandleFileDataError, which run on the source's thread. They write into the window under the
 * mutex, or set flags, and then signal fDataEvent. Read splits a request into pieces of at most
 * cMaxReadPiece, and ReadPiece requests what is missing, waits for it, then copies from the window
 * and advances FPosition. The destructor's unsubscribe keeps handlers from running on a destroyed
 * stream.
 */
#include "container/RcxFileStream.h"

#include <algorithm>
#include <sstream>
#include <thread>

#include "platform/DebugOutput.h"
#include "platform/Exceptions.h"

namespace {

// Reads longer than this are made in pieces, so that every piece fits the window.
constexpr int32_t cMaxReadPiece = 1 << 20;

void Log(const std::string& line) {
  std::ostringstream out;
  out << std::this_thread::get_id() << ' ' << line;
  DebugOutput(out.str());
}

}  // namespace

TRcxFileStream::TRcxFileStream(TPortionSource* aRecCom, const TFileInfo& aFileInfo)
    : fFileInfo(aFileInfo), fRecCom(aRecCom) {
  fSubscription =
      fRecCom->SubscribePortions([this](const void* aData, int64_t aPos,
                                        int64_t aCount) { HandleFileData(aData, aPos, aCount); },
                                 [this](const std::string&) { HandleFileDataError(); });
}

TRcxFileStream::~TRcxFileStream() {
  // Waits for a delivery in progress; none comes afterwards.
  fRecCom->UnsubscribePortions(fSubscription);
}

void TRcxFileStream::HandleFileData(const void* aData, int64_t aOffset, int64_t aLength) {
  // Portions with no bytes, a negative offset or more bytes than the window holds are ignored, and
  // no event is set for them.
  if (aData == nullptr || aOffset < 0 || aLength <= 0 || aLength > cWindowSize) return;
  {
    std::lock_guard lock(fCriticalSection);
    fCircularStream.SetPosition(aOffset);
    fCircularStream.Write(aData, static_cast<int32_t>(aLength));
    Log("W " + std::to_string(aOffset) + "/" + std::to_string(aLength) + " s" +
        std::to_string(fCircularStream.StartPos()));
  }
  fDataEvent.SetEvent();
}

void TRcxFileStream::HandleFileDataError() {
  // This fails only the read in progress, because ReadPiece clears fAbort when it starts; Abort
  // also sets fClosed, which stays set.
  fAbort = true;
  fDataEvent.SetEvent();
}

void TRcxFileStream::Abort() {
  fClosed = true;
  HandleFileDataError();
}

int32_t TRcxFileStream::AvailableAt(int64_t aPos) {
  std::lock_guard lock(fCriticalSection);
  fCircularStream.SetPosition(aPos);
  const int32_t available = fCircularStream.Available();
  Log("Available " + std::to_string(aPos) + "/" + std::to_string(available));
  return available;
}

int32_t TRcxFileStream::Read(void* buffer, int32_t count) {
  // Past the end there is nothing to fetch: a request there would never be answered.
  if (count <= 0 || FPosition < 0 || FPosition >= fFileInfo.rFileSize) return 0;
  // Clamped to the file's end: with size 100000, position 99000 and count 5000, count becomes
  // 1000.
  count = static_cast<int32_t>(std::min<int64_t>(count, fFileInfo.rFileSize - FPosition));
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t total = 0;
  while (total < count) {
    const int32_t piece = std::min(count - total, cMaxReadPiece);
    const int32_t n = ReadPiece(out + total, piece);
    total += n;
    // A short piece means the window held less than was asked, so later pieces would not be
    // contiguous.
    if (n < piece) break;
  }
  return total;
}

int32_t TRcxFileStream::ReadPiece(uint8_t* buffer, int32_t count) {
  fAbort = false;
  Log("Read " + std::to_string(FPosition) + "/" + std::to_string(count));
  const int32_t available = AvailableAt(FPosition);
  int64_t waitStart = FPosition;
  int64_t waitLength = count;
  if (available < count && !fClosed) {
    // Worked example: position 40000, count 10000 and nothing available give start 32768 and end
    // (50000/32768+1)*32768 = 65536, so the length is 32768. End always rounds up past the last
    // byte, so an already aligned end of 65536 becomes 98304.
    const int64_t start = (FPosition + available) / cPortionAlign * cPortionAlign;
    const int64_t end = ((FPosition + count) / cPortionAlign + 1) * cPortionAlign;
    int64_t length = std::max<int64_t>(end - start, cPortionAlign);
    Log("R " + std::to_string(start) + "/" + std::to_string(length));
    // Near the file's end the request is trimmed, so the wait asks only for bytes that exist.
    length = std::min(length, fFileInfo.rFileSize - start);
    {
      // Bytes before the window's start could not be added to it: begin a new window instead.
      std::lock_guard lock(fCriticalSection);
      if (start < fCircularStream.StartPos()) fCircularStream.Clear();
    }
    fRecCom->RequestPortion(fSubscription, fFileInfo.rName, start, length);
    waitStart = start;
    waitLength = length;
  }
  // The event is reset before the test, so a delivery between the two is not missed.
  for (;;) {
    fDataEvent.ResetEvent();
    if (fAbort || fClosed || AvailableAt(waitStart) >= waitLength) break;
    // A stall with no data or error is treated like a failed request.
    if (fDataEvent.WaitFor(cStallTimeOut) == TWaitResult::wrTimeout) fAbort = true;
  }
  if (fAbort || fClosed) throw EReadError("Error Read abort");
  std::lock_guard lock(fCriticalSection);
  fCircularStream.SetPosition(FPosition);
  const int32_t n = fCircularStream.Read(buffer, count);
  FPosition += n;
  return n;
}

int32_t TRcxFileStream::Write(const void*, int32_t) {
  return 0;
}

int64_t TRcxFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  FPosition = SeekTarget(FPosition, fFileInfo.rFileSize, offset, origin);
  return FPosition;
}
