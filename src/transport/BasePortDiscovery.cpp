/*
 * Implements the event plumbing shared by ports and discoveries, and the merging multi-discovery.
 * Port events run on the calling thread, on the main thread through Synchronize, or queued under
 * the port itself as tag so the destructor can withdraw them with RemoveQueued. A discovery's
 * result goes to OnComplete or, when that is unset, to OnPortComplete for the one wanted address.
 * The multi-discovery routes each included discovery's completion into one owned, address-unique
 * list and reports clones of it.
 */
#include "transport/BasePortDiscovery.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "platform/MainThread.h"

namespace {

// Case-insensitive comparison byte by byte, converted through unsigned char so bytes above 127
// never reach tolower as negative values; strings of different lengths never match.
bool SameTextAscii(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

TBasePort::~TBasePort() {
  RemoveQueued(this);
}

void TBasePort::DoData() {
  if (FOnData) FOnData(this);
}

void TBasePort::DoDisconnect() {
  if (FOnDisconnect) FOnDisconnect(this);
}

void TBasePort::DoConnect() {
  Synchronize([this] {
    if (FOnConnect) FOnConnect(this);
  });
}

void TBasePort::DoLogEvent(const std::string& Message, bool Sync) {
  if (Sync) {
    // Capturing Message by reference holds because Synchronize waits for the call to finish.
    Synchronize([this, &Message] {
      if (fOnLogEvent) fOnLogEvent(this, Message);
    });
  } else if (fOnLogEvent) {
    fOnLogEvent(this, Message);
  }
}

void TBasePort::ErrorMsg(const std::string& aMsg, bool Async) {
  if (!FOnError) return;
  if (Async) {
    // The handler is copied: the port may be given another one before the call runs.
    Queue([this, handler = FOnError, aMsg] { handler(this, aMsg); }, this);
  } else {
    FOnError(this, aMsg);
  }
}

void TBasePortDicovery::Discovery(const std::string& aPort, bool aFast) {
  fPort = aPort;
  Discovery(aFast);
}

void TBasePortDicovery::DoComplete(TBasePortList Ports) {
  if (FOnComplete) {
    FOnComplete(this, std::move(Ports));
    return;
  }
  if (FOnPortComplete) {
    // The address match ignores ASCII case, so a listed "ab:cd" satisfies a wanted "AB:CD".
    const auto wanted = std::find_if(Ports.begin(), Ports.end(), [this](const auto& port) {
      return SameTextAscii(port->Address(), fPort);
    });
    if (wanted != Ports.end()) {
      std::unique_ptr<TBasePort> port = std::move(*wanted);
      // The search is stopped once the wanted port is found, before the handler receives it.
      CancelDiscovery();
      FOnPortComplete(this, std::move(port));
    }
  }
  // Ports still in the list were taken by no handler and are freed with it.
}

void TBasePortDicovery::DoDiscoveryError(const std::string& Message) {
  if (FOnError) FOnError(this, Message);
}

TMultiPortDiscovery::~TMultiPortDiscovery() {
  fDiscoveryList.clear();
}

void TMultiPortDiscovery::IncludeDiscovery(std::unique_ptr<TBasePortDicovery> aDiscovery) {
  aDiscovery->SetOnComplete([this](TObject* Sender, TBasePortList Ports) {
    HDiscoveryComplete(Sender, std::move(Ports));
  });
  fDiscoveryList.push_back(std::move(aDiscovery));
}

void TMultiPortDiscovery::Discovery(bool aFast) {
  try {
    // The first discovery that throws ends the loop: those after it are not started, and the
    // message goes to OnError.
    for (auto& discovery : fDiscoveryList) discovery->Discovery(aFast);
  } catch (const std::exception& e) {
    DoDiscoveryError(e.what());
  }
}

void TMultiPortDiscovery::CancelDiscovery() {
  for (auto& discovery : fDiscoveryList) discovery->CancelDiscovery();
}

void TMultiPortDiscovery::HDiscoveryComplete(TObject* Sender, TBasePortList Ports) {
  TBasePortList merged;
  try {
    {
      std::lock_guard<std::mutex> lock(fPortListLock);
      for (auto& port : Ports) {
        const std::string address = port->Address();
        // Addresses compare exactly here, unlike the case-insensitive match in DoComplete.
        const auto same = std::find_if(fPortList.begin(), fPortList.end(), [&](const auto& kept) {
          return kept->Address() == address;
        });
        if (same == fPortList.end()) {
          fPortList.push_back(std::move(port));
        } else if (!port->Name().empty() && (*same)->Name().empty()) {
          // The named port supersedes the unnamed one, which is freed here.
          *same = std::move(port);
        }
        // Otherwise the port stays in Ports and is freed with it when this handler returns.
      }
      merged.reserve(fPortList.size());
      // Reports carry clones so fPortList keeps its own ports; the lock is released before
      // DoComplete, so the handler runs without holding it.
      for (const auto& kept : fPortList) merged.push_back(kept->Clone());
    }
    DoComplete(std::move(merged));
  } catch (const std::exception& e) {
    DoDiscoveryError(e.what());
  }
}
