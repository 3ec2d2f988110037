#pragma once

#include <QUrl>
#include <string>

// The help: our own HTML pages, one per language, in the folder "language" beside the program
// (or, for an installed program, in share/nvreader/language), with one section per help context.

// The help file for the current language's help file name: that file when it exists, else the
// Russian one when that exists, else aCurrent.
std::string HelpFileFor(const std::string& aFileName, const std::string& aCurrent);
// The address of a help context in a help file: its section "topic<context>".
QUrl HelpTopicUrl(const std::string& aHelpFile, int aContext);
