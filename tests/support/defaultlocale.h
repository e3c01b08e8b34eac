#pragma once
// Sets the default locale for the life of a scope, then restores the one
// before it (numbers shown by widgets follow the default locale).
#include <QLocale>

namespace testutil {

class DefaultLocale
{
public:
    explicit DefaultLocale(const QLocale& locale) : m_saved(QLocale()) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_saved); }
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

private:
    QLocale m_saved;
};

} // namespace testutil
