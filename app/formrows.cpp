// SPDX-License-Identifier: MIT
// The form's sample rows and its format choices.
#include "formrows.h"

#include "ui_mainwindow.h"

#include <QCoreApplication>

namespace {

const QColor kRowHighlight(191, 255, 191);
const QColor kRowPlain(255, 255, 255);

} // namespace

// The buttons are asked in turn and the first checked one decides. BGR has no test of its own: it
// is the answer when none of the five others is checked.
ColorFormat checkedFormat(const Ui_MainWindow &ui)
{
    if (ui.radioButtonRGB->isChecked())
        return ColorFormat::RGB;
    if (ui.radioButtonARGB->isChecked())
        return ColorFormat::ARGB;
    if (ui.radioButtonRGBA->isChecked())
        return ColorFormat::RGBA;
    if (ui.radioButtonBGRA->isChecked())
        return ColorFormat::BGRA;
    if (ui.radioButtonABGR->isChecked())
        return ColorFormat::ABGR;
    return ColorFormat::BGR;
}

// Works as checkedFormat does, with Hex as the answer when none of the five tested buttons is
// checked.
ColorRepresentation checkedRepresentation(const Ui_MainWindow &ui)
{
    if (ui.radioButtonHashtagHex->isChecked())
        return ColorRepresentation::HashtagHex;
    if (ui.radioButton0xHex->isChecked())
        return ColorRepresentation::ZeroXHex;
    if (ui.radioButtonComma0xHex->isChecked())
        return ColorRepresentation::Comma0xHex;
    if (ui.radioButtonCommaDec->isChecked())
        return ColorRepresentation::CommaDec;
    if (ui.radioButtonCommaFloat->isChecked())
        return ColorRepresentation::CommaFloat;
    return ColorRepresentation::Hex;
}

QString checkedColorText(const Ui_MainWindow &ui, const QColor &color)
{
    return colorText(color, checkedFormat(ui), checkedRepresentation(ui));
}

// Index 0 holds row 1, so a caller with a row number from 1 to 3 subtracts one. The form keeps
// ownership of the edits.
std::array<QLineEdit *, 3> rowEdits(const Ui_MainWindow &ui)
{
    return {ui.lineEdit1, ui.lineEdit2, ui.lineEdit3};
}

void setRowHighlight(QLineEdit *row, bool highlighted)
{
    QPalette palette = row->palette();
    // Base is the brush behind an edit's text. Setting it for all colour groups keeps the mark
    // when the window goes inactive, and the palette's other colours stay as they were.
    palette.setBrush(QPalette::All, QPalette::Base,
                     QBrush(highlighted ? kRowHighlight : kRowPlain, Qt::SolidPattern));
    row->setPalette(palette);
}

// Without names a screen reader announces the icon-only copy buttons as just
// "button" and the rows as unlabelled edits. The names are the window's
// texts, translated in its context.
void nameRowsForScreenReaders(const Ui_MainWindow &ui)
{
    const auto edits = rowEdits(ui);
    const std::array<QPushButton *, 3> buttons{ui.pushButton1, ui.pushButton2, ui.pushButton3};
    // Rows count from 1 for the spoken names and from 0 in the arrays. The bound comes from edits
    // alone, so buttons must have as many entries in the same order.
    for (uint row = 1; row <= edits.size(); ++row) {
        // The number is filled in after translation, so one translated text serves all rows.
        edits[row - 1]->setAccessibleName(QCoreApplication::translate("MainWindow", "Sample row %1").arg(row));
        buttons[row - 1]->setAccessibleName(QCoreApplication::translate("MainWindow", "Copy row %1").arg(row));
    }
    ui.widget->setAccessibleName(QCoreApplication::translate("MainWindow", "Color under the pointer"));
}
