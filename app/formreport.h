// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QMainWindow;

// Set in the environment, the program writes one line on what its window
// came out as: the tests learn the scale and any clipped label of a program
// they cannot look into, such as the Windows one under Wine.
constexpr char kFormReportVariable[] = "HUESNAP_TEST_FORM_REPORT";

// "scale=S size=WxH fontpx=F radioheight=R clipped=NAME,NAME": the window's
// scale and logical size, the form font's pixel size, a radio button's
// height and the object names of the labels drawn clipped.
QString formReport(QMainWindow *window);

// Writes formReport() to the standard output once the shown window is laid out.
void reportFormWhenShown(QMainWindow *window);
