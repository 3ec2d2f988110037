/*
 * Serves the recorder model to one host at a time over a Unix socket, on one thread (Run) that
 * polls a wake eventfd, the listening socket and the client. Incoming bytes become messages:
 * connect, service discovery, notification enabling and disconnect are answered here, and writes
 * go to the model. Everything sent to the host passes through fOutgoing, ordered by due time, so
 * write completions and notifications leave at simulated connection events. Flush sends what is
 * due and tells Run how long to wait. fLock guards the connection state and the queue; other
 * threads change state under it, then call Wake.
 */
#include "VirtualBlePeer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "UnixSocketServer.h"
#include "platform/Exceptions.h"
#include "transport/BlueToothLEPortDiscovery.h"

namespace {

// A host that stops reading for this long is taken as gone.
constexpr int cSendTimeoutMs = 5000;
constexpr size_t cReceiveChunk = 65536;
// Status sent in the completion of a write that is not accepted: another characteristic, an empty
// value or one over cMaxWriteSize.
constexpr uint8_t cWriteRejected = 1;

std::vector<vble::TServiceInfo> RecorderServices() {
  return {{BleRecorderServiceUuid(),
           {{BleRecorderWriteUuid(), cGattPropertyWrite},
            {BleRecorderNotifyUuid(), cGattPropertyNotify}}}};
}

}  // namespace

TVirtualBlePeer::TVirtualBlePeer(TRecorderModel& aModel, std::string aFolder,
                                 TVirtualBleIdentity aIdentity, TVirtualBleLink aLink)
    : fModel(aModel),
      fFolder(std::move(aFolder)),
      fIdentity(std::move(aIdentity)),
      fLink(aLink),
      fPath(fFolder + "/" + fIdentity.Identifier + ".sock"),
      fName(fIdentity.Name) {
  // The identifier becomes the socket's file name, so a '/' would place it outside the folder.
  if (fIdentity.Identifier.empty() || fIdentity.Identifier.find('/') != std::string::npos)
    throw EArgumentError("A Bluetooth LE identifier is not empty and holds no '/'");
  if (fLink.NotificationSize < 1 || fLink.NotificationSize > vble::cMaxNotificationSize)
    throw EArgumentError("Notifications carry 1 to 244 bytes");
  // Both callbacks capture this; the destructor clears them after Stop so the model cannot reach a
  // destroyed peer.
  fModel.SetOnOutput([this](const uint8_t* aData, size_t aSize) { HModelOutput(aData, aSize); });
  // Set inside the model's Receive and read in HandleWrite once Receive returns.
  fModel.SetOnDisconnect([this] { fDisconnectStruck = true; });
}

TVirtualBlePeer::~TVirtualBlePeer() {
  Stop();
  fModel.SetOnOutput(nullptr);
  fModel.SetOnDisconnect(nullptr);
}

void TVirtualBlePeer::Start() {
  if (fThread.joinable()) return;
  fListen = ListenAtUnixSocket(fFolder, fPath, "virtual Bluetooth LE recorder");
  fWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  {
    std::lock_guard guard(fLock);
    // With no delay the first advertisement already carries the name; otherwise Run sets fNamed
    // when fNameDue passes.
    fNamed = fLink.NameDelay.count() == 0;
    fNameDue = TClock::now() + fLink.NameDelay;
  }
  // Started last, so fListen and fWake are open before Run polls them.
  fThread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void TVirtualBlePeer::Stop() {
  if (fThread.joinable()) {
    fThread.request_stop();
    // ppoll may be waiting with no timeout; without the wake, join would block until some socket
    // event.
    Wake();
    fThread.join();
  }
  {
    std::lock_guard guard(fLock);
    DropClient();
  }
  // Only a peer that listened removes the socket, so Stop without Start leaves another server's
  // socket in place.
  if (fListen >= 0) unlink(fPath.c_str());
  CloseFd(fListen);
  CloseFd(fWake);
}

void TVirtualBlePeer::SetName(const std::string& aName) {
  {
    std::lock_guard guard(fLock);
    fName = aName;
    fNamed = true;
    if (fClient >= 0) EnqueueNow(vble::cAdvertisement, CurrentAdvertisement());
  }
  Wake();
}

void TVirtualBlePeer::DropConnection() {
  {
    std::lock_guard guard(fLock);
    if (fClient < 0 || !fConnected) return;
    fConnected = false;
    fNotifying = false;
    // Pending notifications and write completions are discarded, so cDropped is all the host gets.
    fOutgoing.clear();
    EnqueueNow(vble::cDropped, {});
  }
  Wake();
}

void TVirtualBlePeer::LoseLink() {
  {
    std::lock_guard guard(fLock);
    // The descriptor is closed by the loop thread, the only one that changes fClient while Run
    // runs.
    fLoseLinkRequested = true;
  }
  Wake();
}

std::vector<TVirtualBlePeer::TWriteRecord> TVirtualBlePeer::Writes() const {
  std::lock_guard guard(fLock);
  return fWrites;
}

int TVirtualBlePeer::ConnectRequests() const {
  std::lock_guard guard(fLock);
  return fConnectRequests;
}

int TVirtualBlePeer::Connections() const {
  std::lock_guard guard(fLock);
  return fConnections;
}

void TVirtualBlePeer::Wake() {
  const uint64_t one = 1;
  // Each write adds 1 to the eventfd counter; one read in Run resets it, however many wakes piled
  // up.
  if (fWake >= 0 && write(fWake, &one, sizeof one) < 0) std::perror("virtual Bluetooth LE peer");
}

std::vector<uint8_t> TVirtualBlePeer::CurrentAdvertisement() const {
  return vble::EncodeAdvertisement(
      {fIdentity.Paired, BleRecorderServiceUuid(), fNamed ? fName : std::string()});
}

TVirtualBlePeer::TClock::time_point TVirtualBlePeer::NextEvent(TClock::time_point aAfter) const {
  const auto interval = fLink.ConnectionInterval;
  // With no interval every event is immediate, so nothing waits.
  if (interval.count() == 0) return aAfter;
  const auto since = std::chrono::duration_cast<std::chrono::microseconds>(aAfter - fConnectedAt);
  // Rounds up to the next event strictly after aAfter: with a 7500 µs interval and aAfter 16000 µs
  // after connecting, 16000 / 7500 = 2, so the result is connect + 22500 µs.
  return fConnectedAt + (since / interval + 1) * interval;
}

void TVirtualBlePeer::Enqueue(TClock::time_point aDue, TOutgoing aOutgoing) {
  // A multimap keeps equal due times in insertion order, so the pieces of one reply leave in
  // order.
  fOutgoing.emplace(aDue, std::move(aOutgoing));
}

void TVirtualBlePeer::EnqueueNow(char aKind, const std::vector<uint8_t>& aPayload) {
  Enqueue(TClock::now(), {vble::Encode(aKind, aPayload)});
}

void TVirtualBlePeer::DropClient() {
  CloseFd(fClient);
  fConnected = false;
  fNotifying = false;
  fOutgoing.clear();
  // A partial message left by the old host must not mix with the next host's bytes.
  fInput.Clear();
}

void TVirtualBlePeer::Run(std::stop_token aStop) {
  while (!aStop.stop_requested()) {
    TClock::time_point next = Flush();
    int client;
    {
      std::lock_guard guard(fLock);
      if (!fNamed) {
        if (TClock::now() >= fNameDue) {
          fNamed = true;
          if (fClient >= 0) EnqueueNow(vble::cAdvertisement, CurrentAdvertisement());
          // Running Flush again sends the new advertisement without waiting.
          continue;
        }
        next = std::min(next, fNameDue);
      }
      if (fLoseLinkRequested) {
        fLoseLinkRequested = false;
        DropClient();
      }
      client = fClient;
    }
    timespec timeout{};
    const timespec* wait = nullptr;
    if (next != TClock::time_point::max()) {
      // A due time already past becomes a zero timeout, so ppoll returns at once.
      const auto left = std::max(TClock::duration::zero(), next - TClock::now());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
      timeout.tv_nsec = static_cast<long>(ns % 1000000000);
      wait = &timeout;
    }
    pollfd fds[3] = {{fWake, POLLIN, 0}, {fListen, POLLIN, 0}, {client, POLLIN, 0}};
    const nfds_t count = client >= 0 ? 3 : 2;
    if (ppoll(fds, count, wait, nullptr) < 0) {
      if (errno == EINTR) continue;
      std::perror("virtual Bluetooth LE peer");
      return;
    }
    if (aStop.stop_requested()) return;
    if (fds[0].revents & POLLIN) {
      uint64_t drained;
      if (read(fWake, &drained, sizeof drained) < 0 && errno != EAGAIN)
        std::perror("virtual Bluetooth LE peer");
    }
    // Any event, including hang-up, goes to ReceiveFromHost, which drops a closed client; doing
    // this before Accept lets a new host take the freed slot in the same round.
    if (count == 3 && fds[2].revents != 0) ReceiveFromHost(aStop);
    if (fds[1].revents & POLLIN) Accept();
  }
}

void TVirtualBlePeer::Accept() {
  const int accepted = accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
  if (accepted < 0) return;
  {
    std::lock_guard guard(fLock);
    // One host at a time, as a recorder keeps one connection.
    if (fClient >= 0) {
      close(accepted);
      return;
    }
    fClient = accepted;
    ++fConnections;
    fConnected = false;
    fNotifying = false;
    // Origin of the connection event grid used by NextEvent.
    fConnectedAt = TClock::now();
  }
  // A recorder whose link was lost answers again on a new connection. The model is called
  // without the peer's lock, which its output takes.
  fDisconnectStruck = false;
  if (fModel.Disconnected()) fModel.Reconnect();
  std::lock_guard guard(fLock);
  // The host's first message on a new connection is the advertisement.
  EnqueueNow(vble::cAdvertisement, CurrentAdvertisement());
}

void TVirtualBlePeer::ReceiveFromHost(std::stop_token aStop) {
  uint8_t buffer[cReceiveChunk];
  for (;;) {
    const ssize_t n = recv(fClient, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      // A message may span chunks; fInput holds the partial one until the rest arrives.
      fInput.Append(buffer, static_cast<size_t>(n));
      vble::TMessage message;
      while (!aStop.stop_requested() && fInput.Next(message)) Handle(message);
      continue;
    }
    // n == 0 (orderly close) and any other error fall through to dropping the client.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // The host closed the connection: the link is lost from the recorder's side too.
    std::lock_guard guard(fLock);
    DropClient();
    return;
  }
}

void TVirtualBlePeer::Handle(const vble::TMessage& aMessage) {
  // Writes are handled outside the lock because HandleWrite calls the model.
  if (aMessage.Kind == vble::cWrite) {
    HandleWrite(aMessage.Payload);
    return;
  }
  std::lock_guard guard(fLock);
  if (aMessage.Kind == vble::cConnect) {
    ++fConnectRequests;
    fConnected = true;
    EnqueueNow(vble::cConnected, {});
    return;
  }
  // Nothing is answered before a connection.
  if (!fConnected) return;
  TBluetoothUuid uuid;
  std::vector<uint8_t> value;
  switch (aMessage.Kind) {
    case vble::cDiscoverServices:
      EnqueueNow(vble::cServices, vble::EncodeServices(RecorderServices()));
      return;
    case vble::cEnableNotifications:
      // Enabling notifications on any other characteristic gets no reply.
      if (!vble::DecodeUuidAndValue(aMessage.Payload, uuid, value) ||
          uuid != BleRecorderNotifyUuid())
        return;
      fNotifying = true;
      EnqueueNow(vble::cNotificationsEnabled, vble::EncodeUuidAndValue(uuid));
      return;
    case vble::cDisconnect:
      fConnected = false;
      fNotifying = false;
      fOutgoing.clear();
      EnqueueNow(vble::cDropped, {});
      return;
    default:
      return;
  }
}

void TVirtualBlePeer::HandleWrite(const std::vector<uint8_t>& aPayload) {
  TBluetoothUuid uuid;
  std::vector<uint8_t> value;
  if (!vble::DecodeUuidAndValue(aPayload, uuid, value)) return;
  {
    std::lock_guard guard(fLock);
    if (!fConnected) return;
    const TClock::time_point now = TClock::now();
    const TClock::time_point completion = NextEvent(now);
    const bool accepted =
        uuid == BleRecorderWriteUuid() && !value.empty() && value.size() <= vble::cMaxWriteSize;
    // The index lets Flush stamp Completed when the completion actually leaves.
    const int index = static_cast<int>(fWrites.size());
    fWrites.push_back({value.size(), now, {}});
    // Rejected writes are completed too, with cWriteRejected, but never reach the model.
    Enqueue(completion,
            {vble::Encode(vble::cWritten, vble::EncodeUuidAndValue(
                                              uuid, {accepted ? vble::cWriteOk : cWriteRejected})),
             index});
    if (!accepted) return;
    // Replies leave one event after the completion: with 7500 µs events and a write 16000 µs after
    // connecting, completion at 22500 µs, replies at 30000 µs.
    fOutputDue = NextEvent(completion);
    // Marks output produced during this Receive as the reply to this write.
    fInWrite = true;
  }
  // Without the peer's lock: the model calls HModelOutput, which takes it.
  fModel.Receive(value.data(), value.size());
  std::lock_guard guard(fLock);
  fInWrite = false;
  // Queued after the replies with the same due time, so the link closes only once the last reply
  // has left.
  if (fDisconnectStruck) Enqueue(fOutputDue, {.Bytes = {}, .WriteIndex = -1, .LoseLink = true});
}

void TVirtualBlePeer::HModelOutput(const uint8_t* aData, size_t aSize) {
  {
    std::lock_guard guard(fLock);
    if (fClient < 0 || !fConnected || !fNotifying) return;
    // Output from another thread during a write, such as SendEvent, gets the next event instead of
    // the write's slot.
    const bool replyToWrite = fInWrite && std::this_thread::get_id() == fThread.get_id();
    const TClock::time_point due = replyToWrite ? fOutputDue : NextEvent(TClock::now());
    // Splits into NotificationSize pieces: 500 bytes with 244 per piece gives 244, 244 and 12.
    for (size_t at = 0; at < aSize; at += fLink.NotificationSize) {
      const size_t piece = std::min(fLink.NotificationSize, aSize - at);
      Enqueue(due, {vble::Encode(vble::cNotification,
                                 vble::EncodeUuidAndValue(
                                     BleRecorderNotifyUuid(),
                                     std::vector<uint8_t>(aData + at, aData + at + piece))),
                    -1});
    }
  }
  Wake();
}

TVirtualBlePeer::TClock::time_point TVirtualBlePeer::Flush() {
  for (;;) {
    TOutgoing item;
    {
      std::lock_guard guard(fLock);
      // max makes Run wait with no timeout.
      if (fOutgoing.empty()) return TClock::time_point::max();
      auto first = fOutgoing.begin();
      if (first->first > TClock::now()) return first->first;
      item = std::move(first->second);
      fOutgoing.erase(first);
      if (item.LoseLink) {
        // DropClient also empties the queue, so the next pass returns max.
        DropClient();
        continue;
      }
      if (fClient < 0) continue;
    }
    // Sent without the lock so callers are not held during a send that can wait up to
    // cSendTimeoutMs; fClient changes only on this thread meanwhile.
    const bool sent = SendToHost(item.Bytes);
    std::lock_guard guard(fLock);
    if (sent && item.WriteIndex >= 0)
      fWrites[static_cast<size_t>(item.WriteIndex)].Completed = TClock::now();
  }
}

bool TVirtualBlePeer::SendToHost(const std::vector<uint8_t>& aBytes) {
  size_t sent = 0;
  while (fClient >= 0 && sent < aBytes.size()) {
    const ssize_t n =
        send(fClient, aBytes.data() + sent, aBytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd fd{fClient, POLLOUT, 0};
      // A host that does not drain within cSendTimeoutMs fails the send; the item is not requeued
      // and the connection stays.
      if (poll(&fd, 1, cSendTimeoutMs) == 0) return false;
    } else {
      // A zero-byte send or any other error ends the attempt as failed.
      return false;
    }
  }
  return sent == aBytes.size();
}
