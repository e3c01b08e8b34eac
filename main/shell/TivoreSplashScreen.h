#pragma once
// The start-up splash: the embedded splash picture with a progress bar and
// a status line.
#include <QSplashScreen>
#include <QString>

class QFont;
class QPainter;

class TivoreSplashScreen : public QSplashScreen {
    Q_OBJECT
public:
    TivoreSplashScreen();
    ~TivoreSplashScreen() override;

    // Stores the progress (0 to 1); a null message keeps the status line,
    // any other (also an empty one) replaces it. Repaints at once.
    void setProgress(float progress, const QString& message);

protected:
    void drawContents(QPainter* painter) override;

private:
    QString message_;
    float progress_ = 0.0f;
    QFont* font_ = nullptr;
};
