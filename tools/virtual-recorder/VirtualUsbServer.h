#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "RecorderModel.h"

// How a device shows itself on the virtual USB bus.
struct TVirtualUsbIdentity {
  uint16_t VendorId = 0x1915;
  uint16_t ProductId = 0x520F;
  std::string Product = "NV Holter";
};

// Puts a recorder model on the virtual USB bus: a listening Unix socket named
// "VVVV-PPPP-Product.sock" in the bus folder, through which the virtual USB library carries the
// host's bulk transfers. One host connection is served at a time; a second is closed at once, as
// a claimed interface cannot be claimed again. When the model's disconnect fault strikes, the
// device is unplugged (connection closed, socket removed).
class TVirtualUsbServer {
 public:
  // The model must outlive the server; the server takes its output and disconnect callbacks.
  TVirtualUsbServer(TRecorderModel& model, std::string folder, TVirtualUsbIdentity identity = {});
  // Unplugs the device.
  ~TVirtualUsbServer();
  TVirtualUsbServer(const TVirtualUsbServer&) = delete;
  TVirtualUsbServer& operator=(const TVirtualUsbServer&) = delete;

  // The socket file name for an identity: "1915-520F-NV Holter.sock".
  static std::string SocketName(const TVirtualUsbIdentity& identity);

  // Creates the socket and starts serving; a model that was disconnected by its fault answers
  // again. Raises EOSError when the socket cannot be made or another server already has it.
  void Plug();
  // Closes the host connection and removes the socket, as pulling the cable would.
  void Unplug();
  bool Plugged() const { return fPlugged; }
  std::string SocketPath() const { return fPath; }
  // Host connections accepted so far.
  int Connections() const { return fConnections; }

 private:
  void Run(std::stop_token stop);
  void Send(const uint8_t* data, size_t size);
  void DropClient();
  void CloseAll();

  TRecorderModel& fModel;
  const std::string fFolder;
  const TVirtualUsbIdentity fIdentity;
  const std::string fPath;
  std::atomic<bool> fPlugged{false};
  std::atomic<bool> fDisconnectStruck{false};
  std::atomic<int> fConnections{0};
  int fListen = -1;
  int fWake = -1;
  // The connected host; fClientLock guards it against the model's output from other threads.
  std::mutex fClientLock;
  int fClient = -1;
  std::jthread fThread;
};
