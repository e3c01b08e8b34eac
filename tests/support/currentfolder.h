#pragma once

#include <QDir>
#include <QString>

namespace testutil {

// The process's current folder, given back at the end of a test (saving
// moves it).
class KeepCurrentFolder
{
public:
    KeepCurrentFolder() : m_saved(QDir::currentPath()) {}
    ~KeepCurrentFolder() { QDir::setCurrent(m_saved); }
    KeepCurrentFolder(const KeepCurrentFolder&) = delete;
    KeepCurrentFolder& operator=(const KeepCurrentFolder&) = delete;

private:
    QString m_saved;
};

} // namespace testutil
