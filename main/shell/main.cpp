#include "shell/Startup.h"

#include <QApplication>

int main(int argc, char** argv)
{
    Q_INIT_RESOURCE(tivore);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    {
        QApplication app(argc, argv);
        runTivore(QCoreApplication::arguments());
    }
    return 0;
}
