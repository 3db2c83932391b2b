#pragma once

#include <QString>

class QWidget;

// The header row of a card: a symbol in the secondary colour, then the title in title 3, semibold.
QWidget *sectionHeader(const QString &icon, const QString &title, QWidget *parent = nullptr);
