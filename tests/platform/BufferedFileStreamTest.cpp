#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace {

namespace fs = std::filesystem;

class BufferedFileStream : public testing::Test {
 protected:
  void SetUp() override {
    fPath = (fs::path(testing::TempDir()) / ("buffered-" + std::to_string(::getpid()))).string();
    // Over three of the largest windows, and not a whole number of pages.
    fBytes.resize(3 * TBufferedFileStream::cMaxWindow + 5000);
    for (size_t i = 0; i < fBytes.size(); ++i) fBytes[i] = static_cast<uint8_t>(i * 7 % 251);
    std::ofstream(fPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(fBytes.data()),
               static_cast<std::streamsize>(fBytes.size()));
  }
  void TearDown() override { fs::remove(fPath); }

  std::vector<uint8_t> Expected(int64_t aAt, int64_t aCount) const {
    const int64_t size = static_cast<int64_t>(fBytes.size());
    const int64_t from = std::clamp<int64_t>(aAt, 0, size);
    const int64_t to = std::clamp<int64_t>(aAt + aCount, from, size);
    return {fBytes.begin() + from, fBytes.begin() + to};
  }

  std::string fPath;
  std::vector<uint8_t> fBytes;
};

// Whatever the order and size of the reads (forward as a record is read, backward, jumps, larger
// than the buffer, beyond the end), each returns the file's bytes at its position.
TEST_F(BufferedFileStream, EveryReadReturnsTheFileBytesAtItsPosition) {
  struct Read {
    int64_t at;
    int32_t count;
  };
  const int64_t size = static_cast<int64_t>(fBytes.size());
  std::vector<Read> reads;
  for (int64_t at = 0; at < size; at += 10240) reads.push_back({at, 10240});   // forward
  for (int64_t at = size - 7; at > 0; at -= 300007) reads.push_back({at, 7});  // backward
  reads.insert(reads.end(), {{5, 3 * TBufferedFileStream::cMaxWindow},  // larger than a window
                             {size - 100, 1000},                        // beyond the end
                             {size, 10},
                             {4095, 2},  // across a page
                             {1000000, TBufferedFileStream::cMinWindow + 1}});
  TBufferedFileStream stream(fPath);
  EXPECT_EQ(stream.Size(), size);
  for (const Read& r : reads) {
    SCOPED_TRACE(std::to_string(r.at) + " +" + std::to_string(r.count));
    std::vector<uint8_t> got(static_cast<size_t>(r.count));
    stream.SetPosition(r.at);
    got.resize(static_cast<size_t>(stream.Read(got.data(), r.count)));
    ASSERT_EQ(got, Expected(r.at, r.count));
    EXPECT_EQ(stream.Position(), r.at + static_cast<int64_t>(got.size()));
  }
}

TEST_F(BufferedFileStream, IsReadOnlyAndRefusesFoldersAndMissingFiles) {
  TBufferedFileStream stream(fPath);
  const uint8_t byte = 1;
  EXPECT_THROW(stream.WriteBuffer(&byte, 1), EWriteError);
  EXPECT_THROW(stream.SetPosition(-1), EStreamError);
  EXPECT_THROW(TBufferedFileStream{testing::TempDir()}, EFOpenError);
  EXPECT_THROW(TBufferedFileStream{fPath + ".missing"}, EFOpenError);
}

}  // namespace
