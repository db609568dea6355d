/*
 * Draws an SVG icon in a single colour. Setting the source reads the file into memory; each paint
 * then rasterises those bytes at the screen's pixel density and tints the result. A change of
 * source or colour only schedules a repaint.
 */
#include "SymbolImage.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <cmath>

SymbolImage::SymbolImage(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(16, 16);
}

QString SymbolImage::localPath(const QUrl &url)
{
    // Qt's file classes take resource paths with a leading colon: "qrc:/a.svg" becomes ":/a.svg".
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    if (url.isLocalFile())
        return url.toLocalFile();
    return url.toString();
}

void SymbolImage::setSource(const QUrl &source)
{
    if (m_source == source)
        return;
    m_source = source;
    // Icons are a few hundred bytes in the resources; reading them here costs nothing.
    m_svg.clear();
    // The old bytes are already gone, so a failed read leaves the item blank instead of showing
    // the previous icon.
    QFile file(localPath(source));
    if (!source.isEmpty() && file.open(QIODevice::ReadOnly))
        m_svg = file.readAll();
    emit sourceChanged();
    update();
}

void SymbolImage::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

QImage SymbolImage::render(const QByteArray &svg, const QSize &pixels, const QColor &color)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid() || pixels.isEmpty())
        return image;
    QSizeF drawn = renderer.defaultSize().isEmpty() ? QSizeF(pixels) : QSizeF(renderer.defaultSize());
    // A 24 × 12 icon in 32 × 32 pixels becomes 32 × 16, centred 8 pixels down.
    drawn.scale(QSizeF(pixels), Qt::KeepAspectRatio);
    const QRectF target((pixels.width() - drawn.width()) / 2, (pixels.height() - drawn.height()) / 2,
        drawn.width(), drawn.height());
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, target);
    // Every painted pixel takes the colour; the shape's coverage is kept.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    return image;
}

void SymbolImage::paint(QPainter *painter)
{
    if (m_svg.isEmpty() || width() <= 0 || height() <= 0)
        return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rounding up keeps fractional sizes covered: 16.5 at ratio 1.5 is 24.75, so 25 pixels.
    QImage image = render(m_svg, QSize(qCeil(width() * ratio), qCeil(height() * ratio)), m_color);
    image.setDevicePixelRatio(ratio);
    painter->drawImage(QRectF(0, 0, width(), height()), image);
}
