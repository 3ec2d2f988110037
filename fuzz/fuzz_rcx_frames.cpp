// Feeds arbitrary bytes to the communicator's receive path and takes every frame out of them,
// as the worker does while it waits for a reply (events are not dispatched here: that would start
// a mode on the worker beside this reader); and to the frame scan used before each request.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/RcxCom.h"
#include "protocol/RcxFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t offset = 0;
  rcxframe::TFrame frame;
  size_t consumed = 0;
  while (rcxframe::Scan(data + offset, size - offset, consumed, frame) ==
         rcxframe::TScanResult::frame)
    offset += consumed;

  TRCXCommunicator com;
  com.SetCrc320(size > 0 && (data[0] & 1));
  // The first byte chooses how the bytes are cut into RxData calls.
  const size_t chunk = size > 0 ? 1 + data[0] % 64 : 1;
  for (size_t at = 0; at < size; at += chunk)
    com.RxData(data + at, static_cast<int32_t>(std::min(chunk, size - at)));
  // With the abort flag set, reads still deliver every byte received and then end.
  com.AbortWithError(rcErrorUnknown, true, "end of input");
  std::vector<uint8_t> payload;
  while (com.RecvPacked(payload)) {
  }
  return 0;
}
