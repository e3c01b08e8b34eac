/*
 * Writes the metrics of a sliced object to a text file beside the saved one. The table model is
 * built for the object, turned into tab-separated lines and written to a path derived from the
 * saved path.
 */
#include "MetricsFile.h"

#include "SlicedMetricsModel.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QLocale>

QString metricsFilePath(const QString& savedPath)
{
    // Without a slash this is -1, so the folder becomes left(0), empty, and the name mid(0), the
    // whole path.
    const int slash = savedPath.lastIndexOf(QLatin1Char('/'));
    const QString folder = savedPath.left(slash + 1);
    QString name = savedPath.mid(slash + 1);
    const QString original = name;
    name.replace(QStringLiteral("Segmentation"), QStringLiteral("Metrics"));
    name.replace(QStringLiteral("slic"), QStringLiteral("txt"));
    // Keeps the result different from the saved path: "/a/Segmentation.slic" becomes
    // "/a/Metrics.txt", while "/a/scan", which neither replacement touches, becomes "/a/scan.txt".
    if (name == original)
        name += QStringLiteral(".txt");
    return folder + name;
}

QString metricsTableText(const QAbstractItemModel& model)
{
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

bool writeMetricsFile(ImageObject* object, const QString& savedPath)
{
    SlicedMetricsModel model(object, nullptr);
    QLocale c = QLocale::c();
    // Keeps 1234.5 from being written as "1,234.5".
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    model.setNumberLocale(c);
    const QByteArray bytes = metricsTableText(model).toLocal8Bit();

    QFile file(metricsFilePath(savedPath));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    // A short write counts as failure, and flush() brings out errors that buffering would hide.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    return written && file.error() == QFile::NoError;
}
