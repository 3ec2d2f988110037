/*
 * Connects a recorder model to an emulated USB device. Bulk-out transfers are queued, and a worker
 * thread feeds them to the model in order. The model's output goes straight back through SendIn.
 * fNode, guarded by fPlugLock, is empty exactly when the device is unplugged, and a model that
 * disconnects unplugs the device itself.
 */
#include "EmulatedUsbRecorder.h"

#include "EmulatedUsbBus.h"
#include "RecorderModel.h"

namespace {

// Every emulated recorder has this identity apart from the product string.
TUsbDeviceIdentity RecorderIdentity(std::string product) {
  TUsbDeviceIdentity identity;
  identity.VendorId = 0x1915;
  identity.ProductId = 0x520F;
  identity.Manufacturer = "Norvik";
  identity.Product = std::move(product);
  identity.InterfaceNumber = 1;
  identity.InEndpoint = 0x81;
  identity.OutEndpoint = 0x01;
  return identity;
}

}  // namespace

TEmulatedUsbRecorder::TEmulatedUsbRecorder(TEmulatedUsbBus& bus, TRecorderModel& model,
                                           std::string product)
    : fBus(bus),
      fModel(model),
      fDevice(RecorderIdentity(std::move(product))),
      fThread([this](std::stop_token stop) { Run(stop); }) {
  fDevice.SetOnBulkOut([this](std::vector<uint8_t> Data) {
    std::lock_guard lock(fInputLock);
    fInput.push_back(std::move(Data));
    fInputReady.notify_one();
  });
  fModel.SetOnOutput([this](const uint8_t* Data, size_t Size) { fDevice.SendIn(Data, Size); });
  // Runs on the recorder's thread, after the model has stopped answering.
  fModel.SetOnDisconnect([this] { Unplug(); });
}

// Input is cut off first, so the worker drains what is already queued and ends before the model's
// callbacks are cleared.
TEmulatedUsbRecorder::~TEmulatedUsbRecorder() {
  fDevice.SetOnBulkOut(nullptr);
  fThread.request_stop();
  fThread.join();
  fModel.SetOnOutput(nullptr);
  fModel.SetOnDisconnect(nullptr);
  Unplug();
}

void TEmulatedUsbRecorder::Plug() {
  std::lock_guard lock(fPlugLock);
  if (!fNode.empty()) return;
  // A model that disconnected earlier is reconnected, so that it answers on the new plug.
  if (fModel.Disconnected()) fModel.Reconnect();
  fNode = fBus.Plug(fDevice);
}

void TEmulatedUsbRecorder::Unplug() {
  std::lock_guard lock(fPlugLock);
  if (fNode.empty()) return;
  fBus.Unplug(fDevice, fNode);
  fNode.clear();
}

bool TEmulatedUsbRecorder::Plugged() const {
  std::lock_guard lock(fPlugLock);
  return !fNode.empty();
}

std::string TEmulatedUsbRecorder::Address() const {
  std::lock_guard lock(fPlugLock);
  if (fNode.empty()) return {};
  // "/dev/bus/usb/001/002" -> "\001\002"
  const size_t device = fNode.rfind('/');
  const size_t bus = fNode.rfind('/', device - 1);
  return "\\" + fNode.substr(bus + 1, device - bus - 1) + "\\" + fNode.substr(device + 1);
}

void TEmulatedUsbRecorder::Run(std::stop_token stop) {
  for (;;) {
    std::vector<uint8_t> bytes;
    {
      std::unique_lock lock(fInputLock);
      // wait gives false only when stop is requested with nothing queued. The model is fed outside
      // the lock, so the bulk-out callback can keep queuing.
      if (!fInputReady.wait(lock, stop, [this] { return !fInput.empty(); })) return;
      bytes = std::move(fInput.front());
      fInput.pop_front();
    }
    fModel.Receive(bytes.data(), bytes.size());
  }
}
