/*
 * Tests TnvArchiveDefList, which stores archive definitions (a title and a path) in the registry
 * under numbered keys, one per entry. The SettingsFixture tests save, load, renumber, apply
 * defaults and handle a failed save against the user file it provides. The plain tests check how
 * Delete moves the selection and which indexes raise ERangeError.
 */
#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "readers/NV2ATCSeriesDefs.h"
#include "support/SettingsFixture.h"

namespace {

class ArchiveDefsTest : public SettingsFixture {};

// Collects each entry's path in list order.
std::vector<std::string> Paths(const TnvArchiveDefList& list) {
  std::vector<std::string> paths;
  for (int32_t i = 0; i < list.Count(); ++i) paths.push_back(list.Items(i)->Path());
  return paths;
}

}  // namespace

TEST_F(ArchiveDefsTest, SavedPathsLoadInOrderAndAreRenumberedAfterADelete) {
  TnvArchiveDefList list;
  list.AddItem("Card", "/media/card/");
  // An empty title is saved and loads back as the default "Title".
  list.AddItem("", "/home/u/old/");
  // Inserting at index 1 puts this entry between the other two. Saving names the keys AD00001,
  // AD00002 and so on in list order.
  list.InsertItem(1, "Copy", "/srv/copy/");
  list.SaveToRegistry();
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(TnvArchiveDefList::cArchiveDefsKey));
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"AD00001", "AD00002", "AD00003"}));
  }
  TnvArchiveDefList loaded;
  loaded.LoadFromRegistry();
  EXPECT_EQ(Paths(loaded),
            (std::vector<std::string>{"/media/card/", "/srv/copy/", "/home/u/old/"}));
  EXPECT_EQ(loaded.Titles(), (std::vector<std::string>{"Card", "Copy", "Title"}));

  // After the first entry is deleted, the save renumbers from AD00001 and leaves no key for the
  // old third position.
  loaded.Delete(0);
  loaded.SaveToRegistry();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(TnvArchiveDefList::cArchiveDefsKey));
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"AD00001", "AD00002"}));
  ASSERT_TRUE(reg.OpenKeyReadOnly("AD00001"));
  EXPECT_EQ(reg.ReadString("Path", ""), "/srv/copy/");

  // Loading replaces the list rather than adding to it.
  loaded.LoadFromRegistry();
  EXPECT_EQ(Paths(loaded), (std::vector<std::string>{"/srv/copy/", "/home/u/old/"}));
}

TEST_F(ArchiveDefsTest, LoadsWhatTheRegistryHoldsWithDefaultsForMissingValues) {
  TnvArchiveDefList list;
  // The stale entry must disappear even though nothing has been saved yet.
  list.AddItem("stale", "/x/");
  list.LoadFromRegistry();
  EXPECT_EQ(list.Count(), 0) << "a missing key leaves the list empty";

  // The keys are written out of order. AD00002 has no title, AD00003 has an empty title and a
  // number as its path, and AD00004 ends in the middle of its path string.
  WriteUserFile(
      "REGEDIT4\n\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Brennic\\Norvik\\V200\\Reader\\KSArchDefs\\AD00010]\n"
      "\"Title\"=\"Ten\"\n\"Path\"=\"/ten/\"\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Brennic\\Norvik\\V200\\Reader\\KSArchDefs\\AD00002]\n"
      "\"Path\"=\"/two/\"\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Brennic\\Norvik\\V200\\Reader\\KSArchDefs\\AD00003]\n"
      "\"Title\"=\"\"\n\"Path\"=dword:00000001\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Brennic\\Norvik\\V200\\Reader\\KSArchDefs\\AD00004]\n"
      "\"Title\"=\"Cut\"\n\"Path\"=\"/cu");
  list.LoadFromRegistry();
  // Entries load in key-name order (2, 3, 4, 10). A missing or empty title becomes "Title", and a
  // non-string or cut path becomes empty, while the cut key keeps its title.
  EXPECT_EQ(list.Titles(), (std::vector<std::string>{"Title", "Title", "Cut", "Ten"}));
  EXPECT_EQ(Paths(list), (std::vector<std::string>{"/two/", "", "", "/ten/"}));
}

TEST_F(ArchiveDefsTest, AFailedSaveRaisesAndKeepsTheStoredList) {
  TnvArchiveDefList list;
  list.AddItem("A", "/a/");
  list.SaveToRegistry();
  list.AddItem("B", "/b/");
  BlockUserFile();
  // While the user file is blocked the save throws, and a later load still finds only the entry
  // saved before.
  EXPECT_THROW(list.SaveToRegistry(), ERegistryException);
  UnblockUserFile();
  TnvArchiveDefList loaded;
  loaded.LoadFromRegistry();
  EXPECT_EQ(Paths(loaded), std::vector<std::string>{"/a/"});
}

TEST(ArchiveDefList, DeleteKeepsTheSelectionOnItsEntryAndInsideTheList) {
  struct Case {
    int32_t selected, deleted, expected;
  };
  // A list of three entries.
  for (const Case c :
       {Case{2, 0, 1}, Case{0, 2, 0}, Case{1, 1, 1}, Case{2, 2, 1}, Case{-1, 0, -1}}) {
    TnvArchiveDefList list;
    for (const char* p : {"/a/", "/b/", "/c/"}) list.AddItem("", p);
    list.SetSelectedIndex(c.selected);
    const auto* before = list.Selected();
    list.Delete(c.deleted);
    EXPECT_EQ(list.SelectedIndex(), c.expected) << c.selected << " " << c.deleted;
    // The pointer check only applies when the selected entry survived the delete.
    if (c.selected != c.deleted && before != nullptr) {
      EXPECT_EQ(list.Selected(), before);
    }
  }
  TnvArchiveDefList one;
  one.SetSelected(one.AddItem("", "/a/"));
  EXPECT_EQ(one.SelectedIndex(), 0);
  one.Delete(0);
  EXPECT_EQ(one.SelectedIndex(), -1);
  EXPECT_EQ(one.Selected(), nullptr);
}

TEST(ArchiveDefList, IndexesOutsideTheListRaise) {
  TnvArchiveDefList list;
  list.AddItem("", "/a/");
  EXPECT_THROW(list.Items(1), ERangeError);
  EXPECT_THROW(list.Items(-1), ERangeError);
  EXPECT_THROW(list.Delete(1), ERangeError);
  // Items and Delete accept 0..Count-1, while InsertItem also accepts Count and then appends.
  EXPECT_THROW(list.InsertItem(2, "", ""), ERangeError);
  EXPECT_EQ(list.IndexOf(list.InsertItem(1, "", "/b/")), 1);
  EXPECT_EQ(list.IndexOf(nullptr), -1);
}
