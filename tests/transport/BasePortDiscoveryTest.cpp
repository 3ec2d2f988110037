/*
 * Tests port discovery with fake ports and a fake discovery that completes synchronously.
 * gLivePorts counts TFakePort objects, so that TearDown can check that every port created was
 * destroyed exactly once. On each Discovery call, TFakeDiscovery reports its next list through
 * DoComplete, or throws when fail is set, and it counts cancels. The tests cover how
 * TMultiPortDiscovery merges its sources' lists by address, that reported ports are distinct
 * closed objects owned by the handler, targeted discovery handing over one port, and how a
 * throwing source ends a round.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "transport/BasePortDiscovery.h"

namespace {

// Counts live ports so that the tests see who freed what.
int gLivePorts = 0;

class TFakePort : public TBasePort {
 public:
  TFakePort(std::string address, std::string name)
      : fAddress(std::move(address)), fName(std::move(name)) {
    ++gLivePorts;
  }
  ~TFakePort() override { --gLivePorts; }

  std::string GetAddress() const override { return fAddress; }
  std::string GetName() const override { return fName; }
  bool GetActive() const override { return fOpen; }
  void Open() override { fOpen = true; }
  int32_t Read(void*, int32_t, bool) override { return 0; }
  int32_t Write(const void*, int32_t aSize) override { return aSize; }
  // Copies only the address and name, so a clone starts closed.
  std::unique_ptr<TBasePort> Clone() const override {
    return std::make_unique<TFakePort>(fAddress, fName);
  }

 private:
  std::string fAddress;
  std::string fName;
  bool fOpen = false;
};

using TPortSpec = std::pair<std::string, std::string>;  // address, name

// Creates fresh ports on each call, so each completion owns its own.
TBasePortList MakePorts(const std::vector<TPortSpec>& specs) {
  TBasePortList ports;
  for (const auto& [address, name] : specs)
    ports.push_back(std::make_unique<TFakePort>(address, name));
  return ports;
}

std::vector<TPortSpec> Describe(const TBasePortList& ports) {
  std::vector<TPortSpec> out;
  for (const auto& port : ports) out.emplace_back(port->Address(), port->Name());
  return out;
}

// Reports the list it was given each time Discovery runs, completing at once.
class TFakeDiscovery : public TBasePortDicovery {
 public:
  // The list that the next Discovery call reports.
  std::vector<TPortSpec> next;
  bool fail = false;
  int discoveries = 0;
  int cancels = 0;
  std::vector<std::string>* trace = nullptr;

  using TBasePortDicovery::Discovery;
  void Discovery(bool aFast) override {
    ++discoveries;
    // Throws before completing, so a failing round creates no ports.
    if (fail) throw std::runtime_error("adapter gone");
    DoComplete(MakePorts(next));
  }
  void CancelDiscovery() override {
    ++cancels;
    if (trace) trace->push_back("cancel");
  }
};

class PortDiscoveryTest : public testing::Test {
 protected:
  // A count other than zero means a port was leaked or freed twice.
  void TearDown() override { EXPECT_EQ(gLivePorts, 0) << "ports leaked or freed twice"; }
};

TEST_F(PortDiscoveryTest, MultiDiscoveryMergesByAddressWithNamedPortsWinning) {
  struct Step {
    int source;
    std::vector<TPortSpec> ports;
    std::vector<TPortSpec> merged;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // Each step runs one source's discovery and gives the merged list expected in the report that
  // follows, ordered by each address's first appearance.
  const std::vector<Case> cases = {
      {"same address from two discoveries is kept once",
       {{0, {{"A", "rec"}}, {{"A", "rec"}}},
        {1, {{"A", "rec"}, {"B", ""}}, {{"A", "rec"}, {"B", ""}}}}},
      {"a later named port replaces an unnamed one in place",
       {{0, {{"A", ""}, {"B", ""}}, {{"A", ""}, {"B", ""}}},
        {1, {{"A", "rec"}}, {{"A", "rec"}, {"B", ""}}}}},
      {"a later unnamed port leaves the named one",
       {{0, {{"A", "rec"}}, {{"A", "rec"}}}, {1, {{"A", ""}}, {{"A", "rec"}}}}},
      {"a later second name does not replace the first",
       {{0, {{"A", "one"}}, {{"A", "one"}}}, {1, {{"A", "two"}}, {{"A", "one"}}}}},
      {"an empty completion still reports earlier ports",
       {{0, {{"A", ""}}, {{"A", ""}}}, {1, {}, {{"A", ""}}}}},
      {"duplicates inside one list are merged",
       {{0, {{"A", ""}, {"A", "rec"}, {"A", ""}}, {{"A", "rec"}}}}},
      {"addresses are compared exactly",
       {{0, {{"ab", ""}}, {{"ab", ""}}}, {0, {{"AB", "x"}}, {{"ab", ""}, {"AB", "x"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      TMultiPortDiscovery multi;
      std::vector<TFakeDiscovery*> sources;
      for (int i = 0; i < 2; ++i) {
        auto source = std::make_unique<TFakeDiscovery>();
        sources.push_back(source.get());
        multi.IncludeDiscovery(std::move(source));
      }
      TBasePortList reported;
      int reports = 0;
      // The handler takes ownership of each report; assigning to reported frees the previous one.
      multi.SetOnComplete([&](TObject* Sender, TBasePortList Ports) {
        EXPECT_EQ(Sender, &multi);
        ++reports;
        reported = std::move(Ports);
      });
      for (const auto& step : c.steps) {
        sources[step.source]->next = step.ports;
        sources[step.source]->Discovery(false);
        EXPECT_EQ(Describe(reported), step.merged);
      }
      // Every step's discovery yields exactly one report, even an empty one.
      EXPECT_EQ(reports, static_cast<int>(c.steps.size()));
    }
    EXPECT_EQ(gLivePorts, 0);
  }
}

TEST_F(PortDiscoveryTest, ReportedPortsAreClosedClonesOwnedByTheHandler) {
  TBasePortList first;
  TBasePortList second;
  {
    TMultiPortDiscovery multi;
    auto source = std::make_unique<TFakeDiscovery>();
    auto* raw = source.get();
    multi.IncludeDiscovery(std::move(source));
    multi.SetOnComplete([&](TObject*, TBasePortList Ports) {
      (first.empty() ? first : second) = std::move(Ports);
    });
    // The first round's port is opened; the second round's source reports nothing, yet A must
    // still be reported, as a different object that is not active.
    raw->next = {{"A", "rec"}};
    multi.Discovery(true);
    ASSERT_EQ(first.size(), 1u);
    first[0]->Open();
    raw->next = {};
    multi.Discovery(true);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(first[0].get(), second[0].get());
    EXPECT_FALSE(second[0]->Active());
  }
  // The multi-discovery is gone; the reported clones live on with their owner.
  EXPECT_EQ(gLivePorts, 2);
  first.clear();
  second.clear();
}

TEST_F(PortDiscoveryTest, TargetedDiscoveryHandsOverOnlyTheWantedPort) {
  std::vector<std::string> trace;
  TFakeDiscovery discovery;
  discovery.trace = &trace;
  std::unique_ptr<TBasePort> taken;
  discovery.SetOnPortComplete([&](TObject* Sender, std::unique_ptr<TBasePort> Port) {
    EXPECT_EQ(Sender, &discovery);
    trace.push_back("port " + Port->Name());
    taken = std::move(Port);
  });
  // The second and third addresses differ only in case; the target matches the second one ignoring
  // case, and the cancel comes before the handler receives the port.
  discovery.next = {
      {"\\bus1\\dev3", "first"}, {"\\BUS1\\DEV4", "wanted"}, {"\\bus1\\dev4", "later"}};
  discovery.Discovery("\\bus1\\dev4", false);
  EXPECT_EQ(trace, (std::vector<std::string>{"cancel", "port wanted"}));
  // Only the handed-over port lives; the unmatched ones were freed.
  EXPECT_EQ(gLivePorts, 1);

  trace.clear();
  // With no match there is neither a cancel nor a port handed over.
  discovery.Discovery("\\bus9\\dev1", false);
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(gLivePorts, 1);  // only the port taken before
  taken.reset();

  // With no port handler set, all the completion's ports are freed.
  TFakeDiscovery unhandled;
  unhandled.next = {{"A", ""}, {"B", ""}};
  unhandled.Discovery(false);
  EXPECT_EQ(gLivePorts, 0);
}

TEST_F(PortDiscoveryTest, FailingDiscoveryStopsTheRoundAndIsReported) {
  TMultiPortDiscovery multi;
  std::vector<TFakeDiscovery*> sources;
  for (int i = 0; i < 3; ++i) {
    auto source = std::make_unique<TFakeDiscovery>();
    sources.push_back(source.get());
    multi.IncludeDiscovery(std::move(source));
  }
  // Source 1 throws, so source 2 never runs and the message reaches OnError with multi as the
  // sender.
  sources[1]->fail = true;
  std::vector<std::string> errors;
  multi.SetOnError([&](TObject* Sender, const std::string& Message) {
    EXPECT_EQ(Sender, &multi);
    errors.push_back(Message);
  });
  multi.Discovery(false);
  EXPECT_EQ(errors, std::vector<std::string>{"adapter gone"});
  EXPECT_EQ(sources[0]->discoveries, 1);
  EXPECT_EQ(sources[2]->discoveries, 0);

  // Cancelling reaches every source once, including the one that never ran.
  multi.CancelDiscovery();
  for (auto* source : sources) EXPECT_EQ(source->cancels, 1);
}

}  // namespace
