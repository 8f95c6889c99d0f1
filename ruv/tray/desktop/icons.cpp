/*
 * Builds the program and tray icons as QIcons whose engine chooses a source by the requested size.
 * A request no larger than the embedded pixel picture in at least one direction gets that picture,
 * shrunk if need be; a larger one gets a square rendering of the SVG. The greyed flag affects only
 * the rendering, as the stopped pixel picture is a separate image. Pixmaps need a running
 * QGuiApplication, so the icons can be made only after it exists.
 */
#include "ruv/tray/desktop/icons.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QSvgRenderer>
#include <algorithm>

#include "ruv/tray/desktop/scalable_icon.h"
#include "ruv/tray/icons/ruv104.xpm"
#include "ruv/tray/icons/ruv105.xpm"
#include "ruv/tray/icons/ruv105_stopped.xpm"

namespace {

// Greys as the stopped small icon does: black becomes #A0A0A0, white stays.
void Grey(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Maps 0..255 linearly onto 160..255: a grey of 128 gives 160 + 128 * 95 / 255 = 207.
            const int light = 0xA0 + qGray(line[x]) * (0xFF - 0xA0) / 0xFF;
            // Alpha is kept, so the transparent surroundings stay invisible. The colour can be
            // written as it is because ARGB32 isn't premultiplied.
            line[x] = qRgba(light, light, light, qAlpha(line[x]));
        }
    }
}

QPixmap Scalable(int side, bool greyed) {
    QImage image(side, side, QImage::Format_ARGB32);
    // A new QImage holds uninitialised memory.
    image.fill(Qt::transparent);
    {
        // The bytes are used in place, without a copy; the - 1 leaves out the terminating null.
        QSvgRenderer drawing(QByteArray::fromRawData(kScalableIconSvg, sizeof kScalableIconSvg - 1));
        QPainter painter(&image);
        drawing.render(&painter, QRectF(0, 0, side, side));
    }
    // The painter's block has ended, so nothing is still drawing on the image when its pixels are
    // rewritten.
    if (greyed) Grey(image);
    return QPixmap::fromImage(image);
}

class PixelOrScalable : public QIconEngine {
public:
    PixelOrScalable(const char* const* xpm, bool greyed) : pixels_(xpm), greyed_(greyed) {}

    QIconEngine* clone() const override { return new PixelOrScalable(*this); }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        if (AsDrawn(size)) return pixels_.size().boundedTo(size);
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        if (size.isEmpty()) return {};
        if (AsDrawn(size)) {
            if (pixels_.width() <= size.width() && pixels_.height() <= size.height()) return pixels_;
            return pixels_.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        // A tray asks again at the same size on every repaint.
        const int side = std::min(size.width(), size.height());
        // One size is cached. An empty pixmap has width 0, so the first request draws.
        if (drawn_.width() != side) drawn_ = Scalable(side, greyed_);
        return drawn_;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // Asks in device pixels: at ratio 2 a 16x16 rect requests 32x32, which is then drawn 16x16
        // logical and sharp.
        const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap shown = pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state);
        shown.setDevicePixelRatio(ratio);
        const QSize logical = (QSizeF(shown.size()) / ratio).toSize();
        painter->drawPixmap(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, logical, rect), shown);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes{pixels_.size()};
        for (int side : {22, 24, 32, 48, 64, 128, 256})
            if (side > pixels_.width()) sizes.append(QSize(side, side));
        return sizes;
    }

private:
    // The pixel picture as it is wherever it fits whole: scaled, 16 colours blur.
    bool AsDrawn(const QSize& size) const {
        // One tight direction is enough: a 16-pixel picture in 24x16 stays unscaled.
        return size.width() <= pixels_.width() || size.height() <= pixels_.height();
    }

    QPixmap pixels_;
    bool greyed_;
    QPixmap drawn_;  // the scalable drawing at the size last asked for
};

// QIcon takes ownership of the engine.
QIcon Icon(const char* const* xpm, bool greyed) { return QIcon(new PixelOrScalable(xpm, greyed)); }

}  // namespace

QIcon ProgramIcon() { return Icon(ruv104_xpm, false); }

QIcon TrayIcon() { return Icon(ruv105_xpm, false); }

QIcon StoppedTrayIcon() { return Icon(ruv105_stopped_xpm, true); }
