/*
 * Adapts Qt windows to the localization's target interface: LocalizeWidget wraps a window as an
 * owner TQtLoclTarget and hands it to TLocl::Localization, which walks it. Components gathers
 * named descendants on first use and stops at objects marked by SetLoclOwner, whose own wrappers
 * gather their parts when asked. SetStrProp maps "Caption" and "Hint" to the right Qt setter for
 * each widget class and any other name to a QString property. ObjProp hands out wrappers for item
 * lists, tab texts, column headers and text-edit contents. Each wrapper is kept in the fMade of
 * the target that made it, so all of them live until the window target ends with LocalizeWidget.
 */
#include "platform/qt/QtLocalization.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <memory>
#include <vector>

#include "platform/StrUtils.h"

namespace {

// Dynamic property; an object holding true is a composite whose named children are its own
// components rather than its parent's.
constexpr const char* cLoclOwnerProperty = "nvLoclOwner";

QString ToQt(const std::string& aText) {
  return QString::fromStdString(aText);
}

// A missing property gives an invalid QVariant, which converts to false, so unmarked objects are
// not owners.
bool IsOwner(const QObject& aObject) {
  return aObject.property(cLoclOwnerProperty).toBool();
}

// Sets a writable QString property whose name matches without regard to case.
void SetQtStringProperty(QObject& aObject, const std::string& aName, const QString& aValue) {
  // Stops at the first property whose name matches, even when that one is not a writable QString;
  // a name that matches nothing is ignored.
  const QMetaObject* meta = aObject.metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    if (!SameText(property.name(), aName)) continue;
    if (property.isWritable() && property.metaType().id() == QMetaType::QString) {
      property.write(&aObject, aValue);
    }
    return;
  }
}

// The tab widget showing this page, with the page's index, when it is a tab page.
QTabWidget* TabWidgetOfPage(QWidget& aPage, int& aIndex) {
  // A QTabWidget keeps its pages in an inner stack widget, so a page's tab widget is its
  // grandparent; indexOf rejects other widgets below the tab widget that are not pages.
  QWidget* stack = aPage.parentWidget();
  auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
  aIndex = tabs ? tabs->indexOf(&aPage) : -1;
  return aIndex >= 0 ? tabs : nullptr;
}

void SetCaption(QObject& aObject, const QString& aText) {
  // QMenu, QGroupBox, QAbstractButton and QLabel are all QWidgets, so they must be tested before
  // the generic widget branch.
  if (auto* action = qobject_cast<QAction*>(&aObject)) {
    action->setText(aText);
  } else if (auto* menu = qobject_cast<QMenu*>(&aObject)) {
    menu->setTitle(aText);
  } else if (auto* group = qobject_cast<QGroupBox*>(&aObject)) {
    group->setTitle(aText);
  } else if (auto* button = qobject_cast<QAbstractButton*>(&aObject)) {
    button->setText(aText);
  } else if (auto* label = qobject_cast<QLabel*>(&aObject)) {
    label->setText(aText);
  } else if (auto* widget = qobject_cast<QWidget*>(&aObject)) {
    // A plain widget may be both a tab page and a window, and then it gets both texts.
    int index = -1;
    if (QTabWidget* tabs = TabWidgetOfPage(*widget, index)) tabs->setTabText(index, aText);
    if (widget->isWindow()) widget->setWindowTitle(aText);
  }
}

void SetHint(QObject& aObject, const QString& aText) {
  if (auto* action = qobject_cast<QAction*>(&aObject)) {
    action->setToolTip(aText);
  } else if (auto* widget = qobject_cast<QWidget*>(&aObject)) {
    widget->setToolTip(aText);
  }
}

// A string list held by a widget: the items of a combo box or list widget, or the tab texts.
class TStringListTarget : public TLoclTarget {
 public:
  explicit TStringListTarget(QObject& aOwner) : fOwner(aOwner) {}
  TKind Kind() const override { return lkStrings; }

  int LineCount() const override {
    // Uses the same class order as SetLine, so the count and the lines refer to the same list.
    if (auto* combo = qobject_cast<QComboBox*>(&fOwner)) return combo->count();
    if (auto* list = qobject_cast<QListWidget*>(&fOwner)) return list->count();
    if (QTabBar* bar = TabBar()) return bar->count();
    return 0;
  }

  void SetLine(int aIndex, const std::string& aText) override {
    if (auto* combo = qobject_cast<QComboBox*>(&fOwner)) {
      combo->setItemText(aIndex, ToQt(aText));
    } else if (auto* list = qobject_cast<QListWidget*>(&fOwner)) {
      // aIndex is taken to be below LineCount; the item is used without a null check.
      list->item(aIndex)->setText(ToQt(aText));
    } else if (QTabBar* bar = TabBar()) {
      bar->setTabText(aIndex, ToQt(aText));
    }
  }

 private:
  // A QTabWidget's texts live in its tab bar. Any other class gives null, so LineCount is 0 and
  // SetLine does nothing.
  QTabBar* TabBar() const {
    if (auto* tabs = qobject_cast<QTabWidget*>(&fOwner)) return tabs->tabBar();
    return qobject_cast<QTabBar*>(&fOwner);
  }

  QObject& fOwner;
};

// The whole text of a text edit.
class TTextTarget : public TLoclTarget {
 public:
  explicit TTextTarget(QObject& aOwner) : fOwner(aOwner) {}
  TKind Kind() const override { return lkWideStrings; }

  // A QTextEdit is filled as plain text too, so markup in the translation shows literally.
  void SetText(const std::string& aText) override {
    if (auto* plain = qobject_cast<QPlainTextEdit*>(&fOwner)) {
      plain->setPlainText(ToQt(aText));
    } else if (auto* rich = qobject_cast<QTextEdit*>(&fOwner)) {
      rich->setPlainText(ToQt(aText));
    }
  }

 private:
  QObject& fOwner;
};

// One column header of a tree or table widget.
class TColumnTarget : public TLoclTarget {
 public:
  TColumnTarget(QObject& aOwner, int aColumn) : fOwner(aOwner), fColumn(aColumn) {}

  // Only "Caption" is handled; other names are ignored.
  void SetStrProp(const std::string& aName, const std::string& aValue) override {
    if (!SameText(aName, "Caption")) return;
    if (auto* tree = qobject_cast<QTreeWidget*>(&fOwner)) {
      tree->headerItem()->setText(fColumn, ToQt(aValue));
    } else if (auto* table = qobject_cast<QTableWidget*>(&fOwner)) {
      QTableWidgetItem* header = table->horizontalHeaderItem(fColumn);
      if (header) {
        header->setText(ToQt(aValue));
      } else {
        // A table column may have no header item yet. The table takes ownership of the new item.
        table->setHorizontalHeaderItem(fColumn, new QTableWidgetItem(ToQt(aValue)));
      }
    }
  }

 private:
  QObject& fOwner;
  int fColumn;
};

// The columns of a tree or table widget.
class TColumnsTarget : public TLoclTarget {
 public:
  explicit TColumnsTarget(QObject& aOwner) : fOwner(aOwner) {}
  TKind Kind() const override { return lkCollection; }

  int ItemCount() const override {
    if (auto* tree = qobject_cast<QTreeWidget*>(&fOwner)) return tree->columnCount();
    if (auto* table = qobject_cast<QTableWidget*>(&fOwner)) return table->columnCount();
    return 0;
  }

  // Each call makes a new wrapper, even for an index already asked for, and keeps it until this
  // target is destroyed.
  TLoclTarget* Item(int aIndex) override {
    fItems.push_back(std::make_unique<TColumnTarget>(fOwner, aIndex));
    return fItems.back().get();
  }

 private:
  QObject& fOwner;
  std::vector<std::unique_ptr<TColumnTarget>> fItems;
};

// A window or one of the objects it owns. The wrappers of owned objects and object properties
// are made when the localization asks for them and live as long as this one.
class TQtLoclTarget : public TLoclTarget {
 public:
  TQtLoclTarget(QObject& aObject, bool aIsOwner) : fObject(aObject), fIsOwner(aIsOwner) {}

  std::string ComponentName() const override { return fObject.objectName().toStdString(); }

  std::vector<TLoclTarget*> Components() override {
    // Only owners list components, gathered once, so later calls return the same pointers.
    if (fIsOwner && !fCollected) {
      CollectOwned(fObject);
      fCollected = true;
    }
    return fOwned;
  }

  void SetStrProp(const std::string& aName, const std::string& aValue) override {
    if (SameText(aName, "Caption")) {
      SetCaption(fObject, ToQt(aValue));
    } else if (SameText(aName, "Hint")) {
      SetHint(fObject, ToQt(aValue));
    } else {
      SetQtStringProperty(fObject, aName, ToQt(aValue));
    }
  }

  TLoclTarget* ObjProp(const std::string& aName) override {
    std::unique_ptr<TLoclTarget> target;
    const bool textEdit = qobject_cast<QPlainTextEdit*>(&fObject) != nullptr ||
                          qobject_cast<QTextEdit*>(&fObject) != nullptr;
    const bool tabs = qobject_cast<QTabWidget*>(&fObject) != nullptr ||
                      qobject_cast<QTabBar*>(&fObject) != nullptr;
    const bool columns = qobject_cast<QTreeWidget*>(&fObject) != nullptr ||
                         qobject_cast<QTableWidget*>(&fObject) != nullptr;
    const bool items = qobject_cast<QComboBox*>(&fObject) != nullptr ||
                       qobject_cast<QListWidget*>(&fObject) != nullptr;
    // Names are compared exactly here, unlike in SetStrProp. A name that does not fit the widget's
    // class gives null, and each matching call makes a new wrapper.
    if (aName == "Items" && items) {
      target = std::make_unique<TStringListTarget>(fObject);
    } else if (aName == "Tabs" && tabs) {
      target = std::make_unique<TStringListTarget>(fObject);
    } else if (aName == "Columns" && columns) {
      target = std::make_unique<TColumnsTarget>(fObject);
    } else if (aName == "Lines" && textEdit) {
      target = std::make_unique<TTextTarget>(fObject);
    } else {
      return nullptr;
    }
    fMade.push_back(std::move(target));
    return fMade.back().get();
  }

 private:
  // Every named object below aParent, not looking into composites that own their own parts.
  void CollectOwned(QObject& aParent) {
    // An owner child is listed but its children are not; they come from its own Components. An
    // unnamed child is skipped, yet its children are still searched, so named objects inside
    // unnamed containers are found.
    for (QObject* child : aParent.children()) {
      const bool owner = IsOwner(*child);
      if (!child->objectName().isEmpty()) {
        fMade.push_back(std::make_unique<TQtLoclTarget>(*child, owner));
        fOwned.push_back(fMade.back().get());
      }
      if (!owner) CollectOwned(*child);
    }
  }

  QObject& fObject;
  bool fIsOwner;
  bool fCollected = false;
  std::vector<TLoclTarget*> fOwned;
  std::vector<std::unique_ptr<TLoclTarget>> fMade;
};

}  // namespace

void SetLoclOwner(QObject& aComposite) {
  aComposite.setProperty(cLoclOwnerProperty, true);
}

void LocalizeWidget(QWidget& aWindow, TLocl* aLocl) {
  if (!aLocl) return;
  // The window target lives on the stack, so no target handed to aLocl may be used after
  // Localization returns.
  TQtLoclTarget window(aWindow, true);
  aLocl->Localization(window);
}
