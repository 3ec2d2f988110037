#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Object.h"

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// Seekable byte stream. Read and Write move as many bytes as they can and return the count;
// ReadBuffer and WriteBuffer insist on the whole count and raise otherwise.
class TStream : public TObject {
 public:
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t newSize);

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }

  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source's position (count 0: the whole source from its start).
  int64_t CopyFrom(TStream& source, int64_t count);

 protected:
  // The position a Seek moves to from position in a stream of size bytes; not clamped.
  static int64_t SeekTarget(int64_t position, int64_t size, int64_t offset, TSeekOrigin origin);
};

class TMemoryStream : public TStream {
 public:
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(fData.size()); }
  void SetSize(int64_t newSize) override;

  uint8_t* Memory() { return fData.data(); }
  const uint8_t* Memory() const { return fData.data(); }
  const std::vector<uint8_t>& Bytes() const { return fData; }
  void Clear();
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);

 private:
  std::vector<uint8_t> fData;
  int64_t fPosition = 0;
};

enum TFileMode : uint32_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmCreate = 0xFF00,
};

// A file on disk. fmCreate creates or truncates; the open modes need an existing file.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& fileName, uint32_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t newSize) override;

  const std::string& FileName() const { return fFileName; }
  // Forces written bytes to the disk, raising when the system reports a failure (disk full).
  void Flush();

 private:
  std::string fFileName;
  int fHandle = -1;
};

// A file read through a read-ahead buffer, for record files. Reads served from the buffer take no
// system call; the buffer grows from cMinWindow to cMaxWindow while reading goes forward, so that
// reading a whole file takes few large reads and reading a few bytes here and there stays cheap.
// Read-only; its size is the file's size at opening.
class TBufferedFileStream : public TStream {
 public:
  static constexpr int32_t cMinWindow = 16 * 1024;
  static constexpr int32_t cMaxWindow = 1024 * 1024;

  explicit TBufferedFileStream(const std::string& fileName);
  ~TBufferedFileStream() override;
  TBufferedFileStream(const TBufferedFileStream&) = delete;
  TBufferedFileStream& operator=(const TBufferedFileStream&) = delete;

  int32_t Read(void* buffer, int32_t count) override;
  // Writes nothing: the stream is read-only.
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return fSize; }

 private:
  // Reads the window holding aPosition into the buffer; false when the file gives nothing there.
  bool Fill(int64_t aPosition);
  int32_t ReadAt(int64_t aPosition, uint8_t* aOut, int32_t aCount);

  std::string fFileName;
  int fHandle = -1;
  int64_t fSize = 0;
  int64_t fPosition = 0;
  std::vector<uint8_t> fBuffer;
  int64_t fBufferStart = 0;
  int32_t fBufferLength = 0;
  int32_t fWindow = cMinWindow;
};
