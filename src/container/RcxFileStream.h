#pragma once

#include <cstdint>
#include <memory>

#include "platform/Stream.h"
#include "signal/EcgSignal.h"

class TRCXCommunicator;

// A read-only stream over a file that lies on the recorder: reads fetch the bytes they reach
// through the communicator's range read, in portions aligned to 32768 bytes, and keep the most
// recent 3276800 bytes. The communicator delivers the portions on its own thread while the
// reader waits. Its size is the file's size as the recorder reported it.
class TRcxFileStream : public TStream {
 public:
  static constexpr int32_t cPortionAlign = 32768;
  static constexpr int32_t cWindowSize = 3276800;
  // A read that waits this long without any data or error arriving gives up as aborted: the
  // communicator times out each portion much sooner, so its request has been lost.
  static constexpr uint32_t cStallTimeOut = 60000;

  // Becomes the communicator's file-data and file-data error handler until destroyed.
  TRcxFileStream(TRCXCommunicator* aRecCom, const TFileInfo& aFileInfo);
  ~TRcxFileStream() override;
  TRcxFileStream(const TRcxFileStream&) = delete;
  TRcxFileStream& operator=(const TRcxFileStream&) = delete;

  // Raises EReadError "Error Read abort" when the portion request fails; the stream stays usable.
  int32_t Read(void* buffer, int32_t count) override;
  // The stream is read-only: nothing is written.
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return fFileInfo.rFileSize; }

  TRCXCommunicator* RecCom() const { return fRecCom; }
  const TFileInfo& FileInfo() const { return fFileInfo; }
  // Ends a waiting read with "Error Read abort"; callable from any thread.
  void Abort();

 private:
  struct TState;

  int32_t ReadPiece(uint8_t* buffer, int32_t count);
  int32_t AvailableAt(int64_t aPos);

  int64_t FPosition = 0;
  TFileInfo fFileInfo;
  TRCXCommunicator* fRecCom;
  // The window, its lock, the data event and the abort flag live apart from the stream, so that
  // a portion delivered while the stream is being destroyed still finds them.
  std::shared_ptr<TState> fState;
};
