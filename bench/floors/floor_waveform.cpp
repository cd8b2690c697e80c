// The least a Qt Widgets program does to show Parlendo's two waveforms while it records: the floor
// that the program's CPU time during a recording is measured against. A window like the main one
// with the record area's wave (the width of the window less the margins, 80 high) and a frameless
// panel with the panel's wave (368 × 48), each showing a new frame every tick: the same lines and
// glow at the same rate and size. The frames are drawn before the windows show, so what is left is
// the cost of putting them on the screen.
#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <vector>

#include "views/model/Waveform.h"

namespace {

using parlendo::Waveform;

QPolygonF polygon(const Waveform::Points& points) {
    QPolygonF result;
    result.reserve(static_cast<qsizetype>(points.size()));
    for (const auto& [x, y] : points) result << QPointF(x, y);
    return result;
}

// One frame of the waves, drawn with Qt's painter over the background.
QImage drawnFrame(QSize size, QColor background, double phase) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = size.width();
    const double h = size.height();
    const QColor colors[] = {QColor(0xFF, 0x14, 0x93), QColor(0xE5, 0xB4, 0xA5), QColor(0xFF, 0xFC, 0xFA)};
    for (int layer = 0; layer < Waveform::kLayers; ++layer) {
        QColor color = colors[layer];
        color.setAlphaF(static_cast<float>(Waveform::layerOpacity(layer)));
        painter.setPen(QPen(color, Waveform::layerWidth(layer), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(polygon(Waveform::line(layer, w, h, 0, phase)));
    }
    QPainterPath glow;
    glow.addPolygon(polygon(Waveform::glowCrest(w, h, 0, phase)));
    glow.lineTo(w, h);
    glow.lineTo(0, h);
    QLinearGradient gradient(0, 0, 0, h);
    gradient.setColorAt(0, QColor(0xFF, 0x14, 0x93, 38));
    gradient.setColorAt(0.5, QColor(0xFF, 0x14, 0x93, 13));
    gradient.setColorAt(1, Qt::transparent);
    painter.fillPath(glow, gradient);
    return image;
}

// Opaque, so that a frame repaints this widget alone; shows its frames in turn.
class Wave final : public QWidget {
  public:
    static constexpr int kFrames = 64;

    Wave(QSize size, QColor background) {
        setFixedSize(size);
        setAttribute(Qt::WA_OpaquePaintEvent);
        Waveform model;
        for (int i = 0; i < kFrames; ++i) {
            frames_.push_back(drawnFrame(size, background, model.phase()));
            model.advance(true);
        }
        timer_.setInterval(Waveform::kTickMilliseconds);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            next_ = (next_ + 1) % kFrames;
            update();
        });
        timer_.start();
    }

  protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, frames_[next_]); }

  private:
    std::vector<QImage> frames_;
    int next_ = 0;
    QTimer timer_;
};

// A window of that width holding one wave inside margins.
QWidget* windowWithWave(int width, int margin, int waveHeight, QColor background) {
    auto* window = new QWidget;
    window->setFixedWidth(width);
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(margin, margin, margin, margin);
    column->addWidget(new Wave(QSize(width - 2 * margin, waveHeight), background));
    column->addStretch(1);
    return window;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QColor background(0xFF, 0xFC, 0xFA);
    // Both windows' frames are drawn before either shows: the measurement starts when the first
    // one maps, and drawing the panel's frames then would count start-up work as animation.
    QWidget* main = windowWithWave(640, 24, 80, background);
    main->setWindowTitle("Parlendo recording floor");
    main->resize(640, 700);
    QWidget* panel = windowWithWave(400, 16, 48, background);
    panel->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->resize(400, 120);
    main->show();
    panel->show();
    return app.exec();
}
