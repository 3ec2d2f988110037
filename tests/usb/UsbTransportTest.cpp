/*
 * Tests the USB transport against a virtual USB library that serves recorder models over sockets
 * in a fresh temporary folder. The UsbTest fixture creates that folder, points
 * NVREADER_VIRTUAL_USB at it and reloads the library before a test plugs any recorder. Its
 * TearDown destroys the plugged recorders while the library is still loaded and the folder still
 * exists. The tests cover discovery, raw bulk transfers, a port joined to an RCX communicator,
 * unplugging caused by faults, and a separately spawned recorder program, and they wait for
 * asynchronous results on the main-thread event loop. UsbLibraryTest checks the loader itself: a
 * missing library, an incomplete one, and one chosen through NVREADER_LIBUSB.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecorderModel.h"
#include "VirtualUsbServer.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "protocol/RcxCom.h"
#include "protocol/RcxFrame.h"
#include "protocol/RcxPortLink.h"
#include "transport/LibUsbPortDiscovery.h"
#include "transport/libusb.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Whole milliseconds on the steady clock since the given point, truncated; the tests use it to
// bound how long closing a port takes.
int ElapsedMs(Clock::time_point since) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// One recorder model plugged into the virtual bus under a product name.
struct TPluggedRecorder {
  // The same flag the communicator tests' Rig passes as zeroCrc, so this model works in zero-CRC
  // mode, which those tests label as USB.
  TRecorderModel model{true};
  // Declared after the model, so the server is constructed once the model exists and is destroyed
  // before it.
  TVirtualUsbServer server;

  // Plugs at once, so the device can be enumerated as soon as the constructor returns.
  TPluggedRecorder(const std::string& folder, const TVirtualUsbIdentity& identity)
      : server(model, folder, identity) {
    server.Plug();
  }
};

// Uses the vendor and product ids that discovery accepts; the first test shows that a change to
// either id hides the device.
TVirtualUsbIdentity Recorder(const std::string& product) {
  return {0x1915, 0x520F, product};
}

// A fresh virtual bus folder (short, for socket paths), the virtual library loaded as the USB
// library, and a main-thread loop for the events.
class UsbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name into this array in place, so it must be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/nvusb-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fFolder = pattern;
    // Set before the reload, with overwrite on, so that this test's folder replaces any folder
    // left by an earlier test.
    setenv("NVREADER_VIRTUAL_USB", fFolder.c_str(), 1);
    ASSERT_TRUE(libusb::Reload(NV_VIRTUAL_USB_LIBRARY)) << libusb::LoadError();
  }

  void TearDown() override {
    // Recorders go first, while the library is still loaded and their socket folder still exists;
    // the folder is removed last.
    fRecorders.clear();
    libusb::Unload();
    std::filesystem::remove_all(fFolder);
  }

  // Each recorder is held by unique_ptr, so the returned reference stays valid when later Plug
  // calls grow the vector.
  TPluggedRecorder& Plug(const TVirtualUsbIdentity& identity) {
    fRecorders.push_back(std::make_unique<TPluggedRecorder>(fFolder, identity));
    return *fRecorders.back();
  }

  // The address under which discovery and ports name a virtual device: the socket file name behind
  // a "\virtual\" prefix.
  static std::string AddressOf(const std::string& product) {
    return "\\virtual\\" + TVirtualUsbServer::SocketName(Recorder(product));
  }

  TEventLoop fLoop;
  std::string fFolder;
  std::vector<std::unique_ptr<TPluggedRecorder>> fRecorders;
};

// What a discovery reported, as (name, address) pairs per report.
struct TReports {
  // Holds one inner list per completion callback, in arrival order, so lists.size() counts the
  // reports.
  std::vector<std::vector<std::pair<std::string, std::string>>> lists;

  void Attach(TLibUsbPortDiscovery& discovery) {
    // Name and address are copied out because the port list exists only for the duration of the
    // callback.
    discovery.SetOnComplete([this](TObject*, TBasePortList ports) {
      std::vector<std::pair<std::string, std::string>> list;
      for (const auto& port : ports) list.emplace_back(port->Name(), port->Address());
      lists.push_back(std::move(list));
    });
  }
};

// The recorders are plugged as B, A and nameless, but the report lists Dev0, Holter A and Holter
// B. It leaves out the two foreign ids and the plain file.
TEST_F(UsbTest, DiscoveryListsOnlyRecordersNamedByProductOrPosition) {
  Plug(Recorder("Holter B"));
  Plug(Recorder("Holter A"));
  Plug(Recorder(""));  // no product string: named by its position
  Plug({0x1234, 0x520F, "Other vendor"});
  Plug({0x1915, 0x0001, "Other product"});
  // A plain file with a device's name is no device.
  std::ofstream(fFolder + "/1915-520F-Not a socket.sock") << "x";

  TLibUsbPortDiscovery discovery;
  TReports reports;
  reports.Attach(discovery);
  // With false, the report arrives before Discovery returns; the assertion below runs without
  // turning the loop.
  discovery.Discovery(false);

  ASSERT_EQ(reports.lists.size(), 1u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Dev0", AddressOf("")},
      {"Holter A", AddressOf("Holter A")},
      {"Holter B", AddressOf("Holter B")},
  };
  EXPECT_EQ(reports.lists[0], expected);
}

TEST_F(UsbTest, PluggingInWhileListingReportsAgainButUnpluggingTheLastDoesNot) {
  TLibUsbPortDiscovery discovery;
  TReports reports;
  reports.Attach(discovery);
  discovery.Discovery(false);
  ASSERT_EQ(reports.lists.size(), 1u);
  EXPECT_TRUE(reports.lists[0].empty());  // the first report comes even when empty

  TPluggedRecorder& recorder = Plug(Recorder("Holter"));
  // RunUntil returns false if the condition is still unmet after 5000 ms, which fails the test
  // here.
  ASSERT_TRUE(fLoop.RunUntil([&] { return reports.lists.size() >= 2; }, 5000));
  ASSERT_EQ(reports.lists.back().size(), 1u);
  EXPECT_EQ(reports.lists.back()[0].first, "Holter");

  const size_t before = reports.lists.size();
  recorder.server.Unplug();
  // Gives 600 ms for a report that must not come.
  fLoop.RunFor(600);
  EXPECT_EQ(reports.lists.size(), before);

  // Once cancelled, changes are no longer reported.
  discovery.CancelDiscovery();
  Plug(Recorder("Late"));
  fLoop.RunFor(600);
  EXPECT_EQ(reports.lists.size(), before);
}

TEST_F(UsbTest, BulkReadWithoutDataTimesOutAndBytesPassUnchanged) {
  TPluggedRecorder& recorder = Plug(Recorder("Holter"));
  const auto devices = EnumerateUsbRecorders();
  ASSERT_EQ(devices.size(), 1u);
  usb_dev_handle* handle = libusb::usb_open(devices[0].Dev);
  ASSERT_NE(handle, nullptr);
  // Interface 1 must be claimed before any bulk transfer on this handle.
  ASSERT_EQ(libusb::usb_claim_interface(handle, 1), 0);
  char buffer[64];
  // 0x81 has the USB direction bit set, so it is an IN endpoint. With nothing sent by the model,
  // the 50 ms read ends with cUsbReadTimeout.
  EXPECT_EQ(libusb::usb_bulk_read(handle, 0x81, buffer, sizeof buffer, 50), cUsbReadTimeout);

  // The request reaches the model byte for byte: it recognises the frame and its payload.
  const uint8_t request[] = {0x01, 0x02, 0x03};
  const Bytes frame = rcxframe::Build(request, sizeof request, rcxframe::cDefaultClassMode, true);
  // 0x01 is the matching OUT endpoint. A complete write returns the number of bytes sent, here the
  // whole frame.
  EXPECT_EQ(libusb::usb_bulk_write(handle, 0x01, reinterpret_cast<const char*>(frame.data()),
                                   static_cast<int>(frame.size()), 1000),
            static_cast<int>(frame.size()));
  // The model records requests on its own side of the socket, so the loop runs until at least one
  // has arrived.
  ASSERT_TRUE(fLoop.RunUntil([&] { return !recorder.model.Requests().empty(); }, 3000));
  EXPECT_EQ(recorder.model.Requests()[0].Payload, Bytes(std::begin(request), std::end(request)));

  // Release comes before close, in the reverse order of claim and open; each returns 0.
  EXPECT_EQ(libusb::usb_release_interface(handle, 1), 0);
  EXPECT_EQ(libusb::usb_close(handle), 0);
}

// A port to the recorder joined to a communicator the way the USB reader control joins them.
// The link goes first and the port closes next, so that nothing passes between them any more;
// the communicator then stops its worker before the port is freed.
struct TJoinedPort {
  // Guards portErrors and rangeData, which the port's and communicator's callbacks fill from other
  // threads.
  std::mutex lock;
  std::vector<std::string> portErrors;
  std::atomic<int> recInfoEvents{0};
  Bytes rangeData;
  TLibUsbPort port;
  TRCXCommunicator com;
  // Declared after port and com, so the link is built once both exist; member destruction then
  // frees com before port.
  TRcxPortLink link{port, com};

  explicit TJoinedPort(const std::string& address) {
    port.SetAddress(address);
    com.SetCrc320(true);
    com.SetCommandTimeOut(1000);
    port.SetOnError([this](TObject*, const std::string& message) {
      std::lock_guard guard(lock);
      portErrors.push_back(message);
    });
    com.OnRecInfoEvent = [this](TObject*) { ++recInfoEvents; };
    com.SetOnFileDataEvent([this](TObject*, const void* data, int64_t, int64_t count) {
      // A null data pointer is the whole-file download progress; only range-read bytes are
      // collected here.
      if (data == nullptr) return;
      std::lock_guard guard(lock);
      const auto* p = static_cast<const uint8_t*>(data);
      rangeData.insert(rangeData.end(), p, p + count);
    });
  }

  ~TJoinedPort() {
    link.Unlink();
    port.Close();
  }

  size_t ErrorCount() {
    std::lock_guard guard(lock);
    return portErrors.size();
  }
};

TEST_F(UsbTest, OpenPortCarriesTheProtocolAndClosesPromptly) {
  TPluggedRecorder& recorder = Plug(Recorder("Holter"));
  TRecorderState state = recorder.model.State();
  state.Serial = 4242;
  recorder.model.SetState(state);
  Bytes file(5000);
  // Byte i holds (i*7+3) mod 256, so neighbouring bytes differ. Byte 100 is 703 mod 256 = 191, so
  // a range shifted by even one byte fails the comparison below.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7 + 3);
  recorder.model.AddFile("R1.bse", file, {});

  int disconnects = 0;
  TJoinedPort joined(AddressOf("Holter"));
  joined.port.SetOnDisconnect([&](TObject*) { ++disconnects; });
  uint8_t buffer[16];
  EXPECT_EQ(joined.port.Read(buffer, sizeof buffer, true), 0);  // nothing yet: at once

  joined.port.Open();
  ASSERT_TRUE(joined.port.Active());
  joined.port.Open();  // opening an open port changes nothing
  // A count of exactly 1 also shows that the second Open made no new connection.
  ASSERT_TRUE(fLoop.RunUntil([&] { return recorder.server.Connections() == 1; }, 10000));

  joined.com.GetRecInfo();
  ASSERT_TRUE(fLoop.RunUntil([&] { return joined.recInfoEvents > 0; }, 5000));
  const uint32_t serial = joined.com.RecInfo().rSerial;  // a packed field: copied, not bound
  EXPECT_EQ(serial, 4242u);

  // Asks for 4000 bytes from offset 100, so the expected data is file[100..4100).
  joined.com.GetFilePortion("R1.bse", 100, 4000);
  ASSERT_TRUE(fLoop.RunUntil(
      [&] {
        std::lock_guard guard(joined.lock);
        return joined.rangeData.size() >= 4000;
      },
      5000));
  EXPECT_EQ(joined.rangeData, Bytes(file.begin() + 100, file.begin() + 4100));

  // An idle link only times out its reads, which is no error.
  fLoop.RunFor(700);
  EXPECT_EQ(joined.ErrorCount(), 0u);

  const auto closing = Clock::now();
  // Closing must finish within 400 ms, fire the disconnect handler exactly once, and leave writes
  // returning 0.
  joined.port.Close();
  EXPECT_LT(ElapsedMs(closing), 400);
  EXPECT_FALSE(joined.port.Active());
  EXPECT_EQ(disconnects, 1);
  EXPECT_EQ(joined.port.Write(buffer, sizeof buffer), 0);

  // The port opens again, with a new connection.
  joined.port.Open();
  EXPECT_TRUE(joined.port.Active());
  // The server counts connections cumulatively, so 2 means reopening made a fresh one.
  ASSERT_TRUE(fLoop.RunUntil([&] { return recorder.server.Connections() == 2; }, 10000));
}

TEST_F(UsbTest, OpenOfAnUnpluggedDeviceFails) {
  TPluggedRecorder& recorder = Plug(Recorder("Holter"));
  TLibUsbPortDiscovery discovery;
  TBasePortList found;
  discovery.SetOnComplete([&](TObject*, TBasePortList ports) { found = std::move(ports); });
  discovery.Discovery(false);
  // The list was taken while the device was plugged; unplugging afterwards leaves a port whose
  // device no longer exists.
  ASSERT_EQ(found.size(), 1u);

  recorder.server.Unplug();
  try {
    found[0]->Open();
    FAIL() << "Open succeeded";
  } catch (const Exception& e) {
    // The exact message of the Exception is part of the contract.
    EXPECT_STREQ(e.what(), "Open error Dev = nil");
  }
  EXPECT_FALSE(found[0]->Active());
}

TEST_F(UsbTest, UnpluggingAnOpenPortReportsErrorsWithoutSpinning) {
  TPluggedRecorder& recorder = Plug(Recorder("Holter"));
  TJoinedPort joined(AddressOf("Holter"));
  joined.port.Open();

  recorder.server.Unplug();
  ASSERT_TRUE(fLoop.RunUntil([&] { return joined.ErrorCount() > 0; }, 3000));
  {
    std::lock_guard guard(joined.lock);
    // The first error reported after the unplug must carry the "No such device" text.
    EXPECT_NE(joined.portErrors[0].find("No such device"), std::string::npos)
        << joined.portErrors[0];
  }
  // Failed reads are paced: an unplugged device fails every read at once.
  fLoop.RunFor(1000);
  // Fewer than 20 errors in 1000 ms means failed reads come on average more than 50 ms apart.
  EXPECT_LT(joined.ErrorCount(), 20u);
  const uint8_t frame[] = {1, 2, 3};
  // A write to the unplugged device returns a negative result, not 0 as on a closed port.
  EXPECT_LT(joined.port.Write(frame, sizeof frame), 0);

  const auto closing = Clock::now();
  joined.port.Close();
  EXPECT_LT(ElapsedMs(closing), 1500);
}

TEST_F(UsbTest, APortClosedFromItsOwnErrorHandlerEndsItsThreadAndOpensAgain) {
  TPluggedRecorder& recorder = Plug(Recorder("Holter"));
  TLibUsbPort port;
  port.SetAddress(AddressOf("Holter"));
  std::atomic<int> errors{0};
  std::atomic<bool> closed{false};
  // Counts the errors and closes the port from inside the handler; the closed flag is set only
  // after Close returns on that thread.
  port.SetOnError([&](TObject*, const std::string&) {
    ++errors;
    port.Close();  // on the port's reading thread
    closed = true;
  });
  port.Open();
  recorder.server.Unplug();
  ASSERT_TRUE(fLoop.RunUntil([&] { return closed.load(); }, 3000));
  EXPECT_FALSE(port.Active());
  fLoop.RunFor(200);
  // After 200 more ms, a second error would mean the reading thread kept running.
  EXPECT_EQ(errors, 1) << "the reading thread went on after the port closed";

  // The same server is plugged again, and the port must open on the same address.
  recorder.server.Plug();
  port.Open();
  EXPECT_TRUE(port.Active());
  port.Close();
}

TEST_F(UsbTest, DisconnectFaultUnplugsTheDevice) {
  TPluggedRecorder& recorder = Plug(Recorder("Holter"));
  TRecorderFaults faults;
  // The model drops off the bus once it has answered one portion, so the first GetFilePortion
  // already brings the port error.
  faults.DisconnectAfterPortions = 1;
  recorder.model.SetFaults(faults);
  recorder.model.AddFile("R1.bse", Bytes(3000, 0x5A), {});

  TJoinedPort joined(AddressOf("Holter"));
  joined.port.Open();
  joined.com.GetFilePortion("R1.bse", 0, 1000);
  ASSERT_TRUE(fLoop.RunUntil([&] { return joined.ErrorCount() > 0; }, 5000));
  EXPECT_FALSE(recorder.server.Plugged());
  // Enumeration no longer sees the device, so the fault unplugged it rather than only breaking the
  // connection.
  EXPECT_TRUE(EnumerateUsbRecorders().empty());
  joined.port.Close();
}

// The program puts a recorder on the bus until it is stopped, and takes it off when stopped.
TEST_F(UsbTest, ProgramServesUntilStopped) {
  const std::string files = fFolder + "/files";
  std::filesystem::create_directory(files);
  std::vector<std::string> args = {NV_VIRTUAL_RECORDER_PROGRAM,
                                   "--usb",
                                   fFolder,
                                   "--files",
                                   files,
                                   "--product",
                                   "Cli Holter",
                                   "--serial",
                                   "77",
                                   "--latency",
                                   "1"};
  std::vector<char*> argv;
  // std::string::data() gives a writable char* for argv. The strings in args must outlive the
  // spawn, which they do as locals.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The child inherits this process's environment and receives the bus folder explicitly through
  // --usb.
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);

  const std::string socket = fFolder + "/" + TVirtualUsbServer::SocketName(Recorder("Cli Holter"));
  // The socket file appearing is the sign that the program has plugged its recorder in.
  ASSERT_TRUE(fLoop.RunUntil([&] { return std::filesystem::exists(socket); }, 5000));
  const auto devices = EnumerateUsbRecorders();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].Address, AddressOf("Cli Holter"));

  TJoinedPort joined(AddressOf("Cli Holter"));
  joined.port.Open();
  joined.com.GetRecInfo();
  ASSERT_TRUE(fLoop.RunUntil([&] { return joined.recInfoEvents > 0; }, 5000));
  const uint32_t serial = joined.com.RecInfo().rSerial;
  EXPECT_EQ(serial, 77u);

  // SIGTERM must give a normal exit with status 0 and remove the socket file.
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(std::filesystem::exists(socket));
  // The host sees the device gone.
  ASSERT_TRUE(fLoop.RunUntil([&] { return joined.ErrorCount() > 0; }, 3000));
}

// Has no SetUp, so each test starts with whatever library it loads itself; TearDown unloads it.
class UsbLibraryTest : public ::testing::Test {
 protected:
  void TearDown() override { libusb::Unload(); }
  TEventLoop fLoop;
};

TEST_F(UsbLibraryTest, MissingLibraryMeansNoDevices) {
  // Each wrapper checks for the library: with none loaded it returns cLibraryMissing, nullptr or
  // an empty string without calling through.
  EXPECT_FALSE(libusb::Reload("/nonexistent/libusb-0.1.so.4"));
  EXPECT_FALSE(libusb::Available());
  EXPECT_EQ(libusb::LoadError(), "");  // an absent library is not worth a message
  EXPECT_EQ(libusb::usb_find_busses(), libusb::cLibraryMissing);
  EXPECT_EQ(libusb::usb_bulk_read(nullptr, 0x81, nullptr, 0, 1), libusb::cLibraryMissing);
  EXPECT_EQ(libusb::usb_open(nullptr), nullptr);
  EXPECT_EQ(libusb::usb_get_busses(), nullptr);
  EXPECT_EQ(libusb::usb_strerror(), "");
  EXPECT_TRUE(EnumerateUsbRecorders().empty());

  TLibUsbPortDiscovery discovery;
  std::vector<size_t> reports;
  discovery.SetOnComplete([&](TObject*, TBasePortList ports) { reports.push_back(ports.size()); });
  discovery.Discovery(false);
  // Even with no library, discovery completes with exactly one empty report.
  EXPECT_EQ(reports, std::vector<size_t>{0});

  TLibUsbPort port;
  port.SetAddress("\\virtual\\1915-520F-Holter.sock");
  EXPECT_THROW(port.Open(), Exception);
  EXPECT_FALSE(port.Active());
}

TEST_F(UsbLibraryTest, LibraryLackingAnEntryPointIsNeverCalled) {
  // The load is refused because an entry point is missing. LoadError names both the missing
  // usb_open and the library path, and the wrappers still answer cLibraryMissing, so none of the
  // library's aborting functions runs.
  EXPECT_FALSE(libusb::Reload(NV_PARTIAL_USB_LIBRARY));
  EXPECT_FALSE(libusb::Available());
  const std::string error = libusb::LoadError();
  EXPECT_NE(error.find("usb_open"), std::string::npos) << error;
  EXPECT_NE(error.find(NV_PARTIAL_USB_LIBRARY), std::string::npos) << error;
  // The library's own functions would stop the process.
  EXPECT_EQ(libusb::usb_find_busses(), libusb::cLibraryMissing);
  EXPECT_TRUE(EnumerateUsbRecorders().empty());
}

TEST_F(UsbLibraryTest, LibraryIsTakenFromTheEnvironment) {
  // Load with no argument takes its path from NVREADER_LIBUSB. A non-negative usb_find_busses
  // shows that the named library was really loaded, and the variable is unset afterwards for the
  // tests that follow.
  setenv("NVREADER_LIBUSB", NV_VIRTUAL_USB_LIBRARY, 1);
  libusb::Unload();
  EXPECT_TRUE(libusb::Load());
  EXPECT_GE(libusb::usb_find_busses(), 0);
  unsetenv("NVREADER_LIBUSB");
}

}  // namespace
