/*
 * Turns the record of a save into messages in the language shown. The reason is chosen in a fixed
 * order: files of another program first, then what stands at the path, then the system error
 * number; after that comes how far the files already saved were restored. Both public functions
 * only read the record and return text, so the caller has to know whether the save failed or
 * succeeded and call the matching one.
 */
#include "files/SaveFailureText.h"

#include <Common/ReplacingFiles.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

struct ErrorText {
    int error;
    const char* text;
};

// The texts are kept in English: QT_TRANSLATE_NOOP only marks them for the catalogues, and
// saveErrorText translates at each call, because this table exists before a translator is
// installed. The context "SaveFailure" has to be the same in both places, or the lookup finds
// nothing and the English text is shown.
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
    // strerror answers in the locale's encoding and may reuse its buffer, so the text is copied
    // into a QString at once.
    return QString::fromLocal8Bit(std::strerror(error));
}

// What stands at a name that is no file, or an empty text.
QString fileTypeText(unsigned fileType)
{
    // fileType has to hold the type bits of st_mode alone: 0040000 matches S_IFDIR, whereas a full
    // mode such as 0040755 would fall to the default.
    switch (fileType) {
    case 0: return QString();
    case S_IFDIR: return QCoreApplication::translate("SaveFailure", "A folder has that name.");
    case S_IFCHR:
    case S_IFBLK: return QCoreApplication::translate("SaveFailure", "A device has that name.");
    case S_IFIFO: return QCoreApplication::translate("SaveFailure", "A pipe has that name.");
    case S_IFSOCK: return QCoreApplication::translate("SaveFailure", "A socket has that name.");
    default:
        return QCoreApplication::translate("SaveFailure", "Something that is not a file has that name.");
    }
}

// The file names of paths, one after the other.
QString fileNames(const std::vector<std::string>& paths)
{
    QStringList names;
    // Folders are dropped: "/data/a.slic" and "/data/b.slic" give "a.slic, b.slic". decodeName
    // undoes the file system's encoding of names.
    for (const std::string& p : paths)
        names << QFileInfo(QFile::decodeName(p.c_str())).fileName();
    return names.join(QStringLiteral(", "));
}

} // namespace

QString saveFailureText(const VARO::SaveFailure& failure)
{
    // This case ends here: the path, the error number and the lists of restored files are not
    // looked at.
    if (!failure.foreignFiles.empty()) {
        return QCoreApplication::translate("SaveFailure",
                                           "Files that another program wrote have the names of the "
                                           "files to save; they are not replaced, and nothing was "
                                           "saved: %1.")
            .arg(fileNames(failure.foreignFiles));
    }
    const QString path = QDir::toNativeSeparators(QFile::decodeName(failure.path.c_str()));
    const QString type = fileTypeText(failure.fileType);
    // One arg() call fills both places, so a "%2" inside a file name stays as it is; with chained
    // calls the reason would be put there. A file type, when given, takes precedence over the
    // error number.
    QString text = QCoreApplication::translate("SaveFailure", "\u201c%1\u201d: %2")
                       .arg(path, type.isEmpty() ? saveErrorText(failure.error) : type);
    // putBack outranks the two lists; when it is false and both lists are empty, nothing is added
    // to the first line.
    if (failure.putBack) {
        text += QLatin1Char('\n') +
                QCoreApplication::translate("SaveFailure", "Every file saved so far was put back: "
                                                           "nothing has changed.");
    } else if (!failure.newFiles.empty() || !failure.earlierFiles.empty()) {
        text += QLatin1Char('\n') +
                QCoreApplication::translate("SaveFailure", "Not every file saved so far could be put back.");
        if (!failure.newFiles.empty())
            text += QLatin1Char(' ') + QCoreApplication::translate("SaveFailure", "New: %1.")
                                           .arg(fileNames(failure.newFiles));
        if (!failure.earlierFiles.empty())
            text += QLatin1Char(' ') + QCoreApplication::translate("SaveFailure", "Still the earlier ones: %1.")
                                           .arg(fileNames(failure.earlierFiles));
    }
    return text;
}

QString saveNoteText(const VARO::SaveFailure& saved)
{
    // Only the backups count here; the record's path and error number play no part in the note.
    if (saved.backupsLeft.empty())
        return QString();
    return QCoreApplication::translate("SaveFailure",
                                       "The image was saved, but backups of the files it replaced "
                                       "could not be removed: %1. Until the image is saved there "
                                       "again, opening these files is refused as a save that was "
                                       "cut off.")
        .arg(fileNames(saved.backupsLeft));
}
