#include "VirtualUsbServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "UnixSocketServer.h"
#include "platform/Exceptions.h"

namespace {

// A host that stops reading for this long is taken as gone.
constexpr int cSendTimeoutMs = 5000;
constexpr size_t cReceiveChunk = 65536;

}  // namespace

TVirtualUsbServer::TVirtualUsbServer(TRecorderModel& model, std::string folder,
                                     TVirtualUsbIdentity identity)
    : fModel(model),
      fFolder(std::move(folder)),
      fIdentity(std::move(identity)),
      fPath(fFolder + "/" + SocketName(fIdentity)) {
  fModel.SetOnOutput([this](const uint8_t* Data, size_t Size) { Send(Data, Size); });
  fModel.SetOnDisconnect([this] { fDisconnectStruck = true; });
}

TVirtualUsbServer::~TVirtualUsbServer() {
  Unplug();
  fModel.SetOnOutput(nullptr);
  fModel.SetOnDisconnect(nullptr);
}

std::string TVirtualUsbServer::SocketName(const TVirtualUsbIdentity& identity) {
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04X-%04X-", identity.VendorId, identity.ProductId);
  return ids + identity.Product + ".sock";
}

void TVirtualUsbServer::Plug() {
  if (fPlugged) return;
  Unplug();
  if (fModel.Disconnected()) fModel.Reconnect();

  fListen = ListenAtUnixSocket(fFolder, fPath, "virtual USB device");
  fWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  fDisconnectStruck = false;
  fPlugged = true;
  fThread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void TVirtualUsbServer::Unplug() {
  if (fThread.joinable()) {
    fThread.request_stop();
    const uint64_t one = 1;
    if (write(fWake, &one, sizeof one) < 0) std::perror("virtual USB server wake");
    fThread.join();
  }
  CloseAll();
}

void TVirtualUsbServer::CloseAll() {
  // The socket goes first, so that the device has left the bus by the time the host's next
  // transfer fails.
  if (fPlugged.exchange(false)) unlink(fPath.c_str());
  DropClient();
  CloseFd(fListen);
  CloseFd(fWake);
}

void TVirtualUsbServer::DropClient() {
  std::lock_guard lock(fClientLock);
  CloseFd(fClient);
}

void TVirtualUsbServer::Send(const uint8_t* data, size_t size) {
  std::lock_guard lock(fClientLock);
  size_t sent = 0;
  while (fClient >= 0 && sent < size) {
    const ssize_t n = send(fClient, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd fd{fClient, POLLOUT, 0};
      if (poll(&fd, 1, cSendTimeoutMs) == 0) shutdown(fClient, SHUT_RDWR);
    } else {
      // The host went away; the serving thread notices the closed connection and drops it.
      shutdown(fClient, SHUT_RDWR);
      return;
    }
  }
}

void TVirtualUsbServer::Run(std::stop_token stop) {
  std::vector<uint8_t> buffer(cReceiveChunk);
  while (!stop.stop_requested()) {
    int client;
    {
      std::lock_guard lock(fClientLock);
      client = fClient;
    }
    pollfd fds[3] = {{fWake, POLLIN, 0}, {fListen, POLLIN, 0}, {client, POLLIN, 0}};
    const int count = client >= 0 ? 3 : 2;
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      std::perror("virtual USB server");
      return;
    }
    if (stop.stop_requested()) return;
    // The connected host first: everything it sent, up to its release, is taken before a new
    // connection is looked at, so that a host that releases and claims the device again at once
    // is not refused as a second host.
    if (count == 3 && fds[2].revents != 0) {
      for (;;) {
        const ssize_t n = recv(client, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0) {
          fModel.Receive(buffer.data(), static_cast<size_t>(n));
          if (fDisconnectStruck) break;
          continue;
        }
        // The host released the device; the next host may connect.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) DropClient();
        break;
      }
    }
    if (fds[1].revents & POLLIN) {
      const int accepted = accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0) {
        std::lock_guard lock(fClientLock);
        if (fClient >= 0) {
          close(accepted);
        } else {
          fClient = accepted;
          ++fConnections;
        }
      }
    }
    if (fDisconnectStruck) {
      if (fPlugged.exchange(false)) unlink(fPath.c_str());
      DropClient();
      return;
    }
  }
}
