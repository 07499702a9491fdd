#include "mainwindow.h"

#include "ui_mainwindow.h"
#include "version.h"

#include <QMessageBox>
#include <QMouseEvent>

#include <cstdlib>

namespace {

constexpr int kTallHeight = 261;
constexpr int kCompactHeight = 102;

// Where the About box sends mail.
const QString kContactAddress = QStringLiteral("huesnap@example.org");

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , pressPosition(0, 0)
    , ui(new Ui_MainWindow)
{
    ui->setupUi(this);
    mousePressed = false;

    setWindowTitle(QStringLiteral("%1 %2").arg(windowTitle(), QStringLiteral(HUESNAP_VERSION_TEXT)));
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    setFixedHeight(kTallHeight);

    connect(ui->pushButton1, &QPushButton::clicked, this, &MainWindow::copyColorFromTextEdit1);
    connect(ui->pushButton2, &QPushButton::clicked, this, &MainWindow::copyColorFromTextEdit2);
    connect(ui->pushButton3, &QPushButton::clicked, this, &MainWindow::copyColorFromTextEdit3);
    connect(ui->lineEdit1, &QLineEdit::textChanged, this, &MainWindow::enableCopyButton1);
    connect(ui->lineEdit2, &QLineEdit::textChanged, this, &MainWindow::enableCopyButton2);
    connect(ui->lineEdit3, &QLineEdit::textChanged, this, &MainWindow::enableCopyButton3);
    connect(ui->widget, &MouseDetectWidget::mouseClickedLeft, this, &MainWindow::toggleSize);
    connect(ui->widget, &MouseDetectWidget::mouseClickedRight, this, &MainWindow::about);
    connect(this, &MainWindow::mouseClicked, this, &MainWindow::toggleSize);
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::copyColorFromTextEdit1()
{
}

void MainWindow::copyColorFromTextEdit2()
{
}

void MainWindow::copyColorFromTextEdit3()
{
}

void MainWindow::enableCopyButton1(QString text)
{
    ui->pushButton1->setEnabled(!text.isEmpty());
}

void MainWindow::enableCopyButton2(QString text)
{
    ui->pushButton2->setEnabled(!text.isEmpty());
}

void MainWindow::enableCopyButton3(QString text)
{
    ui->pushButton3->setEnabled(!text.isEmpty());
}

void MainWindow::toggleSize()
{
    const int h = height();
    const bool compact = std::abs(h - kCompactHeight) < std::abs(h - kTallHeight);
    setFixedHeight(compact ? kTallHeight : kCompactHeight);
}

void MainWindow::about()
{
    const QString text =
        tr("<p><b>Huesnap version 1.1 (Build 023) by Quennald.</b><br><br>"
           "A simple Qt5 based Huesnap application with hotkey triggers.<br><br>"
           "E-mail: <a href=\"mailto:%1?subject=Huesnap1.1\">%1</a> </p>")
            .arg(kContactAddress);
    const QString title = tr("About Huesnap V%1").arg(QStringLiteral(HUESNAP_VERSION_TEXT));
    QMessageBox::about(this, title, text);
}

// Plain clicks on the window background (the swatch and most other widgets
// keep their own clicks) toggle the height like a click on the swatch.
void MainWindow::mousePressEvent(QMouseEvent *event)
{
    pressPosition = event->pos();
    mousePressed = true;
}

void MainWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (mousePressed && event->pos() == pressPosition)
        emit mouseClicked();
}
