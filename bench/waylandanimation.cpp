// SPDX-License-Identifier: MIT
// A window whose picture changes with every frame, as a video or an animation
// would: what bench_wayland puts on the screen that the compositor records.
//   wayland-animation --small   a 160 x 160 window
//   wayland-animation --full    the whole monitor
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int kFrameMs = 16;
constexpr int kSmallSide = 160;

class Animation : public QWidget
{
public:
    Animation()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            ++frame;
            update();
        });
        timer.setTimerType(Qt::PreciseTimer);
        timer.start(kFrameMs);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromHsv(frame * 3 % 360, 200, 220));
        const int side = height() / 4;
        painter.fillRect(QRect((frame * 4) % std::max(1, width() - side), height() / 2 - side / 2, side, side),
                         Qt::white);
    }

private:
    QTimer timer;
    int frame = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    Animation animation;
    if (application.arguments().contains(QStringLiteral("--full"))) {
        animation.showFullScreen();
    } else {
        animation.resize(kSmallSide, kSmallSide);
        animation.show();
    }
    return application.exec();
}
