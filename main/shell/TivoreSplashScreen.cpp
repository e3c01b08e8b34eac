/*
 * Paints the start-up picture's progress bar and status line. setProgress stores both values and
 * repaints at once, and drawContents turns them into pixels at fixed coordinates of the picture.
 */
#include "shell/TivoreSplashScreen.h"

#include <QFont>
#include <QPainter>
#include <QPen>
#include <QPixmap>

TivoreSplashScreen::TivoreSplashScreen()
    : QSplashScreen(QPixmap(QStringLiteral(":/images/splashscreen.png")),
                    Qt::WindowStaysOnTopHint)
{
}

TivoreSplashScreen::~TivoreSplashScreen()
{
    delete font_;
}

void TivoreSplashScreen::setProgress(float progress, const QString& message)
{
    progress_ = progress;
    if (!message.isNull())
        message_ = message;
    // Paints without waiting for the event loop, which is not running yet during start-up.
    QSplashScreen::repaint();
}

void TivoreSplashScreen::drawContents(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);

    // White ground for both the status line and the bar.
    painter->fillRect(QRect(16, 290, 610, 40), QBrush(Qt::white, Qt::SolidPattern));

    painter->setPen(QPen(QBrush(QColor(130, 130, 130, 255)), 2.0, Qt::SolidLine,
                         Qt::SquareCap, Qt::MiterJoin));
    painter->drawRect(QRect(18, 310, 606, 15));

    // Progress runs from 0 to 1; anything else (NaN included) is kept inside
    // the frame rather than converted out of range.
    const float fraction = progress_ > 0.0f ? (progress_ < 1.0f ? progress_ : 1.0f) : 0.0f;
    // Truncated to whole pixels: 0.4 gives 240 of 602.
    const int barWidth = static_cast<int>(fraction * 602.0f);
    painter->fillRect(QRect(20, 312, barWidth, 11),
                      QBrush(QColor(0, 129, 158, 255), Qt::SolidPattern));

    // Created at the first painting and kept for later ones.
    if (!font_)
        font_ = new QFont(QStringLiteral("DIN 1451 Mittelschrift"), -1, -1, false);
    painter->setFont(*font_);

    // The point is the text's baseline; the colour is the frame's grey pen.
    painter->drawText(QPoint(17, 300), message_);
}
