#pragma once

#include <functional>

// Common root of the classes whose events carry a sender.
class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
