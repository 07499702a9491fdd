// SPDX-License-Identifier: MIT
#pragma once

// The form's sample rows and its format choices, as the window reads and
// marks them.

#include "colortext.h"

#include <QLineEdit>

#include <array>

class Ui_MainWindow;

// The format and the representation checked in the form just now.
ColorFormat checkedFormat(const Ui_MainWindow &ui);
ColorRepresentation checkedRepresentation(const Ui_MainWindow &ui);
// A colour's text in them: what a row gets.
QString checkedColorText(const Ui_MainWindow &ui, const QColor &color);

// The line edits of sample rows 1 to 3, in row order.
std::array<QLineEdit *, 3> rowEdits(const Ui_MainWindow &ui);

// Marks a row light green, or white again.
void setRowHighlight(QLineEdit *row, bool highlighted);

// Gives the rows, their copy buttons and the swatch names that a screen
// reader says.
void nameRowsForScreenReaders(const Ui_MainWindow &ui);
