#include "shell/Startup.h"
#include "ReaderMemory.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Freed memory kept as the reader children keep it: blocks below 32 MiB
    // (a slice, a file's buffers) come back from the heap instead of fresh
    // pages for every file a save or a load handles.
    dicomreader::keepFreedMemory();
    Q_INIT_RESOURCE(tivore);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    {
        QApplication app(argc, argv);
        runTivore(QCoreApplication::arguments());
    }
    return 0;
}
