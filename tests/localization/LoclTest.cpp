/*
 * Checks the localization layer: TConstList holds numbered resource strings, TLocl reads a
 * language table into that list and applies the table's per-form sections to a tree of components,
 * and LoadLanguage switches the global list between built-in tables. Tables are written as XML
 * text and parsed with Xml. SetConstList has to come before SetLangXml, or SetLangXml throws.
 * FakeObject implements TLoclTarget, so Localization can walk owned components, object properties,
 * collection items and string lists without real forms, and the tests then read the results back
 * from the fake tree.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "localization/LangResources.h"
#include "localization/LanguageChoice.h"
#include "localization/yConsts.h"
#include "localization/yLocl.h"
#include "platform/Exceptions.h"
#include "platform/StrUtils.h"

namespace {

// Splits the literal into lines and parses them; the load result is ignored, so a table that fails
// to parse shows up only in the later checks.
std::unique_ptr<TXmlObject> Xml(std::string_view text) {
  auto xml = std::make_unique<TXmlObject>();
  xml->LoadFromStrings(SplitLines(text));
  return xml;
}

// A plain tree standing in for forms and their components.
class FakeObject : public TLoclTarget {
 public:
  // The name is what ComponentName reports, so it is what form-section and component-entry
  // matching see; the kind tells Localization how to treat the object.
  explicit FakeObject(std::string name = {}, TKind kind = lkObject)
      : fName(std::move(name)), fKind(kind) {}

  // Children are returned by Components in the order they were added; each sits behind its own
  // unique_ptr, so the returned reference stays valid as more are added.
  FakeObject& Own(const std::string& name, TKind kind = lkObject) {
    fOwned.push_back(std::make_unique<FakeObject>(name, kind));
    return *fOwned.back();
  }
  // Replaces any earlier property of that name and gives the child an empty name. Unlike string
  // properties, the lookup key keeps its case, which is why the lowercase "items" entry in
  // kFormTable finds nothing.
  FakeObject& Prop(const std::string& name, TKind kind = lkObject) {
    fObjProps[name] = std::make_unique<FakeObject>(std::string(), kind);
    return *fObjProps[name];
  }
  // Items back the lkCollection kind and are reached by index through Item, which uses at and so
  // throws past the end.
  FakeObject& AddItem() {
    fItems.push_back(std::make_unique<FakeObject>());
    return *fItems.back();
  }
  // Declares a string property with its current text.
  FakeObject& Str(const std::string& name, const std::string& value) {
    // Keys are stored lowercased, so Get and SetStrProp find a declared property whatever case the
    // table uses.
    fStr[Lower(name)] = value;
    return *this;
  }
  // Uses at, so reading a property that Str never declared throws std::out_of_range instead of
  // returning an empty string.
  std::string Get(const std::string& name) const { return fStr.at(Lower(name)); }

  TKind Kind() const override { return fKind; }
  std::string ComponentName() const override { return fName; }
  std::vector<TLoclTarget*> Components() override {
    std::vector<TLoclTarget*> out;
    for (auto& c : fOwned) out.push_back(c.get());
    return out;
  }
  // Names never declared with Str are dropped silently, which is how the table's Missing attribute
  // is ignored. The value "throw" raises EConvertError, so a test can check that a refused text
  // leaves the old one in place.
  void SetStrProp(const std::string& name, const std::string& value) override {
    const auto it = fStr.find(Lower(name));
    if (it == fStr.end()) return;
    if (value == "throw") throw EConvertError("refused");
    it->second = value;
  }
  // A null result tells the caller that the table child has no matching object property on this
  // object.
  TLoclTarget* ObjProp(const std::string& name) override {
    const auto it = fObjProps.find(name);
    return it == fObjProps.end() ? nullptr : it->second.get();
  }
  int LineCount() const override { return static_cast<int>(fLines.size()); }
  // Uses at, so writing past the existing lines throws; the GenderCB case expects only the lines
  // present on both sides to be written.
  void SetLine(int index, const std::string& text) override { fLines.at(index) = text; }
  void SetText(const std::string& text) override { fText = text; }
  int ItemCount() const override { return static_cast<int>(fItems.size()); }
  TLoclTarget* Item(int index) override { return fItems.at(index).get(); }

  // Public so tests can seed a string list and read back what Localization wrote, line by line
  // into fLines or whole into fText.
  std::vector<std::string> fLines;
  std::string fText;

 private:
  // The cast to unsigned char keeps bytes above 127 a valid argument to std::tolower.
  static std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  std::string fName;
  TKind fKind;
  std::map<std::string, std::string> fStr;
  std::vector<std::unique_ptr<FakeObject>> fOwned;
  std::map<std::string, std::unique_ptr<FakeObject>> fObjProps;
  std::vector<std::unique_ptr<FakeObject>> fItems;
};

// SetItems grows Count to the highest index plus one (index 5 gives 6). Gaps and out-of-range
// reads return "" rather than throwing, but writes outside 0..cMaxConstId throw ERangeError.
TEST(ConstList, ItemsGrowAndStayInRange) {
  int defaultsRun = 0;
  TConstList list([&](TConstList& l) {
    ++defaultsRun;
    l.SetItems(2, "two");
  });
  EXPECT_EQ(list.Count(), 0);
  list.SetItems(5, "five");
  EXPECT_EQ(list.Count(), 6);
  EXPECT_EQ(list.Items(5), "five");
  EXPECT_EQ(list.Items(3), "");
  EXPECT_EQ(list.Items(100), "");
  EXPECT_EQ(list.Items(-1), "");
  EXPECT_THROW(list.SetItems(-1, "x"), ERangeError);
  EXPECT_THROW(list.SetItems(cMaxConstId + 1, "x"), ERangeError);
  list.SetItems(cMaxConstId, "last");
  EXPECT_EQ(list.Items(cMaxConstId), "last");

  // Initialize drops every item and runs the defaults callback once more, so only index 2 remains
  // and Count is 3.
  list.Initialize();
  EXPECT_EQ(defaultsRun, 1);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(2), "two");
  EXPECT_EQ(list.Items(5), "");
}

// The table only names RS entries, so there must be a list to write them into; without one,
// SetLangXml throws with this message.
TEST(Locl, SetLangXmlNeedsAConstList) {
  TLocl locl;
  try {
    locl.SetLangXml(Xml(R"(<Lang><ResourceStrings><RS1 Value="a"/></ResourceStrings></Lang>)"));
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "ConstList not assigned");
  }
}

// Traced: RS5 overwrites, RS6 is absent and kept, RS7 and RS12 have no Value and are emptied, RS9
// is entity-decoded. RSx, RS-3 and the oversized id are skipped.
TEST(Locl, ResourceStringsOfATable) {
  TConstList list;
  list.SetItems(5, "old five");
  list.SetItems(6, "old six");
  list.SetItems(7, "old seven");
  TLocl locl;
  locl.SetConstList(&list);
  locl.SetLangXml(Xml(R"(<Lang Code="Test">
  <ResourceStrings>
    <RS5 Value="new five"/>
    <RS7/>
    <RS9 Value="Next &amp;&gt;&#13;line"/>
    <RSx Value="not an id"/>
    <RS-3 Value="negative"/>
    <RS99999999 Value="too large"/>
    <RS12 Caption="no value"/>
  </ResourceStrings>
</Lang>)"));
  EXPECT_EQ(list.Items(5), "new five");
  EXPECT_EQ(list.Items(6), "old six");  // not in the table: kept
  EXPECT_EQ(list.Items(7), "");         // entry without Value: emptied
  EXPECT_EQ(list.Items(9), "Next &>\rline");
  EXPECT_EQ(list.Items(12), "");
  // The highest accepted id is 12, so Count is 13; the skipped entries did not grow the list.
  EXPECT_EQ(list.Count(), 13);
}

// With no table loaded, SetConstList builds one: a Lang root with Code and Description set to
// English, holding ResourceStrings with an RS entry for each non-empty item in index order. Values
// keep their spaces.
TEST(Locl, SetConstListWritesATemplate) {
  TConstList list;
  list.SetItems(3, "three");
  list.SetItems(5, " five ");
  TLocl locl;
  locl.SetConstList(&list);
  const TxmlTEG* lang = locl.LangXml().TEGs().Items(0);
  EXPECT_EQ(lang->Name(), "Lang");
  EXPECT_EQ(lang->ParamByName("Code"), "English");
  EXPECT_EQ(lang->ParamByName("Description"), "English");
  const TxmlTEGList& strings = lang->SubTEGs().Items(0)->SubTEGs();
  ASSERT_EQ(strings.Count(), 2);
  EXPECT_EQ(strings.Items(0)->Name(), "RS3");
  EXPECT_EQ(strings.Items(1)->ParamByName("Value"), " five ");

  // Into a present document: its root stays, present entries are updated, not doubled.
  TConstList empty;
  TLocl other;
  other.SetConstList(&empty);
  other.SetLangXml(
      Xml(R"(<Lang Code="Russian"><ResourceStrings><RS3 Value="old"/></ResourceStrings></Lang>)"));
  other.SetConstList(&list);
  const TxmlTEG* otherLang = other.LangXml().TEGs().SearchByName("Lang");
  EXPECT_EQ(otherLang->ParamByName("Code"), "Russian");
  const TxmlTEGList& otherStrings = otherLang->SubTEGs().Items(0)->SubTEGs();
  ASSERT_EQ(otherStrings.Count(), 2);
  EXPECT_EQ(otherStrings.Items(0)->ParamByName("Value"), "three");
  EXPECT_EQ(otherStrings.Items(1)->Name(), "RS5");
}

// After LoadLanguage, every RS entry's number, the name after "RS", indexes GlobalConstList and
// holds that entry's Value. The count guard keeps the loop from passing on a near-empty table.
TEST(Locl, EnglishThenRussianReplacesEveryEnglishText) {
  ASSERT_TRUE(LoadLanguage(cLangEnglishResource));
  auto english = Xml(LangEnglishXml());
  auto russian = Xml(LangRussianXml());
  const TxmlTEGList& en = english->TegByPath("Lang\\ResourceStrings")->SubTEGs();
  ASSERT_GT(en.Count(), 100);
  for (int i = 0; i < en.Count(); ++i) {
    EXPECT_EQ(GlobalConstList().Items(std::stoi(en.Items(i)->Name().substr(2))),
              en.Items(i)->ParamByName("Value"));
  }
  // ResStr reads the global list, so it reflects whichever language was loaded last.
  EXPECT_EQ(ResStr(2103), "Next &>");

  // Loading Russian over English must replace every English id with the Russian table's text for
  // the same entry.
  ASSERT_TRUE(LoadLanguage(cLangRussianResource));
  for (int i = 0; i < en.Count(); ++i) {
    const std::string name = en.Items(i)->Name();
    EXPECT_EQ(GlobalConstList().Items(std::stoi(name.substr(2))),
              russian->TegByPath("Lang\\ResourceStrings\\" + name)->ParamByName("Value"))
        << name;
  }
  EXPECT_EQ(ResStr(2103), "Далее &>");
  ASSERT_NE(GlobalLocl(), nullptr);
  EXPECT_EQ(GlobalLocl()->LangXml().TEGs().SearchByName("Lang")->ParamByName("Code"), "Russian");
}

// Russian is loaded first so the expected text does not depend on which test ran before.
TEST(Locl, UnreadableTableKeepsTheTexts) {
  ASSERT_TRUE(LoadLanguage(cLangRussianResource));
  // A name with no table makes LoadLanguage return false and leaves the current global texts in
  // place.
  EXPECT_FALSE(LoadLanguage("LangKlingon"));
  EXPECT_EQ(ResStr(3001), "Ошибка");
}

// The lowercase section matches the form ReaderMasterForm_2 through its base name, ignoring case.
// Label matches both Label_1 and Label_2, Columns ItemN targets collection item N, and Lines is
// split on CR LF for a string list. Font and Style descend into nested object properties.
const char* const kFormTable = R"(<Lang Code="English">
  <ResourceStrings/>
  <readermasterform Caption="Reader">
    <Label Caption="Patient" Hint="throw" Missing="ignored"/>
    <GenderCB Hint="Gender">
      <Items Text="Male&#13;&#10;Female"/>
    </GenderCB>
    <InvsList>
      <Columns>
        <Item0 Caption="Patient"/>
        <Item2 Caption="Duration"/>
        <Item9 Caption="beyond the list"/>
        <ItemX Caption="not an index"/>
      </Columns>
      <items Text="wrong case: no property"/>
    </InvsList>
    <Memo>
      <Lines Text="First&#13;&#10;Second&#13;&#10;Third"/>
      <Font Name="Sans">
        <Style Kind="Bold"/>
      </Font>
    </Memo>
  </readermasterform>
</Lang>)";

// Builds the component tree that kFormTable addresses. The _2 suffix on the form name exercises
// base-name matching, and GenderCB gets three item lines against the table's two.
struct FormFixture {
  FakeObject form{"ReaderMasterForm_2"};
  FakeObject* label1;
  FakeObject* label2;
  FakeObject* gender;
  FakeObject* columns;
  FakeObject* invsList;
  FakeObject* memo;

  FormFixture() {
    form.Str("Caption", "Form");
    label1 = &form.Own("Label_1").Str("Caption", "1").Str("Hint", "h1");
    label2 = &form.Own("Label_2").Str("Caption", "2").Str("Hint", "h2");
    gender = &form.Own("GenderCB").Str("Hint", "");
    gender->Prop("Items", TLoclTarget::lkStrings).fLines = {"m", "f", "unknown"};
    invsList = &form.Own("InvsList");
    invsList->Prop("Items", TLoclTarget::lkStrings).fLines = {"row"};
    columns = &invsList->Prop("Columns", TLoclTarget::lkCollection);
    for (int i = 0; i < 4; ++i) columns->AddItem().Str("Caption", "c" + std::to_string(i));
    memo = &form.Own("Memo");
    memo->Prop("Lines", TLoclTarget::lkWideStrings);
    memo->Prop("Font").Str("Name", "Serif").Prop("Style").Str("Kind", "Regular");
  }
  // Casts back to FakeObject; it dereferences ObjProp's result unchecked, so the property must
  // have been created in the constructor.
  FakeObject& Prop(FakeObject& o, const std::string& name) {
    return static_cast<FakeObject&>(*o.ObjProp(name));
  }
};

// After loading the table, Localization writes each matched attribute through SetStrProp and
// descends into object properties, collection items and string lists as their kinds say.
TEST(Localization, AppliesTheFormSection) {
  FormFixture f;
  TConstList list;
  TLocl locl;
  locl.SetConstList(&list);
  locl.SetLangXml(Xml(kFormTable));
  locl.Localization(f.form);

  EXPECT_EQ(f.form.Get("Caption"), "Reader");
  // One Label entry serves Label_1 and Label_2; a refused text leaves the old one.
  for (FakeObject* label : {f.label1, f.label2}) {
    EXPECT_EQ(label->Get("Caption"), "Patient");
  }
  EXPECT_EQ(f.label1->Get("Hint"), "h1");
  EXPECT_EQ(f.gender->Get("Hint"), "Gender");
  // Two lines for three items: the third keeps its text.
  EXPECT_EQ(f.Prop(*f.gender, "Items").fLines,
            (std::vector<std::string>{"Male", "Female", "unknown"}));
  EXPECT_EQ(f.Prop(*f.invsList, "Items").fLines, (std::vector<std::string>{"row"}));
  // Only Item0 and Item2 name real columns, so c1 and c3 keep their texts; Item9 is past the four
  // items and ItemX is not a number.
  const std::vector<std::string> columns = {"Patient", "c1", "Duration", "c3"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(static_cast<FakeObject*>(f.columns->Item(i))->Get("Caption"), columns[i]);
  }
  // Memo Lines is lkWideStrings, so it receives the whole decoded text through SetText, with CR LF
  // kept, instead of line by line.
  EXPECT_EQ(f.Prop(*f.memo, "Lines").fText, "First\r\nSecond\r\nThird");
  FakeObject& font = f.Prop(*f.memo, "Font");
  EXPECT_EQ(font.Get("Name"), "Sans");
  EXPECT_EQ(f.Prop(font, "Style").Get("Kind"), "Bold");
}

// PreviewForm has no section in the table, so neither the form nor its Label component changes,
// even though the table has a Label entry elsewhere.
TEST(Localization, FormWithoutASectionIsLeftAlone) {
  FakeObject other("PreviewForm");
  other.Str("Caption", "unchanged");
  other.Own("Label").Str("Caption", "label");
  TConstList list;
  TLocl locl;
  locl.SetConstList(&list);
  locl.SetLangXml(Xml(kFormTable));
  locl.Localization(other);
  EXPECT_EQ(other.Get("Caption"), "unchanged");
  EXPECT_EQ(static_cast<FakeObject*>(other.Components()[0])->Get("Caption"), "label");
}

// LoclBaseName strips only a final underscore followed by at least one digit, and only when some
// name comes before it. So "A_1_2" becomes "A_1", while "Label_", "Label1" and "_5" stay
// unchanged.
TEST(Localization, BaseNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"Label_1", "Label"}, {"Label_12", "Label"}, {"A_1_2", "A_1"},   {"Label_", "Label_"},
      {"Label1", "Label1"}, {"_5", "_5"},          {"Label", "Label"}, {"", ""},
  };
  for (const auto& [name, base] : cases) EXPECT_EQ(LoclBaseName(name), base) << name;
}

}  // namespace
