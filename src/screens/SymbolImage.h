#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// One monochrome SVG symbol painted in a single colour. The icon files are drawn in one dark
// colour; the shape is kept and every painted pixel takes `color`, so a symbol follows the theme.
// Drawn on the CPU into the item's own texture, so it shows with every scene graph backend (the
// software renderer of headless runs included). `source` is a "qrc:" or file URL.
class SymbolImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // False when `source` does not name a readable SVG.
    Q_PROPERTY(bool valid READ isValid NOTIFY sourceChanged)

public:
    explicit SymbolImage(QQuickItem *parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool isValid() const { return !m_svg.isEmpty(); }

    void paint(QPainter *painter) override;

    // The file behind a "qrc:" or file URL, as QFile opens it.
    static QString localPath(const QUrl &url);
    // The symbol in `svg` drawn `pixels` large in `color`, proportions kept, centred; a
    // transparent image when the data is no SVG. Also used for the tray icon.
    static QImage render(const QByteArray &svg, const QSize &pixels, const QColor &color);

signals:
    void sourceChanged();
    void colorChanged();

private:
    QUrl m_source;
    QColor m_color = Qt::black;
    QByteArray m_svg;
};
