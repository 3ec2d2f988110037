#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "RecorderModel.h"
#include "platform/VirtualBleWire.h"

// How the recorder shows itself to a Bluetooth LE scan.
struct TVirtualBleIdentity {
  std::string Identifier = "F4-12-FA-00-00-01";
  std::string Name = "NV Holter";
  bool Paired = false;
};

// The radio link as the peer models it.
struct TVirtualBleLink {
  // Connection events happen every interval from the moment the host connected (0: no waiting):
  // a write completes at the first event after it arrived, and the notifications that the write
  // caused leave together at the event after that.
  std::chrono::microseconds ConnectionInterval{0};
  // Notifications carry at most this many bytes (1 to 244).
  size_t NotificationSize = vble::cMaxNotificationSize;
  // For this long after Start the recorder advertises without its name.
  std::chrono::milliseconds NameDelay{0};
};

// Puts a recorder model on the virtual Bluetooth LE bus: a listening Unix socket named
// "<identifier>.sock" in the bus folder, speaking the messages of platform/VirtualBleWire.h. The
// recorder offers one service with a write and a notify characteristic; the bytes written go to the
// model, and the model's replies go out as notifications. One host connection is served at a time;
// when the model's disconnect fault strikes, the connection is closed (link loss) once the last
// reply has left, and the next connection finds the recorder answering again.
class TVirtualBlePeer {
 public:
  using TClock = std::chrono::steady_clock;

  // A write the recorder received: its size, when it arrived, when its completion was sent.
  struct TWriteRecord {
    size_t Size = 0;
    TClock::time_point Received;
    TClock::time_point Completed;
  };

  // The model must outlive the peer; the peer takes its output and disconnect callbacks.
  TVirtualBlePeer(TRecorderModel& aModel, std::string aFolder, TVirtualBleIdentity aIdentity = {},
                  TVirtualBleLink aLink = {});
  ~TVirtualBlePeer();
  TVirtualBlePeer(const TVirtualBlePeer&) = delete;
  TVirtualBlePeer& operator=(const TVirtualBlePeer&) = delete;

  // Creates the socket and starts serving. Raises EOSError when the socket cannot be made or
  // another peer already has it.
  void Start();
  // Closes the connection and removes the socket.
  void Stop();
  std::string SocketPath() const { return fPath; }

  // Advertises another name; a connected host is told at once.
  void SetName(const std::string& aName);
  // Ends the GATT connection from the recorder's side; the socket connection stays.
  void DropConnection();
  // Closes the socket connection, as a recorder that went out of range.
  void LoseLink();

  std::vector<TWriteRecord> Writes() const;
  int ConnectRequests() const;
  int Connections() const;

 private:
  struct TOutgoing {
    std::vector<uint8_t> Bytes;
    int WriteIndex = -1;    // a write's completion: the record to stamp when it leaves
    bool LoseLink = false;  // close the connection at this point
  };

  void Run(std::stop_token aStop);
  void Accept();
  void ReceiveFromHost(std::stop_token aStop);
  void Handle(const vble::TMessage& aMessage);
  void HandleWrite(const std::vector<uint8_t>& aPayload);
  void HModelOutput(const uint8_t* aData, size_t aSize);
  // Under fLock.
  void Enqueue(TClock::time_point aDue, TOutgoing aOutgoing);
  void EnqueueNow(char aKind, const std::vector<uint8_t>& aPayload);
  std::vector<uint8_t> CurrentAdvertisement() const;
  TClock::time_point NextEvent(TClock::time_point aAfter) const;
  // Sends what is due; returns the time of the next item (max when none).
  TClock::time_point Flush();
  bool SendToHost(const std::vector<uint8_t>& aBytes);
  void DropClient();
  void Wake();

  TRecorderModel& fModel;
  const std::string fFolder;
  const TVirtualBleIdentity fIdentity;
  const TVirtualBleLink fLink;
  const std::string fPath;
  int fListen = -1;
  int fWake = -1;
  std::jthread fThread;
  std::atomic<bool> fDisconnectStruck{false};

  mutable std::mutex fLock;
  int fClient = -1;
  vble::TMessageBuffer fInput;
  std::string fName;
  bool fNamed = false;
  TClock::time_point fNameDue;
  bool fLoseLinkRequested = false;
  bool fConnected = false;
  bool fNotifying = false;
  TClock::time_point fConnectedAt;
  // When output the model produces now leaves; set while a write is handed to the model.
  TClock::time_point fOutputDue;
  bool fInWrite = false;
  std::multimap<TClock::time_point, TOutgoing> fOutgoing;
  std::vector<TWriteRecord> fWrites;
  int fConnectRequests = 0;
  int fConnections = 0;
};
