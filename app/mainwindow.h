#pragma once

#include <QColor>
#include <QMainWindow>
#include <QPoint>
#include <QString>

class QMouseEvent;
class Ui_MainWindow;

// The one window: owns the form, the hotkey detectors and the live preview,
// and wires them together.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

signals:
    void sampleColor(QColor rgb);
    void mouseClicked();

private slots:
    void copyColorFromTextEdit1();
    void copyColorFromTextEdit2();
    void copyColorFromTextEdit3();
    void enableCopyButton1(QString);
    void enableCopyButton2(QString);
    void enableCopyButton3(QString);
    void toggleSize();
    void about();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPoint pressPosition;
    bool mousePressed;
    Ui_MainWindow *ui;
};
