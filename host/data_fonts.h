#pragma once

#include <QStringList>

// Adds the font files shipped in the data folder ("data/fonts"), so that the interface's family
// is there where the system has not installed it. Answers the families added.
QStringList loadDataFonts(const QString& folder);
