/*
 * Writes an object's metrics as a plain text table and judges, by reading a file back in that same
 * form, whether such a table may take its place. Writing goes from the model through
 * metricsTableText to bytes that are committed at the end; judging splits a file at newlines and
 * tabs and tests its cells. The two directions share no code, so a change of separators, encoding,
 * number locale or the mark for missing values has to be made in both. The writing functions do
 * not ask mayReplaceWithMetrics themselves; that is left to the caller.
 */
#include "files/MetricsFile.h"

#include "segmentation/SlicedMetricsModel.h"

#include <Common/ReplacingFiles.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// The mark of an unavailable value as any session may have written it: in
// English, in each catalogue beside the program (German, French) and in the
// language shown, so that a table written in another language than today's
// is still known as one.
QStringList unavailableMarks()
{
    // Read from disk once, at the first call; the language shown is looked up afresh each time
    // below, since it can change while the program runs. The translators are loaded but not
    // installed, so the interface keeps its language.
    static const QStringList catalogued = [] {
        QStringList marks{QStringLiteral("unavailable")};
        const QString folder = QCoreApplication::applicationDirPath();
        for (const char* language : {"de", "en", "fr"}) {
            QTranslator catalogue;
            if (!catalogue.load(QLatin1String(language), folder))
                continue;
            const QString mark = catalogue.translate("SlicedMetricsModel", "unavailable");
            if (!mark.isEmpty() && !marks.contains(mark))
                marks << mark;
        }
        return marks;
    }();
    QStringList marks = catalogued;
    const QString shown = SlicedMetricsModel::tr("unavailable");
    if (!marks.contains(shown))
        marks << shown;
    return marks;
}

} // namespace

QString metricsFilePath(const QString& savedPath)
{
    // Without a slash lastIndexOf gives -1, so folder is empty and the whole text is the name.
    const int slash = savedPath.lastIndexOf(QLatin1Char('/'));
    const QString folder = savedPath.left(slash + 1);
    QString name = savedPath.mid(slash + 1);
    const QString original = name;
    // Both replacements heed case: "knee.SLIC" stays as it is and so becomes "knee.SLIC.txt".
    name.replace(QStringLiteral("Segmentation"), QStringLiteral("Metrics"));
    name.replace(QStringLiteral("slic"), QStringLiteral("txt"));
    if (name == original)
        name += QStringLiteral(".txt");
    return folder + name;
}

QString metricsTableText(const QAbstractItemModel& model)
{
    // A model without rows or columns gives an empty text, and mayReplaceWithMetrics accepts an
    // empty file.
    QString text;
    const int rows = model.rowCount();
    const int columns = model.columnCount();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const QModelIndex index = model.index(r, c);
            QString cell = model.data(index, Qt::DisplayRole).toString();
            // Values are cut before their unit; a cell that stands for no
            // value (drawn in its own colour) is written whole, whatever its
            // translation holds.
            if (!model.data(index, Qt::ForegroundRole).isValid()) {
                const int blank = cell.indexOf(QLatin1Char(' '));
                if (blank >= 0)
                    cell.truncate(blank);
            }
            text += cell;
            text += c + 1 < columns ? QLatin1Char('\t') : QLatin1Char('\n');
        }
    }
    return text;
}

bool writeMetricsFile(ImageObject* object, const QString& savedPath, VARO::SaveFailure* failure)
{
    return writeMetricsTable(object, metricsFilePath(savedPath), failure);
}

bool writeMetricsTable(ImageObject* object, const QString& metricsPath, VARO::SaveFailure* failure)
{
    SlicedMetricsModel model(object, nullptr);
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    model.setNumberLocale(c);
    // The counterpart of fromLocal8Bit in mayReplaceWithMetrics: a translated mark with letters
    // outside ASCII is recognised only if both use the same encoding.
    const QByteArray bytes = metricsTableText(model).toLocal8Bit();

    VARO::fileformat::ReplacingFiles files;
    std::ostream* out = files.add(QFile::encodeName(metricsPath).toStdString());
    if (out)
        out->write(bytes.constData(), bytes.size());
    // Without a stream from add() nothing is committed; on success failure is left untouched.
    if (out && files.commit())
        return true;
    if (failure)
        *failure = files.failure();
    return false;
}

bool mayReplaceWithMetrics(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links, so it is false for a link to nothing; isSymLink() keeps such a link
    // from passing as a free name, and isFile() then refuses it.
    if (!info.exists() && !info.isSymLink())
        return true;
    // A folder is not replaced: writing the table there fails, and nothing
    // is lost.
    if (info.isDir())
        return true;
    // Has to come before the file is opened, which could block on a pipe.
    if (!info.isFile())
        return false;
    if (info.size() == 0)
        return true;
    // A table of many thousand slices stays far below this.
    if (info.size() > (qint64(16) << 20))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromLocal8Bit(file.readAll());
    if (!text.endsWith(QLatin1Char('\n')))
        return false;
    const QStringList unavailable = unavailableMarks();
    const QLocale c = QLocale::c();
    // Dropping the last newline first avoids an extra empty row: "1.5\t2\n3\t4\n" gives two rows
    // of two cells.
    const QStringList rows = text.left(text.size() - 1).split(QLatin1Char('\n'));
    // -1 until the first row sets the width that later rows must match.
    int columns = -1;
    for (const QString& row : rows) {
        const QStringList cells = row.split(QLatin1Char('\t'));
        if (columns >= 0 && cells.size() != columns)
            return false;
        columns = cells.size();
        for (const QString& cell : cells) {
            bool number = false;
            c.toDouble(cell, &number);
            if (!number && !unavailable.contains(cell))
                return false;
        }
    }
    return true;
}

QString freeMetricsFilePath(const QString& metricsPath)
{
    QString base = metricsPath;
    QString suffix;
    const int slash = base.lastIndexOf(QLatin1Char('/'));
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    // A dot in a folder's name or at the start of the file's name begins no suffix: "/a.b/knee"
    // gives "/a.b/knee (2)" and "/a/.knee" gives "/a/.knee (2)".
    if (dot > slash + 1) {
        suffix = base.mid(dot);
        base.truncate(dot);
    }
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
        // The candidate may already exist, for instance as an earlier metrics table.
        if (mayReplaceWithMetrics(candidate))
            return candidate;
    }
}
