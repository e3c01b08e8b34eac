// The German and French catalogues: every text the code marks for translation
// has a translation (lupdate run over the sources into a copy of each
// catalogue leaves nothing unfinished), the translations keep what the code
// relies on (placeholders, accelerators, line structure, the spaces at either
// end of pieces that are joined), the compiled catalogues beside the program
// give those translations, and the main window's menus come out in the
// language chosen.
#include "shell/mainwindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// One entry of a catalogue. Context, source and comment together form the key that the compiled
// catalogue is asked with, so all three are kept.
struct Message {
    QString context;
    QString source;
    QString comment;
    bool numerus = false;
    // Set from the type attribute, and also when the entry ends with an absent or empty
    // translation, whatever its attribute says.
    bool unfinished = false;
    QStringList translations; // one per plural form for a numerus message
};

QString sourceDir()
{
    // QStringLiteral accepts literals alone, so TIVORE_SOURCE_DIR has to be defined as a quoted
    // string when this is compiled.
    return QStringLiteral(TIVORE_SOURCE_DIR);
}

QString catalogueSource(const char* language)
{
    return sourceDir() + QStringLiteral("/translations/") + QLatin1String(language) + QStringLiteral(".ts");
}

// Reads the messages of a .ts file; obsolete and vanished ones are left out.
std::vector<Message> readCatalogue(const QString& path, QString* error)
{
    std::vector<Message> messages;
    QFile file(path);
    // The caller tells a failure from an empty catalogue by the error text; it is left untouched
    // on success, so callers pass in an empty string.
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open ") + path;
        return messages;
    }
    QXmlStreamReader xml(&file);
    QString context;
    // One object serves all entries: it is reset at each message start and copied into the list at
    // the message's end.
    Message message;
    bool keep = true;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // The name refers to storage of the reader, so it is compared before readElementText
            // moves the reader on.
            const QStringRef name = xml.name();
            if (name == QLatin1String("name")) {
                // A context's name comes before its messages, so this value holds for every
                // message up to the next name.
                context = xml.readElementText();
            } else if (name == QLatin1String("message")) {
                message = Message();
                message.context = context;
                message.numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
                // A message with no translation element at all must survive to its end, where it
                // is marked unfinished.
                keep = true;
            } else if (name == QLatin1String("source")) {
                message.source = xml.readElementText();
            } else if (name == QLatin1String("comment")) {
                message.comment = xml.readElementText();
            } else if (name == QLatin1String("translation")) {
                const QStringRef type = xml.attributes().value(QLatin1String("type"));
                // An obsolete or vanished entry is still read to its end and dropped there, which
                // keeps the reader in step with the elements.
                keep = type != QLatin1String("obsolete") && type != QLatin1String("vanished");
                message.unfinished = type == QLatin1String("unfinished");
                // A numerus message holds numerusform children here. readElementText would report
                // an error on a child element, so their texts are collected one by one in the
                // branch below.
                if (!message.numerus)
                    message.translations << xml.readElementText();
            } else if (name == QLatin1String("numerusform")) {
                message.translations << xml.readElementText();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            // One empty plural form is enough: a pair such as "Bild" and "" counts as unfinished
            // even without the attribute.
            if (message.translations.isEmpty()
                || std::any_of(message.translations.cbegin(), message.translations.cend(),
                               [](const QString& t) { return t.isEmpty(); }))
                message.unfinished = true;
            if (keep)
                messages.push_back(message);
        }
    }
    // atEnd() also turns true on malformed XML, so the loop stops there and the entries read so
    // far are returned along with the error.
    if (xml.hasError())
        *error = path + QStringLiteral(": ") + xml.errorString();
    return messages;
}

QString describe(const Message& m)
{
    return m.context + QStringLiteral(" / \"") + m.source + QLatin1Char('"');
}

QString lupdateProgram()
{
    // The tool in the binaries directory of the Qt in use is preferred to whichever one the search
    // path holds.
    const QString beside = QLibraryInfo::location(QLibraryInfo::BinariesPath) + QStringLiteral("/lupdate");
    if (QFile::exists(beside))
        return beside;
    // Gives an empty string when nothing is found, which the test turns into a failure of its own.
    return QStandardPaths::findExecutable(QStringLiteral("lupdate"));
}

// %1 … %99, %L1 …, %n and %Ln, sorted.
QStringList placeholders(const QString& text)
{
    // At most two digits belong to a placeholder: "%1 of %L2" gives %1 and %L2, while "%123" gives
    // %12. A bare percent sign, as in "50 %", is not matched.
    static const QRegularExpression pattern(QStringLiteral("%L?(?:n|\\d{1,2})"));
    QStringList found;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    // Sorting allows a translation to change the word order: "%2 von %1" matches "%1 of %2".
    // Repeats are kept, so using %1 twice differs from using it once.
    found.sort();
    return found;
}

bool hasAccelerator(QString text)
{
    // A doubled ampersand is shown as a plain one and must go first, or its second half would pass
    // for an accelerator. "Cut && &Paste" still has one afterwards, "Cut && Paste" has none.
    text.remove(QStringLiteral("&&"));
    static const QRegularExpression accelerator(QStringLiteral("&\\S"));
    return accelerator.match(text).hasMatch();
}

QString leadingSpace(const QString& text)
{
    int i = 0;
    // French's no-break space before ";" is typography, not an edge space.
    while (i < text.size() && text.at(i).isSpace() && text.at(i) != QChar(0x00a0))
        ++i;
    // The spaces themselves are returned, not their number, so a tab in place of a blank is
    // noticed. A text of nothing but blanks comes back whole.
    return text.left(i);
}

QString trailingSpace(const QString& text)
{
    int i = text.size();
    // The no-break space is not exempt at this end: a translation that ends in one differs from a
    // source that does not.
    while (i > 0 && text.at(i - 1).isSpace())
        --i;
    return text.mid(i);
}

// The English catalogue goes through the lupdate test alone; the tests that compare translations
// with their sources use this pair.
const char* const translatedLanguages[] = {"de", "fr"};

TEST(Translations, LupdateOverTheSourcesLeavesNothingUnfinished)
{
    const QString lupdate = lupdateProgram();
    ASSERT_FALSE(lupdate.isEmpty()) << "lupdate (qttools5-dev-tools) is needed to check the catalogues";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    for (const char* language : {"de", "fr", "en"}) {
        SCOPED_TRACE(language);
        const QString copy = dir.filePath(QLatin1String(language) + QStringLiteral(".ts"));
        // lupdate rewrites the catalogue it is given, so it works on a copy and the source tree
        // stays as it was.
        ASSERT_TRUE(QFile::copy(catalogueSource(language), copy));
        // A copy takes over the permissions of its source, and from a read-only tree lupdate could
        // not write to it.
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);

        QProcess process;
        // The directories handed to lupdate below are relative to the source tree.
        process.setWorkingDirectory(sourceDir());
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Texts new to the catalogue are added as unfinished, and -no-obsolete drops those the
        // code no longer has. What is left in the copy is therefore what the code marks today.
        process.start(lupdate, {QStringLiteral("-no-obsolete"), QStringLiteral("-locations"),
                                QStringLiteral("none"), QStringLiteral("main"), QStringLiteral("qtwidgets"),
                                QStringLiteral("dicomreader"), QStringLiteral("-ts"), copy});
        // False also when the program could not be started; the limit is two minutes for each
        // language.
        ASSERT_TRUE(process.waitForFinished(120000)) << "lupdate did not finish";
        const QString output = QString::fromLocal8Bit(process.readAll());
        // Checked before the exit code, which means nothing after a crash.
        ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << output.toStdString();
        ASSERT_EQ(process.exitCode(), 0) << output.toStdString();

        QString error;
        const std::vector<Message> messages = readCatalogue(copy, &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        // The scan really reached the sources: the main window's first menu
        // is among the texts found.
        EXPECT_TRUE(std::any_of(messages.cbegin(), messages.cend(), [](const Message& m) {
            return m.context == QLatin1String("MainWindow") && m.source == QLatin1String("&File");
        })) << output.toStdString();

        // Gathered first and reported together, so that one run names every missing text.
        QStringList unfinished;
        for (const Message& m : messages)
            if (m.unfinished)
                unfinished << describe(m);
        EXPECT_TRUE(unfinished.isEmpty())
            << unfinished.size() << " text(s) of the code without a translation in " << language
            << ".ts (run lupdate -no-obsolete -locations none main qtwidgets dicomreader -ts translations/*.ts and "
               "translate them):\n"
            << unfinished.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(Translations, TranslationsKeepPlaceholdersAcceleratorsLinesAndEdgeSpaces)
{
    for (const char* language : translatedLanguages) {
        SCOPED_TRACE(language);
        QString error;
        const std::vector<Message> messages = readCatalogue(catalogueSource(language), &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_FALSE(messages.empty());
        for (const Message& m : messages) {
            if (m.unfinished)
                continue; // reported by the lupdate test
            for (int form = 0; form < m.translations.size(); ++form) {
                const QString& t = m.translations.at(form);
                SCOPED_TRACE(describe(m).toStdString() + " -> \"" + t.toStdString() + "\"");
                QStringList expected = placeholders(m.source);
                QStringList got = placeholders(t);
                // A singular form may spell the number out ("des folgenden
                // Bildes"); the other forms keep %n.
                if (m.numerus && form == 0 && m.translations.size() > 1) {
                    // Taken from both sides, so the singular may have the number or leave it out.
                    // For a source "%n of %1" the form has to keep %1 alone.
                    expected.removeAll(QStringLiteral("%n"));
                    got.removeAll(QStringLiteral("%n"));
                }
                EXPECT_EQ(got, expected) << "placeholders";
                EXPECT_EQ(hasAccelerator(t), hasAccelerator(m.source)) << "accelerator";
                EXPECT_EQ(t.count(QLatin1Char('\n')), m.source.count(QLatin1Char('\n'))) << "lines";
                EXPECT_EQ(t.count(QLatin1Char('\t')), m.source.count(QLatin1Char('\t'))) << "tabs";
                EXPECT_EQ(leadingSpace(t), leadingSpace(m.source)) << "leading space";
                EXPECT_EQ(trailingSpace(t), trailingSpace(m.source)) << "trailing space";
            }
        }
    }
}

TEST(Translations, CompiledCataloguesBesideTheProgramGiveEveryTranslation)
{
    const QString dir = QCoreApplication::applicationDirPath();
    for (const char* language : translatedLanguages) {
        SCOPED_TRACE(language);
        QTranslator translator;
        ASSERT_TRUE(translator.load(QLatin1String(language), dir)) << "no " << language << ".qm in " << dir.toStdString();
        QString error;
        const std::vector<Message> messages = readCatalogue(catalogueSource(language), &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        for (const Message& m : messages) {
            if (m.unfinished)
                continue;
            // These arrays need names: translate() gets bare pointers into them, which would
            // dangle if they pointed into temporaries.
            const QByteArray context = m.context.toUtf8();
            const QByteArray source = m.source.toUtf8();
            const QByteArray comment = m.comment.toUtf8();
            // Two items take the last plural form in both languages.
            const int n = m.numerus ? 2 : -1;
            // An ordinary message has a single translation, so the last one is right for it too.
            // The list cannot be empty, since such an entry was marked unfinished and skipped.
            const QString expected = m.translations.constLast();
            EXPECT_EQ(translator.translate(context.constData(), source.constData(),
                                           comment.isEmpty() ? nullptr : comment.constData(), n)
                          .toStdString(),
                      expected.toStdString())
                << describe(m).toStdString();
        }
    }
}

// Installs a translator for the life of a scope.
class InstalledTranslator
{
public:
    // The translator is borrowed, not owned, and has to outlive this object.
    explicit InstalledTranslator(QTranslator* translator) : m_translator(translator)
    {
        QCoreApplication::installTranslator(m_translator);
    }
    // Runs on every way out of the scope, so a failed assertion does not leave the translator
    // installed for later tests.
    ~InstalledTranslator() { QCoreApplication::removeTranslator(m_translator); }
    InstalledTranslator(const InstalledTranslator&) = delete;
    InstalledTranslator& operator=(const InstalledTranslator&) = delete;

private:
    QTranslator* m_translator;
};

TEST(Translations, MainWindowMenusComeOutInTheChosenLanguage)
{
    // Every menu and command of the main window shows a translation of the
    // catalogue: a text built without tr(), or before the catalogue is
    // installed, would stay English.
    for (const char* language : translatedLanguages) {
        SCOPED_TRACE(language);
        QTranslator translator;
        ASSERT_TRUE(translator.load(QLatin1String(language), QCoreApplication::applicationDirPath()));
        QString error;
        const std::vector<Message> messages = readCatalogue(catalogueSource(language), &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        QStringList translated;
        for (const Message& m : messages)
            if (m.context == QLatin1String("MainWindow"))
                translated << m.translations;

        // The order of these declarations matters. The window is built after the translator is
        // installed, and on leaving it is destroyed first, then the translator is removed, and the
        // translator itself goes last.
        InstalledTranslator installed(&translator);
        MainWindow window;
        int checked = 0;
        // The search is recursive, so actions owned by menus and other widgets inside the window
        // are found as well.
        for (QAction* action : window.findChildren<QAction*>()) {
            if (action->isSeparator() || action->text().isEmpty())
                continue;
            ++checked;
            EXPECT_TRUE(translated.contains(action->text())) << action->text().toStdString();
        }
        // Without a lower bound the test would pass on a window in which no action was found.
        EXPECT_GT(checked, 20);
    }
}

} // namespace
