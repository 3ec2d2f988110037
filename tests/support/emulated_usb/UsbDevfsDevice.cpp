/*
 * Answers the usbfs ioctls of an emulated device on umockdev's worker thread, keeping every piece
 * of per-device state in a shared TState that the GLib signal handlers hold by shared_ptr and
 * later callbacks by weak_ptr. HandleIoctl dispatches each request by its code. Bulk OUT transfers
 * complete at once and pass their bytes to OnBulkOut, while IN transfers wait in InFlight until
 * FillTransfers fills them from the bytes SendIn queued in Pending. Completed transfers sit in
 * Done until a reap hands them back; a polling reap with nothing done is parked and answered
 * EAGAIN by a timeout after RetryAfterMs. Other threads change Node, Pending or the callback under
 * Lock and then Kick the worker, which runs Progress to fill transfers and answer parked reaps.
 */
#include "UsbDevfsDevice.h"

#include <linux/ioctl.h>
#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace {

// Serves both as the default pipe's packet size in the device descriptor and as each bulk
// endpoint's wMaxPacketSize.
constexpr uint16_t cMaxPacketSize = 64;
// String indexes advertised in the device descriptor; Control answers only these two and index 0.
constexpr uint8_t cManufacturerIndex = 1;
constexpr uint8_t cProductIndex = 2;
// The single language id that string descriptor 0 lists.
constexpr uint16_t cLanguageEnglishUs = 0x0409;

// Deleter for TGObjectPtr, so that GObject references owned here are dropped with the smart
// pointer; a null pointer is skipped.
struct TGObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using TGObjectPtr = std::unique_ptr<T, TGObjectUnref>;

// Appends the value low byte first, as USB descriptors store it: 0x0200 becomes 00 02.
void PutU16(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// The memory an ioctl argument points to, copied from the client; written back when the request
// is answered if it was changed. Null when the pointer is null or the length 0.
TGObjectPtr<UMockdevIoctlData> Resolve(UMockdevIoctlData* data, size_t offset, size_t length) {
  // A failed resolve sets the error and returns null; the error is freed here and the null pointer
  // returned, which callers answer with EFAULT.
  GError* error = nullptr;
  UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, length, &error);
  if (error != nullptr) g_error_free(error);
  return TGObjectPtr<UMockdevIoctlData>(resolved);
}

// Only valid for data resolved with at least sizeof(usbdevfs_urb) bytes.
usbdevfs_urb* Urb(UMockdevIoctlData* data) {
  return reinterpret_cast<usbdevfs_urb*>(data->data);
}

// GLib hands data from thread to thread under locks of its own, futexes that ThreadSanitizer does
// not see. What this file hands to umockdev's worker through GLib (callback data, the state the
// callbacks reach) is also handed over under this lock, on both sides, so that the sanitizer sees
// the order that GLib guarantees.
std::mutex gHandover;

// Locking and unlocking is the whole effect: it orders this thread's earlier writes before the
// other side's next MarkHandover.
void MarkHandover() {
  std::lock_guard lock(gHandover);
}

// A string descriptor: its length, its type and the text in UTF-16LE (the texts here are ASCII).
std::vector<uint8_t> StringDescriptor(const std::string& text) {
  // The length byte is 2 header bytes plus 2 per character, so "NV" gives 6; each character
  // becomes a 16-bit unit with a zero high byte.
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(2 + 2 * text.size()), USB_DT_STRING};
  for (char c : text) PutU16(bytes, static_cast<uint8_t>(c));
  return bytes;
}

}  // namespace

// Everything the worker thread touches lives here rather than in TUsbDevfsDevice, so that
// umockdev's signal handlers, which hold it by shared_ptr, keep it alive after the device object
// is gone.
struct TUsbDevfsDevice::TState : std::enable_shared_from_this<TState> {
  // One open of the device node.
  struct TClient {
    // Holds its own reference, so the client used as the map key stays a live object until
    // ClientGone erases the entry.
    TGObjectPtr<UMockdevIoctlClient> Client;
    std::deque<TGObjectPtr<UMockdevIoctlData>> InFlight;  // IN transfers waiting for bytes
    std::deque<TGObjectPtr<UMockdevIoctlData>> Done;      // transfers waiting to be reaped
    bool ReapWaiting = false;                             // a reap request is not answered yet
    GSource* Retry = nullptr;                             // answers the waiting reap "try again"
  };

  explicit TState(TUsbDeviceIdentity identity) : Identity(std::move(identity)) {}

  // Destroys pending retry sources so their callbacks cannot fire, then releases the worker
  // context reference taken in ClientConnected.
  ~TState() {
    for (auto& [client, state] : Clients) StopRetry(state);
    if (Worker != nullptr) g_main_context_unref(Worker);
  }

  // The requests below all run on umockdev's worker thread, under Lock.

  bool HandleIoctl(UMockdevIoctlClient* client) {
    std::lock_guard lock(Lock);
    TClient& state = ClientState(client);
    // Every request is counted, including the ones answered with an error.
    ++Counters.Requests;
    // A client whose node is not the current one (unplugged, or plugged in again under a new
    // number) gets ENODEV before its request is looked at.
    if (umockdev_ioctl_client_get_devnode(client) != Node) return Answer(client, -1, ENODEV);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // Each case answers the client except a reap that has to wait; returning true tells umockdev
    // the request was taken either way.
    switch (umockdev_ioctl_client_get_request(client)) {
      case USBDEVFS_CONNECTINFO:
        return ConnectInfo(client, arg);
      case USBDEVFS_CLAIMINTERFACE:
        return ClaimInterface(client, arg);
      case USBDEVFS_RELEASEINTERFACE:
        return ReleaseInterface(client, state, arg);
      case USBDEVFS_SETINTERFACE:
        return SetInterface(client, arg);
      case USBDEVFS_RESETEP:
      case USBDEVFS_CLEAR_HALT:
        return Answer(client, 0, 0);
      case USBDEVFS_CONTROL:
        return Control(client, arg);
      case USBDEVFS_SUBMITURB:
        return Submit(client, state, arg);
      case USBDEVFS_DISCARDURB:
        return Discard(client, state, arg);
      case USBDEVFS_REAPURB:
      case USBDEVFS_REAPURBNDELAY:
        // REAPURB blocks and REAPURBNDELAY polls; the comparison picks which.
        return Reap(client, state, umockdev_ioctl_client_get_request(client) == USBDEVFS_REAPURB);
      case USBDEVFS_GETDRIVER:
        return Answer(client, -1, ENODATA);  // no kernel driver is bound to the interface
      case USBDEVFS_IOCTL:
        return HubOrDriverRequest(client, arg);
      default:
        return Answer(client, -1, ENOTTY);
    }
  }

  void ClientConnected(UMockdevIoctlClient* client) {
    std::lock_guard lock(Lock);
    // The first client reveals the worker's main context; until then Kick has nowhere to post.
    if (Worker == nullptr) Worker = g_main_context_ref_thread_default();
    // Called only for its effect: it registers the client and its disconnect watch.
    ClientState(client);
  }

  // The client closed the node (or its process ended): its transfers and claim go with it, or
  // they would take the next client's bytes.
  void ClientGone(UMockdevIoctlClient* client) {
    std::lock_guard lock(Lock);
    auto found = Clients.find(client);
    if (found == Clients.end()) return;
    StopRetry(found->second);
    // Dropping the claim lets another client's Submit or ClaimInterface take the interface.
    if (InterfaceOwner == client) InterfaceOwner = nullptr;
    // Erasing drops the TClient, and with it the client reference and any transfers still in
    // InFlight or Done.
    Clients.erase(found);
  }

  // Gives waiting IN transfers the bytes that arrived, and answers reaps that can be answered.
  void Progress() {
    std::lock_guard lock(Lock);
    // Filling first lets transfers completed just now be handed to waiting reaps in the same pass.
    FillTransfers();
    for (auto& [client, state] : Clients) {
      if (!state.ReapWaiting) continue;
      // The node changed while the reap was parked: it is answered ENODEV and its retry source
      // stopped.
      if (umockdev_ioctl_client_get_devnode(client) != Node) {
        StopRetry(state);
        state.ReapWaiting = false;
        Answer(client, -1, ENODEV);
      } else if (!state.Done.empty()) {
        HandOver(client, state);
      }
    }
  }

  void RetryDue(UMockdevIoctlClient* client, GSource* source) {
    std::lock_guard lock(Lock);
    auto found = Clients.find(client);
    // A stale timeout, whose client is gone or whose retry was replaced since, does nothing.
    if (found == Clients.end() || found->second.Retry != source) return;
    TClient& state = found->second;
    // Returning G_SOURCE_REMOVE detaches the source; only the reference kept in Retry is dropped
    // here.
    g_source_unref(state.Retry);
    state.Retry = nullptr;
    state.ReapWaiting = false;
    ++Counters.Retries;
    Answer(client, -1, EAGAIN);
  }

  TClient& ClientState(UMockdevIoctlClient* client) {
    auto [entry, added] = Clients.try_emplace(client);
    if (added) {
      entry->second.Client.reset(static_cast<UMockdevIoctlClient*>(g_object_ref(client)));
      // The handler gets a heap weak_ptr that DeleteWeak frees when the signal is disconnected, so
      // a notification after TState is gone finds nothing to lock.
      g_signal_connect_data(client, "notify::connected", G_CALLBACK(OnConnectedChanged),
                            new std::weak_ptr<TState>(weak_from_this()), DeleteWeak,
                            GConnectFlags(0));
    }
    return entry->second;
  }

  // Returns true so that handlers can end with return Answer(...).
  static bool Answer(UMockdevIoctlClient* client, glong result, int error) {
    umockdev_ioctl_client_complete(client, result, error);
    return true;
  }

  bool ConnectInfo(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    auto info = Resolve(arg, 0, sizeof(usbdevfs_connectinfo));
    if (!info) return Answer(client, -1, EFAULT);
    auto* connect = reinterpret_cast<usbdevfs_connectinfo*>(info->data);
    // devnum is parsed from the node's last path component: "/dev/bus/usb/001/002" gives 2.
    connect->devnum = static_cast<unsigned>(std::stoul(Node.substr(Node.rfind('/') + 1)));
    connect->slow = 0;
    return Answer(client, 0, 0);
  }

  static bool ReadUnsigned(UMockdevIoctlData* arg, unsigned& value) {
    // Claim and release pass the interface number as an unsigned in the client's memory.
    auto data = Resolve(arg, 0, sizeof(unsigned));
    if (!data) return false;
    std::memcpy(&value, data->data, sizeof value);
    return true;
  }

  // Takes the interface for the client as the kernel does on the first transfer of a client
  // that did not claim it; false when another client holds it.
  bool Claim(UMockdevIoctlClient* client) {
    // Claiming again by the owner succeeds.
    if (InterfaceOwner != nullptr && InterfaceOwner != client) return false;
    InterfaceOwner = client;
    return true;
  }

  bool ClaimInterface(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    unsigned number = 0;
    if (!ReadUnsigned(arg, number)) return Answer(client, -1, EFAULT);
    // Numbers above the configured interface do not exist; lower ones exist without endpoints (see
    // Descriptors) and are granted without being tracked.
    if (number > Identity.InterfaceNumber) return Answer(client, -1, ENOENT);
    if (number != Identity.InterfaceNumber) return Answer(client, 0, 0);
    return Claim(client) ? Answer(client, 0, 0) : Answer(client, -1, EBUSY);
  }

  // Releasing the interface ends its transfers: they complete unfinished, to be reaped.
  bool ReleaseInterface(UMockdevIoctlClient* client, TClient& state, UMockdevIoctlData* arg) {
    unsigned number = 0;
    if (!ReadUnsigned(arg, number)) return Answer(client, -1, EFAULT);
    if (number != Identity.InterfaceNumber) return Answer(client, 0, 0);
    // Only the owner may release the interface.
    if (InterfaceOwner != client) return Answer(client, -1, EINVAL);
    InterfaceOwner = nullptr;
    // Each transfer still in flight completes with status -ENOENT, as Discard marks a discarded
    // one, and becomes reapable.
    while (!state.InFlight.empty()) {
      Urb(state.InFlight.front().get())->status = -ENOENT;
      state.Done.push_back(std::move(state.InFlight.front()));
      state.InFlight.pop_front();
    }
    return Answer(client, 0, 0);
  }

  bool SetInterface(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    auto data = Resolve(arg, 0, sizeof(usbdevfs_setinterface));
    if (!data) return Answer(client, -1, EFAULT);
    const auto* setting = reinterpret_cast<const usbdevfs_setinterface*>(data->data);
    // Every interface up to InterfaceNumber has only altsetting 0.
    if (setting->interface > Identity.InterfaceNumber || setting->altsetting != 0)
      return Answer(client, -1, EINVAL);
    return Answer(client, 0, 0);
  }

  // Standard requests on the default pipe: only the string descriptors are asked for.
  bool Control(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    auto transfer = Resolve(arg, 0, sizeof(usbdevfs_ctrltransfer));
    if (!transfer) return Answer(client, -1, EFAULT);
    const auto* request = reinterpret_cast<const usbdevfs_ctrltransfer*>(transfer->data);
    // Only a standard device-to-host GET_DESCRIPTOR for a string passes; anything else is answered
    // EPIPE, the errno of a stalled control request.
    const bool getString = request->bRequestType == USB_DIR_IN &&
                           request->bRequest == USB_REQ_GET_DESCRIPTOR &&
                           (request->wValue >> 8) == USB_DT_STRING;
    if (!getString) return Answer(client, -1, EPIPE);
    std::vector<uint8_t> descriptor;
    // wValue's low byte is the string index, its high byte the descriptor type.
    const uint8_t index = request->wValue & 0xFF;
    if (index == 0) {
      // Index 0 lists the languages: length 4, type, one language id.
      descriptor = {4, USB_DT_STRING};
      PutU16(descriptor, cLanguageEnglishUs);
    } else if (index == cManufacturerIndex && !Identity.Manufacturer.empty()) {
      descriptor = StringDescriptor(Identity.Manufacturer);
    } else if (index == cProductIndex && !Identity.Product.empty()) {
      descriptor = StringDescriptor(Identity.Product);
    } else {
      return Answer(client, -1, EPIPE);
    }
    // The reply is cut to wLength: a 20-byte descriptor asked for with wLength 2 returns only its
    // length and type bytes, and the result is the count copied.
    const size_t length = std::min<size_t>(descriptor.size(), request->wLength);
    // The data pointer is resolved within the already resolved transfer, so the copy is written
    // back to the client's buffer.
    auto buffer = Resolve(transfer.get(), offsetof(usbdevfs_ctrltransfer, data), length);
    if (!buffer) return Answer(client, -1, EFAULT);
    std::memcpy(buffer->data, descriptor.data(), length);
    return Answer(client, static_cast<glong>(length), 0);
  }

  bool Submit(UMockdevIoctlClient* client, TClient& state, UMockdevIoctlData* arg) {
    auto urbData = Resolve(arg, 0, sizeof(usbdevfs_urb));
    if (!urbData) return Answer(client, -1, EFAULT);
    usbdevfs_urb* urb = Urb(urbData.get());
    // The endpoint address alone decides the direction; only the two configured bulk endpoints are
    // accepted.
    const bool in = urb->endpoint == Identity.InEndpoint;
    if (urb->type != USBDEVFS_URB_TYPE_BULK || (!in && urb->endpoint != Identity.OutEndpoint) ||
        urb->buffer_length < 0)
      return Answer(client, -1, EINVAL);
    // Submitting claims the interface implicitly; a second client's transfer while another holds
    // it gets EBUSY.
    if (!Claim(client)) return Answer(client, -1, EBUSY);
    // Resolving the buffer makes urb->buffer point at the local copy.
    auto buffer = Resolve(urbData.get(), offsetof(usbdevfs_urb, buffer),
                          static_cast<size_t>(urb->buffer_length));
    // A zero-length buffer resolves to null, which is allowed.
    if (urb->buffer_length > 0 && !buffer) return Answer(client, -1, EFAULT);
    urb->status = 0;
    urb->actual_length = 0;
    if (in) {
      state.InFlight.push_back(std::move(urbData));
      // Completes this transfer at once if Pending already holds bytes.
      FillTransfers();
    } else {
      // OUT transfers complete in full at once: all bytes are taken and the URB queued for reaping
      // before the callback sees them.
      const auto* bytes = static_cast<const uint8_t*>(urb->buffer);
      std::vector<uint8_t> data(bytes, bytes + urb->buffer_length);
      urb->actual_length = urb->buffer_length;
      state.Done.push_back(std::move(urbData));
      // Runs on the worker thread with Lock held, which is why the callback must not call back
      // into the device.
      if (OnBulkOut) OnBulkOut(std::move(data));
    }
    return Answer(client, 0, 0);
  }

  bool Discard(UMockdevIoctlClient* client, TClient& state, UMockdevIoctlData* arg) {
    gulong address = 0;
    // The argument's value is the URB's address in the client, matched against each in-flight
    // URB's client_addr.
    std::memcpy(&address, arg->data, sizeof address);
    auto found = std::find_if(state.InFlight.begin(), state.InFlight.end(),
                              [&](const auto& urb) { return urb->client_addr == address; });
    // An unknown URB, or one already completed, gives EINVAL.
    if (found == state.InFlight.end()) return Answer(client, -1, EINVAL);
    Urb(found->get())->status = -ENOENT;
    state.Done.push_back(std::move(*found));
    state.InFlight.erase(found);
    return Answer(client, 0, 0);
  }

  bool Reap(UMockdevIoctlClient* client, TClient& state, bool blocking) {
    // A completed transfer is handed over at once, whether the reap blocks or polls.
    if (!state.Done.empty()) return HandOver(client, state);
    // A blocking reap with nothing in flight would wait for ever; the library never asks that.
    if (blocking && state.InFlight.empty()) return Answer(client, -1, EAGAIN);
    // With RetryAfterMs 0 a poll is answered EAGAIN at once and counted as a retry.
    if (!blocking && RetryAfterMs == 0) {
      ++Counters.Retries;
      return Answer(client, -1, EAGAIN);
    }
    // The reap is parked unanswered: a blocking one until Progress hands it a transfer, a polling
    // one also until its timeout answers EAGAIN.
    state.ReapWaiting = true;
    if (!blocking) {
      // Attached to the thread-default context, the worker's, since this runs there; TRetryTarget
      // holds the state weakly so a late firing after TState is gone does nothing.
      state.Retry = g_timeout_source_new(RetryAfterMs);
      g_source_set_callback(state.Retry, OnRetryDue,
                            new TRetryTarget{weak_from_this(), client, state.Retry},
                            DeleteRetryTarget);
      g_source_attach(state.Retry, g_main_context_get_thread_default());
    }
    return true;
  }

  // Answers the client's waiting reap with its oldest completed transfer.
  bool HandOver(UMockdevIoctlClient* client, TClient& state) {
    StopRetry(state);
    state.ReapWaiting = false;
    // The reap's argument points to the client's void*; resolving it lets the answer write a
    // pointer there.
    auto pointer = Resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void*));
    if (!pointer) return Answer(client, -1, EFAULT);
    // The library checks that the reaped pointer is its own transfer: point it at the client's
    // copy, which is written back with the transfer's result.
    umockdev_ioctl_data_set_ptr(pointer.get(), 0, state.Done.front().get());
    state.Done.pop_front();
    return Answer(client, 0, 0);
  }

  bool HubOrDriverRequest(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    auto data = Resolve(arg, 0, sizeof(usbdevfs_ioctl));
    if (!data) return Answer(client, -1, EFAULT);
    const auto* request = reinterpret_cast<const usbdevfs_ioctl*>(data->data);
    // Not a hub; and no kernel driver to disconnect.
    const bool hubRequest =
        static_cast<unsigned>(request->ioctl_code) == static_cast<unsigned>(USBDEVFS_HUB_PORTINFO);
    // Hub port info gets ENOSYS; every other USBDEVFS_IOCTL, such as a driver disconnect, gets
    // ENODATA.
    return Answer(client, -1, hubRequest ? ENOSYS : ENODATA);
  }

  void FillTransfers() {
    // Bytes go only to the interface owner's transfers; with no owner they stay in Pending.
    auto owner = Clients.find(InterfaceOwner);
    if (owner == Clients.end()) return;
    TClient& state = owner->second;
    // Each IN transfer takes up to its buffer length and completes even when short: 100 pending
    // bytes and two 64-byte transfers give one of 64 and one of 36.
    while (!Pending.empty() && !state.InFlight.empty()) {
      usbdevfs_urb* urb = Urb(state.InFlight.front().get());
      const size_t n = std::min(Pending.size(), static_cast<size_t>(urb->buffer_length));
      std::copy_n(Pending.begin(), n, static_cast<uint8_t*>(urb->buffer));
      Pending.erase(Pending.begin(), Pending.begin() + static_cast<std::ptrdiff_t>(n));
      urb->actual_length = static_cast<int>(n);
      state.Done.push_back(std::move(state.InFlight.front()));
      state.InFlight.pop_front();
    }
  }

  static void StopRetry(TClient& state) {
    if (state.Retry == nullptr) return;
    // Destroying detaches the source so it never fires; the unref drops the reference kept in
    // Retry.
    g_source_destroy(state.Retry);
    g_source_unref(state.Retry);
    state.Retry = nullptr;
  }

  // Runs Progress on the worker thread; from other threads, once the worker is known.
  void Kick() {
    // The context is referenced under Lock and used after releasing it, so invoking never happens
    // with Lock held; before any client connected the kick is dropped.
    GMainContext* worker;
    {
      std::lock_guard lock(Lock);
      if (Worker == nullptr) return;
      worker = g_main_context_ref(Worker);
    }
    auto* target = new std::weak_ptr<TState>(weak_from_this());
    MarkHandover();
    // GLib runs OnKick directly if this thread already owns the worker context and queues it
    // otherwise; the weak_ptr makes it do nothing once TState is gone.
    g_main_context_invoke_full(worker, G_PRIORITY_DEFAULT, OnKick, target, DeleteWeak);
    g_main_context_unref(worker);
  }

  // What a retry timeout needs: the state, held weakly, and the client and source so that RetryDue
  // can tell whether this timeout is still the current one.
  struct TRetryTarget {
    std::weak_ptr<TState> State;
    UMockdevIoctlClient* Client;
    GSource* Source;
  };

  // The data is a heap shared_ptr installed by the device constructor, which keeps TState alive as
  // long as the handler object.
  static gboolean OnHandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    MarkHandover();
    return (*static_cast<std::shared_ptr<TState>*>(data))->HandleIoctl(client);
  }
  static void OnClientConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    MarkHandover();
    (*static_cast<std::shared_ptr<TState>*>(data))->ClientConnected(client);
  }
  // Only the change to disconnected matters.
  static void OnConnectedChanged(UMockdevIoctlClient* client, GParamSpec*, gpointer data) {
    if (umockdev_ioctl_client_get_connected(client)) return;
    if (auto state = static_cast<std::weak_ptr<TState>*>(data)->lock()) state->ClientGone(client);
  }
  static gboolean OnKick(gpointer data) {
    MarkHandover();
    if (auto state = static_cast<std::weak_ptr<TState>*>(data)->lock()) state->Progress();
    return G_SOURCE_REMOVE;
  }
  static gboolean OnRetryDue(gpointer data) {
    auto* target = static_cast<TRetryTarget*>(data);
    if (auto state = target->State.lock()) state->RetryDue(target->Client, target->Source);
    return G_SOURCE_REMOVE;
  }
  // Destroy notifies for the data given to the signals and the invoke; each frees its heap pointer
  // after MarkHandover.
  static void DeleteShared(gpointer data, GClosure*) {
    MarkHandover();
    delete static_cast<std::shared_ptr<TState>*>(data);
  }
  static void DeleteWeak(gpointer data, GClosure*) {
    MarkHandover();
    delete static_cast<std::weak_ptr<TState>*>(data);
  }
  // The one-argument form that g_main_context_invoke_full expects as its destroy notify.
  static void DeleteWeak(gpointer data) { DeleteWeak(data, nullptr); }
  static void DeleteRetryTarget(gpointer data) { delete static_cast<TRetryTarget*>(data); }

  const TUsbDeviceIdentity Identity;
  std::mutex Lock;
  TBulkOutProc OnBulkOut;
  // The node current clients must have opened; empty while unplugged, so that every request gets
  // ENODEV.
  std::string Node;
  // Delay before a parked poll is answered EAGAIN.
  unsigned RetryAfterMs = 1;
  std::deque<uint8_t> Pending;  // bytes for the host not yet taken by a transfer
  // The worker's main context, captured at the first client and referenced until TState goes.
  GMainContext* Worker = nullptr;
  std::map<UMockdevIoctlClient*, TClient> Clients;
  // The client holding the interface; only its transfers receive IN bytes.
  UMockdevIoctlClient* InterfaceOwner = nullptr;
  TUsbDevfsCounters Counters;
};

// Each signal gets its own heap shared_ptr, freed by DeleteShared when the handler drops the
// signal; fIdentity is declared before fState, so it is set before TState copies it.
TUsbDevfsDevice::TUsbDevfsDevice(TUsbDeviceIdentity identity)
    : fIdentity(std::move(identity)),
      fState(std::make_shared<TState>(fIdentity)),
      fHandler(umockdev_ioctl_base_new()) {
  g_signal_connect_data(fHandler, "handle-ioctl", G_CALLBACK(TState::OnHandleIoctl),
                        new std::shared_ptr<TState>(fState), TState::DeleteShared,
                        GConnectFlags(0));
  g_signal_connect_data(fHandler, "client-connected", G_CALLBACK(TState::OnClientConnected),
                        new std::shared_ptr<TState>(fState), TState::DeleteShared,
                        GConnectFlags(0));
  // Publishes the fully built state under gHandover before the worker can call into it.
  MarkHandover();
}

TUsbDevfsDevice::~TUsbDevfsDevice() {
  // Clearing the callback and node first makes late requests answer ENODEV and stops bytes
  // reaching this object's owner; TState itself lives on in the handler's signals.
  SetOnBulkOut(nullptr);
  SetNode({});
  g_object_unref(fHandler);
}

// Builds the device descriptor followed by one configuration: its descriptor, interfaces 0 to
// InterfaceNumber, then the two bulk endpoints after the last interface.
std::vector<uint8_t> TUsbDevfsDevice::Descriptors() const {
  std::vector<uint8_t> bytes = {USB_DT_DEVICE_SIZE, USB_DT_DEVICE};
  PutU16(bytes, 0x0200);                                 // USB 2.0
  // Class, subclass and protocol 0 leave the class to each interface; the fourth byte is the
  // default pipe's packet size.
  bytes.insert(bytes.end(), {0, 0, 0, cMaxPacketSize});  // classes per interface
  PutU16(bytes, fIdentity.VendorId);
  PutU16(bytes, fIdentity.ProductId);
  PutU16(bytes, 0x0100);  // device release 1.00
  bytes.push_back(fIdentity.Manufacturer.empty() ? 0 : cManufacturerIndex);
  bytes.push_back(fIdentity.Product.empty() ? 0 : cProductIndex);
  bytes.insert(bytes.end(), {0, 1});  // no serial number, one configuration

  // With InterfaceNumber 1 there are 2 interfaces, and total is 9 + 2 × 9 + 2 × 7 = 41 bytes.
  const uint8_t interfaces = fIdentity.InterfaceNumber + 1;
  const uint16_t total =
      USB_DT_CONFIG_SIZE + interfaces * USB_DT_INTERFACE_SIZE + 2 * USB_DT_ENDPOINT_SIZE;
  bytes.insert(bytes.end(), {USB_DT_CONFIG_SIZE, USB_DT_CONFIG});
  PutU16(bytes, total);
  // Interface count, configuration value 1, no string, only the attribute bit that must be set,
  // and maximum power in 2 mA units.
  bytes.insert(bytes.end(), {interfaces, 1, 0, USB_CONFIG_ATT_ONE, 50});  // 100 mA
  for (uint8_t number = 0; number < interfaces; ++number) {
    // Only the interface at InterfaceNumber has endpoints, so the endpoint descriptors that follow
    // belong to it.
    const uint8_t endpoints = number == fIdentity.InterfaceNumber ? 2 : 0;
    bytes.insert(bytes.end(), {USB_DT_INTERFACE_SIZE, USB_DT_INTERFACE, number, 0, endpoints,
                               USB_CLASS_VENDOR_SPEC, 0, 0, 0});
  }
  for (uint8_t endpoint : {fIdentity.InEndpoint, fIdentity.OutEndpoint}) {
    bytes.insert(bytes.end(),
                 {USB_DT_ENDPOINT_SIZE, USB_DT_ENDPOINT, endpoint, USB_ENDPOINT_XFER_BULK});
    PutU16(bytes, cMaxPacketSize);
    // bInterval 0.
    bytes.push_back(0);
  }
  return bytes;
}

void TUsbDevfsDevice::SetOnBulkOut(TBulkOutProc v) {
  std::lock_guard lock(fState->Lock);
  fState->OnBulkOut = std::move(v);
}

void TUsbDevfsDevice::SetNode(const std::string& node) {
  {
    std::lock_guard lock(fState->Lock);
    // A new node drops the unsent bytes, so a device plugged in again starts empty; the kick then
    // answers the old clients' parked reaps with ENODEV.
    fState->Node = node;
    fState->Pending.clear();
  }
  fState->Kick();
}

void TUsbDevfsDevice::SendIn(const uint8_t* Data, size_t Size) {
  {
    std::lock_guard lock(fState->Lock);
    // Bytes sent while unplugged are dropped.
    if (fState->Node.empty()) return;
    fState->Pending.insert(fState->Pending.end(), Data, Data + Size);
  }
  // Lets Progress fill waiting IN transfers and answer parked reaps.
  fState->Kick();
}

void TUsbDevfsDevice::SetRetryAfterMs(unsigned ms) {
  std::lock_guard lock(fState->Lock);
  fState->RetryAfterMs = ms;
}

TUsbDevfsCounters TUsbDevfsDevice::Counters() const {
  std::lock_guard lock(fState->Lock);
  return fState->Counters;
}
