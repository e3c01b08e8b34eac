// The reader's reasons in the user's language (see DicomReasons.h).
#include "files/dicom/DicomReasons.h"

#include "files/dicom/DicomReader.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QString>

namespace {

// The translation of a code's template with its arguments put in, in one
// pass (an argument that holds "%1" stays as it is).
QString translated(uint16_t code, const std::vector<std::string>& args)
{
    const char* tmpl = dicomreason::englishTemplate(code);
    if (!tmpl)
        tmpl = dicomreason::englishTemplate(dicomreason::kCannotRead);
    const QString t = QCoreApplication::translate("DicomReasons", tmpl);
    QString out;
    // Placeholders have one digit, so "%12" is argument 1 followed by a plain "2"; a '%' without a
    // digit 1 to 9 after it is copied as it is.
    for (int i = 0; i < t.size(); ++i) {
        if (t.at(i) == QLatin1Char('%') && i + 1 < t.size() && t.at(i + 1) >= QLatin1Char('1') &&
            t.at(i + 1) <= QLatin1Char('9')) {
            const size_t k = static_cast<size_t>(t.at(i + 1).unicode() - '1');
            // "%1" gives k = 0; a placeholder beyond the arguments given leaves no text.
            if (k < args.size())
                out += dicomNumberText(args[k]);
            ++i;
        } else {
            out += t.at(i);
        }
    }
    return out;
}

} // namespace

QString dicomReasonText(uint16_t code, const std::vector<std::string>& args)
{
    return translated(code, args);
}

QString dicomReasonText(const DicomReason& reason, const std::string& english)
{
    const QString why = reason.code ? translated(reason.code, reason.args)
                                    : QString::fromLocal8Bit(english.c_str());
    // With neither a code nor an English text, why is empty, and the file name is left off too.
    if (reason.file.empty() || (!reason.code && english.empty()))
        return why;
    // The two-argument arg() fills both places at once, so a "%2" within the file name is not
    // replaced by the reason.
    return QCoreApplication::translate("DicomReasons", "%1: %2", "a file and why it is refused")
        .arg(QString::fromLocal8Bit(reason.file.c_str()), why);
}

// Without a translation, translate() returns its source text, so the locale is then en_US.
QLocale dicomMessageLocale()
{
    // The catalogue of the interface language names its locale.
    return QLocale(QCoreApplication::translate(
        "DicomReasons", "en_US", "the locale whose way of writing numbers messages follow"));
}

QString dicomCountText(qulonglong n)
{
    return dicomMessageLocale().toString(n);
}

QString dicomNumberText(const std::string& text)
{
    const QString number = QString::fromLocal8Bit(text.c_str());
    // Digits are needed on both sides of a single point, so "512" and "1.2.840" come back
    // unchanged.
    static const QRegularExpression decimal(
        QStringLiteral("^[+-]?[0-9]+\\.[0-9]+([eE][+-]?[0-9]+)?$"));
    if (!decimal.match(number).hasMatch())
        return number;
    QString out = number;
    // The pattern allows one point only, so this changes just the decimal sign: no digit grouping
    // is added, and an exponent stays.
    out.replace(QLatin1Char('.'), dicomMessageLocale().decimalPoint());
    return out;
}
