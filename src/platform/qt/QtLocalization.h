#pragma once

// Applies the form sections of a language table to Qt windows, so that every window is localized
// the same way:
//
//   auto* form = new TSomeForm(parent);   // objectName "SomeForm", children named
//   LocalizeWidget(*form);                // texts of <Lang><SomeForm ...> from GlobalLocl()
//
// The table's form section is found by the window's objectName (a trailing "_<digits>" ignored,
// case ignored). Its attributes and children address what the window owns:
//
// - Components. A window owns every QObject below it that has an objectName (widgets, actions,
//   menus), however deeply nested in layouts and panels: the table lists them flat under the form,
//   by name. A widget marked with SetLoclOwner() is a composite of its own (a frame): it is listed
//   itself, and the named objects below it are addressed in its own section, nested in the form's.
// - String properties, by attribute name without regard to case: "Caption" is a window's title, a
//   group box's or menu's title, or the text of a button, label or action; "Hint" is the tool tip;
//   any other name sets the writable QString property of that name (text, title, placeholderText,
//   statusTip, or a Q_PROPERTY of a custom widget). Names that match nothing are skipped. The
//   caption of a tab page also becomes its tab's text.
// - Object properties, by child element name (with case):
//     "Items" of a combo box or list widget: a string list (lines replaced one by one, the list
//             keeps its length);
//     "Tabs" of a tab widget or tab bar: a string list of the tab texts;
//     "Columns" of a tree or table widget: a collection whose items take "Caption" as the column
//             header;
//     "Lines" of a plain or rich text edit: the whole text.
//
// Texts are applied once; a window created later is localized when it is created.

#include <QWidget>

#include "localization/yLocl.h"

// Marks a composite widget whose named descendants belong to its own section of the table.
void SetLoclOwner(QObject& aComposite);

// Applies the section named after the window to it and to what it owns. Without a localization
// object (no language applied yet) nothing happens.
void LocalizeWidget(QWidget& aWindow, TLocl* aLocl = GlobalLocl());
