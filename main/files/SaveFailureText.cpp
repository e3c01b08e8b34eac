#include "files/SaveFailureText.h"

#include <Common/ReplacingFiles.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

namespace {

struct ErrorText {
    int error;
    const char* text;
};

const ErrorText kErrorTexts[] = {
    {0, QT_TRANSLATE_NOOP("SaveFailure", "The image could not be written in this format.")},
    {ENOSPC, QT_TRANSLATE_NOOP("SaveFailure", "There is no space left on the disk.")},
    {EDQUOT, QT_TRANSLATE_NOOP("SaveFailure", "There is no space left on the disk.")},
    {EACCES, QT_TRANSLATE_NOOP("SaveFailure", "You have no permission to write there.")},
    {EPERM, QT_TRANSLATE_NOOP("SaveFailure", "You have no permission to write there.")},
    {EROFS, QT_TRANSLATE_NOOP("SaveFailure", "The disk can only be read.")},
    {ENOENT, QT_TRANSLATE_NOOP("SaveFailure", "The folder does not exist.")},
    {ENOTDIR, QT_TRANSLATE_NOOP("SaveFailure", "A part of the path is not a folder.")},
    {EISDIR, QT_TRANSLATE_NOOP("SaveFailure", "A folder has that name.")},
    {EEXIST, QT_TRANSLATE_NOOP("SaveFailure", "Something that is not a file has that name.")},
    {EFBIG, QT_TRANSLATE_NOOP("SaveFailure", "The file would be larger than the system allows.")},
    {ENAMETOOLONG, QT_TRANSLATE_NOOP("SaveFailure", "The name is too long.")},
};

QString saveErrorText(int error)
{
    for (const ErrorText& e : kErrorTexts)
        if (e.error == error)
            return QCoreApplication::translate("SaveFailure", e.text);
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString saveFailureText(const VARO::SaveFailure& failure)
{
    const QString path = QDir::toNativeSeparators(QFile::decodeName(failure.path.c_str()));
    return QCoreApplication::translate("SaveFailure", "\u201c%1\u201d: %2")
        .arg(path, saveErrorText(failure.error));
}
