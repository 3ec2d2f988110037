/*
 * Checks how LocalizeWidget maps an XML language table onto a tree of Qt widgets. The window's
 * object name selects a section of the table, and each child takes the attributes of the element
 * named by its own object name. TableLocl parses a table from a string into a TLocl, and Add
 * creates a named child and places it in the parent's layout. The tests cover the properties set
 * for each widget kind, a composite marked with SetLoclOwner that reads its parts from its own
 * nested element, and a window left unchanged when its section or the language is missing.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "localization/yConsts.h"
#include "localization/yLocl.h"
#include "platform/StrUtils.h"
#include "platform/qt/QtLocalization.h"

namespace {

// A localization object holding the given language table.
class TableLocl {
 public:
  // fLocl is given a pointer to fConstList. fConstList is declared first, so it is built before
  // fLocl and destroyed after it.
  explicit TableLocl(std::string_view aTable) {
    auto xml = std::make_unique<TXmlObject>();
    // SplitLines breaks the raw table into the lines LoadFromStrings takes.
    xml->LoadFromStrings(SplitLines(aTable));
    fLocl.SetConstList(&fConstList);
    fLocl.SetLangXml(std::move(xml));
  }
  TLocl& Locl() { return fLocl; }

 private:
  TConstList fConstList;
  TLocl fLocl;
};

template <typename T>
T* Add(QWidget& aParent, const char* aName) {
  // aParent owns the new widget through Qt's parent–child ownership and deletes it with itself.
  auto* widget = new T(&aParent);
  widget->setObjectName(aName);
  // The widget is added to a layout only when the parent has one; the tab page below has none.
  if (aParent.layout()) aParent.layout()->addWidget(widget);
  return widget;
}

TEST(QtLocalization, AppliesTheFormSectionToNestedWidgetsByName) {
  TableLocl table(R"xml(<Lang Code="English">
  <someform Caption="Some window">
    <OkButton Caption="&amp;Ok" Hint="Closes the window" Colour="red" />
    <Label Caption="Shared" />
    <NameEdit PlaceholderText="Name" />
    <Options Caption="Options" />
    <RecordTab Caption="Record" />
    <SelectAction Caption="Select device" />
    <GenderCB><Items Text="male&#13;&#10;female" /></GenderCB>
    <InvsList><Columns><Item0 Caption="Name" /><Item1 Caption="Date" /><Item7 Caption="x" />
    </Columns></InvsList>
    <LogMemo><Lines Text="first&#13;&#10;second" /></LogMemo>
  </someform>
</Lang>)xml");

  QWidget form;
  // The lookup ignores case and a trailing _n: SomeForm_2 finds <someform>.
  form.setObjectName("SomeForm_2");
  new QVBoxLayout(&form);
  auto* group = Add<QGroupBox>(form, "Options");
  new QVBoxLayout(group);
  auto* ok = Add<QPushButton>(*group, "OkButton");
  // Label_1 and Label_2 both take the one <Label> entry, so the suffix is dropped for children
  // too.
  auto* label1 = Add<QLabel>(*group, "Label_1");
  auto* label2 = Add<QLabel>(*group, "Label_2");
  auto* edit = Add<QLineEdit>(*group, "NameEdit");
  auto* combo = Add<QComboBox>(*group, "GenderCB");
  // Three items against two in the table, to show that only the listed items are replaced.
  combo->addItems({"m", "f", "unknown"});
  auto* tabs = Add<QTabWidget>(form, "Pages");
  auto* page = new QWidget;
  page->setObjectName("RecordTab");
  // The page's caption must end up as the tab text, not as the page's window title.
  tabs->addTab(page, "tab");
  auto* tree = Add<QTreeWidget>(*page, "InvsList");
  tree->setColumnCount(3);
  // Three columns against Item0, Item1 and Item7: column 2 has no entry and keeps "c", and Item7
  // has no column.
  tree->setHeaderLabels({"a", "b", "c"});
  auto* memo = Add<QPlainTextEdit>(form, "LogMemo");
  auto* action = new QAction(&form);
  // A QAction is no widget but a child object of the form, and it is still found by name.
  action->setObjectName("SelectAction");

  LocalizeWidget(form, &table.Locl());

  EXPECT_EQ(form.windowTitle(), "Some window");
  // The &amp; entity decodes to &, the mnemonic mark in Qt button texts.
  EXPECT_EQ(ok->text(), "&Ok");
  EXPECT_EQ(ok->toolTip(), "Closes the window");
  EXPECT_EQ(label1->text(), "Shared");
  EXPECT_EQ(label2->text(), "Shared");
  EXPECT_EQ(edit->placeholderText(), "Name");
  EXPECT_EQ(group->title(), "Options");
  EXPECT_EQ(tabs->tabText(0), "Record");
  EXPECT_EQ(page->windowTitle(), "") << "a tab page is no window";
  EXPECT_EQ(action->text(), "Select device");
  // The list keeps its length: the third item stays.
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0), "male");
  EXPECT_EQ(combo->itemText(1), "female");
  EXPECT_EQ(combo->itemText(2), "unknown");
  EXPECT_EQ(tree->headerItem()->text(0), "Name");
  EXPECT_EQ(tree->headerItem()->text(1), "Date");
  EXPECT_EQ(tree->headerItem()->text(2), "c");
  // The CR LF in the table becomes a single line break.
  EXPECT_EQ(memo->toPlainText(), "first\nsecond");
}

TEST(QtLocalization, ACompositeOwnsItsPartsUnderItsOwnSection) {
  TableLocl table(R"xml(<Lang Code="English">
  <Form>
    <OkButton Caption="flat" />
    <Frame><OkButton Caption="nested" /></Frame>
  </Form>
</Lang>)xml");

  QWidget form;
  form.setObjectName("Form");
  auto* direct = new QPushButton(&form);
  direct->setObjectName("OkButton");
  auto* frame = new QWidget(&form);
  frame->setObjectName("Frame");
  // Marks frame as an owner, so OkButton below it reads from <Frame>, even through the unnamed
  // widget between them, rather than taking the form's flat entry.
  SetLoclOwner(*frame);
  auto* unnamed = new QWidget(frame);
  auto* inFrame = new QPushButton(unnamed);
  inFrame->setObjectName("OkButton");

  LocalizeWidget(form, &table.Locl());

  EXPECT_EQ(direct->text(), "flat");
  EXPECT_EQ(inFrame->text(), "nested");
}

TEST(QtLocalization, AWindowWithoutSectionOrLanguageKeepsItsTexts) {
  // The table has no <Form> section. The second call passes no localization at all, and neither
  // call may touch the title.
  TableLocl table(R"xml(<Lang Code="English"><OtherForm Caption="Other" /></Lang>)xml");
  QWidget form;
  form.setObjectName("Form");
  form.setWindowTitle("Title");
  LocalizeWidget(form, &table.Locl());
  LocalizeWidget(form, nullptr);
  EXPECT_EQ(form.windowTitle(), "Title");
}

}  // namespace
