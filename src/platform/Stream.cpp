/*
 * Byte streams over memory, over a file descriptor, and over a read-only file with a growing
 * read-ahead buffer. The base class supplies Size from seeks, whole-count ReadBuffer/WriteBuffer
 * on top of each subclass's partial Read/Write, and CopyFrom built on those; subclasses supply
 * Read, Write and Seek. Both file classes close their descriptor on destruction, and the buffered
 * one reads with pread at a position of its own.
 */
#include "platform/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/Exceptions.h"

int64_t TStream::Size() {
  // Works for any subclass through Seek alone: the end offset is the size, and the saved position
  // is restored so the caller's reading goes on where it was.
  const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {
  throw EStreamError("Stream size cannot be changed");
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    // Read and Write take an int32 count, so large requests go in chunks of at most 1 GiB; a short
    // chunk means the stream ran out or failed, and raises.
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, 1 << 30));
    const int32_t n = Read(out, chunk);
    if (n != chunk) throw EReadError("Stream read error");
    out += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, 1 << 30));
    const int32_t n = Write(in, chunk);
    if (n != chunk) throw EWriteError("Stream write error");
    in += n;
    count -= n;
  }
}

int64_t TStream::SeekTarget(int64_t position, int64_t size, int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning:
      return offset;
    case TSeekOrigin::soCurrent:
      return position + offset;
    case TSeekOrigin::soEnd:
      return size + offset;
  }
  return position;
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // Count 0 means the whole source: it is rewound first, so bytes before its current position are
  // copied too.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // The buffer is at most 1 MiB and no larger than count, so small copies allocate little.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));
  int64_t left = count;
  while (left > 0) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, buffer.size()));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  // A negative position, or one at or past the end (reachable through Seek), reads nothing rather
  // than failing.
  if (count <= 0 || fPosition < 0 || fPosition >= Size()) return 0;
  const int64_t n = std::min<int64_t>(count, Size() - fPosition);
  std::memcpy(buffer, fData.data() + fPosition, static_cast<size_t>(n));
  fPosition += n;
  return static_cast<int32_t>(n);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || fPosition < 0) return 0;
  const int64_t end = fPosition + count;
  // Writing past the end grows the data; a gap left by seeking beyond the end is filled with zero
  // bytes by the resize.
  if (end > Size()) fData.resize(static_cast<size_t>(end));
  std::memcpy(fData.data() + fPosition, buffer, static_cast<size_t>(count));
  fPosition = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  fPosition = SeekTarget(fPosition, Size(), offset, origin);
  return fPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
  fData.resize(static_cast<size_t>(std::max<int64_t>(newSize, 0)));
  // Shrinking pulls the position back to the new end; growing leaves it.
  fPosition = std::min(fPosition, Size());
}

void TMemoryStream::Clear() {
  fData.clear();
  fData.shrink_to_fit();
  fPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead);
  const int64_t size = file.Size();
  fData.resize(static_cast<size_t>(size));
  if (size > 0) file.ReadBuffer(fData.data(), size);
  fPosition = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream file(fileName, fmCreate);
  if (!fData.empty()) file.WriteBuffer(fData.data(), static_cast<int64_t>(fData.size()));
  file.Flush();
}

TFileStream::TFileStream(const std::string& fileName, uint32_t mode) : fFileName(fileName) {
  // fmCreate is tested whole before the mode bits: its low two bits are zero, so masking would
  // take it for fmOpenRead.
  if (mode == fmCreate) {
    fHandle = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fHandle < 0)
      throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
    return;
  }
  int flags = O_RDONLY;
  if ((mode & 3) == fmOpenWrite) flags = O_WRONLY;
  if ((mode & 3) == fmOpenReadWrite) flags = O_RDWR;
  fHandle = ::open(fileName.c_str(), flags | O_CLOEXEC);
  if (fHandle < 0)
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  struct stat st {};
  // Opening a directory for reading succeeds, so it is checked here and refused like a file that
  // cannot be opened.
  if (::fstat(fHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fHandle);
    fHandle = -1;
    throw EFOpenError("Cannot open file \"" + fileName + "\". Is a directory");
  }
}

TFileStream::~TFileStream() {
  if (fHandle >= 0) ::close(fHandle);
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fHandle, out + done, static_cast<size_t>(count - done));
    // Retries after a signal interruption; any other error or end of file ends the loop with the
    // bytes read so far, which ReadBuffer then reports as a short read.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fHandle, in + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = SEEK_SET;
  if (origin == TSeekOrigin::soCurrent) whence = SEEK_CUR;
  if (origin == TSeekOrigin::soEnd) whence = SEEK_END;
  const off_t result = ::lseek(fHandle, offset, whence);
  if (result < 0)
    throw EStreamError("Seek error in \"" + fFileName + "\". " + std::strerror(errno));
  return result;
}

int64_t TFileStream::Size() {
  struct stat st {};
  if (::fstat(fHandle, &st) != 0) return 0;
  return st.st_size;
}

void TFileStream::SetSize(int64_t newSize) {
  if (::ftruncate(fHandle, newSize) != 0)
    throw EStreamError("Cannot set the size of \"" + fFileName + "\". " + std::strerror(errno));
}

void TFileStream::Flush() {
  // EINVAL and EROFS mean the file cannot be synced at all (a special file or a read-only file
  // system), not that data was lost, so they are not raised.
  if (::fsync(fHandle) != 0 && errno != EINVAL && errno != EROFS)
    throw EWriteError("Cannot write \"" + fFileName + "\". " + std::strerror(errno));
}

TBufferedFileStream::TBufferedFileStream(const std::string& fileName) : fFileName(fileName) {
  fHandle = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fHandle < 0)
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fHandle, &st) != 0 || S_ISDIR(st.st_mode)) {
    // The reason is taken before close, which may change errno.
    const std::string reason = S_ISDIR(st.st_mode) ? "Is a directory" : std::strerror(errno);
    ::close(fHandle);
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
  }
  fSize = st.st_size;
}

TBufferedFileStream::~TBufferedFileStream() {
  ::close(fHandle);
}

int32_t TBufferedFileStream::ReadAt(int64_t aPosition, uint8_t* aOut, int32_t aCount) {
  int32_t done = 0;
  while (done < aCount) {
    const ssize_t n =
        ::pread(fHandle, aOut + done, static_cast<size_t>(aCount - done), aPosition + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

bool TBufferedFileStream::Fill(int64_t aPosition) {
  // Reading near the buffer (a record's items are read forward, different kinds of item a little
  // apart) grows the window; a jump elsewhere starts small again. A grown window keeps a little
  // of what lies before the position, where items read next to it often are.
  const int64_t bufferEnd = fBufferStart + fBufferLength;
  // Near means within one window before the buffer or after its end. Example: a 16 KiB window and
  // a near read at 100000 give a 32 KiB window with 2 KiB look-behind; 97952 rounds down to the
  // page at 94208, and up to 32 KiB is read from there.
  const bool near = fBufferLength > 0 && aPosition >= fBufferStart - fWindow &&
                    aPosition <= bufferEnd + fWindow;
  fWindow = near ? std::min(fWindow * 2, cMaxWindow) : cMinWindow;
  const int64_t lookBehind = near ? fWindow / 16 : 0;
  // Windows start on page boundaries, so that a file read from its start is read in whole pages.
  const int64_t start = std::max<int64_t>(aPosition - lookBehind, 0) & ~int64_t{4095};
  fBuffer.resize(static_cast<size_t>(fWindow));
  // Near the end of the file the read is cut to what remains; a start at or past the end reads
  // nothing, and Fill reports false.
  const int32_t length = static_cast<int32_t>(std::min<int64_t>(fWindow, fSize - start));
  fBufferStart = start;
  fBufferLength = length > 0 ? ReadAt(start, fBuffer.data(), length) : 0;
  return fBufferStart + fBufferLength > aPosition;
}

int32_t TBufferedFileStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || fPosition < 0 || fPosition >= fSize) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  const int32_t wanted = static_cast<int32_t>(std::min<int64_t>(count, fSize - fPosition));
  int32_t done = 0;
  while (done < wanted) {
    const int64_t inBuffer = fPosition - fBufferStart;
    int32_t n = 0;
    if (inBuffer >= 0 && inBuffer < fBufferLength) {
      n = static_cast<int32_t>(std::min<int64_t>(wanted - done, fBufferLength - inBuffer));
      std::memcpy(out + done, fBuffer.data() + inBuffer, static_cast<size_t>(n));
    } else if (wanted - done >= cMaxWindow) {
      n = ReadAt(fPosition, out + done, wanted - done);
      if (n == 0) break;
    } else if (!Fill(fPosition)) {
      break;
    }
    done += n;
    fPosition += n;
  }
  return done;
}

int32_t TBufferedFileStream::Write(const void*, int32_t) {
  return 0;
}

int64_t TBufferedFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t target = SeekTarget(fPosition, fSize, offset, origin);
  // Only negative targets fail; a target past the end is kept, and Read there returns 0.
  if (target < 0)
    throw EStreamError("Seek error in \"" + fFileName + "\". " + std::strerror(EINVAL));
  fPosition = target;
  return fPosition;
}
