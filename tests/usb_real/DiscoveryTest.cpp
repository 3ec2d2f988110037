// Finding recorders through the real USB library: which devices are listed, by what name and
// address, and how the list follows recorders plugged in and pulled out (udev events).
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "RealUsbFixture.h"
#include "UsbDevfsDevice.h"
#include "transport/LibUsbPortDiscovery.h"

namespace {

using Listing = std::vector<std::pair<std::string, std::string>>;  // name, address

std::vector<std::string> Sorted(std::vector<std::string> aTexts) {
  std::sort(aTexts.begin(), aTexts.end());
  return aTexts;
}

using RealUsbDiscoveryTest = RealUsbTest;

TEST_F(RealUsbDiscoveryTest, ListsRecordersByProductStringAndNothingElse) {
  const TRecorder& a = AddRecorder("Holter A");
  const TRecorder& b = AddRecorder("Holter B");
  // Another vendor's device, and one of the recorder's vendor with another product id.
  TUsbDevfsDevice stranger({0x1234, 0x5678, "Other vendor", "Stranger", 0});
  TUsbDevfsDevice sibling({0x1915, 0x0001, "Norvik", "Other product", 1});
  TUsbDevfsDevice nameless({0x1915, 0x520F, "Norvik", "", 1});
  fBus->Plug(stranger);
  fBus->Plug(sibling);
  const std::string namelessNode = fBus->Plug(nameless);

  TLibUsbPortDiscovery discovery;
  Listing found;
  discovery.SetOnComplete([&](TObject*, TBasePortList aPorts) {
    for (const auto& port : aPorts) found.emplace_back(port->Name(), port->Address());
  });
  discovery.Discovery(true);
  std::sort(found.begin(), found.end());
  // A recorder without a product string is named by its place in the enumeration.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].first.rfind("Dev", 0), 0u) << found[0].first;
  EXPECT_EQ(found[0].second, "\\001\\" + namelessNode.substr(namelessNode.rfind('/') + 1));
  EXPECT_EQ(found[1], std::make_pair(std::string("Holter A"), a.Device->Address()));
  EXPECT_EQ(found[2], std::make_pair(std::string("Holter B"), b.Device->Address()));
  fBus->Unplug(nameless, namelessNode);
}

TEST_F(RealUsbDiscoveryTest, DeviceListFollowsRecordersPluggedInAndPulledOut) {
  ListDevices();
  EXPECT_EQ(Control().DeviceCount(), 0);

  auto waitForReport = [&](int aReports) {
    return fLoop.RunUntil([&] { return fDeviceReports == aReports; }, 10000);
  };
  auto listed = [&] {
    std::vector<std::string> addresses;
    for (int i = 0; i < Control().DeviceCount(); ++i)
      addresses.push_back(Control().GetDeviceItem(i).path);
    return Sorted(addresses);
  };

  TRecorder& a = AddRecorder("Holter A");
  ASSERT_TRUE(waitForReport(2));
  EXPECT_EQ(listed(), std::vector<std::string>{a.Device->Address()});

  TRecorder& b = AddRecorder("Holter B");
  ASSERT_TRUE(waitForReport(3));
  EXPECT_EQ(listed(), Sorted({a.Device->Address(), b.Device->Address()}));

  a.Device->Unplug();
  ASSERT_TRUE(waitForReport(4));
  EXPECT_EQ(listed(), std::vector<std::string>{b.Device->Address()});

  // Plugged in again, it comes back under a new device number.
  a.Device->Plug();
  ASSERT_TRUE(waitForReport(5));
  EXPECT_EQ(listed(), Sorted({a.Device->Address(), b.Device->Address()}));
}

}  // namespace
