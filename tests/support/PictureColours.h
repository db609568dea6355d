#pragma once

// What the window tests read from their pictures of a screen: whether a pixel is of the listen
// button's red (and where that button is), and how light a picture is as a whole.
#include <QImage>
#include <QRgb>

namespace PictureColours {

// The listen button's red (and nothing else a screen draws).
inline bool reddish(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) < 120 && qBlue(p) < 120;
}

// The middle row of the red listen button on the picture's middle column, or -1 when no run of
// red taller than 40 pixels is there.
inline int redButtonMiddle(const QImage &image)
{
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (reddish(image.pixel(image.width() / 2, y))) {
            first = first < 0 ? y : first;
            last = y;
        }
    }
    return last - first > 40 ? (first + last) / 2 : -1;
}

// The mean brightness (0 to 255) of every eighth pixel of every eighth row; 0 for an empty picture.
inline double meanGray(const QImage &image)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8, ++n)
            sum += qGray(image.pixel(x, y));
    return n ? sum / n : 0;
}

} // namespace PictureColours
