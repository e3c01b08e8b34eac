#pragma once
// The program's catalogue of an interface language ("de", "fr") installed
// for the life of a scope; "en": none, the texts as written.
#include <QCoreApplication>
#include <QString>
#include <QTranslator>

#include <gtest/gtest.h>

namespace testutil {

class InterfaceLanguage
{
public:
    explicit InterfaceLanguage(const QString& language)
    {
        english_ = language == QLatin1String("en");
        if (english_)
            return;
        loaded_ = translator_.load(language, QCoreApplication::applicationDirPath());
        EXPECT_TRUE(loaded_) << language.toStdString();
        if (loaded_)
            QCoreApplication::installTranslator(&translator_);
    }
    ~InterfaceLanguage()
    {
        if (loaded_)
            QCoreApplication::removeTranslator(&translator_);
    }
    // Whether the language's texts are in force (English always is).
    bool loaded() const { return loaded_ || english_; }
    InterfaceLanguage(const InterfaceLanguage&) = delete;
    InterfaceLanguage& operator=(const InterfaceLanguage&) = delete;

private:
    QTranslator translator_;
    bool loaded_ = false;
    bool english_ = false;
};

} // namespace testutil
