#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Object.h"

class TBasePort;

// Ports travel in lists of owning pointers: whoever holds the list owns the ports in it.
using TBasePortList = std::vector<std::unique_ptr<TBasePort>>;

// Port and discovery callbacks. The port's error callback carries a message only, unlike the
// communicator's callback of the same purpose.
using TPortLogProc = std::function<void(TObject* Sender, const std::string& Message)>;
using TPortErrorProc = std::function<void(TObject* Sender, const std::string& Message)>;
// The handler receives the list by value and so owns it and every port in it.
using TPortDiscoveryComplete = std::function<void(TObject* Sender, TBasePortList Ports)>;
using TPortDiscoveryError = std::function<void(TObject* Sender, const std::string& Message)>;
// The handler owns the port it receives.
using TPortComplete = std::function<void(TObject* Sender, std::unique_ptr<TBasePort> Port)>;

// A link to one recorder: opened and closed, reads and writes bytes, reports connection, data,
// log and error events. Transports derive from it.
class TBasePort : public TObject {
 public:
  TBasePort() = default;
  // Withdraws error reports still queued for the main thread, so that none names a freed port.
  ~TBasePort() override;
  TBasePort(const TBasePort&) = delete;
  TBasePort& operator=(const TBasePort&) = delete;

  virtual std::string GetAddress() const { return {}; }
  virtual bool GetActive() const { return true; }
  virtual void SetAddress(const std::string& Value) {}
  virtual std::string GetName() const { return {}; }
  virtual void SetName(const std::string& Value) {}
  virtual void Close() {}
  virtual void Open() {}
  virtual void Configure() {}
  // Copies at most Size bytes into Data; may return 0.
  virtual int32_t Read(void* Data, int32_t Size, bool WaitForData) = 0;
  // Returns the number of bytes written or a negative error code.
  virtual int32_t Write(const void* Data, int32_t aSize) = 0;
  // A new, closed port with the same address and name, owned by the caller.
  virtual std::unique_ptr<TBasePort> Clone() const = 0;
  virtual void Abort() {}

  std::string Address() const { return GetAddress(); }
  std::string Name() const { return GetName(); }
  bool Active() const { return GetActive(); }

  void SetOnLogEvent(TPortLogProc v) { fOnLogEvent = std::move(v); }
  void SetOnConnect(TNotifyEvent v) { FOnConnect = std::move(v); }
  void SetOnDisconnect(TNotifyEvent v) { FOnDisconnect = std::move(v); }
  void SetOnError(TPortErrorProc v) { FOnError = std::move(v); }
  void SetOnData(TNotifyEvent v) { FOnData = std::move(v); }

 protected:
  // OnData and OnDisconnect run on the calling thread (the transport's).
  void DoData();
  void DoDisconnect();
  // OnConnect runs on the main thread while the caller waits.
  void DoConnect();
  // Sync: on the main thread while the caller waits; otherwise on the calling thread.
  void DoLogEvent(const std::string& Message, bool Sync);
  void DebugMsg(const std::string& aMsg) { DoLogEvent(aMsg, false); }
  // Async: queued for the main thread without waiting; otherwise called at once.
  void ErrorMsg(const std::string& aMsg, bool Async);

 private:
  TPortLogProc fOnLogEvent;
  TNotifyEvent FOnConnect;
  TNotifyEvent FOnDisconnect;
  TPortErrorProc FOnError;
  TNotifyEvent FOnData;
};

// Finds the recorders present on one kind of link and reports them as a list of ports.
class TBasePortDicovery : public TObject {
 public:
  TBasePortDicovery() = default;
  TBasePortDicovery(const TBasePortDicovery&) = delete;
  TBasePortDicovery& operator=(const TBasePortDicovery&) = delete;

  // Starts finding ports; whether it completes before returning is the transport's choice.
  virtual void Discovery(bool aFast) = 0;
  virtual void CancelDiscovery() {}
  // Looks for one known address: the result goes to OnPortComplete when OnComplete is not set.
  void Discovery(const std::string& aPort, bool aFast);

  void SetOnPortComplete(TPortComplete v) { FOnPortComplete = std::move(v); }
  void SetOnComplete(TPortDiscoveryComplete v) { FOnComplete = std::move(v); }
  void SetOnError(TPortDiscoveryError v) { FOnError = std::move(v); }

 protected:
  // Hands the ports to OnComplete, or the wanted one to OnPortComplete; every port that no
  // handler took is freed here.
  void DoComplete(TBasePortList Ports);
  void DoDiscoveryError(const std::string& Message);

  std::string fPort;

 private:
  TPortComplete FOnPortComplete;
  TPortDiscoveryComplete FOnComplete;
  TPortDiscoveryError FOnError;
};

// Runs several discoveries and reports every port any of them has seen, unique by address.
class TMultiPortDiscovery : public TBasePortDicovery {
 public:
  TMultiPortDiscovery() = default;
  // Frees the included discoveries first (so none completes into a half-destroyed object), then
  // the merged ports.
  ~TMultiPortDiscovery() override;

  // Takes ownership of aDiscovery and merges its results from then on.
  void IncludeDiscovery(std::unique_ptr<TBasePortDicovery> aDiscovery);
  using TBasePortDicovery::Discovery;
  void Discovery(bool aFast) override;
  void CancelDiscovery() override;

 private:
  // Merges an included discovery's list into fPortList and reports clones of the whole of it.
  // Ports of the list that the merge does not keep are freed here.
  void HDiscoveryComplete(TObject* Sender, TBasePortList Ports);

  // Included discoveries may complete on different threads.
  std::mutex fPortListLock;
  // Every port reported so far, owned here for the life of the multi-discovery; the reports
  // carry clones, never these.
  TBasePortList fPortList;
  std::vector<std::unique_ptr<TBasePortDicovery>> fDiscoveryList;
};
