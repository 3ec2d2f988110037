/*
 * Lets a reading stream and a writing stream share one source stream, each with its own position.
 * Every read, write and size query goes through the helper. Under one lock, the helper sets the
 * source to the caller's position before acting, so neither stream moves the other's place.
 */
#include "container/AsyncStream.h"

int32_t TPostitionStream::Read(void* buffer, int32_t count) {
  // The position advances by the bytes actually moved, so a short read at the end stops it there.
  const int32_t n = fOwnerStream->ReadPos(buffer, count, fPosition);
  fPosition += n;
  return n;
}

int32_t TPostitionStream::Write(const void* buffer, int32_t count) {
  const int32_t n = fOwnerStream->WritePos(buffer, count, fPosition);
  fPosition += n;
  return n;
}

int64_t TPostitionStream::Seek(int64_t offset, TSeekOrigin origin) {
  // The size is taken from the shared source at the moment of seeking.
  fPosition = SeekTarget(fPosition, fOwnerStream->Size(), offset, origin);
  return fPosition;
}

int64_t TPostitionStream::Size() {
  return fOwnerStream->Size();
}

TAsyncStreamHelper::TAsyncStreamHelper(TStream* aSrcStream)
    : fSrcStream(aSrcStream),
      fReadStream(std::make_unique<TPostitionStream>(this)),
      fWriteStream(std::make_unique<TPostitionStream>(this)) {}

int32_t TAsyncStreamHelper::ReadPos(void* Buffer, int32_t Count, int64_t Pos) {
  std::lock_guard lock(fCriticalSection);
  // Setting the position and reading under the same lock keeps another caller from repositioning
  // the source between the two steps.
  fSrcStream->SetPosition(Pos);
  return fSrcStream->Read(Buffer, Count);
}

int32_t TAsyncStreamHelper::WritePos(const void* Buffer, int32_t Count, int64_t Pos) {
  std::lock_guard lock(fCriticalSection);
  fSrcStream->SetPosition(Pos);
  return fSrcStream->Write(Buffer, Count);
}

int64_t TAsyncStreamHelper::Size() {
  std::lock_guard lock(fCriticalSection);
  return fSrcStream->Size();
}
